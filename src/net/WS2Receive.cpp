// Receiving, in clear text or from TLS records.
#include "net/WS2.h"

#include "core/DebugTrace.h"

#include <cstring>

namespace corvane
{

namespace
{

// Room for many records, because a read costs more than the decryption of one.
constexpr int kTlsInputSize = 256 * 1024;
// Each read costs in proportion to the room that it is offered, which the system probes page by page.
constexpr size_t kMaxReadSize = 512 * 1024;
constexpr size_t kExcerptSize = 2000;

constexpr SocketOutcome kClosed{-3, SOCKET_ERR_CLOSED};
constexpr SocketOutcome kReadFailed{-4, SOCKET_ERR_SOCKET};
constexpr SocketOutcome kDecryptFailed{-4, SOCKET_ERR_DECRYPT};
constexpr SocketOutcome kTimedOut{-5, SOCKET_ERR_TIMEOUT};
constexpr SocketOutcome kAborted{-6, SOCKET_ERR_ABORTED};

// The results of WaitReadable.
constexpr SocketOutcome kReadable{1};
constexpr SocketOutcome kNotReadable{0};
constexpr SocketOutcome kWaitFailed{-1, SOCKET_ERR_SOCKET};
constexpr SocketOutcome kClosedWhileWaiting{-1, SOCKET_ERR_CLOSED};
constexpr SocketOutcome kReadFailedWhileWaiting{-2, SOCKET_ERR_SOCKET};

void TraceExcerpts(btext received)
{
    const size_t nLength = std::min(received.size(), kExcerptSize);
    Trace("First 2000 bytes: [", received.substr(0, nLength), "]");
    Trace("Last 2000 bytes: ", received.substr(received.size() - nLength), "]");
}

} // namespace

// `attempt` waits once, for at most the milliseconds that it is given.
template <class Attempt>
int WS2::RepeatUntilArrival(Attempt attempt)
{
    if (const SocketOutcome state = CheckConnected(); state.Failed())
        return Report(state);

    const int nTimeout = TimeoutToMilliseconds(m_tvTimeout.tv_sec);
    const int nStep = m_bBlocking ? nTimeout : nTimeout / 1000;
    SetDeadline();
    while (!IsInterrupted())
    {
        switch (attempt(nStep))
        {
        case Arrival::Data:
            return Report({});
        case Arrival::PartOfRecord:
            SetDeadline();
            break;
        case Arrival::Nothing:
            if (m_bBlocking || !IsBeforeDeadline())
                return Report(kTimedOut);
            break;
        case Arrival::Closed:
            return Report(kClosed);
        case Arrival::Aborted:
            return Report(kAborted);
        case Arrival::WaitFailed:
            return Report(kTimedOut);
        case Arrival::ReadFailed:
            return Report(kReadFailed);
        case Arrival::DecryptFailed:
            return Report(kDecryptFailed);
        }
    }
    return Report(kAborted);
}

int WS2::Get(std::span<char> buffer, int& nRead)
{
    if (!m_pSSLCrypt)
        return GetRaw(buffer, nRead);
    const int nResult = RepeatUntilArrival([&](int nStep) { return WaitForPlaintext(nStep); });
    nRead = nResult == 0 ? TakePlaintext(buffer) : 0;
    return nResult;
}

int WS2::GetRaw(std::span<char> buffer, int& nRead)
{
    nRead = 0;
    return RepeatUntilArrival([&](int nStep) { return WaitAndRead(buffer, nRead, nStep); });
}

int WS2::WaitReadable(int nMilliseconds)
{
    if (!m_bKeepGoing)
        return Report(kAborted);
    if (const SocketOutcome state = CheckConnected(); state.Failed())
        return Report(state);

    // Only plaintext counts: with half a record or an empty one, Get would still have to wait.
    char firstByte[1];
    int nRead = 0;
    switch (m_pSSLCrypt ? WaitForPlaintext(nMilliseconds) : WaitAndRead(firstByte, nRead, nMilliseconds, MSG_PEEK))
    {
    case Arrival::PartOfRecord:
    case Arrival::Nothing:
        return Report(kNotReadable);
    case Arrival::Closed:
        return Report(m_bBlocking ? kReadable : kClosedWhileWaiting);
    case Arrival::Aborted:
        return Report(kAborted);
    case Arrival::WaitFailed:
        return Report(kWaitFailed);
    case Arrival::ReadFailed:
        return Report(kReadFailedWhileWaiting);
    default:
        return Report(kReadable);
    }
}

WS2::Arrival WS2::WaitAndRead(std::span<char> buffer, int& nRead, int nMilliseconds, int nFlags)
{
    if (m_bBlocking)
    {
        const int nReady = SelectReadable(m_hSocket, nMilliseconds);
        if (nReady != SOCKET_ERROR)
            return nReady == 0 ? Arrival::Nothing : Read(buffer, nRead, nFlags);
        Trace("select failed, error = ", WSAGetLastError());
        return Arrival::WaitFailed;
    }

    // A notification comes once, and an earlier wait may have taken it. So it only ends the wait, and what has
    // arrived is always asked of the socket itself.
    PumpMessages();
    if (const Arrival arrival = Read(buffer, nRead, nFlags); arrival != Arrival::Nothing)
        return arrival;
    WaitStep(nMilliseconds);
    return Read(buffer, nRead, nFlags);
}

WS2::Arrival WS2::Read(std::span<char> buffer, int& nRead, int nFlags)
{
    if (IsInterrupted())
        return Arrival::Aborted;

    const int nReceived =
        recv(m_hSocket.get(), buffer.data(), static_cast<int>(std::min(buffer.size(), kMaxReadSize)), nFlags);
    if (nReceived > 0)
    {
        nRead = nReceived;
        if (m_bTraceReceived && nFlags != MSG_PEEK)
            TraceExcerpts(btext(buffer.data(), nRead));
        return Arrival::Data;
    }

    const int nError = WSAGetLastError();
    if (nReceived == 0 || nError == WSAECONNRESET)
        return Arrival::Closed;
    if (nError == WSAEWOULDBLOCK)
        return Arrival::Nothing;
    const size_t nTotal = m_pSSLCrypt ? m_tlsInput.bsBuffer.nCapacity : buffer.size();
    Trace("recv failed, error = ", nError, ", avail buf space was ", buffer.size(), ", total buf size was ", nTotal);
    return Arrival::ReadFailed;
}

void WS2::AttachTls(TlsChannel& channel, btext firstCiphertext)
{
    HoldCiphertext(firstCiphertext);
    m_pSSLCrypt = &channel;
}

// Puts the bytes, which may lie in the buffer already, at its start.
void WS2::HoldCiphertext(btext ciphertext)
{
    bstring& bsBuffer = m_tlsInput.bsBuffer.reserve(std::max(kTlsInputSize, ciphertext.length()));
    if (!ciphertext.empty())
        std::memmove(bsBuffer.pData, ciphertext.data(), ciphertext.size());
    m_tlsInput.ciphertext = {bsBuffer.pData, ciphertext.size()};
}

WS2::Arrival WS2::WaitForPlaintext(int nMilliseconds)
{
    if (const Arrival arrival = DecryptHeld(); arrival != Arrival::Nothing)
        return arrival;

    const size_t nHeld = m_tlsInput.ciphertext.size();
    HoldCiphertext(btext(m_tlsInput.ciphertext.data(), nHeld));
    const std::span<char> buffer(m_tlsInput.bsBuffer.pData, m_tlsInput.bsBuffer.nCapacity);
    int nRead = 0;
    if (const Arrival arrival = WaitAndRead(buffer.subspan(nHeld), nRead, nMilliseconds); arrival != Arrival::Data)
        return arrival;

    m_tlsInput.ciphertext = buffer.first(nHeld + nRead);
    const Arrival arrival = DecryptHeld();
    return arrival == Arrival::Nothing ? Arrival::PartOfRecord : arrival;
}

// Decrypts until there is plaintext or no whole record is left.
WS2::Arrival WS2::DecryptHeld()
{
    TlsInput& input = m_tlsInput;
    while (input.plaintext.empty() && !input.end && !input.ciphertext.empty())
    {
        const DecryptedRecord record = m_pSSLCrypt->DecryptData(input.ciphertext);
        if (record.status == DecryptedRecord::kIncomplete)
            break;
        input.plaintext = record.plaintext;
        input.ciphertext = record.extra;
        if (record.status == DecryptedRecord::kRenegotiate)
            Renegotiate();
        else if (record.status != DecryptedRecord::kDecrypted)
            input.end = record.status == DecryptedRecord::kExpired ? Arrival::Closed : Arrival::DecryptFailed;
    }
    return input.plaintext.empty() ? input.end.value_or(Arrival::Nothing) : Arrival::Data;
}

void WS2::Renegotiate()
{
    TlsInput& input = m_tlsInput;
    bstring bsHeld(btext(input.ciphertext.data(), input.ciphertext.size()));
    if (!m_pSSLCrypt->Renegotiate(bsHeld))
    {
        input.end = IsInterrupted() ? Arrival::Aborted : Arrival::DecryptFailed;
        return;
    }
    // Plaintext that came with the request keeps its place in front.
    const size_t nPlaintext = input.plaintext.size();
    HoldCiphertext(Concat(input.plaintext, bsHeld));
    input.plaintext = btext(input.ciphertext.data(), nPlaintext);
    input.ciphertext = input.ciphertext.subspan(nPlaintext);
}

// As much as is at hand and fits. The rest waits for the next call, whichever exchange that belongs to.
int WS2::TakePlaintext(std::span<char> buffer)
{
    size_t nTaken = 0;
    while (nTaken < buffer.size() && DecryptHeld() == Arrival::Data)
    {
        const size_t nCopied = m_tlsInput.plaintext.copy(buffer.data() + nTaken, buffer.size() - nTaken);
        m_tlsInput.plaintext.remove_prefix(nCopied);
        nTaken += nCopied;
    }
    return static_cast<int>(nTaken);
}

} // namespace corvane
