// The IMAP4 client. It never connects by itself. A command that the server refuses leaves the connection open; one that
// gets no usable reply closes it.
#pragma once

#include "client/ClientObject.h"
#include "imap4/Command.h"
#include "imap4/IMAP4Mailer.h"
#include "imap4/Mailbox.h"

namespace corvane
{

class CProxy_IIMAP4Events : public IConnectionPointImpl
{
public:
    using IConnectionPointImpl::IConnectionPointImpl;

    void Fire_OnReceiveData(int nBytes, VARIANT_BOOL* pProceed) { Fire(1, nBytes, pProceed); }
    void Fire_OnStatusChange(int nCode, int nMessage, int nValue, VARIANT_BOOL* pProceed)
    {
        Fire(2, nCode, nMessage, nValue, pProceed);
    }
    void Fire_OnAlert(const bstring& bsText, VARIANT_BOOL* pProceed) { Fire(3, bsText, pProceed); }
    void Fire_OnIdle(VARIANT_BOOL* pProceed) { Fire(4, pProceed); }
    void Fire_OnEnvelopeDownloaded(int nLength, IDispatch* pEnvelope, int nMessage, VARIANT_BOOL* pProceed)
    {
        Fire(5, nLength, pEnvelope, nMessage, pProceed);
    }
};

using IMAP4EventSource = EventSource<IIMAP4, CProxy_IIMAP4Events, CLSID_IMAP4, DIID__IIMAP4Events>;

class CIMAP4 : public MailboxClientObject<IMAP4EventSource, IMAP4Mailer>
{
public:
    CIMAP4();

    // The connection
    STDMETHODIMP SendCommand(BSTR Command, BSTR* pResult) override;
    STDMETHODIMP Ping(VARIANT_BOOL* pResult) override;
    STDMETHODIMP Idle(VARIANT_BOOL* pResult) override;
    STDMETHODIMP GetCapabilities(VARIANT_BOOL AlwaysSendCommand, BSTR Capability, VARIANT* pResult) override;
    STDMETHODIMP get_ServerStatusResponse(BSTR* pVal) override { return Return(pVal, GetLastResponseText()); }
    STDMETHODIMP get_SendDelay(LONG* pVal) override { return Return(pVal, Socket().m_nSendDelay); }
    STDMETHODIMP put_SendDelay(LONG newVal) override { return Store(Socket().m_nSendDelay, newVal); }
    STDMETHODIMP get_SmartParsing(VARIANT_BOOL* pVal) override { return Return(pVal, SmartParsing); }
    STDMETHODIMP put_SmartParsing(VARIANT_BOOL newVal) override { return Store(SmartParsing, newVal); }

    // Mailboxes
    STDMETHODIMP SelectMailbox(BSTR MailboxName, VARIANT_BOOL* pResult) override;
    STDMETHODIMP ExamineMailbox(BSTR MailboxName, VARIANT_BOOL* pResult) override;
    STDMETHODIMP ExpungeAndClose(VARIANT_BOOL* pResult) override;
    STDMETHODIMP Subscribe(BSTR MailboxName, VARIANT_BOOL* pResult) override;
    STDMETHODIMP Unsubscribe(BSTR MailboxName, VARIANT_BOOL* pResult) override;
    STDMETHODIMP CreateMailbox(BSTR MailboxName, VARIANT_BOOL* pResult) override;
    STDMETHODIMP DeleteMailbox(BSTR MailboxName, VARIANT_BOOL* pResult) override;
    STDMETHODIMP RenameMailbox(BSTR OldName, BSTR NewName, VARIANT_BOOL* pResult) override;
    STDMETHODIMP RetrieveMailboxes(VARIANT_BOOL SubscribedOnly, IMailboxes** pResult) override;
    STDMETHODIMP RetrieveMailboxesEx(BSTR RootMailboxName, VARIANT_BOOL SubscribedOnly, VARIANT_BOOL OneLevelOnly,
                                     VARIANT_BOOL GetSpecialFoldersFlags, IMailboxes** pResult) override;
    STDMETHODIMP GetMailboxStatus(BSTR MailboxName, IMailboxStatus** pResult) override;
    STDMETHODIMP GetMailboxQuota(BSTR MailboxName, LONG* pResult) override;
    STDMETHODIMP get_QuotaUsage(LONG* pVal) override { return Return(pVal, QuotaUsage); }
    STDMETHODIMP ToUTF7(BSTR Src, BSTR* pResult) override;
    STDMETHODIMP FromUTF7(BSTR Src, BSTR* pResult) override;
    STDMETHODIMP get_UTF7EncodeMailboxNames(VARIANT_BOOL* pVal) override
    {
        return Return(pVal, UTF7EncodeMailboxNames);
    }
    STDMETHODIMP put_UTF7EncodeMailboxNames(VARIANT_BOOL newVal) override
    {
        return Store(UTF7EncodeMailboxNames, newVal);
    }

