// Finds a domain's mail exchangers by a DNS query of our own, so that the caller can choose the servers and the
// time-out. The network library must be running: keep a WS2 alive meanwhile.
#pragma once

#include "net/DnsMessage.h"

namespace corvane
{

struct DnsServers
{
    bstring bsPrimary;
    bstring bsSecondary; // may be empty
    uint16_t nPort = 53;
};

struct MXOptions
{
    bool bAllowAddressFallback = false; // a domain that only has an address gives an empty list
    bool bSingleAttempt = false;        // only the primary server is asked, once
    int nTimeoutSeconds = 0;            // for each attempt
};

// The first two servers that the machine is configured with; a single one is named twice.
std::optional<DnsServers> MachineDnsServers();

MXResult MainMXLookup(btext domain, const DnsServers& servers, const MXOptions& options);

} // namespace corvane
