// Tests on single characters and words that the parsers share. All of them know ASCII only.
#pragma once

#include "core/bstring.h"

namespace corvane
{

constexpr bool IsBlank(wchar_t c)
{
    return c == ' ' || c == '\t';
}

constexpr bool IsWhiteSpace(wchar_t c)
{
    return IsBlank(c) || c == '\r' || c == '\n' || c == '\f';
}

constexpr bool IsAsciiLetter(wchar_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool IsAsciiDigit(wchar_t c)
{
    return c >= '0' && c <= '9';
}

constexpr bool IsAsciiAlnumW(wchar_t c)
{
    return IsAsciiLetter(c) || IsAsciiDigit(c);
}

constexpr bool IsAsciiChar(char c)
{
    return static_cast<unsigned char>(c) < 128;
}

template <class Char>
constexpr Char ToAsciiLower(Char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <class Char>
constexpr Char ToAsciiUpper(Char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

// 0 to 15, or -1 for a character that is no hexadecimal digit.
constexpr int HexDigitValue(wchar_t c)
{
    if (IsAsciiDigit(c))
        return c - '0';
    c = ToAsciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

constexpr bool HexPairToByte(char& out, wchar_t high, wchar_t low)
{
    const int nHigh = HexDigitValue(high);
    const int nLow = HexDigitValue(low);
    out = static_cast<char>(nHigh * 16 + nLow);
    return nHigh >= 0 && nLow >= 0;
}

bool IsAsciiString(btext text);

// True when the text holds CR, LF or NUL, and so could end a protocol line early.
bool BreaksLine(btext text);

// Where the word numbered nWord, from 0, begins; -1 when there is none. Words are separated by blanks and tabs, and a
// text that begins with one has no word 0.
int FindWord(btext text, int nWord);
bool GetWord(bstring& bsOut, btext text, int nWord);

} // namespace corvane
