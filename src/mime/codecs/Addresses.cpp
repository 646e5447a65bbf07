/*
 * Takes the bare address or the display name from each element of an address list, checks the
 * syntax of one address, and builds lists from envelope columns. For bare addresses a list goes
 * through WithFlatComments, then WithoutGroupNames, then the splitter, and PureAddressOf works on
 * each element; display names skip the first two steps. The templates serve bytes and UTF-16
 * alike, with ListMarks giving the punctuation. Nothing is kept between calls.
 */
#include "mime/codecs/Addresses.h"

#include "core/Chars.h"

#include <algorithm>

namespace corvane
{

namespace
{

// The punctuation of a list, in bytes and in UTF-16.
template <class Char>
struct ListMarks;

// In a string of pairs the opener has an even index and its closer comes right after it;
// WithoutGroupNames finds the closer that way.
template <>
struct ListMarks<char>
{
    static constexpr btext kDelimiters = ",;", kPairs = "\"\"()<>[]", kBrackets = "<>()", kQuotes = "\"\"[]";
    static constexpr btext kAngles = "<>", kParentheses = "()";
};

template <>
struct ListMarks<wchar_t>
{
    static constexpr wbtext kDelimiters = L",;", kPairs = L"\"\"()<>[]", kBrackets = L"<>()", kQuotes = L"\"\"[]";
    static constexpr wbtext kAngles = L"<>", kParentheses = L"()";
};

// The first piece in angle brackets wins: "Ann <a@x>" gives "a@x". Without one, the pieces that
// are not comments are joined, so "a@x (Ann)" gives "a@x" and "(Ann)" alone gives an empty string.
template <class Char>
basic_bstring<Char>& PureAddressOf(basic_bstring<Char>& out, basic_text<Char> element)
{
    using Marks = ListMarks<Char>;
    typename basic_bstring<Char>::Vector pieces;
    basic_bstring<Char>::borrow(element).split_bracketed(pieces, Marks::kBrackets, Marks::kQuotes, false);
    out.clear();
    if (pieces.size() == 1 && !pieces[0].is_enclosed_by(Marks::kParentheses))
        return out.assign(pieces[0].trim_whitespace().strip_pairs(Marks::kAngles).trim_whitespace());

    for (basic_bstring<Char>& piece : pieces)
    {
        // A list from a header is still folded.
        if (piece.trim_whitespace().is_enclosed_by(Marks::kAngles))
            return out.assign(piece.strip_pairs(Marks::kAngles));
        if (!piece.is_enclosed_by(Marks::kParentheses))
            AppendAll(out, piece);
    }
    return out;
}

// Comments nest ("a@x (n(e)sted)"), while the splitters pair each "(" with the first ")" after it: the inner
// parentheses go first, so that no piece of a comment is taken for part of an address.
template <class Char>
basic_bstring<Char> WithFlatComments(basic_text<Char> list)
{
    basic_bstring<Char> flat;
    flat.reserve(list.size());
    int nDepth = 0;
    bool bQuoted = false;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const Char c = list[i];
        // Inside quotes or a comment, an escaped character is copied together with its backslash
        // and not looked at, so that an escaped parenthesis or quote closes nothing.
        if ((bQuoted || nDepth > 0) && c == '\\' && i + 1 < list.size())
        {
            AppendAll(flat, c, list[++i]);
            continue;
        }
        // Only the outermost parentheses are kept. In "(n(e)sted)" the second "(" raises the depth
        // to 2 and is dropped, as is the ")" that brings it back to 1, which leaves "(nested)". A
        // quote inside a comment is plain text, and a ")" outside one is copied.
        if (nDepth == 0 && c == '"')
            bQuoted = !bQuoted;
        else if (!bQuoted && c == '(' && nDepth++ > 0)
            continue;
        else if (!bQuoted && c == ')' && nDepth > 0 && --nDepth > 0)
            continue;
        flat.append(c);
    }
    return flat;
}

// In "Team: a@x, b@x;" the name, its colon and the semicolon that closes the group are no address: the list keeps only
// the members. The name is what stands before a colon in an element without an at sign or an angle address so far.
template <class Char>
basic_bstring<Char> WithoutGroupNames(basic_text<Char> list)
{
    basic_bstring<Char> members;
    members.reserve(list.size());
    // Where the current element begins in members: the length to cut back to when a colon shows
    // that the text so far was a group's name.
    int nElement = 0;
    // The closer awaited inside quotes or brackets, zero outside them. Until it comes, delimiters
    // and colons are plain text.
    Char closer = 0;
    bool bInGroup = false, bMayBeName = true;
    for (Char c : list)
    {
        if (closer)
            closer = c == closer ? Char() : closer;
        else if (c == ',' || c == ';')
        {
            // A comma leaves the group open, a semicolon ends it.
            bInGroup = bInGroup && c != ';';
            bMayBeName = true;
            // The delimiter is appended below, so the next element begins one past the present
            // end.
            nElement = members.nSize + 1;
        }
        else if (c == ':' && bMayBeName && !bInGroup)
        {
            members.nSize = nElement;
            bInGroup = true;
            bMayBeName = false;
            continue;
        }
        else
        {
            bMayBeName = bMayBeName && c != '@' && c != '<';
            const size_t nPair = ListMarks<Char>::kPairs.find(c);
            closer = nPair != basic_text<Char>::npos && nPair % 2 == 0 ? ListMarks<Char>::kPairs[nPair + 1] : Char();
        }
        members.append(c);
    }
    return members;
}

template <class Char>
typename basic_bstring<Char>::Vector& PureAddressListOf(typename basic_bstring<Char>::Vector& out,
                                                        basic_text<Char> list)
{
    // Comments must be flat first, because WithoutGroupNames too ends a comment at the first ")".
    const basic_bstring<Char> members = WithoutGroupNames<Char>(WithFlatComments(list));
    members.split_list(out, ListMarks<Char>::kDelimiters, ListMarks<Char>::kPairs, false, true);
    for (basic_bstring<Char>& element : out)
        PureAddressOf<Char>(element, element);
    return out;
}

// The name before the angle address, else the comments, else whatever text there is, else the address.
wbstring& FriendlyNameOfPieces(wbstring& wbsOut, const wbstring::Vector& pieces)
{
    wbstring wbsText, wbsComments, wbsAddress;
    for (const wbstring& wbsPiece : pieces)
    {
        wbstring wbsTrimmed = wbstring::borrow(wbsPiece).trim_whitespace();
        if (wbsTrimmed.is_enclosed_by(L"<>"))
        {
            // Text before the address is the name, as in "Ann <a@x>". In "<a@x> (Ann)" there is
            // none yet, so the address is only remembered and the comment that follows gives the
            // name.
            if (!wbsText.trim_whitespace().empty())
                return wbsOut.assign(wbsText.strip_pairs(L"\"\"()").trim_whitespace());
            wbsAddress.assign(wbsTrimmed.strip_pairs(L"<>").trim_whitespace());
            continue;
        }
        AppendAll(wbsText, wbsPiece);
        // An empty "()" is no comment; otherwise it would leave a name without any text.
        if (wbsTrimmed.nSize > 2 && wbsTrimmed.is_enclosed_by(L"()"))
            AppendAll(wbsComments, wbsComments.empty() ? L"" : L" ", wbsTrimmed.strip_pairs(L"()"));
    }
    if (!wbsComments.trim_whitespace().empty())
        return wbsOut.assign(wbsComments);
    return wbsOut.assign(wbsText.trim_whitespace().empty() ? wbsAddress : wbsText);
}

bool IsInClass(char c, char letter)
{
    switch (letter)
    {
    case 'W':
        return IsAsciiAlnumW(c) || btext("-_.+%!=,'").find(c) != btext::npos;
    case 'w':
        return IsAsciiAlnumW(c) || c == '-' || c == '_';
    case 'D':
        return IsAsciiDigit(c);
    default:
        return c == letter;
    }
}

// A letter of the pattern stands for one or more characters of its class, anything else for itself.
bool Matches(btext text, btext pattern)
{
    for (const char letter : pattern)
    {
        // The run is as long as it can be and is never given back, so a class must not hold the
        // character that follows it in the pattern: for "mail.example.com" and "w.W", "w" stops at
        // the first dot and "W" takes "example.com".
        const auto nRun = std::ranges::find_if_not(text, [&](char c) { return IsInClass(c, letter); }) - text.begin();
        if (nRun == 0)
            return false;
        text.remove_prefix(IsAsciiLetter(letter) ? nRun : 1);
    }
    return text.empty();
}

bool IsHostName(btext domain)
{
    return (Matches(domain, "w") || Matches(domain, "w.W")) && IsAsciiAlnumW(domain.front()) &&
           IsAsciiLetter(domain.back()) && domain.find("..") == btext::npos;
}

} // namespace

