#include "mime/codecs/Addresses.h"

#include "core/Chars.h"

#include <algorithm>

namespace corvane
{

namespace
{

bstring::Vector PiecesOf(btext element)
{
    bstring::Vector pieces;
    bstring::borrow(element).split_bracketed(pieces, "<>()", "\"\"[]", false);
    return pieces;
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
            if (!wbsText.trim_whitespace().empty())
                return wbsOut.assign(wbsText.strip_pairs(L"\"\"()").trim_whitespace());
            wbsAddress.assign(wbsTrimmed.strip_pairs(L"<>").trim_whitespace());
            continue;
        }
        AppendAll(wbsText, wbsPiece);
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
    bstring::Vector pieces = PiecesOf(element);
    bsOut.clear();
    if (pieces.size() == 1 && !pieces[0].is_enclosed_by("()"))
        return bsOut.assign(pieces[0].trim_whitespace().strip_pairs("<>").trim_whitespace());

    for (bstring& bsPiece : pieces)
    {
        // A list from a header is still folded.
        if (bsPiece.trim_whitespace().is_enclosed_by("<>"))
            return bsOut.assign(bsPiece.strip_pairs("<>"));
        if (!bsPiece.is_enclosed_by("()"))
            AppendAll(bsOut, bsPiece);
    }
    return bsOut;
}

bstring::Vector& GetPureAddressList(bstring::Vector& out, btext list)
{
    bstring::borrow(list).split_list(out, ",;", "\"\"()<>[]", false, true);
    for (bstring& bsElement : out)
        GetPureAddress(bsElement, bsElement);
    return out;
}

wbstring& GetFriendlyName(wbstring& wbsOut, wbtext element)
{
    wbstring::Vector pieces;
    wbstring::borrow(element).split_bracketed(pieces, L"<>()", L"\"\"[]", false);
    if (pieces.size() == 1)
        return wbsOut.assign(pieces[0].trim_whitespace().strip_pairs(L"<>\"\"()[]").trim_whitespace());
    return FriendlyNameOfPieces(wbsOut, pieces);
}

wbstring::Vector& GetFriendlyNameList(wbstring::Vector& out, wbtext list)
{
    wbstring::borrow(list).split_list(out, L",;", L"\"\"()<>[]", false, true);
    for (wbstring& wbsElement : out)
        GetFriendlyName(wbsElement, wbsElement);
    return out;
}

bool GetAddressDomain(bstring& bsOut, btext address)
{
    const size_t nAt = address.rfind('@');
    return !bsOut.assign(nAt == btext::npos ? btext() : btext(address.substr(nAt + 1))).empty();
}

EmailSyntax CheckEmailSyntax(btext address)
{
    const size_t nAt = address.find('@');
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
    for (size_t i = 0; i < mailboxes.size(); ++i)
        AppendAll(wbsOut, i > 0 ? delimiter : wbtext(), mailboxes[i], L'@', hosts[i]);
    return wbsOut;
}

} // namespace corvane
