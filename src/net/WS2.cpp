// The network library, the waits, and opening and closing a connection.
#include "net/WS2.h"

#include "core/DebugTrace.h"
#include "core/OperationScope.h"
#include "net/Host.h"

#include <process.h>

namespace corvane
{

namespace
{

constexpr WORD kWinsockVersion = MAKEWORD(2, 0);

constexpr SocketOutcome kNotStarted{-1, SOCKET_ERR_NOT_CONNECTED};
constexpr SocketOutcome kNotConnected{-2, SOCKET_ERR_NOT_CONNECTED};

constexpr SocketOutcome kAlreadyConnected{-2, SOCKET_ERR_ALREADY_CONNECTED};
constexpr SocketOutcome kNoSocket{-3, SOCKET_ERR_SOCKET};
constexpr SocketOutcome kHostNotFound{-4, SOCKET_ERR_HOST_NOT_FOUND};
constexpr SocketOutcome kRefused{-5, SOCKET_ERR_CONNECT};
constexpr SocketOutcome kRefusedByEvent{-6, SOCKET_ERR_CONNECT};
constexpr SocketOutcome kConnectTimedOut{-7, SOCKET_ERR_TIMEOUT};
constexpr SocketOutcome kConnectAborted{-8, SOCKET_ERR_ABORTED};

constexpr SocketOutcome kShutdownFailed{-3, SOCKET_ERR_SOCKET};
constexpr SocketOutcome kCloseFailed{-4, SOCKET_ERR_SOCKET};

using AddressList = Handle<addrinfo*, freeaddrinfo>;

// IPv6 serves only the names that have no IPv4 address.
AddressList LookUp(const char* pszHost, int nPort)
{
    AddressList pAddresses;
    for (const int nFamily : {AF_INET, AF_INET6})
    {
        addrinfo hints{};
        hints.ai_family = nFamily;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(pszHost, Concat(nPort).c_str(), &hints, pAddresses.put()) == 0)
            break;
    }
    return pAddresses;
}

// Every write is a whole command or block. Holding one back until the last is acknowledged only adds the peer's delay.
void SendWithoutDelay(const SocketHandle& hSocket)
{
    const BOOL bOn = TRUE;
    setsockopt(hSocket.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&bOn), sizeof bOn);
}

// A blocking call would wait for as long as the platform likes, beyond any time-out of ours.
bool NeverBlock(const SocketHandle& hSocket)
{
    u_long nNonBlocking = 1;
    return ioctlsocket(hSocket.get(), FIONBIO, &nNonBlocking) == 0;
}

bool HasFailed(const SocketHandle& hSocket)
{
    int nError = 0;
    int nSize = sizeof nError;
    return getsockopt(hSocket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&nError), &nSize) != 0 ||
           nError != 0;
}

bool MeansPeerIsGone(int nError)
{
    return nError == WSAENOTCONN || nError == WSAECONNRESET || nError == WSAECONNABORTED;
}

struct Resolution
{
    bstring bsName;
    std::optional<in_addr> address;
};

unsigned __stdcall Resolve(void* pArgument)
{
    auto& resolution = *static_cast<Resolution*>(pArgument);
    resolution.address = FindAddress(resolution.bsName.c_str());
    return 0;
}

} // namespace

WS2::WS2()
{
    m_bStarted = Startup();
}

WS2::~WS2()
{
    if (m_bConnected)
        Disconnect();
    Shutdown();
}

bool WS2::Startup()
{
    WSADATA data;
    if (WSAStartup(kWinsockVersion, &data) != 0)
        return false;
    if (data.wVersion != kWinsockVersion)
        WSACleanup();
    return data.wVersion == kWinsockVersion;
}

void WS2::Shutdown()
{
    DropSocket();
    if (std::exchange(m_bStarted, false))
        WSACleanup();
}

bool WS2::SetBlockingMode(bool bBlocking)
{
    // A socket that is still connecting has been given its mode too.
    if (m_hSocket)
        return false;
    m_bBlocking = bBlocking;
    return true;
}

int WS2::Report(SocketOutcome outcome)
{
    m_nError = outcome.nError;
    return outcome.nResult;
}

SocketOutcome WS2::CheckConnected() const
{
    if (!m_bStarted)
        return kNotStarted;
    return m_bConnected ? SocketOutcome() : kNotConnected;
}

void WS2::SetDeadline()
{
    m_tDeadline = GetTickCount64() + TimeoutToMilliseconds(m_tvTimeout.tv_sec);
}

bool WS2::IsBeforeDeadline() const
{
    return GetTickCount64() < m_tDeadline;
}

