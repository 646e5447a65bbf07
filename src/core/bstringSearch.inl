// Searching, replacing, splitting and joining. Compiled as part of bstring.cpp.
#include "core/Chars.h"
#include "core/bstring.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>

namespace corvane
{

namespace
{

// A sender chooses boundaries. Past this length, comparing afresh at each candidate could take quadratic time.
constexpr size_t kLongNeedle = 80;

// Sixteen bytes at a step: whole messages pass through here, and not every C runtime has a fast memchr.
const char* FindChar(const char* p, const char* pEnd, char c)
{
    const __m128i wanted = _mm_set1_epi8(c);
    for (; pEnd - p >= 16; p += 16)
    {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const unsigned nHits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)))
            return p + std::countr_zero(nHits);
    }
    return std::find(p, pEnd, c);
}

const wchar_t* FindChar(const wchar_t* p, const wchar_t* pEnd, wchar_t c)
{
    return std::find(p, pEnd, c);
}

template <class Char>
const Char* FindShortText(const Char* p, const Char* pEnd, basic_text<Char> needle)
{
    const Char* pLimit = pEnd - needle.size() + 1;
    for (; (p = FindChar(p, pLimit, needle.front())) != pLimit; ++p)
    {
        if (std::mismatch(needle.begin(), needle.end(), p).first == needle.end())
            return p;
    }
    return pEnd;
}

// Knuth, Morris and Pratt.
template <class Char>
const Char* FindLongText(const Char* p, const Char* pEnd, basic_text<Char> needle)
{
    std::vector<int> fallback(needle.size());
    const auto advance = [&](int nMatched, Char c) {
        while (nMatched > 0 && needle[nMatched] != c)
            nMatched = fallback[nMatched - 1];
        return nMatched + (needle[nMatched] == c);
    };
    for (size_t i = 1; i < needle.size(); ++i)
        fallback[i] = advance(fallback[i - 1], needle[i]);

    for (int nMatched = 0; p != pEnd; ++p)
    {
        nMatched = advance(nMatched, *p);
        if (nMatched == needle.length())
            return p + 1 - nMatched;
    }
    return pEnd;
}

// The character that closes the pair which c opens, or zero when c opens none.
template <class Char>
Char CloserOf(Char c, basic_text<Char> pairs)
{
    const size_t nPlace = pairs.find(c);
    return nPlace != pairs.npos && nPlace % 2 == 0 ? pairs[nPlace + 1] : Char();
}

template <class Char>
bool IsAmong(Char c, basic_text<Char> set)
{
    return set.find(c) != set.npos;
}

// Watches the characters of a list element for the signs of an address.
template <class Char>
struct AddressSigns
{
    bool bOpenAngle = false;
    bool bFound = false;

    void Note(Char c)
    {
        // Only the byte string, which yields bare addresses, takes "<name>" for one.
        bFound |= c == '@' || (std::same_as<Char, char> && bOpenAngle && c == '>');
        bOpenAngle |= c == '<';
    }
};

} // namespace

template <class Char>
int basic_bstring<Char>::find(int nStart, Char c, int nCount) const
{
    return find(nStart, static_cast<int>(std::min<int64_t>(int64_t{nStart} + nCount, nSize)), c);
}

template <class Char>
int basic_bstring<Char>::find(int nStart, int nEnd, Char c) const
{
    nEnd = clamp_end(nEnd);
    if (nStart < 0 || nStart >= nEnd)
        return -1;
    const auto nPlace = FindChar(pData + nStart, pData + nEnd, c) - pData;
    return nPlace == nEnd ? -1 : static_cast<int>(nPlace);
}

template <class Char>
int basic_bstring<Char>::find(int nStart, int nEnd, Text needle) const
{
    nEnd = clamp_end(nEnd);
    if (nStart < 0 || nStart >= nEnd || needle.empty() || needle.length() > nEnd - nStart)
        return -1;
    const auto search = needle.size() > kLongNeedle ? FindLongText<Char> : FindShortText<Char>;
    const auto nPlace = search(pData + nStart, pData + nEnd, needle) - pData;
    return nPlace == nEnd ? -1 : static_cast<int>(nPlace);
}

template <class Char>
int basic_bstring<Char>::find_first_of(int nStart, int nEnd, Text set, Char& matched) const
{
    nEnd = clamp_end(nEnd);
    for (int i = std::max(nStart, 0); i < nEnd; ++i)
    {
        if (std::find(set.begin(), set.end(), pData[i]) != set.end())
        {
            matched = pData[i];
            return i;
        }
    }
    return -1;
}

template <class Char>
int basic_bstring<Char>::reverse_find(Char c, int nBefore) const
{
    int i = (nBefore < 0 ? nSize : std::min(nBefore, nSize)) - 1;
    while (i >= 0 && pData[i] != c)
        --i;
    return i;
}

template <class Char>
int basic_bstring<Char>::find_line_end() const
{
    for (int i = 0; i < nSize; ++i)
    {
        if (pData[i] == '\r' || (i + 1 < nSize && pData[i + 1] == '\n'))
            return i;
    }
    return -1;
}

