// What signed and enveloped data (RFC 5652) have in common: the outer wrapping, algorithms, and certificates.
#pragma once

#include "compat/CryptHandles.h"
#include "compat/cms/Der.h"

namespace corvane::cms
{

// The fields of the content, which must be of the given type.
Reader EnterContentInfo(btext message, btext type);
bstring EncodeContentInfo(btext type, btext content);

// With null parameters.
bstring EncodeAlgorithm(btext objectId);

// How a signer or a recipient is named: by issuer and serial number, or when reading also by key identifier.
bstring EncodeCertificateId(PCCERT_CONTEXT pCert);
Certificate FindCertificateById(HCERTSTORE hStore, const Element& id);

// Wine's decoders trust the lengths inside a certificate, so a stranger's must pass this before they see it.
void RequireSoundCertificate(btext encoding);

// Hands out a result as CryptoAPI does: only its size when there is no buffer.
void Deliver(btext result, BYTE* pOut, DWORD* pdwSize);

} // namespace corvane::cms
