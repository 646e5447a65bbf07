// Base64 as in RFC 2045. As in all the codecs, the input may not lie inside the output.
#pragma once

#include "core/bstring.h"

#include <optional>

namespace corvane
{

// With line breaks, CRLF follows every full line of 76 characters, the last one too.
bstring& Base64Encode(bstring& bsOut, btext data, bool bAppend, bool bLineBreaks);
// The exact length of what Base64Encode writes, for a caller that reserves a whole message at once.
int64_t Base64EncodedSize(int64_t nBytes, bool bLineBreaks);

inline bstring& Base64EncodeBStringEx(bstring& bsOut, btext data, bool bAppend, bool bLineBreaks)
{
    return Base64Encode(bsOut, data, bAppend, bLineBreaks);
}

// One line, as logins need it.
inline bstring& Base64EncodeBString(bstring& bsOut, btext data)
{
    return Base64Encode(bsOut, data, false, false);
}

// Decodes [nStart, nEnd), a negative end being the end of the text. Bytes outside the alphabet are skipped.
bstring& Base64Decode(bstring& bsOut, btext text, int nStart = 0, int nEnd = -1);
// Nothing unless the text is base64 and nothing else; the padding may be left out.
std::optional<bstring> Base64DecodeExactly(btext text);

} // namespace corvane