    // The selected mailbox
    STDMETHODIMP get_Selected(VARIANT_BOOL* pVal) override { return Return(pVal, Selected); }
    STDMETHODIMP get_MessageCount(LONG* pVal) override { return Return(pVal, m_nExists); }
    STDMETHODIMP get_RecentCount(LONG* pVal) override { return Return(pVal, m_nRecent); }
    STDMETHODIMP get_Unseen(LONG* pVal) override { return Return(pVal, m_nUnseen); }
    STDMETHODIMP get_UIDNext(LONG* pVal) override { return Return(pVal, m_nUidNext); }
    STDMETHODIMP get_UIDValidity(LONG* pVal) override { return Return(pVal, m_nUidValidity); }

    // Reading messages
    STDMETHODIMP RetrieveEnvelopes(LONG First, LONG Last, VARIANT_BOOL AsUID, IEnvelopes** pResult) override;
    STDMETHODIMP RetrieveEnvelopesEx(LONG First, LONG Last, VARIANT_BOOL AsUID, VARIANT_BOOL AlsoGetBodyStructure,
                                     VARIANT_BOOL AlsoGetMessagePreview, LONG BodyPreviewSize,
                                     VARIANT_BOOL IgnoreFailures, IEnvelopes** pResult) override;
    STDMETHODIMP RetrieveSingleMessage(LONG Index, VARIANT_BOOL AsUID, VARIANT_BOOL SetSeenFlag,
                                       IMessage** pResult) override;
    STDMETHODIMP RetrieveSingleMessageHeaders(LONG Index, VARIANT_BOOL AsUID, LONG BodyPreviewSize,
                                              IMessage** pResult) override;
    STDMETHODIMP RetrieveMessagesSize(LONG First, LONG Last, VARIANT_BOOL AsUID, LONG* pResult) override;
    STDMETHODIMP RetrieveTotalSize(LONG* pResult) override;
    STDMETHODIMP Search(VARIANT_BOOL AsUID, BSTR Condition, BSTR Charset, BSTR OrderBy, VARIANT* pResult) override;
    STDMETHODIMP get_MessageSet(BSTR* pVal) override { return Return(pVal, MessageSet); }
    STDMETHODIMP put_MessageSet(BSTR newVal) override { return Store(MessageSet, newVal); }
    STDMETHODIMP get_AltBodyOptions(LONG* pVal) override { return Return(pVal, m_nParseOptions); }
    STDMETHODIMP put_AltBodyOptions(LONG newVal) override { return Store(m_nParseOptions, newVal); }

    // Changing messages
    STDMETHODIMP SetFlagsForMessage(LONG Index, VARIANT_BOOL AsUID, LONG Flags, LONG Action,
                                    VARIANT_BOOL* pResult) override;
    STDMETHODIMP SetFlagsForMessageAsString(LONG Index, VARIANT_BOOL AsUID, BSTR Flags, LONG Action,
                                            VARIANT_BOOL* pResult) override;
    STDMETHODIMP DeleteMessages(LONG First, LONG Last, VARIANT_BOOL AsUID, VARIANT_BOOL* pResult) override;
    STDMETHODIMP CopyMessages(BSTR MailboxName, LONG First, LONG Last, VARIANT_BOOL AsUID,
                              VARIANT_BOOL* pResult) override;
    STDMETHODIMP MoveMessages(BSTR MailboxName, LONG First, LONG Last, VARIANT_BOOL AsUID,
                              VARIANT_BOOL* pResult) override;
    STDMETHODIMP Expunge(VARIANT_BOOL* pResult) override;
    STDMETHODIMP AppendMessage(BSTR MailboxName, BSTR Message, BSTR Date, VARIANT Flags, LONG Options,
                               VARIANT_BOOL* pResult) override;
    STDMETHODIMP get_UIDPlusResult(BSTR* pVal) override { return Return(pVal, m_bsResultText); }

private:
    static constexpr int kStateCommand = 4;
    static constexpr int kNoQuota = -1;

