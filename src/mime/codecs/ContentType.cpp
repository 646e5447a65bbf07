/*
 * Maps between body types, encodings, file extensions and the MIME names that stand for them. Each
 * function is a lookup in a constant table or a switch, with its own answer for a value it does
 * not find. The comparisons take the whole string, so a content type must come without parameters
 * to be recognised, except for the "message/" prefix.
 */
#include "mime/codecs/ContentType.h"

#include <utility>

namespace corvane
{

namespace
{

// Searched from the top in both directions, so kBodyPlain must stay ahead of kBodyOtherText, which
// has the same text. The enveloped type brings a second header line with it, so no parameter of
// the content type can be appended to it.
constexpr std::pair<BodyType, btext> kBodyTypes[] = {
    {kBodyPlain, "text/plain"},
    {kBodyHtml, "text/html"},
    {kBodyRtf, "text/rtf"},
    {kBodyXml, "text/xml"},
    {kBodyMultipartMixed, "multipart/mixed"},
    {kBodyMultipartRelated, "multipart/related"},
    {kBodyMultipartAlternative, "multipart/alternative"},
    {kBodyOtherText, "text/plain"},
    {kBodySmimeEnveloped,
     "application/pkcs7-mime; name=\"smime.p7m\"\r\nContent-Disposition: attachment; filename=\"smime.p7m\""},
    {kBodySmimeSigned, "multipart/signed; application/pkcs7-signature"},
};

// Places without an extension hold empty views, which an empty extension would match. A fourth
// extension needs a larger array.
struct FileType
{
    btext contentType;
    wbtext extensions[3];
};

constexpr FileType kFileTypes[] = {
    {"image/gif", {L"gif"}},
    {"image/png", {L"png"}},
    {"image/jpeg", {L"jpg", L"jpe", L"jpeg"}},
    {"image/tiff", {L"tif", L"tiff"}},
    {"application/x-javascript", {L"js"}},
    {"application/x-shockwave-flash", {L"swf"}},
    {"application/msword", {L"doc"}},
    {"application/zip", {L"zip"}},
    {"application/postscript", {L"ai", L"eps", L"ps"}},
    {"application/pdf", {L"pdf"}},
    {"application/rtf", {L"rtf"}},
    {"application/vnd.ms-powerpoint", {L"ppt"}},
    {"text/html", {L"htm", L"html"}},
    {"text/css", {L"css"}},
    {"text/richtext", {L"rtx"}},
    {"text/plain", {L"txt", L"asc"}},
    {"text/xml", {L"xml"}},
    {"audio/x-wav", {L"wav"}},
    {"audio/midi", {L"mid", L"midi"}},
    {"audio/mpeg", {L"mpga", L"mp2", L"mp3"}},
    {"audio/x-aiff", {L"aif", L"aiff"}},
    {"audio/x-realaudio", {L"ra"}},
    {"video/mpeg", {L"mpeg", L"mpg", L"mpe"}},
    {"video/quicktime", {L"qt", L"mov"}},
    {"video/x-msvideo", {L"avi"}},
};

// The one extension to give a type, where kFileTypes may list several: "image/jpeg" gives "jpg".
constexpr std::pair<btext, wbtext> kExtensions[] = {
    {"image/gif", L"gif"},
    {"image/jpeg", L"jpg"},
    {"image/png", L"png"},
    {"text/html", L"html"},
};

} // namespace

bstring& ContentTypeToString(bstring& bsOut, int nBodyType)
{
    for (const auto& [nType, text] : kBodyTypes)
    {
        // A type that is not in the table leaves bsOut as it was.
        if (nType == nBodyType)
            return bsOut.assign(text);
    }
    return bsOut;
}

BodyType ContentTypeFromString(btext contentType)
{
    const bstring bsType = bstring::borrow(contentType);
    if (bsType.empty() || bsType.equals_nocase("text"))
        return kBodyPlain;
    for (const auto& [nType, text] : kBodyTypes)
    {
        // Only types up to kBodyXml are recognised by name, so the numeric order of BodyType
        // matters here. Anything else, such as "image/png", falls through to kBodyOtherText.
        if (nType <= kBodyXml && bsType.equals_nocase(text))
            return nType;
    }
    return kBodyOtherText;
}

bstring& EncodingToString(bstring& bsOut, int nEncoding, bool b8bit)
{
    switch (nEncoding)
    {
    // The one encoding for which b8bit counts.
    case kEncoding7bitOr8bit:
        return bsOut.assign(b8bit ? "8bit" : "7bit");
    case kEncodingQuotedPrintable:
        return bsOut.assign("quoted-printable");
    case kEncodingBase64:
        return bsOut.assign("base64");
    default:
        return bsOut.clear();
    }
}

btext GetMimeTypeFromFileName(wbtext fileName)
{
    constexpr btext kUnknownType = "application/octet-stream";
    const size_t nDot = fileName.rfind('.');
    // A name like "report." must stop here: its empty extension would equal an unused place in the
    // first row and give "image/gif".
    if (nDot == fileName.npos || fileName.ends_with('.'))
        return kUnknownType;

    // Only what follows the last dot counts, so "a.tar.gz" is looked up as "gz", which is not in
    // the table.
    const wbstring wbsExtension = wbstring::borrow(fileName.substr(nDot + 1));
    for (const FileType& type : kFileTypes)
    {
        for (const wbtext extension : type.extensions)
        {
            if (wbsExtension.equals_nocase(extension))
                return type.contentType;
        }
    }
    return kUnknownType;
}

wbtext GetExtensionForContentType(btext contentType, bool bWantDefault)
{
    const bstring bsType = bstring::borrow(contentType);
    if (bsType.equals_at(0, "message/"))
        return L"eml";
    for (const auto& [type, extension] : kExtensions)
    {
        if (bsType.equals_nocase(type))
            return extension;
    }
    // The result is a view of a literal, as in the returns above, so it stays valid after the
    // call.
    return bWantDefault ? L"dat" : L"";
}

} // namespace corvane
