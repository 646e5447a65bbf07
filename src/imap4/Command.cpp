#include "imap4/Command.h"

#include "client/Protocol.h"
#include "core/Chars.h"

#include <string>

namespace corvane
{

namespace
{

// -1 is how callers say "none" or "the last", so the one UID that it stands for is out of their reach.
bool IsHighUid(int nNumber, bool bAsUID)
{
    return bAsUID && nNumber < -1;
}

// Takes the next word or quoted string off a line.
btext TakeArgument(btext& line)
{
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    size_t nEnd = line.size();
    if (line.starts_with('"'))
    {
        for (nEnd = 1; nEnd < line.size() && line[nEnd] != '"';)
            nEnd += line[nEnd] == '\\' ? 2 : 1;
    }
    nEnd = nEnd < line.size() ? nEnd + 1 : std::min(line.find_first_of(" \t\r"), line.size());
    const btext argument = line.substr(0, nEnd);
    line.remove_prefix(nEnd);
    return argument;
}

} // namespace

void IMAP4Command::AppendPiece(const Quoted& argument)
{
    bstring bsValue(argument.value);
    if (BreaksLine(bsValue))
    {
        Append('{', bsValue.nSize, '}');
        m_bsvLines.push_back(std::move(bsValue));
    }
    else
        Append('"', bsValue.replace("\\", "\\\\").replace("\"", "\\\""), '"');
}

bstring FormatMessageNumber(int nNumber, bool bAsUID)
{
    return IsHighUid(nNumber, bAsUID) ? Concat(std::to_string(static_cast<uint32_t>(nNumber))) : Concat(nNumber);
}

bstring FormatMessageRange(const MessageRange& range)
{
    const auto [nFirst, nLast, bAsUID] = range;
    if (nLast >= 0)
        return Concat(nFirst, ':', nLast);
    if (IsHighUid(nFirst, bAsUID) && IsHighUid(nLast, bAsUID))
        return Concat(FormatMessageNumber(nFirst, true), ':', FormatMessageNumber(nLast, true));
    return Concat(FormatMessageNumber(nFirst, bAsUID), ":*");
}

// A caller's own text may hold several commands.
bstring MaskRequest(const bstring& bsRequest)
{
    for (btext rest = bsRequest; !rest.empty();)
    {
        btext line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(line.size() + 1, rest.size()));
        TakeArgument(line);
        const bstring bsVerb = bstring::borrow(TakeArgument(line));
        if (!bsVerb.equals_nocase("LOGIN") && !bsVerb.equals_nocase("AUTHENTICATE"))
            continue;
        TakeArgument(line);
        if (line != "\r" || !rest.empty())
            return Concat(std::string_view(bsRequest.begin(), line.data()), ' ', kMask, "\r\n");
    }
    return bsRequest;
}

} // namespace corvane
