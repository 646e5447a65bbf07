#include "mime/codecs/TransferEncoding.h"

#include "core/Chars.h"
#include "mime/codecs/Unicode.h"

#include <algorithm>

namespace corvane
{

namespace
{

constexpr int kMaxLineLength = 76;
constexpr btext kLineBreak = "\r\n";
constexpr btext kSoftBreak = "=\r\n";

bool StartsWithLineBreak(const char* p, const char* pEnd)
{
    return pEnd - p >= 2 && p[0] == '\r' && p[1] == '\n';
}

// Encodes as much of the data as fits on one line, with the break that ends it, and returns where the next begins.
const char* QPEncodeLine(bstring& bsOut, const char* p, const char* pEnd)
{
    char* const pLine = bsOut.make_room(kMaxLineLength + kLineBreak.length()).pData + bsOut.nSize;
    char* pOut = pLine;
    btext ending;
    for (; p != pEnd; ++p)
    {
        if (StartsWithLineBreak(p, pEnd))
        {
            ending = kLineBreak;
            p += kLineBreak.size();
            break;
        }
        // Transports strip blanks from the end of a line. Its last character needs no room for a soft break.
        const bool bEndsLine = p + 1 == pEnd || StartsWithLineBreak(p + 1, pEnd);
        const bool bLiteral = IsQPLiteral(*p) || (IsBlank(*p) && !bEndsLine);
        if (pOut - pLine + (bLiteral ? 1 : 3) + !bEndsLine > kMaxLineLength)
        {
            ending = kSoftBreak;
            break;
        }
        *pOut++ = bLiteral ? *p : '=';
        if (!bLiteral)
        {
            ByteToHex(pOut, *p);
            pOut += 2;
        }
    }
    bsOut.nSize = static_cast<int>(std::copy(ending.begin(), ending.end(), pOut) - bsOut.pData);
    return p;
}

void UUDecodeLine(bstring& bsOut, btext line)
{
    // This leaves out the "begin" and "end" lines too.
    if (line.empty() || line[0] < ' ' || line[0] >= '`')
        return;

    // Trailing blanks may have been stripped on the way.
    const auto valueAt = [&](int i) { return i < line.length() ? (line[i] - ' ') & 63 : 0; };
    const int nEnd = bsOut.nSize + valueAt(0);
    for (int i = 1; i < line.length() && bsOut.nSize < nEnd; i += 4)
    {
        const int nBits = valueAt(i) << 18 | valueAt(i + 1) << 12 | valueAt(i + 2) << 6 | valueAt(i + 3);
        for (int nShift = 16; nShift >= 0 && bsOut.nSize < nEnd; nShift -= 8)
            bsOut.pData[bsOut.nSize++] = static_cast<char>(nBits >> nShift);
    }
}

// How much of a line that is too long goes before the break: up to a blank or a hyphen in its second half, if any,
// else the whole characters that fit. A blank or hyphen byte inside a character is no place to break.
size_t WrappedLength(btext text, const CodepageCharacters& characters, btext openRun)
{
    const btext line = text.substr(0, characters.FittingLength(text, kMaxLineLength, openRun));
    size_t nBreak = line.length();
    for (size_t i = 0, nLength; i < line.size(); i += nLength)
    {
        nLength = characters.FirstLength(line.substr(i), openRun);
        openRun = characters.OpenRunAfter(line.substr(i, nLength), openRun);
        if (nLength == 1 && i >= kMaxLineLength / 2 && btext(" \t-").find(line[i]) != btext::npos)
            nBreak = i + 1;
    }
    return nBreak;
}

// Where the soft line break that follows an "=" ends, if one does. Mail stored by Unix tools ends its lines in LF
// alone, and a sender may leave blanks before the line end (RFC 2045).
size_t SoftBreakEnd(btext text, size_t nAfter)
{
    const size_t nEnd = std::min(text.find_first_not_of(" \t", nAfter), text.size());
    if (text.substr(nEnd).starts_with('\n'))
        return nEnd + 1;
    if (text.substr(nEnd).starts_with(kLineBreak))
        return nEnd + kLineBreak.size();
    return btext::npos;
}

} // namespace

bstring& EncodeBodyBytes(bstring& bsOut, btext body, int nEncoding, bool bAppend, int nCodepage)
{
    if (nEncoding == kEncodingQuotedPrintable)
        return QPEncode(bsOut, body, bAppend);
    if (nEncoding == kEncodingBase64)
        return Base64Encode(bsOut, body, bAppend, true);
    return WrapLongLines(bsOut, body, bAppend, nCodepage);
}

bstring& QPEncode(bstring& bsOut, btext data, bool bAppend)
{
    if (!bAppend)
        bsOut.clear();
    bsOut.reserve_estimate(bsOut.nSize + int64_t{data.length()} * 3 / 2);
    for (const char* p = data.begin(); p != data.end();)
        p = QPEncodeLine(bsOut, p, data.end());
    return bsOut;
}

bstring& QPDecode(bstring& bsOut, btext text, bool bQWord)
{
    char* pOut = bsOut.clear().reserve(text.length()).pData;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '=')
            *pOut++ = bQWord && text[i] == '_' ? ' ' : text[i];
        else if (const size_t nBreakEnd = SoftBreakEnd(text, i + 1); nBreakEnd != btext::npos)
            i = nBreakEnd - 1;
        else if (i + 2 < text.size())
        {
            // A pair that is not hexadecimal vanishes with its "=", as a damaged escape.
            pOut += HexPairToByte(*pOut, text[i + 1], text[i + 2]);
            i += 2;
        }
    }
    bsOut.nSize = static_cast<int>(pOut - bsOut.pData);
    return bsOut;
}

