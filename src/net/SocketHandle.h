// The owner of a Windows socket, and the one wait that TCP and UDP share.
#pragma once

#include <winsock2.h>

#include "core/Handle.h"

#include <algorithm>
#include <limits>

namespace corvane
{

using SocketHandle = Handle<SOCKET, closesocket>;

// Callers may set any time-out. A negative one counts as none, and a huge one as the 24 days that a wait can express.
constexpr int TimeoutToMilliseconds(int64_t nSeconds)
{
    return static_cast<int>(std::clamp<int64_t>(nSeconds * 1000, 0, std::numeric_limits<int>::max()));
}

// 1 when the socket can be read, 0 when the time has passed, SOCKET_ERROR on failure.
inline int SelectReadable(const SocketHandle& hSocket, int nMilliseconds)
{
    fd_set sockets{1, {hSocket.get()}};
    timeval wait{nMilliseconds / 1000, nMilliseconds % 1000 * 1000};
    return select(0, &sockets, nullptr, nullptr, &wait);
}

} // namespace corvane
