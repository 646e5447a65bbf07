// The SMTP client. Sending connects by itself, and a refusal leaves the connection open for the next message.
#pragma once

#include "client/ClientObject.h"
#include "smtp/MailEnvelope.h"
#include "smtp/MessageForwarder.h"
#include "smtp/SMTPMailer.h"

#include <tuple>

namespace corvane
{

// The first argument of Fire selects the event, so the numbers are a contract with the sinks and
// must not be reassigned. Events with pProceed let a sink stop the operation.
class CProxy_ISMTPEvents : public IConnectionPointImpl
{
public:
    using IConnectionPointImpl::IConnectionPointImpl;

    void Fire_OnMessageReady(VARIANT_BOOL* pProceed) { Fire(1, pProceed); }
    void Fire_OnSendStart(VARIANT_BOOL* pProceed) { Fire(2, pProceed); }
    void Fire_OnSendProgress(int nTotal, VARIANT_BOOL* pProceed) { Fire(3, nTotal, pProceed); }
    // Has no pProceed: by then there is nothing left to stop, so the sinks are only told the
    // outcome.
    void Fire_OnSendComplete(bool bAccepted) { Fire(5, bAccepted); }
    void Fire_OnSendData(int nBytes, VARIANT_BOOL* pProceed) { Fire(6, nBytes, pProceed); }
    void Fire_OnReceiveData(int nBytes, VARIANT_BOOL* pProceed) { Fire(7, nBytes, pProceed); }
};

using SMTPEventSource = EventSource<ISMTP, CProxy_ISMTPEvents, CLSID_SMTP, DIID__ISMTPEvents>;

// The base classes supply the connection, the event source and the held message; this class adds
// the SMTP dialogue. The private overrides are the points at which the shared client code asks for
// what is peculiar to SMTP, such as which reply ends a login.
class CSMTP : public MessageForwarder<ClientObject<SMTPEventSource, SMTPMailer>>
{
public:
    // Unscoped, so the values pass without a cast as the int that FailCommand takes.
    enum Error
    {
        kErrCancelled = 102,
        kErrEhloRefused = 111,
        kErrAuthRefused = 112,
        kErrSspi = 113,
        kErrLoginRefused = 114,
        kErrNoDomain = 115,
        kErrRefused = 116,
        kErrNothingToSend = 121,
        kErrSenderRefused = 122,
        kErrRecipientRefused = 123,
        kErrMessageRefused = 124,
        kErrQueueFile = 132,
        kErrMessageFile = 133,
    };

    CSMTP();

    STDMETHODIMP Connect(VARIANT_BOOL* pResult) override;
    // A null BSTR counts as an empty text, for which SenderOf and RecipientsOf fall back on the
    // message's own sender and its To, CC and BCC lists.
    STDMETHODIMP Send(VARIANT_BOOL* pResult) override { return SendEx(nullptr, nullptr, pResult); }
    STDMETHODIMP SendEx(BSTR FromAddr, BSTR Recips, VARIANT_BOOL* pResult) override;
    STDMETHODIMP RelayMessage(BSTR FilePath, BSTR FromAddr, BSTR Recips, VARIANT_BOOL* pResult) override;
    STDMETHODIMP ExecuteCommand(BSTR Command, VARIANT_BOOL* pResult) override;

    STDMETHODIMP SendToQueue(BSTR DirPath, VARIANT_BOOL* pResult) override;
    STDMETHODIMP SendToQueueEx(BSTR DirPath, BSTR FromAddr, BSTR Recips, VARIANT_BOOL* pResult) override;
    STDMETHODIMP GetRelayServerFromEmailAddress(BSTR EmailAddress, BSTR DNSServer, VARIANT_BOOL SingleAttemptOnly,
                                                LONG Timeout, BSTR* pResult) override;
    STDMETHODIMP ResolveHostName(BSTR HostName, BSTR* pResult) override;

    STDMETHODIMP GetAcceptedRecipients(BSTR* pResult) override { return Return(pResult, m_bsAcceptedRecipients); }
    STDMETHODIMP GetRefusedRecipients(BSTR* pResult) override { return Return(pResult, m_bsRefusedRecipients); }
    STDMETHODIMP GetLastDataFromServer(BSTR* pResult) override
    {
        // The argument is evaluated before Return is entered, so the reply is taken even when
        // pResult is null. The same holds for the client's data below.
        return Return(pResult, bstring::borrow(TakeUnreportedReply()));
    }
    STDMETHODIMP GetLastDataFromClient(BSTR* pResult) override
    {
        return Return(pResult, bstring::borrow(TakeUnreportedSent()));
    }

    STDMETHODIMP get_Domain(BSTR* pVal) override { return Return(pVal, Domain); }
    STDMETHODIMP put_Domain(BSTR newVal) override { return Store(Domain, newVal); }
    STDMETHODIMP get_MailFromDSN(BSTR* pVal) override { return Return(pVal, MailFromDSN); }
    STDMETHODIMP put_MailFromDSN(BSTR newVal) override { return Store(MailFromDSN, newVal); }
    STDMETHODIMP get_RcptToDSN(BSTR* pVal) override { return Return(pVal, RcptToDSN); }
    STDMETHODIMP put_RcptToDSN(BSTR newVal) override { return Store(RcptToDSN, newVal); }
    STDMETHODIMP get_AllowRefusedRecipients(VARIANT_BOOL* pVal) override
    {
        return Return(pVal, AllowRefusedRecipients);
    }
    STDMETHODIMP put_AllowRefusedRecipients(VARIANT_BOOL newVal) override
    {
        return Store(AllowRefusedRecipients, newVal);
    }
    STDMETHODIMP get_IsQueueIIS(VARIANT_BOOL* pVal) override { return Return(pVal, IsQueueIIS); }
    STDMETHODIMP put_IsQueueIIS(VARIANT_BOOL newVal) override { return Store(IsQueueIIS, newVal); }
    // This and the next have no setter, since they describe the server. Both read false before any
    // connection.
    STDMETHODIMP get_SupportsDSN(VARIANT_BOOL* pVal) override { return Return(pVal, SupportsDSN); }
    STDMETHODIMP get_SupportsStartTLS(VARIANT_BOOL* pVal) override { return Return(pVal, SupportsStartTLS); }
    STDMETHODIMP put_LogFilePath(BSTR newVal) override;

private:
    // Static, so a pointer to either text stays valid after a function that hands it on, such as
    // DescribeFault, has returned.
    static constexpr char kNoAddresses[] = "[Error: No recipients and/or sender found]";
    static constexpr char kNoValidAddresses[] = "[Error: No valid recipients and/or sender found]";

