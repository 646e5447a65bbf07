// Code points, surrogates and conversion from one code page to another.
#pragma once

#include "core/bstring.h"

#include <cstdint>

namespace corvane
{

constexpr int kUtf16Codepage = 1200;
constexpr int kUtf16BigEndianCodepage = 1201;

constexpr bool IsSurrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

constexpr bool IsHighSurrogate(wchar_t c)
{
    return IsSurrogate(c) && c < 0xDC00;
}

constexpr bool IsLowSurrogate(wchar_t c)
{
    return IsSurrogate(c) && c >= 0xDC00;
}

constexpr uint32_t CombineSurrogates(wchar_t high, wchar_t low)
{
    return (high - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
}

// A number beyond Unicode gives the replacement character.
wbstring& AppendCodePoint(wbstring& wbsOut, uint32_t nCodePoint);
// Needs room for one code point per unit and returns how many it wrote. Lone surrogates are dropped.
int Utf16ToUcs4(wbtext text, uint32_t* pCodePoints);
// Appends up to the terminating zero.
wbstring& Ucs4ToUtf16(wbstring& wbsOut, const uint32_t* pCodePoints);

// False for a code page that the system cannot write, as UTF-16 or one that is not installed: every text would vanish.
bool CanConvertTo(int nCodepage);
// kUtf16Codepage for data that begins with the little-endian mark, else the code page given.
int CodepageFromBOM(btext data, int nCodepage);
// What cannot be converted is copied.
bstring& ConvertCodepage(bstring& bsOut, btext data, int nSourceCodepage, int nTargetCodepage);

} // namespace corvane
