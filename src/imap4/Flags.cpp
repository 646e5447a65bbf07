#include "imap4/Flags.h"

#include "imap4/Response.h"

#include <algorithm>

namespace corvane
{

namespace
{

struct Flag
{
    btext name;
    int nBit;
};

constexpr btext kRecent = "\\Recent";

constexpr Flag kMessageFlags[] = {
    {"\\Answered", 1}, {"\\Deleted", 2}, {"\\Draft", 4}, {"\\Flagged", 8}, {kRecent, 16}, {"\\Seen", 32},
};

// XLIST and RFC 6154 have different names for some of the special mailboxes.
constexpr Flag kMailboxAttributes[] = {
    {"\\Noinferiors", 0x1},    {"\\Noselect", 0x2},         {"\\Marked", 0x4},    {"\\Unmarked", 0x8},
    {"\\Inbox", 0x10},         {"\\Drafts", 0x20},          {"\\Sent", 0x40},     {"\\Spam", 0x80},
    {"\\Junk", 0x80},          {"\\Trash", 0x100},          {"\\Archive", 0x200}, {"\\Flagged", 0x400},
    {"\\Starred", 0x400},      {"\\Important", 0x800},      {"\\All", 0x1000},    {"\\AllMail", 0x1000},
    {"\\HasChildren", 0x2000}, {"\\HasNoChildren", 0x4000},
};

int BitsOf(const IR_BRANCH& list, std::span<const Flag> flags)
{
    int nBits = 0;
    for (const IR_BRANCH& item : list.Items())
    {
        for (const Flag& flag : flags)
            nBits |= item.Is(flag.name) ? flag.nBit : 0;
    }
    return nBits;
}

void AppendName(bstring& bsNames, btext name)
{
    AppendAll(bsNames, bsNames.empty() ? "" : " ", name);
}

} // namespace

int ParseMessageFlags(const IR_BRANCH& list)
{
    return BitsOf(list, kMessageFlags);
}

int ParseMailboxAttributes(const IR_BRANCH& list)
{
    return BitsOf(list, kMailboxAttributes);
}

bstring JoinFlagList(const IR_BRANCH& list)
{
    bstring bsNames;
    for (const IR_BRANCH& item : list.Items())
        AppendName(bsNames, item.Text());
    return bsNames;
}

bstring MessageFlagsToString(int nFlags)
{
    bstring bsNames;
    for (const Flag& flag : kMessageFlags)
    {
        if (nFlags & flag.nBit)
            AppendName(bsNames, flag.name);
    }
    return bsNames;
}

bstring WithoutRecent(btext flags)
{
    bstring::Vector bsvNames;
    bstring::borrow(flags).split(bsvNames, ' ', true);
    if (std::ranges::none_of(bsvNames, [](const bstring& bsName) { return bsName.equals_nocase(kRecent); }))
        return bstring(flags);
    bstring bsKept;
    for (const bstring& bsName : bsvNames)
    {
        if (!bsName.empty() && !bsName.equals_nocase(kRecent))
            AppendName(bsKept, bsName);
    }
    return bsKept;
}

} // namespace corvane
