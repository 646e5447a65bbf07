// Header values to RFC 2047 encoded words.
#pragma once

#include "core/bstring.h"
#include "mime/codecs/ContentType.h"

namespace corvane
{

// Gives the text that follows "name: ". Each CRLF of the value becomes a blank, and an ASCII value stays as it is
// while its line fits in 998 bytes; past that it folds before a blank, and a word too long for a line goes as encoded
// words in free text (the Subject, a name or comment in an address header) and stays whole elsewhere. In an address
// header only names and comments are encoded, and one is folded only where its line would pass 998 bytes; without a
// name nothing is folded. A value that needs encoding gives an empty text unless the encoding is
// quoted-printable or base64 and name and charset leave room on a line.
// UTF-8 stands in for a code page that the system cannot write.
bstring& EncodeHeader(btext name, wbtext value, btext charset, int nCodepage, int nEncoding, bstring& bsOut);
// The encoded words of an unstructured value already in the code page, folded as EncodeHeader folds them.
bstring& EncodeWords(btext name, btext bytes, btext charset, int nCodepage, int nEncoding, bstring& bsOut);

} // namespace corvane
