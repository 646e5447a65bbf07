#include "mime/codecs/Unicode.h"

#include "core/Charset.h"
#include "core/DebugTrace.h"

#include <cstring>

namespace corvane
{

namespace
{

constexpr btext kUtf16Mark = "\xFF\xFE";
constexpr uint32_t kFirstPairedCodePoint = 0x10000;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr wchar_t kReplacementCharacter = 0xFFFD;

bool NeedsConversion(int nSource, int nTarget)
{
    if (nSource == kNoCodepage || nTarget == kNoCodepage || nSource == nTarget)
        return false;
    // Text of any 8-bit charset passes for Western, so only a move to Unicode takes that label seriously.
    return nSource != kWesternCodepage || nTarget == CP_UTF8 || nTarget == CP_UTF7;
}

// Empty on failure.
wbstring ToUtf16(btext data, int nCodepage)
{
    wbstring wbsText(data.length());
    if (nCodepage == kUtf16Codepage)
    {
        data.remove_prefix(data.starts_with(kUtf16Mark) ? kUtf16Mark.size() : 0);
        wbsText.nSize = data.length() / 2;
        std::memcpy(wbsText.pData, data.data(), wbsText.nSize * sizeof(wchar_t));
        return wbsText;
    }
    wbsText.nSize = MultiByteToWideChar(nCodepage, 0, data.data(), data.length(), wbsText.pData, wbsText.nCapacity);
    if (wbsText.empty())
        Trace("MultiByteToWideChar failed for codepage=", nCodepage, " with GetLastError()=", GetLastError());
    return wbsText;
}

} // namespace

wbstring& AppendCodePoint(wbstring& wbsOut, uint32_t nCodePoint)
{
    if (nCodePoint > kLastCodePoint)
        return AppendAll(wbsOut, kReplacementCharacter);
    if (nCodePoint < kFirstPairedCodePoint)
        return AppendAll(wbsOut, static_cast<wchar_t>(nCodePoint));
    const uint32_t nBits = nCodePoint - kFirstPairedCodePoint;
    return AppendAll(wbsOut, static_cast<wchar_t>(0xD800 + (nBits >> 10)),
                     static_cast<wchar_t>(0xDC00 + (nBits & 0x3FF)));
}

int Utf16ToUcs4(wbtext text, uint32_t* pCodePoints)
{
    int nCount = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (!IsSurrogate(text[i]))
            pCodePoints[nCount++] = text[i];
        else if (i > 0 && IsHighSurrogate(text[i - 1]) && IsLowSurrogate(text[i]))
            pCodePoints[nCount++] = CombineSurrogates(text[i - 1], text[i]);
    }
    return nCount;
}

wbstring& Ucs4ToUtf16(wbstring& wbsOut, const uint32_t* pCodePoints)
{
    for (; *pCodePoints != 0; ++pCodePoints)
        AppendCodePoint(wbsOut, *pCodePoints);
    return wbsOut;
}

bool CanConvertTo(int nCodepage)
{
    return !ToBytes(L"a", nCodepage).empty();
}

int CodepageFromBOM(btext data, int nCodepage)
{
    return data.starts_with(kUtf16Mark) ? kUtf16Codepage : nCodepage;
}

bstring& ConvertCodepage(bstring& bsOut, btext data, int nSourceCodepage, int nTargetCodepage)
{
    if (data.empty() || !NeedsConversion(nSourceCodepage, nTargetCodepage))
        return bsOut.assign(data);
    bstring bsConverted = ToBytes(ToUtf16(data, nSourceCodepage), nTargetCodepage);
    return bsConverted.empty() ? bsOut.assign(data) : bsConverted.move_to(bsOut);
}

} // namespace corvane
