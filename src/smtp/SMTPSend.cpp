// The mail transaction. Each step goes on only after the very class of reply that it expects: were DATA answered by a
// 250 that belongs to some other command, the server would take the message for commands.
#include "smtp/SMTP.h"

#include "core/Chars.h"
#include "core/Files.h"
#include "mime/Entity.h"

namespace corvane
{

namespace
{

constexpr int kMaxChunk = 0x10000;

// A line break and the dot after it, which must be doubled. Many servers take a bare LF for a line break too.
struct DottedLine
{
    int nStart;
    btext stuffed; // empty at the end of the text
};

DottedLine FindDottedLine(const bstring& bsText, int nFrom)
{
    // Dots are what to look for: a large message is mostly base64, which has many lines and no dot at all.
    for (int nDot = nFrom; (nDot = bsText.find(nDot, '.')) >= 0; ++nDot)
    {
        const btext before = bsText.view().substr(nFrom, nDot - nFrom);
        if (before.ends_with("\r\n"))
            return {nDot - 2, "\r\n.."};
        if (before.ends_with('\n'))
            return {nDot - 1, "\n.."};
    }
    return {bsText.nSize, {}};
}

// While it lives, GetLastDataFromClient reads from the message's text.
class SentTextScope
{
public:
    SentTextScope(GenericMailer& engine, const bstring& bsText) : m_engine(engine) { engine.RecordSentFrom(bsText); }
    SentTextScope(const SentTextScope&) = delete;
    ~SentTextScope() { m_engine.RecordSentFrom(m_engine.m_context.bsRequestBuf); }

private:
    GenericMailer& m_engine;
};

void AddToList(bstring& bsList, btext address)
{
    AppendAll(bsList, bsList.empty() ? "" : ", ", address);
}

} // namespace

STDMETHODIMP CSMTP::SendEx(BSTR FromAddr, BSTR Recips, VARIANT_BOOL* pResult)
{
    return Exclusively(pResult, [&] {
        BeginSend();
        const ComPtr<CMessage> pMessage = m_pMessage; // a sink may replace it
        if (!pMessage)
            return FailWithoutMessage();
        if (!Connected && !ConnectInternal())
            return false;

        WriteToLog("[Preparing message]");
        const wbstring::Vector wbsvRecipients = RecipientsOf(*pMessage, Recips);
        const wbstring wbsSender = SenderOf(*pMessage, FromAddr);
        const auto pText = pMessage->PinRawBody();
        WriteToLog("[Sending the message over SMTP]");
        return SendMessageData(*pText, wbsSender, wbsvRecipients);
    });
}

STDMETHODIMP CSMTP::RelayMessage(BSTR FilePath, BSTR FromAddr, BSTR Recips, VARIANT_BOOL* pResult)
{
    return Exclusively(pResult, [&] {
        BeginSend();
        if (!Connected && !ConnectInternal())
            return false;

        WriteToLog("[Reading message from file]");
        bstring bsMsgRawBody;
        if (!AppendFileToBString(TextOf(FilePath), bsMsgRawBody))
            return Fail(kErrMessageFile, "[Error: Failed to read message file]");
        // The wire takes no bare LF: a file that Unix tools wrote goes out as the reader reads it.
        if (auto crlf = CrlfFormOf(bsMsgRawBody))
            bsMsgRawBody = std::move(*crlf);
        return SendMessageData(bsMsgRawBody, BstrText(FromAddr), GivenRecipients(Recips));
    });
}

void CSMTP::BeginSend()
{
    IsError = false;
    ClearLastExchange();
}

bool CSMTP::FailWithoutMessage()
{
    IsError = true;
    ErrCode = kErrNothingToSend;
    ErrDesc.assign("[Error: message is empty]");
    return false;
}

bool CSMTP::SendMessageData(const bstring& bsText, wbtext sender, const wbstring::Vector& recipientLists)
{
    m_bsAcceptedRecipients.clear();
    m_bsRefusedRecipients.clear();
    WriteToLog("[Searching message for sender's and recipients' addresses]");
    if (sender.empty() || recipientLists.empty())
        return FailWithoutAddresses(kNoAddresses);

    // Copies, so that what is sent is what was checked.
    const bstring bsMailParameters = MailFromDSN;
    const bstring bsRcptParameters = RcptToDSN;
    const auto read = ReadEnvelope(sender, recipientLists);
    const auto* pEnvelope = std::get_if<MailEnvelope>(&read);
    if (!pEnvelope)
        return FailWithoutAddresses(DescribeFault(std::get<EnvelopeFault>(read), kNoValidAddresses));
    if (BreaksLine(bsMailParameters) || BreaksLine(bsRcptParameters))
        return FailWithoutAddresses(kNoValidAddresses);

    if (!SendMailFrom(pEnvelope->bsSender, bsMailParameters) ||
        !SendRecipients(pEnvelope->bsvRecips, bsRcptParameters) || !SendDataCommand() || !SendBody(bsText))
        return false;
    WriteToLog("[The message has been accepted by the server for delivery]");
    return Succeed();
}

const char* CSMTP::DescribeFault(EnvelopeFault fault, const char* pszMissing)
{
    return fault == EnvelopeFault::kNotAscii
               ? "[Error: An address that is not ASCII, its domain aside, needs SMTPUTF8, which this client does not "
                 "speak]"
               : pszMissing;
}

bool CSMTP::FailWithoutAddresses(btext description)
{
    Fail(kErrNothingToSend, description);
    ResetAfterFailure();
    return false;
}

bool CSMTP::SendPath(btext command, btext address, btext parameters)
{
    AppendAll(Request().clear(), command, ":<", address, '>');
    if (SupportsDSN && !parameters.empty())
        AppendAll(Request(), ' ', parameters);
    Request().append("\r\n");
    return SendCommandGetResponse() && ReplyIs(ReplyClass::Completed);
}

bool CSMTP::SendMailFrom(const bstring& bsSender, btext parameters)
{
    if (!FireStateEvent(&CProxy_ISMTPEvents::Fire_OnMessageReady))
        return false;
    WriteToLog("[Sender: ", bsSender, ']');
    return SendPath("MAIL FROM", bsSender, parameters) ||
           FailCommand(kErrSenderRefused, "[Possible error reason: the sender is not allowed by this server]");
}

bool CSMTP::SendRecipients(const bstring::Vector& bsvRecips, btext parameters)
{
    for (const bstring& bsAddress : bsvRecips)
    {
        WriteToLog("[Recipient: ", bsAddress, ']');
        if (SendPath("RCPT TO", bsAddress, parameters))
        {
            AddToList(m_bsAcceptedRecipients, bsAddress);
            WriteToLog("[The recipient was accepted]");
            continue;
        }

        AddToList(m_bsRefusedRecipients, bsAddress);
        const bool bPlainRefusal = WasAnswered() && !IsResponseOk();
        const bool bNobodyLeft = &bsAddress == &bsvRecips.back() && m_bsAcceptedRecipients.empty();
        if (!AllowRefusedRecipients || !bPlainRefusal || bNobodyLeft)
            return FailCommand(kErrRecipientRefused,
                               "[Possible error reason: the recipient is not allowed by this server]");
        LogServerResponse();
        WriteToLog("[The recipient was refused by this server but it's allowed to continue]");
    }
    return true;
}

bool CSMTP::SendDataCommand()
{
    Request().assign("DATA\r\n");
    if (!FireStateEvent(&CProxy_ISMTPEvents::Fire_OnSendStart))
        return false;
    WriteToLog("[Sending DATA command: DATA\\r\\n]");
    return (SendCommandGetResponse() && ReplyIs(ReplyClass::Intermediate)) || FailCommand(kErrRefused);
}

bool CSMTP::SendBody(const bstring& bsMessage)
{
    const bstring bsText = TextForRecipients(bsMessage);
    const SentTextScope scope(*this, bsText);
    Request().clear();
    m_nTotalBytesSent = 0;
    if (!SendStuffedText(bsText))
        return false;
    WriteToLog("[Sending final data chunk]");
    return SendBlockAndReport(bsText.view().ends_with("\r\n") ? ".\r\n" : "\r\n.\r\n") && ReadVerdict();
}

// The text is never copied: it goes out in slices, with the doubled dots sent in between.
bool CSMTP::SendStuffedText(const bstring& bsText)
{
    if (bsText.view().starts_with('.') && !SendBlock("."))
        return false;

    DottedLine next = FindDottedLine(bsText, 0);
    for (int nDone = 0; nDone < bsText.nSize;)
    {
        WriteToLog("[Sending data chunk]");
        const int nLength = std::min(next.nStart - nDone, kMaxChunk);
        if (nLength > 0 && !SendBlockAndReport(bsText.view().substr(nDone, nLength)))
            return false;
        nDone += nLength;
        if (nDone < next.nStart || next.stuffed.empty())
            continue;

        if (!SendBlockAndReport(next.stuffed))
            return false;
        nDone += next.stuffed.length() - 1;
        next = FindDottedLine(bsText, nDone);
    }
    return true;
}

bool CSMTP::SendBlock(btext data)
{
    m_nTotalBytesSent += data.length();
    if (SendData(data))
        return true;
    Fail(MissingReplyCode(), "[Error: Failed to send data]");
    LogServerResponse();
    DisconnectOnError();
    return false;
}

bool CSMTP::SendBlockAndReport(btext data)
{
    return SendBlock(data) &&
           FireStateEvent(&CProxy_ISMTPEvents::Fire_OnSendProgress, static_cast<int>(m_nTotalBytesSent));
}

bool CSMTP::ReadVerdict()
{
    WriteToLog("[Message data sent]");
    const bool bAccepted = (GetResponse() && ReplyIs(ReplyClass::Completed)) || FailCommand(kErrMessageRefused);
    // The one event that does not depend on EnableEvents.
    KeepingError([&] { m_proxy.Fire_OnSendComplete(bAccepted); });
    return bAccepted;
}

} // namespace corvane