bstring& UUDecode(bstring& bsOut, btext text)
{
    // A last line of two characters gives three bytes.
    bsOut.clear().reserve(int64_t{text.length()} + 1);
    while (!text.empty())
    {
        const btext line = text.substr(0, text.find(kLineBreak));
        UUDecodeLine(bsOut, line);
        text.remove_prefix(std::min(line.size() + kLineBreak.size(), text.size()));
    }
    return bsOut;
}

bstring& WrapLongLines(bstring& bsOut, btext text, bool bAppend, int nCodepage)
{
    const CodepageCharacters characters(nCodepage);
    if (!bAppend)
        bsOut.clear();
    bsOut.reserve_estimate(bsOut.nSize + int64_t{text.length()} * 5 / 4);
    // The escape that opens again a run of ISO-2022-JP that the last break cut.
    btext openRun;
    for (size_t nLimit; text.size() >= (nLimit = kMaxLineLength - openRun.size());)
    {
        // A blank may hang over the limit, so that the next line does not begin with it.
        const bool bHangingBlank = text.substr(nLimit).starts_with(' ');
        const size_t nLongest = nLimit + bHangingBlank;
        const size_t nBreak = text.substr(0, nLongest + kLineBreak.size()).find(kLineBreak);
        const bool bFits = nBreak != text.npos;
        const size_t nLength = bFits ? nBreak : bHangingBlank ? nLongest : WrappedLength(text, characters, openRun);
        // A character longer than a line may end where its line does.
        const bool bEndsLine = text.substr(nLength).starts_with(kLineBreak);
        const btext line = text.substr(0, nLength);
        const btext cutRun = bFits || bEndsLine ? btext() : characters.OpenRunAfter(line, openRun);
        AppendAll(bsOut, openRun, line, cutRun.empty() ? "" : kIso2022JpAscii, kLineBreak);
        openRun = cutRun;
        text.remove_prefix(nLength + (bEndsLine ? kLineBreak.size() : 0));
    }
    return AppendAll(bsOut, openRun, text);
}

} // namespace corvane
