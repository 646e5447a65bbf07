// Header values to UTF-16: RFC 2047 encoded words and the pieces of RFC 2231 parameters.
#pragma once

#include "core/Charset.h"
#include "core/bstring.h"

#include <vector>

namespace corvane
{

// One piece of a value on its way to UTF-16.
struct MimeWordChunk
{
    bstring m_bsData;
    int m_nCodepage = kNoCodepage; // of an encoded piece
    bool m_bEncoded = false;
};

// Joins neighbours that are both plain, or both encoded in one code page, so that a character split between two pieces
// converts whole.
std::vector<MimeWordChunk> JoinChunks(std::vector<MimeWordChunk> chunks);

// A malformed word stays as it is. Text outside words is read in the default code page, or as UTF-8 when it is that.
wbstring& DecodeMimeWords(btext value, wbstring& wbsOut, int nDefaultCodepage);

// Takes charset'language' off the value and sets the running code page from it. True when the rest, which is still
// percent-encoded, belongs to a charset. Only the first piece of a parameter, when extended, may name one.
bool DecodeRfc2231Value(btext value, bstring& bsOut, int& nCodepage, bool bMayNameCharset = true);
// What is no escape stays as it is, and so does "%00".
bstring& PercentDecode(bstring& bsOut, btext text);

constexpr int kPercentEscapeLength = 3;

// The byte of the escape that the text begins with, or zero when it begins with none.
template <class Char>
char LeadingPercentEscape(basic_text<Char> text)
{
    if (text.size() < kPercentEscapeLength || text.front() != '%')
        return 0;
    const int nValue = basic_bstring<Char>::borrow(text.substr(1, 2)).hex_to_int();
    return nValue > 0 ? static_cast<char>(nValue) : 0;
}

} // namespace corvane
