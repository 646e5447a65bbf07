// The structure of a signature, read without the platform's help. Only the first signer counts.
#pragma once

#include "compat/cms/Der.h"

#include <wincrypt.h>

namespace corvane::cms
{

struct DigestAlgorithm
{
    btext objectId;
    btext withRsaObjectId; // often given in its place
    ALG_ID algId;
};

// By either identifier; null for an unknown one.
const DigestAlgorithm* FindDigestAlgorithm(btext objectId);

struct SignerInfo
{
    Element certificateId;
    ALG_ID digestId;
    std::optional<Element> signedAttributes;
    btext signature;
};

struct SignedData
{
    explicit SignedData(btext message);

    SignerInfo FirstSigner() const;

    std::optional<Element> content; // none in a detached signature
    btext certificates;
    btext signers;
};

// A signer with signed attributes signs only those, and one of them is the digest of the content. This tells, on every
// platform, whether a signature that has been found good is about this content and no other.
bool IsSignatureAbout(btext message, btext content);

} // namespace corvane::cms
