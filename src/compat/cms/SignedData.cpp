/*
 * Takes a signed message apart and compares it with the content it should cover. The constructor
 * walks the outer structure in its fixed order, FirstSigner walks one signer's, and
 * IsSignatureAbout sets both against the content and its digest. The fields are views into the
 * message, which must outlive them. No signature is verified here.
 */
#include "compat/cms/SignedData.h"

#include "compat/cms/Keys.h"
#include "compat/cms/Syntax.h"

namespace corvane::cms
{

namespace
{

constexpr DigestAlgorithm kDigestAlgorithms[] = {
    {szOID_RSA_MD5, szOID_RSA_MD5RSA, CALG_MD5},
    {szOID_OIWSEC_sha1, szOID_RSA_SHA1RSA, CALG_SHA1},
    {szOID_NIST_sha256, szOID_RSA_SHA256RSA, CALG_SHA_256},
    {szOID_NIST_sha384, szOID_RSA_SHA384RSA, CALG_SHA_384},
    {szOID_NIST_sha512, szOID_RSA_SHA512RSA, CALG_SHA_512},
};

// Enter takes the whole algorithm from the caller's reader, so parameters left unread do not
// disturb the next field.
ALG_ID ReadDigestAlgorithm(Reader& reader)
{
    const Element objectId = reader.Enter(kSequence).Read();
    for (const DigestAlgorithm& digest : kDigestAlgorithms)
        if (IsObjectId(objectId, digest.objectId) || IsObjectId(objectId, digest.withRsaObjectId))
            return digest.algId;
    throw Failure{static_cast<DWORD>(CRYPT_E_UNKNOWN_ALGO)};
}

btext MessageDigestIn(const Element& attributes)
{
    // Each round consumes one attribute, and the first message digest found wins.
    for (Reader list(attributes.content); !list.AtEnd();)
        if (Reader attribute = list.Enter(kSequence); IsObjectId(attribute.Read(), szOID_RSA_messageDigest))
            return attribute.Enter(kSet).Read(kOctetString).content;
    throw Failure{static_cast<DWORD>(CRYPT_E_AUTH_ATTR_MISSING)};
}

} // namespace

const DigestAlgorithm* FindDigestAlgorithm(btext objectId)
{
    for (const DigestAlgorithm& digest : kDigestAlgorithms)
        if (objectId == digest.objectId || objectId == digest.withRsaObjectId)
            return &digest;
    return nullptr;
}

SignedData::SignedData(btext message)
{
    Reader fields = EnterContentInfo(message, szOID_RSA_signedData);
    fields.Read(kInteger); // version
    fields.Read(kSet);     // digest algorithms
    Reader encapsulated = fields.Enter(kSequence);
    encapsulated.Read(kObjectId);
    if (!encapsulated.AtEnd())
        content = encapsulated.Enter(kTagged0).Read();
    if (const auto list = fields.ReadIf(kTagged0))
        certificates = list->content;
    fields.ReadIf(kTagged1); // revocation lists
    signers = fields.Read(kSet).content;
}

SignerInfo SignedData::FirstSigner() const
{
    // An empty set gets an error of its own here instead of the reader's.
    Require(!signers.empty(), CRYPT_E_NO_SIGNER);
    Reader fields = Reader(signers).Enter(kSequence);
    SignerInfo signer;
    fields.Read(kInteger); // version
    // Read without a tag, since the id may be a sequence or a tagged key identifier.
    signer.certificateId = fields.Read();
    signer.digestId = ReadDigestAlgorithm(fields);
    signer.signedAttributes = fields.ReadIf(kTagged0);
    fields.Read(kSequence); // signature algorithm
    signer.signature = fields.Read(kOctetString).content;
    return signer;
}

bool IsSignatureAbout(btext message, btext content)
{
    return Reported([&] {
        const SignedData data(message);
        const SignerInfo signer = data.FirstSigner();
        // OctetsOf joins content that came in pieces before it is compared. With neither embedded
        // content nor signed attributes there is nothing to compare and the result is true, as the
        // signature then covers the content directly.
        Require(!data.content || OctetsOf(*data.content).view() == content, CRYPT_E_HASH_VALUE);
        if (signer.signedAttributes)
            Require(MessageDigestIn(*signer.signedAttributes) == DigestOf(signer.digestId, content).view(),
                    CRYPT_E_HASH_VALUE);
    });
}

} // namespace corvane::cms