bstring& GetPureAddress(bstring& bsOut, btext element)
{
    // The flattened list is a new string that lives until the call returns, so the element may be
    // a view of the output.
    return PureAddressOf<char>(bsOut, WithFlatComments(element));
}

wbstring& GetPureAddress(wbstring& wbsOut, wbtext element)
{
    return PureAddressOf<wchar_t>(wbsOut, WithFlatComments(element));
}

bstring::Vector& GetPureAddressList(bstring::Vector& out, btext list)
{
    return PureAddressListOf<char>(out, list);
}

wbstring::Vector& GetPureAddressList(wbstring::Vector& out, wbtext list)
{
    return PureAddressListOf<wchar_t>(out, list);
}

wbstring& GetFriendlyName(wbstring& wbsOut, wbtext element)
{
    wbstring::Vector pieces;
    wbstring::borrow(element).split_bracketed(pieces, L"<>()", L"\"\"[]", false);
    // A lone piece is either the name or the address, whatever encloses it: "<a@x>" gives "a@x".
    if (pieces.size() == 1)
        return wbsOut.assign(pieces[0].trim_whitespace().strip_pairs(L"<>\"\"()[]").trim_whitespace());
    return FriendlyNameOfPieces(wbsOut, pieces);
}

wbstring::Vector& GetFriendlyNameList(wbstring::Vector& out, wbtext list)
{
    // The list is split as it stands, so the name of a group stays in the element of its first
    // member.
    wbstring::borrow(list).split_list(out, L",;", L"\"\"()<>[]", false, true);
    for (wbstring& wbsElement : out)
        GetFriendlyName(wbsElement, wbsElement);
    return out;
}

