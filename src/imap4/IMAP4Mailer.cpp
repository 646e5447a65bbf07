#include "imap4/IMAP4Mailer.h"

#include "core/DebugTrace.h"
#include "core/OperationScope.h"
#include "imap4/Readers.h"

namespace corvane
{

namespace
{

constexpr int kMaxTagNumber = 999999;
constexpr int kIdleStep = 10; // milliseconds

// A literal's length is only the server's word, and is believed up to this many times what has really come.
constexpr int64_t kMaxLiteralGrowth = 64;

// No line that a server writes outside its literals comes near this: the answer to a SEARCH of ten million UIDs, ten
// digits and a blank each, is 110 MB.
constexpr int64_t kMaxLineLength = 128 << 20;

} // namespace

void IMAP4Mailer::ResetResponseState(bool bKeepTag)
{
    if (!bKeepTag)
        m_bsActiveTag.clear();
    FreeResponses();
    m_bsLastResponseText.clear();
    m_bsResultText.clear();
    m_tokenizer.Restart();
    m_idleState = IdleState::Off;
    DiscardReply();
}

void IMAP4Mailer::FreeResponses()
{
    m_vResponses.clear();
    m_pFinalResponse.reset();
}

const bstring& IMAP4Mailer::NextTag()
{
    m_nTagCounter = m_nTagCounter % kMaxTagNumber + 1;
    const bstring bsPadded = Concat(kMaxTagNumber + 1 + m_nTagCounter);
    return m_bsActiveTag = Concat("CVN", bsPadded.slice(1));
}

void IMAP4Mailer::BuildCommand(btext tag, bool bSmartParsing, btext command)
{
    AppendAll(m_context.bsRequestBuf.clear(), tag, ' ', command, "\r\n");
    m_tokenizer.m_bSmartParsing = bSmartParsing;
}

bool IMAP4Mailer::ReceiveServerResponse()
{
    m_context.bsResponseBuf.assign(m_bsEarlyBytes);
    return ReceiveUntilComplete();
}

bool IMAP4Mailer::ReceiveWhileIdle()
{
    const OperationScope scope;
    m_pFinalResponse.reset();
    m_idleState = IdleState::Waiting;
    return ReceiveUntilComplete() && IsResponseOk();
}

bool IMAP4Mailer::ReceiveUntilComplete()
{
    DropEarlyBytes();
    m_bLastComplete = IsResponseReceived();
    while (!m_bLastComplete && !IsStopped())
    {
        MakeRoomForLiteral();
        if (!AwaitDataWhileIdle() || !ReceiveChunk() || !IsWithinLineLimit() || (!IsStopped() && !AnnounceChunk()))
            return false;
    }
    if (m_context.socket.m_bKeepGoing)
        return !m_bCancelled;

    // An abort that comes with the last bytes fails this command, and does not lie in wait for the next.
    m_bLastComplete = false;
    m_context.socket.m_nError = SOCKET_ERR_ABORTED;
    return FailOnSocket();
}

void IMAP4Mailer::ReleaseReply() noexcept
{
    m_tokenizer.Release();
    GenericMailer::ReleaseReply();
}

bool IMAP4Mailer::IsWithinLineLimit()
{
    if (m_tokenizer.OpenLineLength() <= kMaxLineLength)
        return true;
    Trace("IMAP4 line longer than ", kMaxLineLength, " bytes");
    FreeResponses();
    DropEarlyBytes();
    return FailReplyTooLong();
}

// A mailbox may stay silent for any length of time, so this wait has no time-out.
bool IMAP4Mailer::AwaitDataWhileIdle()
{
    while (m_idleState == IdleState::Waiting)
    {
        if (!OnIdle())
        {
            m_idleState = IdleState::Done;
            return SendString("DONE\r\n");
        }
        if (const int nReadable = m_context.socket.WaitReadable(kIdleStep); nReadable != 0)
            return nReadable > 0 || FailOnSocket();
    }
    return true;
}

// A large message gets its room in one step, so it is not moved again and again while it arrives.
void IMAP4Mailer::MakeRoomForLiteral()
{
    bstring& bsReply = m_context.bsResponseBuf;
    const int64_t nAnnounced = int64_t{m_tokenizer.Cursor()} + MailerContext::kInitialBufferSize;
    if (bsReply.nSize == bsReply.nCapacity && nAnnounced > int64_t{2} * bsReply.nSize)
        bsReply.reserve_estimate(std::min(nAnnounced, kMaxLiteralGrowth * bsReply.nSize));
}

bool IMAP4Mailer::IsResponseReceived()
{
    ExtractResponses();
    if (m_pFinalResponse)
        m_bsEarlyBytes = m_context.bsResponseBuf.slice(m_tokenizer.ResponseEnd());
    return m_pFinalResponse || IsOutOfStep();
}

void IMAP4Mailer::ExtractResponses()
{
    m_tokenizer.m_bTraceTokens = m_context.socket.m_bTraceReceived;
    while (!m_pFinalResponse && !IsStopped())
    {
        const auto pResponse = m_tokenizer.ReadResponse();
        if (!pResponse)
            return;
        m_vResponses.push_back(pResponse);
        ClassifyParsedResponses(pResponse);
    }
}

void IMAP4Mailer::ClassifyParsedResponses(const ComPtr<CIMAP4Response>& pResponse)
{
    if (!ReadResponseCode(*pResponse) || !ReadMailboxChange(*pResponse) || !StreamEnvelope(*pResponse))
        m_bCancelled = true;
    else if (IsFinal(*pResponse))
    {
        m_pFinalResponse = pResponse;
        const bstring bsText = pResponse->GetResponseText();
        m_bsLastResponseText = Concat(pResponse->Keyword().Text(), bsText.empty() ? "" : " ", bsText);
    }
}

bool IMAP4Mailer::ReadResponseCode(const CIMAP4Response& response)
{
    const IR_BRANCH& code = response.CodeList();
    const IR_BRANCH& name = code[0];
    if (name.Is("ALERT"))
        return OnAlert(response.GetResponseText());
    if (code.Count() < 2)
        return true;

    if (name.Is("UIDNEXT"))
        m_nUidNext = code[1].Uid();
    else if (name.Is("UIDVALIDITY"))
        m_nUidValidity = code[1].Uid();
    else if (name.Is("UNSEEN"))
        m_nUnseen = code[1].Number();
    else if ((name.Is("APPENDUID") || name.Is("COPYUID")) && code.Count() > 2)
        m_bsResultText = Concat(code[1].Text(), ' ', code[2].Text());
    return true;
}

bool IMAP4Mailer::ReadMailboxChange(const CIMAP4Response& response)
{
    const int nNumber = response.nNumber;
    if (response.IsUntagged("EXISTS"))
    {
        m_nExists = nNumber;
        return OnStatusChange(kMessageCountChanged, 0, nNumber);
    }
    if (response.IsUntagged("RECENT"))
    {
        m_nRecent = nNumber;
        return OnStatusChange(kRecentCountChanged, 0, nNumber);
    }
    if (response.IsUntagged("EXPUNGE"))
    {
        m_nExists = std::max(m_nExists - 1, 0);
        return OnStatusChange(kMessageExpunged, nNumber, 0);
    }
    return true;
}

bool IMAP4Mailer::StreamEnvelope(const CIMAP4Response& response)
{
    const auto pEnvelope =
        m_pStreamed && response.nNumber > 0 ? ParseFetchEnvelope(response, m_nParseOptions) : nullptr;
    if (!pEnvelope)
        return true;
    m_pStreamed->m_items.push_back(pEnvelope);
    m_vResponses.pop_back(); // nobody reads it again, and its tree is as large as the envelope
    return OnEnvelopeDownloaded(response.nRawLength, *pEnvelope, response.nNumber);
}

bool IMAP4Mailer::IsFinal(const CIMAP4Response& response) const
{
    if (response.m_nType == CIMAP4Response::kContinuation)
        return m_idleState == IdleState::Off;
    if (response.Keyword().Text().empty())
        return false;
    if (m_bsActiveTag.empty())
        return response.m_nType == CIMAP4Response::kUntagged;
    return response.Root()[0].Is(m_bsActiveTag);
}

IMAP4Error IMAP4Mailer::ReplyError() const
{
    if (EndedInContinuation())
        return IMAP4_ERR_OK;
    switch (m_pFinalResponse ? m_pFinalResponse->nStatus : CIMAP4Response::kData)
    {
    case CIMAP4Response::kOk:
        return IMAP4_ERR_OK;
    case CIMAP4Response::kNo:
        return IMAP4_ERR_NO;
    case CIMAP4Response::kBad:
        return IMAP4_ERR_BAD;
    default:
        return IMAP4_ERR_UNEXPECTED_REPLY;
    }
}

} // namespace corvane