void WS2::PumpMessages()
{
    // The host's loop ends on the quit, so it must find it. A quit comes only once no posted message or input is left.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && message.message != WM_QUIT &&
           PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        // It may have been posted in between.
        if (message.message == WM_QUIT)
            return PostQuitMessage(static_cast<int>(message.wParam));
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

int WS2::SelectWritable() const
{
    const int nTimeout = TimeoutToMilliseconds(m_tvTimeout.tv_sec);
    timeval wait{nTimeout / 1000, nTimeout % 1000 * 1000};
    fd_set writable{1, {m_hSocket.get()}};
    fd_set failed = writable;
    return select(0, nullptr, &writable, &failed, &wait);
}

WSANETWORKEVENTS WS2::WaitStep(int nMilliseconds)
{
    const HANDLE hEvent = m_hNetEvent.get();
    MsgWaitForMultipleObjects(1, &hEvent, FALSE, nMilliseconds, QS_ALLINPUT);
    PumpMessages();
    WSANETWORKEVENTS events{};
    if (m_hSocket)
        WSAEnumNetworkEvents(m_hSocket.get(), m_hNetEvent.get(), &events);
    return events;
}

int WS2::Connect(btext host, int nPort)
{
    const OperationScope scope;
    Trace("WS2.Connect started");
    if (!m_bStarted)
        return Report(kNotStarted);
    if (m_bConnected)
        return Report(kAlreadyConnected);

    m_bsHostName.assign(host);
    m_tlsInput = {};
    const AddressList pAddresses = LookUp(m_bsHostName.c_str(), nPort);
    SocketOutcome outcome = kHostNotFound;
    for (const addrinfo* pAddress = pAddresses.get(); pAddress && outcome.Failed(); pAddress = pAddress->ai_next)
    {
        outcome = m_bKeepGoing ? ConnectTo(*pAddress) : kConnectAborted;
        if (outcome.Failed())
            DropSocket();
    }
    m_bConnected = !outcome.Failed();
    return Report(outcome);
}

SocketOutcome WS2::ConnectTo(const addrinfo& address)
{
    m_hSocket.reset(socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    if (!m_hSocket)
        return kNoSocket;
    SendWithoutDelay(m_hSocket);
    if (m_bBlocking ? !NeverBlock(m_hSocket) : !SelectNetworkEvents())
        return kNoSocket;

    if (connect(m_hSocket.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0)
        return {};
    const int nError = WSAGetLastError();
    Trace("connect socket returned code ", nError);
    return nError == WSAEWOULDBLOCK ? AwaitConnection() : kRefused;
}

// Also makes the socket non-blocking.
bool WS2::SelectNetworkEvents()
{
    m_hNetEvent.reset(WSACreateEvent());
    return WSAEventSelect(m_hSocket.get(), m_hNetEvent.get(), FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) == 0;
}

SocketOutcome WS2::AwaitConnection()
{
    if (m_bBlocking)
    {
        const int nReady = SelectWritable();
        if (nReady == 0)
            return kConnectTimedOut;
        return nReady == SOCKET_ERROR || HasFailed(m_hSocket) ? kRefused : SocketOutcome();
    }

    SetDeadline();
    do
    {
        const WSANETWORKEVENTS events = WaitStep(kShortStep);
        if (IsInterrupted())
            return kConnectAborted;
        if (events.lNetworkEvents & FD_CONNECT)
            return events.iErrorCode[FD_CONNECT_BIT] == 0 ? SocketOutcome() : kRefusedByEvent;
    } while (IsBeforeDeadline());
    return kConnectTimedOut;
}

int WS2::Disconnect() noexcept
{
    const OperationScope scope;
    Trace("WS2.Disconnect started");
    if (TlsChannel* pChannel = std::exchange(m_pSSLCrypt, nullptr))
        pChannel->OnDisconnect();
    if (const SocketOutcome state = CheckConnected(); state.Failed())
        return Report(state);

    m_bConnected = false;
    const SocketOutcome outcome = CloseGracefully();
    DropSocket();
    return Report(outcome);
}

SocketOutcome WS2::CloseGracefully()
{
    // A server may hang up right after its farewell. Being second to close is no failure.
    if (shutdown(m_hSocket.get(), SD_SEND) != 0 && !MeansPeerIsGone(WSAGetLastError()))
        return kShutdownFailed;
    return closesocket(m_hSocket.release()) == 0 ? SocketOutcome() : kCloseFailed;
}

void WS2::DropSocket()
{
    m_hSocket.reset();
    m_hNetEvent.reset();
}

std::optional<bstring> WS2::ResolveHostAsync(btext name)
{
    m_nError = SOCKET_ERR_OK;
    Resolution resolution{bstring(name), {}};
    const KernelHandle hThread(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Resolve, &resolution, 0, nullptr)));
    if (!hThread)
        return std::nullopt;

    const HANDLE hEnded = hThread.get();
    while (MsgWaitForMultipleObjects(1, &hEnded, FALSE, kShortStep, QS_ALLINPUT) != WAIT_OBJECT_0)
        PumpMessages();
    return resolution.address ? std::optional(FormatAddress(*resolution.address)) : std::nullopt;
}

} // namespace corvane
