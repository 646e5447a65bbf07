#include "net/GenericMailer.h"

#include "core/DebugTrace.h"
#include "core/OperationScope.h"

namespace corvane
{

namespace
{

// Moving a reply to fresh memory costs more than receiving it, while room that stays unused costs next to nothing.
int64_t GrownCapacity(int64_t nSize)
{
    constexpr int64_t kVeryLarge = 64 << 20;
    return std::max<int64_t>(nSize * (nSize < kVeryLarge ? 4 : 2), MailerContext::kInitialBufferSize);
}

// The part of the range that the text still has: a client may have emptied a buffer since it was counted.
btext Between(btext text, int64_t nFrom, int64_t nTo)
{
    nTo = std::min<int64_t>(nTo, text.length());
    nFrom = std::clamp<int64_t>(nFrom, 0, nTo);
    return text.substr(nFrom, nTo - nFrom);
}

} // namespace

bool GenericMailer::SendString(btext text)
{
    RecordSentFrom(m_context.bsRequestBuf.assign(text));
    return SendData(m_context.bsRequestBuf);
}

bool GenericMailer::SendData(btext data)
{
    const OperationScope scope;
    return Transmit(data, data.length()) && OnDataSent(data);
}

bool GenericMailer::GetResponse()
{
    const OperationScope scope;
    m_bCancelled = false;
    return ReceiveServerResponse() && IsResponseOk();
}

bool GenericMailer::SendCommandGetResponse()
{
    const OperationScope scope;
    RecordSentFrom(m_context.bsRequestBuf);
    return Exchange(m_context.bsRequestBuf, m_context.bsRequestBuf.nSize);
}

bool GenericMailer::SendStringGetResponse(btext text)
{
    m_context.bsRequestBuf.assign(text);
    return SendCommandGetResponse();
}

bool GenericMailer::SendConcealedGetResponse(btext shown)
{
    const OperationScope scope;
    const bstring bsCommand = std::move(m_context.bsRequestBuf);
    RecordAsSent(shown);
    return Exchange(bsCommand, 0);
}

bool GenericMailer::Exchange(btext command, int64_t nRecorded)
{
    m_bCancelled = false;
    m_bLastComplete = false;
    if (Transmit(command, nRecorded) && OnDataSent(command))
        return GetResponse();
    // The reply to the command before must not pass for the reply to this one.
    DiscardReply();
    return false;
}

bool GenericMailer::Transmit(btext data, int64_t nRecorded)
{
    if (m_context.socket.Send(data) != 0)
        return FailOnSocket();
    m_nBytesSent += nRecorded;
    return true;
}

bool GenericMailer::ReceiveServerResponse()
{
    DiscardReply();
    while (ReceiveChunk() && AnnounceChunk() && IsWithinReplyLimit())
    {
        if (m_bLastComplete)
            return true;
    }
    return false;
}

// Also for a reply that has ended, so that how it happened to be split decides nothing.
bool GenericMailer::IsWithinReplyLimit()
{
    if (m_context.bsResponseBuf.nSize <= kMaxReplySize || IsDataPastReplyLimit())
        return true;
    Trace("GenericMailer reply longer than ", kMaxReplySize, " bytes");
    return FailReplyTooLong();
}

bool GenericMailer::FailReplyTooLong()
{
    m_bLastComplete = false;
    m_context.socket.m_nError = SOCKET_ERR_REPLY_TOO_LONG;
    ReleaseReply();
    return FailOnSocket();
}

void GenericMailer::DiscardReply()
{
    m_context.bsResponseBuf.clear();
    m_pSharedReply.reset();
    m_nLastReplyReported = 0;
    m_bLastComplete = false;
}

void GenericMailer::ReserveForReply(int64_t nSize)
{
    // A shared reply would be copied, only to be discarded.
    if (!m_pSharedReply)
        m_context.bsResponseBuf.reserve(nSize);
}

SharedText GenericMailer::ShareLargeReply()
{
    constexpr int kLargeReply = 1 << 20;
    bstring& bsReply = m_context.bsResponseBuf;
    if (!m_pSharedReply && bsReply.nSize > std::max(kLargeReply, bsReply.nCapacity / 2))
        m_pSharedReply = Share(bsReply);
    return m_pSharedReply;
}

void GenericMailer::ReleaseReply() noexcept
{
    constexpr int kKeptBytes = MailerContext::kInitialBufferSize;
    bstring& bsReply = m_context.bsResponseBuf;
    if (m_pSharedReply)
        return DiscardReply();
    if (bsReply.nCapacity <= MailerContext::kInitialBufferSize)
        return;

    bstring bsKept;
    try
    {
        bsKept.reserve(kKeptBytes).append(bsReply.view().substr(0, kKeptBytes));
    }
    catch (const std::bad_alloc&)
    {
        bsKept.free();
    }
    bsKept.move_to(bsReply);
    m_nLastReplyReported = std::min(m_nLastReplyReported, bsReply.nSize);
    m_nLastChunk = 0;
}

bool GenericMailer::ReceiveChunk()
{
    bstring& bsReply = m_context.bsResponseBuf;
    if (bsReply.nSize >= bsReply.nCapacity)
        bsReply.reserve_estimate(GrownCapacity(bsReply.nSize)).make_room(1);

    int nRead = 0;
    if (m_context.socket.Get({bsReply.pData + bsReply.nSize, bsReply.pData + bsReply.nCapacity}, nRead) != 0)
        return FailOnSocket();
    bsReply.nSize += nRead;
    m_nLastChunk = nRead;
    m_bLastComplete = IsResponseReceived();
    return true;
}

bool GenericMailer::AnnounceChunk()
{
    if (OnDataReceived(m_nLastChunk))
        return true;
    m_bCancelled = true;
    return false;
}

bool GenericMailer::FailOnSocket()
{
    m_bCancelled = !m_context.socket.m_bKeepGoing;
    return false;
}

btext GenericMailer::LastChunk() const
{
    const bstring& bsReply = m_context.bsResponseBuf;
    return Between(bsReply, bsReply.nSize - m_nLastChunk, bsReply.nSize);
}

btext GenericMailer::TakeUnreportedReply()
{
    const bstring& bsReply = m_context.bsResponseBuf;
    return Between(bsReply, std::exchange(m_nLastReplyReported, bsReply.nSize), bsReply.nSize);
}

btext GenericMailer::TakeUnreportedSent()
{
    return Between(*m_pLastSent, std::exchange(m_nLastSentReported, m_nBytesSent), m_nBytesSent);
}

void GenericMailer::RecordSentFrom(const bstring& bsSource)
{
    m_pLastSent = &bsSource;
    m_nBytesSent = m_nLastSentReported = 0;
}

void GenericMailer::RecordAsSent(btext command)
{
    RecordSentFrom(m_context.bsRequestBuf.assign(command));
    m_nBytesSent = m_context.bsRequestBuf.nSize;
}

} // namespace corvane
