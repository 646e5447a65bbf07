// Names and addresses, as the platform knows them. The network library must be running: keep a WS2 alive meanwhile.
#pragma once

#include <winsock2.h>

#include "core/bstring.h"

#include <optional>

namespace corvane
{

// Nothing when the call fails; the name may be empty.
std::optional<bstring> LocalHostName();

// The first IPv4 address of a host.
std::optional<in_addr> FindAddress(const char* pszHost) noexcept;
// As in "192.0.2.10".
bstring FormatAddress(in_addr address);
// The two together.
std::optional<bstring> ResolveHost(btext name);

} // namespace corvane