template <class Char>
int basic_bstring<Char>::reverse_find_line_end(int nFrom) const
{
    for (int i = std::min(nFrom, nSize) - 1; i >= 0; --i)
    {
        if (pData[i] == '\r' || (i + 1 < nSize && pData[i + 1] == '\n'))
            return i;
    }
    return -1;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::replace(Char from, Char to)
{
    own();
    std::replace(pData, pData + nSize, from, to);
    return *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::replace(Text from, Text to)
{
    if (!contains(from))
        return *this;
    basic_bstring result;
    return replace_into(result, from, to).move_to(*this);
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::replace_into(basic_bstring& out, Text from, Text to, bool bAppend) const
{
    if (!bAppend)
        out.clear();
    out.reserve_estimate(out.nSize + int64_t{nSize} * (to.size() > from.size() ? 2 : 1));

    int nDone = 0;
    for (int nHit; (nHit = find(nDone, from)) >= 0; nDone = nHit + from.length())
        AppendAll(out, slice(nDone, nHit), to);
    return out.append(slice(nDone));
}

template <class Char>
void basic_bstring<Char>::add_piece(Vector& out, int nFrom, int nTo, bool bKeepEmpty) const
{
    if (nFrom < nTo || bKeepEmpty)
        out.emplace_back(pData + nFrom, nTo - nFrom);
}

template <class Char>
void basic_bstring<Char>::split(Vector& out, Text separator, bool bAll, bool bKeepEmpty) const
{
    out.clear();
    int nStart = 0;
    for (int nHit; (bAll || out.empty()) && (nHit = find(nStart, separator)) >= 0; nStart = nHit + separator.length())
        add_piece(out, nStart, nHit, bKeepEmpty);
    add_piece(out, nStart, nSize, false);
}

template <class Char>
bool basic_bstring<Char>::split_unquoted(Vector& out, Char separator, bool bPairs) const
{
    out.clear();
    int nStart = 0;
    bool bQuoted = false;
    for (int i = 0; i < nSize; ++i)
    {
        if (pData[i] == separator && !bQuoted)
        {
            add_piece(out, nStart, i, false);
            nStart = i + 1;
        }
        else if (pData[i] == '"')
            bQuoted = !bQuoted;
        else if (pData[i] == '\\' && bQuoted && bPairs)
            ++i;
    }
    if (!bQuoted)
        add_piece(out, nStart, nSize, false);
    return !bQuoted;
}

template <class Char>
void basic_bstring<Char>::split_list(Vector& out, Text delimiters, Text pairs, bool bKeepEmpty, bool bAddressMode) const
{
    out.clear();
    if (empty() || !pairs.data() || pairs.size() % 2 != 0 || delimiters.empty())
        return;

    // In "a@x, , b@x" the blank between the commas is no element, nor part of the next one.
    const bool bDropBlank = bAddressMode && !bKeepEmpty;
    int nStart = 0;
    Char closer = 0;
    AddressSigns<Char> address;
    bool bBlank = true;
    for (int i = 0; i < nSize; ++i)
    {
        const Char c = pData[i];
        if (closer)
            closer = c == closer ? Char() : closer;
        else if (IsAmong(c, pairs))
            closer = CloserOf(c, pairs);
        else if (IsAmong(c, delimiters) && (!bAddressMode || address.bFound || (bBlank && !bKeepEmpty)))
        {
            if (!(bBlank && bDropBlank))
                add_piece(out, nStart, i, bKeepEmpty);
            nStart = i + 1;
            address = {};
            bBlank = true;
            continue;
        }
        address.Note(c);
        bBlank = bBlank && IsWhiteSpace(c);
    }
    if (!(bBlank && bDropBlank))
        add_piece(out, nStart, nSize, bKeepEmpty);
}

template <class Char>
void basic_bstring<Char>::split_bracketed(Vector& out, Text brackets, Text quotes, bool bKeepEmpty) const
{
    out.clear();
    if (empty() || brackets.size() % 2 != 0 || quotes.size() % 2 != 0)
        return;

    int nStart = 0;
    Char closer = 0;
    basic_bstring unmatched; // closing quotes that the rest of the text lacks: looking again would be quadratic
    for (int i = 0; i < nSize; ++i)
    {
        const Char c = pData[i];
        if (IsAmong(c, quotes))
        {
            const Char quote = CloserOf(c, quotes);
            if (!quote || unmatched.find(quote) >= 0)
                continue;
            if (const int nClose = find(i + 1, quote); nClose >= 0)
                i = nClose;
            else
                unmatched.append(quote);
        }
        else if (!closer && (closer = CloserOf(c, brackets)))
        {
            add_piece(out, nStart, i, bKeepEmpty);
            nStart = i;
        }
        else if (closer && c == closer)
        {
            add_piece(out, nStart, i + 1, true);
            nStart = i + 1;
            closer = 0;
        }
    }
    add_piece(out, nStart, nSize, bKeepEmpty);
}

template <class Char>
void basic_bstring<Char>::split_marked(Vector& out, Text startMarker, Text endMarker) const
{
    out.clear();
    int nDone = 0;
    for (int nOpen; (nOpen = find(nDone, startMarker)) >= 0;)
    {
        const int nClose = find(nOpen + startMarker.length(), endMarker);
        if (nClose < 0)
            break;
        add_piece(out, nDone, nOpen, true);
        nDone = nClose + endMarker.length();
        add_piece(out, nOpen, nDone, true);
    }
    add_piece(out, nDone, nSize, false);
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::join(const Vector& pieces, Text separator)
{
    int64_t nTotal = 0;
    for (const basic_bstring& piece : pieces)
        nTotal += int64_t{piece.nSize} + separator.length();

    basic_bstring result;
    result.reserve_estimate(nTotal);
    for (const basic_bstring& piece : pieces)
        result.append(&piece == pieces.data() ? Text() : separator).append(piece);
    return result.move_to(*this);
}

} // namespace corvane
