/*
 * Opens the socket that a server inside a test program uses, on a loopback address. The
 * constructor starts Winsock, then calls Bind up to ten times; Bind records the host and port that
 * clients must use. When a fixed port cannot be had, the socket stays empty and the caller has to
 * check for that, while a missing free port throws.
 */
#include "support/Loopback.h"

#include <ws2tcpip.h>

#include <cstring>
#include <random>
#include <stdexcept>

namespace corvane::test
{

namespace
{

constexpr int kMaxAttempts = 10;

u_long RandomLoopbackAddress()
{
    std::random_device device;
    const auto byte = [&] { return std::uniform_int_distribution<u_long>(1, 254)(device); };
    return 127ul << 24 | byte() << 16 | byte() << 8 | byte();
}

// Fills in the port.
SocketHandle BindPlain(int nType, sockaddr_in& address)
{
    SocketHandle hSocket(socket(AF_INET, nType, 0));
    auto* pAddress = reinterpret_cast<sockaddr*>(&address);
    int nSize = sizeof address;
    // getsockname replaces port 0 with the one that the system chose.
    if (bind(hSocket.get(), pAddress, nSize) != 0 || getsockname(hSocket.get(), pAddress, &nSize) != 0)
        hSocket.reset();
    return hSocket;
}

// Asked for a UDP port on 127.x.y.z, Wine takes it on the whole interface. It leaves the IPv6 form of the address
// alone.
SocketHandle BindMapped(const sockaddr_in& address)
{
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = address.sin_port;
    // Gives the mapped form ::ffff:127.x.y.z.
    mapped.sin6_addr.s6_addr[10] = mapped.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&mapped.sin6_addr.s6_addr[12], &address.sin_addr, sizeof address.sin_addr);

    SocketHandle hSocket(socket(AF_INET6, SOCK_DGRAM, 0));
    const DWORD dwOff = 0;
    setsockopt(hSocket.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&dwOff), sizeof dwOff);
    if (bind(hSocket.get(), reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped) != 0)
        hSocket.reset();
    return hSocket;
}

} // namespace

LoopbackSocket::LoopbackSocket(int nType, int nPort)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    for (int i = 0; i < kMaxAttempts; ++i)
    {
        if (Bind(nType, nPort == kFreePort ? INADDR_LOOPBACK : RandomLoopbackAddress(), nPort))
            return;
    }
    m_hSocket.reset();
    if (nPort == kFreePort)
        throw std::runtime_error("no free port on loopback");
}

LoopbackSocket::~LoopbackSocket()
{
    // Closed by hand, because members are destroyed only after this body, when WSACleanup has
    // already run.
    m_hSocket.reset();
    WSACleanup();
}

bool LoopbackSocket::Bind(int nType, u_long nAddress, int nPort)
{
    sockaddr_in address{AF_INET, htons(static_cast<u_short>(nPort)), {}, {}};
    address.sin_addr.s_addr = htonl(nAddress);
    m_hSocket = nType == SOCK_DGRAM && nPort != kFreePort ? BindMapped(address) : BindPlain(nType, address);
    m_host = inet_ntoa(address.sin_addr);
    m_nPort = ntohs(address.sin_port);
    return m_hSocket && (nType != SOCK_STREAM || listen(m_hSocket.get(), SOMAXCONN) == 0);
}

} // namespace corvane::test
