#include "imap4/Command.h"

#include "client/Protocol.h"
#include "core/Chars.h"

#include <string>

namespace corvane
{

namespace
{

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

// A UID that is taken for a placeholder would send the command to other messages, and so would the reverse. Callers use
// small numbers for those, and no mailbox gets that close to the end of its UIDs.
bool IsPlaceholder(int nNumber, bool bAsUID)
{
    constexpr int kLowestPlaceholder = -1000;
    return nNumber < 0 && (!bAsUID || nNumber >= kLowestPlaceholder);
}

bstring FormatMessageNumber(int nNumber, bool bAsUID)
{
    return IsPlaceholder(nNumber, bAsUID) ? Concat(nNumber) : Concat(std::to_string(static_cast<uint32_t>(nNumber)));
}

bstring FormatMessageRange(const MessageRange& range)
{
    const auto [nFirst, nLast, bAsUID] = range;
    return Concat(FormatMessageNumber(nFirst, bAsUID), ':',
                  IsPlaceholder(nLast, bAsUID) ? "*" : FormatMessageNumber(nLast, bAsUID));
}

bool MayLogIn(const bstring& bsCommand)
{
    const bstring bsLower = Concat(bsCommand).to_lower();
    return bsLower.contains("login") || bsLower.contains("authenticate");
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
