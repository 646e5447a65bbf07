// Sending, in clear text or as TLS records.
#include "net/WS2.h"

#include "core/DebugTrace.h"

namespace corvane
{

namespace
{

// Records are gathered up to this size, because a write costs more than the encryption of one.
constexpr int kRecordBatchSize = 256 * 1024;

constexpr int kSendFailed = -3;
constexpr SocketOutcome kEncryptFailed{kSendFailed, SOCKET_ERR_ENCRYPT};
constexpr SocketOutcome kWriteEventFailed{-4, SOCKET_ERR_SOCKET};
constexpr SocketOutcome kTimedOut{-5, SOCKET_ERR_TIMEOUT};
constexpr SocketOutcome kAborted{-6, SOCKET_ERR_ABORTED};

} // namespace

int WS2::Send(btext data)
{
    return m_pSSLCrypt ? Report(WriteRecords(data)) : SendRaw(data);
}

int WS2::SendRaw(btext data)
{
    const SocketOutcome state = CheckConnected();
    return Report(state.Failed() ? state : Write(data));
}

SocketOutcome WS2::WriteRecords(btext data)
{
    // A delay is meant to slow the stream down, so then it comes before every record.
    const int nBatchSize = m_nSendDelay > 0 ? 1 : kRecordBatchSize;
    SocketOutcome outcome;
    while (!data.empty() && !outcome.Failed())
    {
        if (IsInterrupted())
            return kAborted;
        m_bsTlsOutput.clear();
        while (!data.empty() && m_bsTlsOutput.nSize < nBatchSize)
        {
            const int nTaken = m_pSSLCrypt->EncryptData(data, m_bsTlsOutput);
            if (nTaken < 0)
                return kEncryptFailed;
            data.remove_prefix(nTaken);
        }
        outcome = Write(m_bsTlsOutput);
    }
    return outcome;
}

SocketOutcome WS2::Write(btext data)
{
    while (!IsInterrupted())
    {
        if (data.empty())
            return {};
        if (m_nSendDelay > 0)
            Sleep(m_nSendDelay);

        const int nSent = send(m_hSocket.get(), data.data(), data.length(), 0);
        if (nSent != SOCKET_ERROR)
        {
            Trace("WS2.Send bytes sent ", nSent);
            data.remove_prefix(nSent);
        }
        else if (const int nError = WSAGetLastError(); nError != WSAEWOULDBLOCK)
        {
            Trace("send failed, error = ", nError);
            return {kSendFailed, nError};
        }
        else if (const SocketOutcome outcome = AwaitWritable(); outcome.Failed())
            return outcome;
    }
    return kAborted;
}

SocketOutcome WS2::AwaitWritable()
{
    if (m_bBlocking)
    {
        const int nReady = SelectWritable();
        if (nReady != SOCKET_ERROR)
            return nReady == 0 ? kTimedOut : SocketOutcome();
        Trace("select failed, error = ", WSAGetLastError());
        return kWriteEventFailed;
    }

    SetDeadline();
    do
    {
        const WSANETWORKEVENTS events = WaitStep(kShortStep);
        if (IsInterrupted())
            return kAborted;
        if ((events.lNetworkEvents & FD_WRITE) && events.iErrorCode[FD_WRITE_BIT] != 0)
            return kWriteEventFailed;
        // After a close, the next write tells whether the peer still listens.
        if (events.lNetworkEvents & (FD_WRITE | FD_CLOSE))
            return {};
    } while (IsBeforeDeadline());
    return kTimedOut;
}

} // namespace corvane
