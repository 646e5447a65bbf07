// Body types and transfer encodings with their header texts, and the content types that go with file names.
#pragma once

#include "core/bstring.h"

namespace corvane
{

// Clients set these as plain numbers, so a value outside the list is possible.
enum BodyType : int
{
    kBodyPlain = 0,
    kBodyHtml = 1,
    kBodyRtf = 2,
    kBodyXml = 3,
    kBodyMultipartMixed = 4,
    kBodyMultipartRelated = 5,
    kBodyMultipartAlternative = 6,
    kBodyOtherText = 7,
    kBodySmimeEnveloped = 16,
    kBodySmimeSigned = 17,
};

enum TransferEncoding : int
{
    kEncodingNone = 0,
    kEncoding7bitOr8bit = 1,
    kEncodingQuotedPrintable = 2,
    kEncodingBase64 = 3,
};

constexpr bool IsMultipartType(int nBodyType)
{
    return nBodyType >= kBodyMultipartMixed && nBodyType <= kBodyMultipartAlternative;
}

// An unknown number leaves the output alone. The text of enveloped data carries a second header line.
bstring& ContentTypeToString(bstring& bsOut, int nBodyType);
BodyType ContentTypeFromString(btext contentType);
// Empty when no Content-Transfer-Encoding header is to be written.
bstring& EncodingToString(bstring& bsOut, int nEncoding, bool b8bit);

// Both return constant texts.
btext GetMimeTypeFromFileName(wbtext fileName);
// Without a dot. An unknown type gives "dat" when a default is wanted, else nothing.
wbtext GetExtensionForContentType(btext contentType, bool bWantDefault);

} // namespace corvane
