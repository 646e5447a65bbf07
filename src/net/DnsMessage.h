// The two DNS messages of a mail-exchanger lookup (RFC 1035): the query that we write and the answer that we read.
#pragma once

#include "core/bstring.h"

#include <optional>

namespace corvane
{

struct MXRecord
{
    int nPreference = 0;
    bstring bsExchanger; // never empty, and without a final dot
};

// The best exchanger comes first.
using MXList = std::vector<MXRecord>;

struct MXResult
{
    std::optional<MXList> list; // may be there and empty: the domain exists, but no exchanger is named
    bool bFound = false;        // the domain exists; true also without a list when the server knows no MX record
};

// Nothing for a name that DNS cannot express, or when the system has no random id to give it.
std::optional<bstring> BuildMXQuery(btext domain);
// Anyone can send us a datagram: only one that carries the query's id and asks its question is its answer.
bool AnswersQuery(btext answer, btext query);
// Takes any bytes. What is cut off or malformed is left out.
MXResult MXLookup(btext answer);

} // namespace corvane
