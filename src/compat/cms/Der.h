// Just enough ASN.1 for S/MIME. It writes DER and reads BER, which senders that stream their output produce. The reader
// trusts no length and throws a Failure for whatever does not fit; its results are views into the input.
#pragma once

#include "compat/cms/Failure.h"
#include "core/bstring.h"

#include <optional>

namespace corvane::cms
{

enum Tag : BYTE
{
    kBoolean = 0x01,
    kInteger = 0x02,
    kBitString = 0x03,
    kOctetString = 0x04,
    kNull = 0x05,
    kObjectId = 0x06,
    kSequence = 0x30,
    kSet = 0x31,
    kPrimitive0 = 0x80,
    kPrimitive1 = 0x81,
    kPrimitive2 = 0x82,
    kTagged0 = 0xA0,
    kTagged1 = 0xA1,
    kTagged3 = 0xA3,
};

struct Element
{
    Tag tag;
    btext content;
    btext encoding; // with its tag and length
};

class Reader
{
public:
    explicit Reader(btext data) : m_rest(data) {}

    bool AtEnd() const { return m_rest.empty(); }
    Element Read();
    Element Read(Tag tag);
    std::optional<Element> ReadIf(Tag tag);
    Reader Enter(Tag tag) { return Reader(Read(tag).content); }

private:
    btext m_rest;
};

// The bytes of an octet string, which may come in pieces.
bstring OctetsOf(const Element& element);

// Throws unless the data is one element in which every length, at every depth, is definite and fits, and
// no number or bit string is empty.
void RequireDefinite(btext data);

bstring EncodeElement(Tag tag, std::initializer_list<btext> pieces);

template <class... Pieces>
bstring Encode(Tag tag, const Pieces&... pieces)
{
    return EncodeElement(tag, {btext(pieces)...});
}

bstring EncodeSmallInteger(char nValue);
// From the dotted form.
bstring EncodeObjectId(btext dotted);
bool IsObjectId(const Element& element, btext dotted);

} // namespace corvane::cms
