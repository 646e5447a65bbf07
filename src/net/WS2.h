// The TCP socket of a protocol client. In blocking mode each wait is one `select`; in event mode it waits in short
// steps and pumps the thread's window messages. In both, a wait for the peer ends at the time-out, so the socket itself
// never blocks. The network library runs for as long as the object lives.
//
// An operation reports twice: it returns 0 or a negative code of its own, and leaves one of the codes below, which the
// clients publish, in `m_nError`.
#pragma once

#include "net/SocketHandle.h"
#include "net/TlsChannel.h"

#include <ws2tcpip.h>

#include <optional>

namespace corvane
{

// After a failed send `m_nError` holds the Windows Sockets error number instead.
enum SocketError
{
    SOCKET_ERR_OK = 0,
    SOCKET_ERR_NOT_CONNECTED = 1, // or the network library did not start
    SOCKET_ERR_ALREADY_CONNECTED = 2,
    SOCKET_ERR_HOST_NOT_FOUND = 3,
    SOCKET_ERR_CONNECT = 4,
    SOCKET_ERR_TIMEOUT = 5,
    SOCKET_ERR_CLOSED = 6,
    SOCKET_ERR_ABORTED = 7,
    SOCKET_ERR_SOCKET = 8,
    SOCKET_ERR_REPLY_TOO_LONG = 9, // left by the engine: the server's own words passed its limit
    SOCKET_ERR_ENCRYPT = 13,
    SOCKET_ERR_DECRYPT = 14,
};

struct SocketOutcome
{
    int nResult = 0;
    int nError = SOCKET_ERR_OK;

    bool Failed() const { return nResult < 0; }
};

class WS2
{
public:
    WS2();
    WS2(const WS2&) = delete;
    WS2& operator=(const WS2&) = delete;
    ~WS2();

    bool IsStarted() const { return m_bStarted; }
    // A connection that has failed counts until Disconnect.
    bool IsConnected() const { return m_bConnected; }
    const bstring& HostName() const { return m_bsHostName; }
    // False while connected: a connection keeps its mode.
    bool SetBlockingMode(bool bBlocking);

    int Connect(btext host, int nPort);
    int Disconnect() noexcept;
    // Sends all of it.
    int Send(btext data);
    // Succeeds with at least one byte. A close is reported only after everything that came before it.
    int Get(std::span<char> buffer, int& nRead);
    // 1 when Get would not have to wait, 0 when nothing came in time, negative on failure.
    int WaitReadable(int nMilliseconds);

    // ResolveHost on a thread of its own, while this one pumps its messages.
    std::optional<bstring> ResolveHostAsync(btext name);
    // A quit is left in the queue for the host's own loop, and ends the pumping.
    static void PumpMessages();

    // For the TLS channel. Its handshake bypasses the records; once attached, it serves until Disconnect.
    int SendRaw(btext data);
    int GetRaw(std::span<char> buffer, int& nRead);
    void AttachTls(TlsChannel& channel, btext firstCiphertext);
    bool IsTlsActive() const { return m_pSSLCrypt != nullptr; }

    timeval m_tvTimeout{30, 0};
    int m_nSendDelay = 0; // milliseconds before each write
    int m_nError = SOCKET_ERR_OK;
    bool m_bKeepGoing = true;     // a client clears it to abort, and sets it again itself
    bool m_bTraceReceived = true; // see ConfidentialScope

private:
    static constexpr int kShortStep = 1; // milliseconds

    // What one attempt to read has brought.
    enum class Arrival
    {
        Data,
        PartOfRecord,
        Nothing,
        Closed,
        Aborted,
        WaitFailed,
        ReadFailed,
        DecryptFailed,
    };

    // Both views lie in the buffer, where records are decrypted in place.
    struct TlsInput
    {
        bstring bsBuffer;
        btext plaintext;
        std::span<char> ciphertext;
        std::optional<Arrival> end; // reported once the plaintext has been delivered
    };

    bool Startup();
    void Shutdown();
    int Report(SocketOutcome outcome);
    SocketOutcome CheckConnected() const;
    // A pumped message may abort the operation, or even close the connection.
    bool IsInterrupted() const { return !m_bKeepGoing || !m_hSocket; }
    void SetDeadline();
    bool IsBeforeDeadline() const;
    WSANETWORKEVENTS WaitStep(int nMilliseconds);
    // Blocking mode: > 0 when the socket can be written or its connect has ended, 0 at the time-out.
    int SelectWritable() const;

    SocketOutcome ConnectTo(const addrinfo& address);
    bool SelectNetworkEvents();
    SocketOutcome AwaitConnection();
    SocketOutcome CloseGracefully();
    void DropSocket();

    SocketOutcome WriteRecords(btext data);
    SocketOutcome Write(btext data);
    SocketOutcome AwaitWritable();

    template <class Attempt>
    int RepeatUntilArrival(Attempt attempt);
    Arrival WaitAndRead(std::span<char> buffer, int& nRead, int nMilliseconds, int nFlags = 0);
    Arrival Read(std::span<char> buffer, int& nRead, int nFlags);
    Arrival WaitForPlaintext(int nMilliseconds);
    Arrival DecryptHeld();
    void Renegotiate();
    void HoldCiphertext(btext ciphertext);
    int TakePlaintext(std::span<char> buffer);

    bool m_bStarted = false;
    bool m_bConnected = false;
    bool m_bBlocking = true;
    SocketHandle m_hSocket;
    Handle<WSAEVENT, WSACloseEvent> m_hNetEvent;
    ULONGLONG m_tDeadline = 0;
    bstring m_bsHostName;

    TlsChannel* m_pSSLCrypt = nullptr;
    TlsInput m_tlsInput;
    bstring m_bsTlsOutput;
};

// While it lives, nothing that the socket receives is quoted in the debug trace. A login runs inside one.
class ConfidentialScope
{
public:
    explicit ConfidentialScope(WS2& socket)
        : m_socket(socket), m_bTracedBefore(std::exchange(socket.m_bTraceReceived, false))
    {}
    ConfidentialScope(const ConfidentialScope&) = delete;
    ConfidentialScope& operator=(const ConfidentialScope&) = delete;
    ~ConfidentialScope() { m_socket.m_bTraceReceived = m_bTracedBefore; }

private:
    WS2& m_socket;
    bool m_bTracedBefore;
};

} // namespace corvane