bool GetAddressDomain(bstring& bsOut, btext address)
{
    const size_t nAt = address.rfind('@');
    // An address that ends in the at sign gives false as well, since its domain is empty.
    return !bsOut.assign(nAt == btext::npos ? btext() : btext(address.substr(nAt + 1))).empty();
}

EmailSyntax CheckEmailSyntax(btext address)
{
    const size_t nAt = address.find('@');
    // The match fails for an empty local part, so address[0] is read only when there is one. A
    // second at sign lands in the domain, where no pattern takes it.
    if (nAt == btext::npos || !Matches(address.substr(0, nAt), "W") ||
        !(IsAsciiAlnumW(address[0]) || address[0] == '_'))
        return kEmailInvalid;
    const btext domain = address.substr(nAt + 1);
    if (Matches(domain, "[D.D.D.D]"))
        return kEmailWithAddressLiteral;
    return IsHostName(domain) ? kEmailWithHostName : kEmailInvalid;
}

wbstring& FormatEnvelopeAddresses(wbstring& wbsOut, const wbstring::Vector& names, const wbstring::Vector& mailboxes,
                                  const wbstring::Vector& hosts, wbtext delimiter)
{
    wbsOut.clear();
    if (names.size() != mailboxes.size() || names.size() != hosts.size())
        return wbsOut;

    // Whether the row before wrote anything. An empty row between "A" and "B" writes the delimiter
    // but clears this, so that "B" adds no second one.
    bool bAfterElement = false;
    for (size_t i = 0; i < names.size(); ++i)
    {
        const bool bNamed = !names[i].empty();
        AppendAll(wbsOut, bAfterElement ? delimiter : wbtext(), names[i]);
        if (!mailboxes[i].empty())
            AppendAll(wbsOut, bNamed ? L" <" : L"", mailboxes[i], L'@', hosts[i], bNamed ? L">" : L"");
        bAfterElement = bNamed || !mailboxes[i].empty();
    }
    return wbsOut;
}

wbstring& FormatEnvelopePureAddresses(wbstring& wbsOut, const wbstring::Vector& mailboxes,
                                      const wbstring::Vector& hosts, wbtext delimiter)
{
    wbsOut.clear();
    if (mailboxes.size() != hosts.size())
        return wbsOut;
    // Here the delimiter goes by the index, since each row gives an element.
    for (size_t i = 0; i < mailboxes.size(); ++i)
        AppendAll(wbsOut, i > 0 ? delimiter : wbtext(), mailboxes[i], L'@', hosts[i]);
    return wbsOut;
}

} // namespace corvane