    enum class Needs
    {
        Nothing, // a step of the login
        Connection,
        Mailbox,
    };

    // What a command needs, and the lines that the log gets after it.
    struct Operation
    {
        Needs needs;
        const char* pszFailure;
        const char* pszSuccess = nullptr;
    };

    // IMAP4.cpp

    bool ExecuteCommandAsBool(const IMAP4Command& command, const Operation& operation);
    bool SendContinuationData(btext data, const Operation& operation);
    bool CheckConnected(Needs needs);
    void BeginCommand(const IMAP4Command& command);
    bool CompleteCommand(const IMAP4Command& command, bool bConceal = false);
    bool Exchange(const IMAP4Command& command);
    bool ExchangeSecret(const IMAP4Command& command);
    bool Conclude(bool bSucceeded, const Operation& operation);
    int RefusalCode() const;
    void DisconnectOnError();
    bstring DescribeReply() override { return GetLastResponseText(); }

    bool RequestCapabilities();
    void ParseCapabilities();
    Variant ListCapabilities(const bstring& bsWanted);

    bool OnDataReceived(int nCount) override;
    bool OnAlert(const bstring& bsText) override;
    bool OnIdle() override;
    bool OnStatusChange(MailboxChange nChange, int nMessage, int nValue) override;
    bool OnEnvelopeDownloaded(int nDataLength, CEnvelope& envelope, int nMessage) override;

    // IMAP4Connect.cpp

    bool ConnectInternal() override;
    bool ConnectAndLogin();
    bool ReadGreeting();
    bool LogIn();
    bool LogInByPassword();
    bool LearnCapabilitiesBeforeLogin();
    bool IsLoginDisabled() const;
    bool LogInSecurely(btext name, Mechanism mechanism);
    bool LogInInTheClear(btext name, Mechanism mechanism);
    bool LogInBySasl(btext name, Mechanism mechanism, const char* pszUnsupported);
    void ForgetMailbox();

    bool SendStartTLS() override;
    bool ReadyForLine() override;
    bool IsContinuation() override { return EndedInContinuation(); }
    std::optional<bstring> ReadChallenge() override;
    bstring EncodedChallenge() override;
    bool SendFarewell() override;
    void OnDisconnected() noexcept override;

    // IMAP4Mailboxes.cpp

    bstring EncodeName(BSTR name) const;
    HRESULT RunOnMailbox(VARIANT_BOOL* pResult, btext verb, BSTR name, const Operation& operation);
    HRESULT OpenMailbox(VARIANT_BOOL* pResult, btext verb, BSTR name, const Operation& operation);
    int ReadQuota(const bstring& bsMailbox);

    // IMAP4Messages.cpp

    bool UsesMessageSet(int nFirst, bool bAsUID) const { return IsPlaceholder(nFirst, bAsUID) && !MessageSet.empty(); }
    bool NamesNoMessage(const MessageRange& range) const;
    IMAP4Command CommandOn(btext verb, const MessageRange& range) const;
    // The command on the range, which succeeds without a word to the server when the range names no message.
    bool ExecuteOnRange(const MessageRange& range, const IMAP4Command& command, const Operation& operation);
    ComPtr<IMessage> FetchSingleMessage(int nIndex, bool bAsUID, int nBodyPreviewSize);
    bool StoreFlags(int nIndex, bool bAsUID, btext flags, int nAction);
    HRESULT Transfer(VARIANT_BOOL* pResult, btext verb, const MessageRange& range, BSTR name,
                     const Operation& operation);
    std::optional<bstring> ReadMessageFile(const wbstring& wbsPath);

    bool Selected = false;
    bool SmartParsing = false;
    bool UTF7EncodeMailboxNames = true;
    int QuotaUsage = kNoQuota;
    bstring MessageSet;
    bstring::Vector m_bsvCapabilities;
};

} // namespace corvane
