/*
 * Reads BER and DER elements, and writes DER. The Take functions cut bytes off the front of the
 * view that they are given, and each length is checked against what is left. Elements are views
 * into the input, which must outlive them. Reader walks the fields of one level, while OctetsOf
 * and RequireDefinite go down into nested ones. The encoders work from the inside out: content
 * first, then the tag and length around it.
 */
#include "compat/cms/Der.h"

#include <bit>

namespace corvane::cms
{

namespace
{

// The input decides how deep its elements nest, so this bounds the recursion.
constexpr int kMaxDepth = 32;
constexpr size_t kMaxLengthBytes = 4;
constexpr BYTE kConstructed = 0x20;
constexpr BYTE kLongTag = 0x1F;
constexpr BYTE kLongLength = 0x80;
constexpr BYTE kMoreDigits = 0x80;
// The length is spelled out because a string of zero bytes would otherwise count as empty.
constexpr btext kEndOfContents("\0\0", 2);

btext Take(btext& rest, size_t nBytes)
{
    Require(nBytes <= rest.size(), CRYPT_E_ASN1_EOD);
    const btext taken = rest.substr(0, nBytes);
    rest.remove_prefix(nBytes);
    return taken;
}

// Nothing for an indefinite length.
std::optional<size_t> TakeLength(btext& rest)
{
    // Held as a BYTE, since a plain char may be signed and 0x82 would then compare as negative.
    const BYTE nFirst = Take(rest, 1)[0];
    if (nFirst < kLongLength)
        return nFirst;
    if (nFirst == kLongLength)
        return std::nullopt;
    // The low bits count the length bytes that follow. In 82 01 F4 there are two, and they give
    // 0x01F4 = 500.
    const size_t nBytes = nFirst - kLongLength;
    Require(nBytes <= kMaxLengthBytes, CRYPT_E_ASN1_LARGE);
    size_t nLength = 0;
    for (const BYTE nByte : Take(rest, nBytes))
        nLength = nLength << 8 | nByte;
    return nLength;
}

Element TakeElement(btext& rest, int nDepth)
{
    Require(nDepth < kMaxDepth, CRYPT_E_ASN1_LARGE);
    const char* pStart = rest.data();
    const auto tag = static_cast<Tag>(Take(rest, 1)[0]);
    // Tag 0 belongs to the end-of-contents marker, and tags of more than one byte are not
    // supported.
    Require(tag != 0 && (tag & kLongTag) != kLongTag, CRYPT_E_ASN1_BADTAG);

    btext content;
    if (const auto length = TakeLength(rest))
        content = Take(rest, *length);
    else
    {
        Require(tag & kConstructed, CRYPT_E_ASN1_CORRUPT);
        const char* pContent = rest.data();
        // The end can only be found by stepping over the children one by one, as two zero bytes
        // may also occur inside them. If the marker is missing, Take fails at the end of the
        // input.
        while (!rest.starts_with(kEndOfContents))
            TakeElement(rest, nDepth + 1);
        // The content stops before the marker, whereas the encoding returned below includes it.
        content = btext(pContent, rest.data() - pContent);
        Take(rest, kEndOfContents.size());
    }
    return {tag, content, btext(pStart, rest.data() - pStart)};
}

// Joins an octet string sent in pieces: 24 80, 04 02 "ab", 04 01 "c", 00 00 gives "abc". The
// outermost tag is not checked, so this also works under a context tag. TakeElement enforces the
// depth limit.
void AppendOctets(bstring& bsOut, const Element& element, int nDepth)
{
    if (!(element.tag & kConstructed))
    {
        bsOut.append(element.content);
        return;
    }
    for (btext rest = element.content; !rest.empty();)
    {
        const Element piece = TakeElement(rest, nDepth);
        Require((piece.tag & ~kConstructed) == kOctetString, CRYPT_E_ASN1_BADTAG);
        AppendOctets(bsOut, piece, nDepth + 1);
    }
}

void TakeDefinite(btext& rest, int nDepth)
{
    const Element element = TakeElement(rest, nDepth);
    // Tags have a single byte here, so the second byte begins the length.
    Require(static_cast<BYTE>(element.encoding[1]) != kLongLength, CRYPT_E_ASN1_CORRUPT);
    // Checks the inside too, so that an indefinite length or an empty value at any level is
    // refused. A bit string 03 01 00 has only its count of unused bits and fails.
    if (element.tag & kConstructed)
        for (btext inner = element.content; !inner.empty();)
            TakeDefinite(inner, nDepth + 1);
    else if (element.tag == kBitString) // its first byte only counts the unused bits
        Require(element.content.size() > 1, CRYPT_E_ASN1_CORRUPT);
    else if (element.tag == kBoolean || element.tag == kInteger || element.tag == kObjectId)
        Require(!element.content.empty(), CRYPT_E_ASN1_CORRUPT);
}

void AppendLength(bstring& bsOut, size_t nLength)
{
    // Lengths below 128 fit in the first byte. For 500, which has 9 bits, this gives (9 + 7) / 8 =
    // 2 and the output 82 01 F4.
    const int nBytes = nLength < kLongLength ? 0 : (std::bit_width(nLength) + 7) / 8;
    bsOut.append(static_cast<char>(nBytes ? kLongLength + nBytes : nLength));
    for (int i = nBytes - 1; i >= 0; --i)
        bsOut.append(static_cast<char>(nLength >> 8 * i));
}

// Writes base 128 with the highest digit first, which the recursion takes care of. All but the
// last byte carry the continuation bit: 840 = 6 * 128 + 72 becomes 86 48.
void AppendArc(bstring& bsOut, unsigned nArc, BYTE nContinuation = 0)
{
    if (nArc >= kMoreDigits)
        AppendArc(bsOut, nArc / kMoreDigits, kMoreDigits);
    AppendAll(bsOut, static_cast<char>(nArc % kMoreDigits | nContinuation));
}

} // namespace

Element Reader::Read()
{
    return TakeElement(m_rest, 0);
}

Element Reader::Read(Tag tag)
{
    const Element element = Read();
    Require(element.tag == tag, CRYPT_E_ASN1_BADTAG);
    return element;
}

std::optional<Element> Reader::ReadIf(Tag tag)
{
    // Gives nothing at the end of the input as well, so an optional last field may simply be
    // absent.
    return m_rest.starts_with(static_cast<char>(tag)) ? std::optional(Read()) : std::nullopt;
}

bstring OctetsOf(const Element& element)
{
    // Enough room in any case, since joining pieces only drops their headers.
    bstring bsOctets(element.content.length());
    AppendOctets(bsOctets, element, 0);
    return bsOctets;
}

void RequireDefinite(btext data)
{
    TakeDefinite(data, 0);
    // Exactly one element is allowed, with no bytes after it.
    Require(data.empty(), CRYPT_E_ASN1_CORRUPT);
}

bstring EncodeElement(Tag tag, std::initializer_list<btext> pieces)
{
    size_t nLength = 0;
    for (const btext piece : pieces)
        nLength += piece.size();

    bstring bsOut;
    // Room for the tag, the first length byte and up to four more.
    bsOut.reserve(2 + kMaxLengthBytes + nLength).append(static_cast<char>(tag));
    AppendLength(bsOut, nLength);
    for (const btext piece : pieces)
        bsOut.append(piece);
    return bsOut;
}

// One byte of two's complement, so the range is -128 to 127.
bstring EncodeSmallInteger(char nValue)
{
    return Encode(kInteger, btext(&nValue, 1));
}

bstring EncodeObjectId(btext dotted)
{
    bstring::Vector bsvArcs;
    bstring::borrow(dotted).split(bsvArcs, '.', true);
    bstring bsContent;
    // The first two arcs share one number: 1.2 becomes 1 * 40 + 2 = 42, and 2.16 becomes 96.
    AppendArc(bsContent, bsvArcs.at(0).to_int() * 40 + bsvArcs.at(1).to_int());
    for (size_t i = 2; i < bsvArcs.size(); ++i)
        AppendArc(bsContent, bsvArcs[i].to_int());
    return Encode(kObjectId, bsContent);
}

// Compares whole encodings, so the tag and the length have to match too and nothing needs
// decoding.
bool IsObjectId(const Element& element, btext dotted)
{
    return element.encoding == EncodeObjectId(dotted).view();
}

} // namespace corvane::cms
