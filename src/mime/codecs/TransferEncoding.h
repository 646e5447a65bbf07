// Bodies to and from their transfer form: quoted-printable, uuencode and plain wrapped lines. The decoders never fail;
// they skip what is malformed. The input may not lie inside the output.
#pragma once

#include "core/bstring.h"
#include "mime/codecs/Base64.h"
#include "mime/codecs/ContentType.h"

namespace corvane
{

// Mail may carry no longer line, its CRLF aside (RFC 5322).
constexpr int kMaxMailLineLength = 998;

// Encodes a body that is in the code page. Encodings that have no encoder of their own only wrap long lines.
bstring& EncodeBodyBytes(bstring& bsOut, btext body, int nEncoding, bool bAppend, int nCodepage);

bstring& QPEncode(bstring& bsOut, btext data, bool bAppend);
// In the Q form of an encoded word, "_" stands for a blank.
bstring& QPDecode(bstring& bsOut, btext text, bool bQWord);
bstring& UUDecode(bstring& bsOut, btext text);
// Breaks lines of more than 76 bytes, never inside a character of the code page.
bstring& WrapLongLines(bstring& bsOut, btext text, bool bAppend, int nCodepage);

// Writes two upper-case digits.
constexpr void ByteToHex(char* pOut, unsigned char nByte)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    pOut[0] = kDigits[nByte >> 4];
    pOut[1] = kDigits[nByte & 15];
}

// The printable bytes that quoted-printable bodies and Q words both carry as they are.
constexpr bool IsQPLiteral(char c)
{
    return c > ' ' && c <= '~' && c != '=' && c != '?' && c != '_';
}

} // namespace corvane
