// The road that every command travels, the commands on the connection as a whole, and the events.
#include "imap4/IMAP4.h"

#include "core/DebugTrace.h"
#include "imap4/Readers.h"

namespace corvane
{

namespace
{

constexpr size_t kChunkSize = 0x10000;

} // namespace

// A continuation counts as success too.
bool CIMAP4::ExecuteCommandAsBool(const IMAP4Command& command, const Operation& operation)
{
    Trace("ExecuteCommandAsBool 1");
    if (!CheckConnected(operation.needs))
        return false;
    if (command.HoldsLineBreak())
        return Fail(IMAP4_ERR_UNSENDABLE, "[Error: An argument holds CR, LF or NUL]");
    // After a caller's own LOGIN or AUTHENTICATE, what the server still waits for is a secret.
    const bool bAnswersServer = EndedInContinuation();
    m_nOperationState = kStateCommand;
    BeginCommand(command);
    if (EnableLogging)
        WriteToLog("[Sending command: ", bAnswersServer ? kMask : ShowLineBreaks(MaskRequest(Request())), ']');
    return Conclude(CompleteCommand(command), operation);
}

// Without a continuation the server would read the data as commands.
bool CIMAP4::SendContinuationData(btext data, const Operation& operation)
{
    if (!EndedInContinuation())
        return Conclude(false, operation);
    ResetResponseState(true);
    m_nOperationState = kStateCommand;

    const bool bSeparateLineEnd = SmartParsing;
    Request().clear().reserve(data.size() + 2).append(data).append(bSeparateLineEnd ? "" : "\r\n");
    bool bSent = true;
    for (size_t nSent = 0; bSent && nSent < Request().view().size(); nSent += kChunkSize)
    {
        WriteToLog("[Sending data chunk]");
        bSent = SendData(Request().view().substr(nSent, kChunkSize));
    }
    return Conclude(bSent && (!bSeparateLineEnd || SendData("\r\n")) && GetResponse(), operation);
}

bool CIMAP4::CheckConnected(Needs needs)
{
    if (needs != Needs::Nothing && !Connected)
        return FailNotConnected();
    return needs != Needs::Mailbox || Selected || Fail(IMAP4_ERR_NOT_SELECTED, "[Error: no mailbox selected]");
}

void CIMAP4::BeginCommand(const IMAP4Command& command)
{
    ResetResponseState(false);
    BuildCommand(NextTag(), SmartParsing, command.Lines().front());
}

// A concealed command, such as a login, shows callers and sinks only what the log would show.
bool CIMAP4::CompleteCommand(const IMAP4Command& command, bool bConceal)
{
    bool bSucceeded = bConceal ? SendConcealedGetResponse(MaskRequest(Request())) : SendCommandGetResponse();
    for (const bstring& bsLine : std::span(command.Lines()).subspan(1))
    {
        const bstring bsNext = Concat(bsLine, "\r\n");
        bSucceeded = bSucceeded && (bConceal ? SendSecretLine(bsNext, kMaskedLine) : SendLine(bsNext));
    }
    return bSucceeded;
}

// For the commands that open and close a session, which log and fail in their own ways.
bool CIMAP4::Exchange(const IMAP4Command& command)
{
    BeginCommand(command);
    return CompleteCommand(command) && !EndedInContinuation();
}

bool CIMAP4::ExchangeSecret(const IMAP4Command& command)
{
    BeginCommand(command);
    return CompleteCommand(command, true) && !EndedInContinuation();
}

// Only what a continuation has asked for.
bool CIMAP4::ReadyForLine()
{
    if (!EndedInContinuation())
        return false;
    ResetResponseState(true);
    return true;
}

bool CIMAP4::Conclude(bool bSucceeded, const Operation& operation)
{
    if (bSucceeded)
    {
        if (operation.pszSuccess)
            WriteToLog(operation.pszSuccess);
        return Succeed();
    }
    DisconnectOnError();
    IsError = true;
    if (ErrCode > IMAP4_ERR_CANCELLED)
    {
        WriteToLog(operation.pszFailure);
        LogServerResponse();
    }
    return false;
}

// Why an exchange that got a whole reply has failed. A positive reply can still be of the wrong kind.
int CIMAP4::RefusalCode() const
{
    if (ErrCode == IMAP4_ERR_CANCELLED)
        return ErrCode;
    return ReplyError() == IMAP4_ERR_OK ? IMAP4_ERR_UNEXPECTED_REPLY : ReplyError();
}

void CIMAP4::DisconnectOnError()
{
    if (!HasWholeReply() && ErrCode != IMAP4_ERR_CANCELLED)
    {
        ErrCode = MissingReplyCode();
        return LoseConnection();
    }
    ErrCode = RefusalCode();
    if (ErrCode == IMAP4_ERR_CANCELLED || IsOutOfStep())
        DropConnection();
    else
        m_nOperationState = kStateReady;
}

STDMETHODIMP CIMAP4::SendCommand(BSTR Command, BSTR* pResult)
{
    return Exclusively(pResult, [&] {
        // The caller may be logging in by hand, and a challenge belongs in no trace.
        const bstring bsCommand = BytesOf(Command);
        std::optional<ConfidentialScope> confidential;
        if (EndedInContinuation() || MayLogIn(bsCommand))
            confidential.emplace(Socket());
        ExecuteCommandAsBool(IMAP4Command(Verbatim{bsCommand}), {Needs::Connection, "[Error: Custom command failed]"});
        return Bstr(Reply().to_bstr(0));
    });
}

STDMETHODIMP CIMAP4::Ping(VARIANT_BOOL* pResult)
{
    static constexpr Operation kPing{Needs::Connection, "[Error: Failed to ping the server using NOOP command]",
                                     "[NOOP succeeded]"};
    return Exclusively(pResult, [&] { return ExecuteCommandAsBool(IMAP4Command("NOOP"), kPing); });
}

STDMETHODIMP CIMAP4::Idle(VARIANT_BOOL* pResult)
{
    return Exclusively(pResult, [&] {
        if (!ExecuteCommandAsBool(IMAP4Command("IDLE"), {Needs::Mailbox, "[Error: Failed to issue IDLE command]"}))
            return false;
        WriteToLog("[Entered IDLE state]");
        m_nOperationState = kStateCommand;
        // The server may end the IDLE at any time, even before it has begun.
        return Conclude(!EndedInContinuation() || ReceiveWhileIdle(),
                        {Needs::Mailbox, "[Error: idling failed]", "[IDLE done]"});
    });
}

STDMETHODIMP CIMAP4::GetCapabilities(VARIANT_BOOL AlwaysSendCommand, BSTR Capability, VARIANT* pResult)
{
    const auto list = [&] { return ListCapabilities(BytesOf(Capability)); };
    if (!AlwaysSendCommand && !m_bsvCapabilities.empty())
        return Return(pResult, list);
    return Exclusively(pResult, [&] { return RequestCapabilities() ? list() : Variant(); });
}

// True when the list has any.
bool CIMAP4::RequestCapabilities()
{
    if (!ExecuteCommandAsBool(IMAP4Command("CAPABILITY"),
                              {Needs::Connection, "[Error: Failed to request capabilities]"}))
        return Fail("[Error: CAPABILITY failed]");
    ParseCapabilities();
    return !m_bsvCapabilities.empty();
}

void CIMAP4::ParseCapabilities()
{
    for (const auto& pResponse : m_vResponses)
    {
        if (auto names = ParseCapabilityResponse(*pResponse))
        {
            m_bsvCapabilities = std::move(*names);
            return;
        }
    }
}

// Not Succeed: a sink may ask in the middle of another call, whose operation state must stay as it is.
Variant CIMAP4::ListCapabilities(const bstring& bsWanted)
{
    WriteToLog("[Capabilities Array ready]");
    IsError = false;
    ErrCode = 0;
    if (bsWanted.empty())
        return Variant::ValueArray(m_bsvCapabilities);
    const bool bFound =
        std::ranges::any_of(m_bsvCapabilities, [&](const bstring& bsName) { return bsName.equals_nocase(bsWanted); });
    return Variant::ValueArray(std::span(&bsWanted, bFound ? 1 : 0));
}

bool CIMAP4::OnDataReceived(int nCount)
{
    const bool bSilent = m_nOperationState == kStateNotConnected || m_nOperationState == kStateReady;
    return bSilent || SinksProceed(&CProxy_IIMAP4Events::Fire_OnReceiveData, nCount) || CancelByUser();
}

bool CIMAP4::OnAlert(const bstring& bsText)
{
    return SinksProceed(&CProxy_IIMAP4Events::Fire_OnAlert, bsText) || CancelByUser();
}

bool CIMAP4::OnIdle()
{
    return SinksProceed(&CProxy_IIMAP4Events::Fire_OnIdle);
}

bool CIMAP4::OnStatusChange(MailboxChange nChange, int nMessage, int nValue)
{
    return SinksProceed(&CProxy_IIMAP4Events::Fire_OnStatusChange, nChange, nMessage, nValue) || CancelByUser();
}

bool CIMAP4::OnEnvelopeDownloaded(int nDataLength, CEnvelope& envelope, int nMessage)
{
    return SinksProceed(&CProxy_IIMAP4Events::Fire_OnEnvelopeDownloaded, nDataLength, &envelope, nMessage) ||
           CancelByUser();
}

} // namespace corvane
