// Code points, surrogates and conversion from one code page to another.
#pragma once

#include "core/bstring.h"

#include <array>
#include <cstdint>

namespace corvane
{

constexpr int kUtf16Codepage = 1200;
constexpr int kUtf16BigEndianCodepage = 1201;
constexpr int kGb18030Codepage = 54936;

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

// Well-formed UTF-8: no overlong form, surrogate or number beyond Unicode.
bool IsUtf8(btext text);
// For text that names no usable charset: 8-bit text that is well-formed UTF-8 is most likely that, the way
// internationalised mail travels; any other is read in the code page given.
int CodepageOfUnlabelled(btext text, int nCodepage);

// False for a code page that the system cannot write, as UTF-16 or one that is not installed: every text would vanish.
bool CanConvertTo(int nCodepage);
// Reads UTF-16 itself, with or without its mark, as the system's conversion does not; any other code page as ToWide.
wbstring TextFromCodepage(btext data, int nCodepage);
// Writes UTF-16 itself as its little-endian bytes, without a mark; any other code page as ToBytes.
bstring BytesInCodepage(wbtext text, int nCodepage);
// kUtf16Codepage for data that begins with the little-endian mark, else the code page given.
int CodepageFromBOM(btext data, int nCodepage);
// What cannot be converted is copied.
bstring& ConvertCodepage(bstring& bsOut, btext data, int nSourceCodepage, int nTargetCodepage);

// ISO-2022-JP: the escape back to ASCII, which closes a run of two-byte characters.
constexpr btext kIso2022JpAscii = "\x1B(B";

// Where the characters of a text in a code page begin, so that a line or an encoded word ends between two of them.
// In ISO-2022-JP a run of two-byte characters, from its ESC $ to the escape back to one byte, counts as one character
// while it fits a piece: a piece cut inside it would begin in a state that its reader does not know. A longer run is
// cut between two of its characters, closed with kIso2022JpAscii at the end of one piece and opened again with its own
// escape at the start of the next; openRun is that escape, for a piece that begins inside a cut run. Other code pages
// that keep a state between characters count as single-byte.
class CodepageCharacters
{
public:
    explicit CodepageCharacters(int nCodepage);

    // The bytes of the character that begins the text. A stray or cut-off byte counts as one character.
    size_t FirstLength(btext text, btext openRun = {}) const;
    // How many bytes of whole characters from the start of the text fit in nMax bytes; at least the first character.
    // The escapes that reopen and close a cut run count too.
    size_t FittingLength(btext text, size_t nMax, btext openRun = {}) const;
    // The escape of the cut run that is still open after the piece, which began with openRun open: empty when none is.
    btext OpenRunAfter(btext piece, btext openRun) const;
    // Where the first character that is one of the ASCII marks begins, or npos. In Shift_JIS, Big5 and GBK a second
    // byte may be "@" or a backslash and still be no mark.
    size_t FindMark(btext text, btext marks) const;

private:
    enum class Form
    {
        kSingleByte,
        kUtf8,
        kDoubleByte,
        kGb18030,
        kIso2022Jp,
    };

    size_t FittingIso2022JpLength(btext text, size_t nMax, btext openRun) const;

    Form m_form = Form::kSingleByte;
    std::array<bool, 256> m_leadBytes{};
};

} // namespace corvane
