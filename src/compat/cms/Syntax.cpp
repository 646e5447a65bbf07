/*
 * Reads and builds the pieces that messages and certificates share, and checks certificates before
 * they are decoded elsewhere. FieldsOf is the one walk through a certificate: naming it, matching
 * it against an id and checking its key and extensions all start there. Its elements are views, so
 * the encoding must outlive them.
 */
#include "compat/cms/Syntax.h"

#include <algorithm>

namespace corvane::cms
{

namespace
{

constexpr size_t kMinModulusBytes = 512 / 8;
// The extra byte is for the zero that precedes a number whose top bit is set: a 2048-bit modulus
// takes 257 bytes, not 256.
constexpr size_t kMaxModulusBytes = 16384 / 8 + 1;

struct CertificateFields
{
    Element serialNumber;
    Element issuer;
    Element publicKey;
    std::optional<Element> extensions;
};

CertificateFields FieldsOf(btext certificate)
{
    // The first Enter opens the certificate, the second its signed part. Optional fields have to
    // be tried in their place, or the next Read meets the wrong tag.
    Reader body = Reader(certificate).Enter(kSequence).Enter(kSequence);
    CertificateFields fields;
    body.ReadIf(kTagged0); // version
    fields.serialNumber = body.Read(kInteger);
    body.Read(kSequence); // signature algorithm
    fields.issuer = body.Read(kSequence);
    body.Read(kSequence); // validity
    body.Read(kSequence); // subject
    fields.publicKey = body.Read(kSequence);
    body.ReadIf(kPrimitive1); // unique identifiers
    body.ReadIf(kPrimitive2);
    fields.extensions = body.ReadIf(kTagged3);
    return fields;
}

bool HasId(PCCERT_CONTEXT pCert, const Element& id)
{
    if (id.tag == kPrimitive0)
    {
        const auto keyId = CertProperty(pCert, CERT_KEY_IDENTIFIER_PROP_ID);
        return keyId && keyId->view() == id.content;
    }
    bool bSame = false;
    // Encoding the id anew gives its outer length the same form as ours. A store certificate that
    // cannot be parsed leaves bSame false, and the search goes on.
    Reported([&] { bSame = EncodeCertificateId(pCert).view() == Encode(id.tag, id.content).view(); });
    return bSame;
}

void RequireSoundPublicKey(const Element& publicKey)
{
    Reader fields(publicKey.content);
    if (!IsObjectId(fields.Enter(kSequence).Read(), szOID_RSA_RSA))
        return;
    // The first byte counts unused bits. Dropping it here and calling back() below rely on
    // RequireDefinite having ruled out empty bit strings and numbers.
    const btext key = fields.Read(kBitString).content.substr(1);
    RequireDefinite(key);
    const btext modulus = Reader(key).Enter(kSequence).Read(kInteger).content;
    Require(modulus.size() >= kMinModulusBytes && modulus.size() <= kMaxModulusBytes && modulus.back() & 1,
            NTE_BAD_PUBLIC_KEY);
}

// A private extension may hold anything, and nobody decodes it.
bool IsStandardExtension(const Element& objectId)
{
    return std::ranges::any_of(std::initializer_list<btext>{"2.5.29", szOID_PKIX}, [&](btext arc) {
        return objectId.content.starts_with(Reader(EncodeObjectId(arc)).Read().content);
    });
}

void RequireSoundExtensions(const Element& extensions)
{
    for (Reader list = Reader(extensions.content).Enter(kSequence); !list.AtEnd();)
    {
        Reader extension = list.Enter(kSequence);
        const Element objectId = extension.Read(kObjectId);
        extension.ReadIf(kBoolean); // critical
        const Element value = extension.Read(kOctetString);
        if (IsStandardExtension(objectId))
            RequireDefinite(value.content);
    }
}

} // namespace

Reader EnterContentInfo(btext message, btext type)
{
    Reader info = Reader(message).Enter(kSequence);
    Require(IsObjectId(info.Read(), type), CRYPT_E_UNEXPECTED_MSG_TYPE);
    return info.Enter(kTagged0).Enter(kSequence);
}

bstring EncodeContentInfo(btext type, btext content)
{
    return Encode(kSequence, EncodeObjectId(type), Encode(kTagged0, content));
}

bstring EncodeAlgorithm(btext objectId)
{
    return Encode(kSequence, EncodeObjectId(objectId), Encode(kNull));
}

bstring EncodeCertificateId(PCCERT_CONTEXT pCert)
{
    const CertificateFields fields = FieldsOf(EncodingOf(pCert));
    return Encode(kSequence, fields.issuer.encoding, fields.serialNumber.encoding);
}

Certificate FindCertificateById(HCERTSTORE hStore, const Element& id)
{
    for (Certificate& pCert : CertificatesOf(hStore))
        if (HasId(pCert.get(), id))
            return std::move(pCert);
    return {};
}

void RequireSoundCertificate(btext encoding)
{
    RequireDefinite(encoding);
    const CertificateFields fields = FieldsOf(encoding);
    RequireSoundPublicKey(fields.publicKey);
    if (fields.extensions)
        RequireSoundExtensions(*fields.extensions);
}

void Deliver(btext result, BYTE* pOut, DWORD* pdwSize)
{
    // The needed size is stored before the room is tested: a caller with 256 bytes for a 300-byte
    // result gets ERROR_MORE_DATA, 300 in *pdwSize and an untouched buffer.
    const DWORD dwRoom = std::exchange(*pdwSize, result.length());
    if (!pOut)
        return;
    Require(dwRoom >= result.size(), ERROR_MORE_DATA);
    std::ranges::copy(result, pOut);
}

} // namespace corvane::cms
