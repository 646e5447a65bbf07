#include "net/Dns.h"

#include "core/DebugTrace.h"
#include "core/OperationScope.h"
#include "net/Host.h"
#include "net/SocketHandle.h"

#include <iphlpapi.h>

namespace corvane
{

namespace
{

constexpr int kMaxAnswerSize = 2048;

enum class QueryResult
{
    Answered,
    TimedOut,
    Failed,
};

std::optional<sockaddr_in> FindServer(bstring bsServer, uint16_t nPort)
{
    in_addr dotted{};
    dotted.s_addr = inet_addr(bsServer.c_str());
    const std::optional<in_addr> address = dotted.s_addr != INADDR_NONE ? dotted : FindAddress(bsServer.c_str());
    if (!address)
        return std::nullopt;
    return sockaddr_in{AF_INET, htons(nPort), *address, {}};
}

// Anyone can send a datagram to our port, so those that are not the server's answer are passed over.
QueryResult AwaitAnswer(const SocketHandle& hSocket, const sockaddr_in& server, btext query, int nTimeoutSeconds,
                        bstring& bsAnswer)
{
    bsAnswer.reserve(kMaxAnswerSize);
    const int nTimeout = TimeoutToMilliseconds(nTimeoutSeconds);
    const ULONGLONG tStart = GetTickCount64();
    for (int64_t nLeft = nTimeout; nLeft >= 0; nLeft = nTimeout - static_cast<int64_t>(GetTickCount64() - tStart))
    {
        if (SelectReadable(hSocket, static_cast<int>(nLeft)) != 1)
            break;
        sockaddr_in from{};
        int nFromSize = sizeof from;
        const int nRead =
            recvfrom(hSocket.get(), bsAnswer.pData, kMaxAnswerSize, 0, reinterpret_cast<sockaddr*>(&from), &nFromSize);
        // An answer that is too long counts as an error, but its beginning is delivered.
        if (const int nError = WSAGetLastError(); nRead == SOCKET_ERROR && nError != WSAEMSGSIZE)
            return nError == WSAETIMEDOUT ? QueryResult::TimedOut : QueryResult::Failed;
        bsAnswer.nSize = nRead == SOCKET_ERROR ? kMaxAnswerSize : nRead;
        const bool bFromServer = from.sin_addr.s_addr == server.sin_addr.s_addr && from.sin_port == server.sin_port;
        if (bFromServer && AnswersQuery(bsAnswer, query))
            return QueryResult::Answered;
    }
    return QueryResult::TimedOut;
}

QueryResult QueryDns(btext domain, const bstring& bsServer, uint16_t nPort, int nTimeoutSeconds, bstring& bsAnswer)
{
    Trace("DNS Query started");
    const std::optional<sockaddr_in> server = FindServer(bsServer, nPort);
    const std::optional<bstring> query = BuildMXQuery(domain);
    if (!server || !query)
        return QueryResult::Failed;

    const SocketHandle hSocket(socket(AF_INET, SOCK_DGRAM, 0));
    const auto* pAddress = reinterpret_cast<const sockaddr*>(&*server);
    if (!hSocket || sendto(hSocket.get(), query->pData, query->nSize, 0, pAddress, sizeof *server) == SOCKET_ERROR)
        return QueryResult::Failed;
    return AwaitAnswer(hSocket, *server, *query, nTimeoutSeconds, bsAnswer);
}

} // namespace

std::optional<DnsServers> MachineDnsServers()
{
    ULONG nSize = 0;
    if (GetNetworkParams(nullptr, &nSize) != ERROR_BUFFER_OVERFLOW)
        return std::nullopt;
    std::vector<FIXED_INFO> buffer(nSize / sizeof(FIXED_INFO) + 1);
    if (GetNetworkParams(buffer.data(), &nSize) != ERROR_SUCCESS)
        return std::nullopt;

    const IP_ADDR_STRING& first = buffer.front().DnsServerList;
    const IP_ADDR_STRING& second = first.Next ? *first.Next : first;
    if (first.IpAddress.String[0] == '\0')
        return std::nullopt;
    return DnsServers{first.IpAddress.String, second.IpAddress.String};
}

MXResult MainMXLookup(btext domain, const DnsServers& servers, const MXOptions& options)
{
    const OperationScope scope;
    Trace("Main MX Lookup started");
    bstring bsAnswer;
    const auto ask = [&](const bstring& bsServer) {
        const auto query = [&] { return QueryDns(domain, bsServer, servers.nPort, options.nTimeoutSeconds, bsAnswer); };
        const QueryResult first = query();
        return (first == QueryResult::TimedOut && !options.bSingleAttempt ? query() : first) == QueryResult::Answered;
    };

    const bool bMayAskSecondary = !options.bSingleAttempt && !servers.bsSecondary.empty();
    if (!ask(servers.bsPrimary) && !(bMayAskSecondary && ask(servers.bsSecondary)))
    {
        Trace("MX Lookup done. DNS server failed");
        return {};
    }

    MXResult result = MXLookup(bsAnswer);
    if (!result.list && options.bAllowAddressFallback && ResolveHost(domain))
        return {MXList(), true};
    return result;
}

} // namespace corvane
