// What the servers inside a test program share: a socket bound on loopback.
#pragma once

#include "net/SocketHandle.h"

#include <string>

namespace corvane::test
{

constexpr int kFreePort = 0;

// A free port is on 127.0.0.1. A fixed port is on a 127.x.y.z address of its own, so that parallel tests do not meet;
// where the user may not bind it, there is no socket.
class LoopbackSocket
{
public:
    // SOCK_STREAM, which listens, or SOCK_DGRAM.
    LoopbackSocket(int nType, int nPort);
    LoopbackSocket(const LoopbackSocket&) = delete;
    ~LoopbackSocket();

    SocketHandle m_hSocket;
    std::string m_host;
    int m_nPort = 0;

private:
    bool Bind(int nType, u_long nAddress, int nPort);
};

// A port of 127.0.0.1 that refuses connections: it lies below the free ports, and is assigned to no service.
constexpr int kClosedPort = 4;

} // namespace corvane::test
