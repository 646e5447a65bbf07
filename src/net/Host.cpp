#include "net/Host.h"

#include <cstring>

namespace corvane
{

std::optional<bstring> LocalHostName()
{
    char szName[MAX_PATH] = {};
    if (gethostname(szName, sizeof szName) != 0)
        return std::nullopt;
    return bstring(szName);
}

std::optional<in_addr> FindAddress(const char* pszHost) noexcept
{
    const hostent* pHost = gethostbyname(pszHost);
    if (!pHost || pHost->h_addrtype != AF_INET || !pHost->h_addr_list[0])
        return std::nullopt;
    in_addr address;
    std::memcpy(&address, pHost->h_addr_list[0], sizeof address);
    return address;
}

bstring FormatAddress(in_addr address)
{
    const auto& bytes = address.S_un.S_un_b;
    return Concat(bytes.s_b1, '.', bytes.s_b2, '.', bytes.s_b3, '.', bytes.s_b4);
}

std::optional<bstring> ResolveHost(btext name)
{
    const std::optional<in_addr> address = FindAddress(bstring(name).c_str());
    return address ? std::optional(FormatAddress(*address)) : std::nullopt;
}

} // namespace corvane