    // For what follows a failure and gives the sinks a turn: one that queues the message instead would erase the error.
    template <class Action>
    void KeepingError(Action action)
    {
        // std::tuple makes copies here, while std::tie below makes references to the members. With
        // std::tie in both places nothing would be saved. For example, ErrCode 124 is copied, a
        // sink's own call sets it to 0 during the action, and the last line puts 124 back. If the
        // action throws, nothing is restored.
        auto error = std::tuple(IsError, ErrCode, ErrDesc);
        action();
        std::tie(IsError, ErrCode, ErrDesc) = std::move(error);
    }

    // SMTPConnect.cpp

    void LogBannerOnce();
    bool ConnectInternal();
    bool ConnectSMTP();
    bool IsSubmissionWithLogin() const;
    bool PortMeansTls() const override;
    void AutosetStartTls();
    bool SettleDomain();
    bool SendHelo(const bstring& bsDomain);
    bool OpenExtendedSession(const bstring& bsDomain);
    void ScanCapabilities();
    bool LogIn();

    // SMTP command names are not case-sensitive. The line end is part of the text given to
    // SendLine.
    bool SendStartTLS() override { return SendLine("starttls\r\n"); }
    // Replies of the 300 range, such as 334 during a login, mean that the server waits for more
    // from the client. That is why AwaitsAnswer is the same test.
    bool IsContinuation() override { return ReplyIs(ReplyClass::Intermediate); }
    bool AwaitsAnswer() override { return IsContinuation(); }
    // RFC 4954: no other positive reply means that the login is done.
    bool IsLoginComplete() override { return Reply().view().starts_with("235"); }
    // Optional, so that an empty challenge, which a server may well send, can be told from none at
    // all.
    std::optional<bstring> ReadChallenge() override;
    bstring EncodedChallenge() override;

    bool SendFarewell() override;
    bool FailNotConnected() override { return Fail("[Error: Not connected]"); }
    void DisconnectOnError();
    void ResetAfterFailure();
    bool FailCommand(int nCode, const char* pszReason = nullptr);

    // SMTPSend.cpp

    void BeginSend();
    bool FailWithoutMessage();
    // The lists stay apart on their way to ReadEnvelope, which reads each on its own; joined into
    // one text, the end of one could run on into the next.
    bool SendMessageData(const bstring& bsText, wbtext sender, const wbstring::Vector& recipientLists);
    // kMissing also stands for an address that holds a line break, so one fixed wording would not
    // fit every case and the caller brings its own.
    static const char* DescribeFault(EnvelopeFault fault, const char* pszMissing);
    bool FailWithoutAddresses(btext description);
    bool SendPath(btext command, btext address, btext parameters);
    bool SendMailFrom(const bstring& bsSender, btext parameters);
    bool SendRecipients(const bstring::Vector& bsvRecips, btext parameters);
    bool SendDataCommand();
    bool SendBody(const bstring& bsMessage);
    // In SMTP a line with a single dot ends the message. A text line that begins with a dot
    // therefore travels with a second one, ".x" as "..x", and the receiver takes it off again.
    bool SendStuffedText(const bstring& bsText);
    bool SendBlock(btext data);
    bool SendBlockAndReport(btext data);
    bool ReadVerdict();

    template <class Fire, class... Arguments>
    bool FireStateEvent(Fire fire, const Arguments&... arguments)
    {
        // CancelByUser runs only when a sink has said no, and its result then becomes the result
        // here.
        return SinksProceed(fire, arguments...) || CancelByUser();
    }

    // Unlike FireStateEvent, this and the next return the sinks' answer as it is and leave the
    // cancelling to the code that called them.
    bool OnDataSent(btext data) override { return SinksProceed(&CProxy_ISMTPEvents::Fire_OnSendData, data.length()); }
    bool OnDataReceived(int nCount) override { return SinksProceed(&CProxy_ISMTPEvents::Fire_OnReceiveData, nCount); }

    // SMTPServices.cpp

    bool QueueMessage(wbtext directory, wbtext sender, const wbstring::Vector& recipientLists);

    bstring Domain; // for HELO and EHLO
    // Two texts, because the parameters for delivery reports differ by command: RFC 3461 defines
    // RET and ENVID for MAIL FROM, but NOTIFY and ORCPT for RCPT TO.
    bstring MailFromDSN;
    bstring RcptToDSN;
    bool AllowRefusedRecipients = false;
    bool IsQueueIIS = false;

    bool SupportsDSN = false;
    bool SupportsStartTLS = false;
    bool m_bBannerWritten = false;

    // Of the last transaction.
    bstring m_bsAcceptedRecipients;
    bstring m_bsRefusedRecipients;
    int64_t m_nTotalBytesSent = 0;
};

} // namespace corvane
