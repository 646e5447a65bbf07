// The POP3 client. A method that needs the server connects by itself, except after a cancellation or an abort.
#pragma once

#include "client/ClientObject.h"
#include "mime/Message.h"
#include "pop3/POP3Mailer.h"

namespace corvane
{

class CProxy_IPOP3Events : public IConnectionPointImpl
{
public:
    using IConnectionPointImpl::IConnectionPointImpl;

    void Fire_OnReceiveStart(int nIndex, VARIANT_BOOL* pProceed) { Fire(1, nIndex, pProceed); }
    void Fire_OnReceiveProgress(int nIndex, int nBytes, VARIANT_BOOL* pProceed) { Fire(2, nIndex, nBytes, pProceed); }
    void Fire_OnReceiveComplete(int nIndex, VARIANT_BOOL* pProceed) { Fire(3, nIndex, pProceed); }
    void Fire_OnMessageComplete(int nIndex, VARIANT_BOOL* pProceed) { Fire(4, nIndex, pProceed); }
};

class CPOP3
    : public MailboxClientObject<EventSource<IPOP3, CProxy_IPOP3Events, CLSID_POP3, DIID__IPOP3Events>, POP3Mailer>
{
public:
    enum Error
    {
        kErrCancelled = 202,
        kErrNoSuchMessage = 203,
        kErrAuthRefused = 211,
        kErrSspi = 212,
        kErrLoginRefused = 213,
        kErrStatRefused = 214,
        kErrListRefused = 215,
        kErrRefused = 216,
    };

    CPOP3();
    ~CPOP3();

    STDMETHODIMP RetrieveSingleMessage(LONG Index, IMessage** pResult) override;
    STDMETHODIMP RetrieveSingleMessageHeaders(LONG Index, LONG BodyLinesCount, IMessage** pResult) override;
    STDMETHODIMP RetrieveMessages(LONG First, LONG Last, IMessages** pResult) override;
    STDMETHODIMP RetrieveHeaders(LONG First, LONG Last, LONG BodyLinesCount, IMessages** pResult) override;

    STDMETHODIMP Search(VARIANT* pResult) override;
    STDMETHODIMP GetMessageUID(LONG MessageNumber, BSTR* pResult) override;
    STDMETHODIMP GetMessageNumberFromUID(BSTR UID, LONG* pResult) override;

    STDMETHODIMP DeleteMessage(LONG Index, VARIANT_BOOL* pResult) override;
    STDMETHODIMP Disconnect(VARIANT_BOOL* pResult) override;
    STDMETHODIMP Ping(VARIANT_BOOL* pResult) override;
    STDMETHODIMP SendCommand(BSTR Command, VARIANT_BOOL ExpectMultilineResponse, BSTR* pResult) override;

    STDMETHODIMP get_Size(LONG Index, LONG* pVal) override;
    STDMETHODIMP get_MessageCount(LONG* pVal) override { return Return(pVal, MessageCount); }
    STDMETHODIMP get_TotalSize(LONG* pVal) override { return Return(pVal, TotalSize); }
    STDMETHODIMP get_AltBodyOptions(LONG* pVal) override { return Return(pVal, AltBodyOptions); }
    STDMETHODIMP put_AltBodyOptions(LONG newVal) override { return Store(AltBodyOptions, newVal); }
    STDMETHODIMP get_AltBodyHRefSuffix(BSTR* pVal) override { return Return(pVal, AltBodyHRefSuffix); }
    STDMETHODIMP put_AltBodyHRefSuffix(BSTR newVal) override { return Store(AltBodyHRefSuffix, newVal); }

private:
    static constexpr int kStateReceiving = 4;
    static constexpr int kStateReceived = 5;
    static constexpr int kStateCommand = 6;

    // POP3Connect.cpp

    bool ConnectInternal() override { return ConnectPOP3Complete(true); }
    bool EnsureConnected() { return Connected || ConnectPOP3Complete(false); }
    bool ConnectPOP3Complete(bool bByCaller);
    void KeepNumbering(bool bByCaller);
    bool ConnectPOP3();
    bool LogIn(const bstring& bsGreeting);
    bool LogInByPassword();
    bool LogInByApop(const bstring& bsGreeting);
    bool LogInBySasl(btext name, Mechanism mechanism);
    bool ReadStatistics();
    bool ReadSizes();

    bool SendStartTLS() override { return Exchange("stls\r\n"); }
    bool SendFarewell() override { return Exchange("QUIT\r\n"); }
    bool IsContinuation() override;
    bool IsLoginComplete() override { return true; }
    std::optional<bstring> ReadChallenge() override;

    // POP3.cpp

    bool Exchange(btext command, Expected expected = Expected::Line);
    void DisconnectOnError(int nCode);
    bool FailCommand(int nCode, btext description);
    bool BeginCommand();
    bool RunCommand(btext command, Expected expected, btext failure);

    bool HasMessage(int nIndex) const { return nIndex >= 1 && nIndex <= MessageCount; }
    bool CheckIndex(int nIndex);
    bool CheckListed(int nIndex);
    bool CheckNumbering();
    bool NumberingAgrees() const;
    void NoteNoSuchMessage(btext description);
    int SizeOf(int nIndex) const;

    ComPtr<CMessage> RetrieveMessageFromPOP3(int nIndex, int nBodyLines);
    bool ReceiveMessage(int nIndex, int nBodyLines);
    bool FireStateEvent(int nState);
    bool OnDataReceived(int nCount) override;

    bool RetrieveUIDs();
    int FindUID(const bstring& bsUID);

    int MessageCount = 0;
    int TotalSize = 0;
    int AltBodyOptions = 1;
    wbstring AltBodyHRefSuffix;
    int m_nCurrentMessage = 0;

    // Each is asked for once in a connection, and is missing until the server has given it.
    std::optional<Listing> m_vMessageSizes;
    std::optional<Listing> m_bsvUIDs;

    // What a connection told of the numbers, as the caller may still hold them.
    struct Numbering
    {
        int nCount = 0;
        std::optional<Listing> sizes;
        std::optional<Listing> uids;
    };

    // Numbers belong to one connection. When one is lost and a call connects again by itself, the caller still holds
    // those of the lost one: the first call by number compares them with the new ones, and if they differ, every call
    // by number fails until the caller connects or disconnects.
    bool m_bNumbered = false; // this connection has counted the mailbox
    std::optional<Numbering> m_lostNumbering;
    bool m_bRenumbered = false;

    bool m_bChallengePending = false; // a caller's own AUTH command has got a continuation
};

} // namespace corvane
