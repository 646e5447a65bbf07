/*
 * Writes and checks PKCS #7 signed messages with the encoder and parser in cms. SignDetached and
 * EncodeStore fill the same frame, EncodeSignedData: one with a signer, the other with
 * certificates and revocation lists alone. Both verifying functions go through VerifyFirstSigner,
 * which looks for the signer among the certificates inside the message. CryptMsgUpdate and
 * CryptVerifyMessageSignature share ContentOf, which takes out the enclosed content. The exported
 * functions wrap this work in Reported, and most hand out bytes through Deliver.
 */
#include "compat/StandIns.h"
#include "compat/cms/Keys.h"
#include "compat/cms/SignedData.h"
#include "compat/cms/Syntax.h"

#include <span>

namespace corvane::wine
{

using namespace cms;

namespace
{

constexpr char kVersion = 1;

// Without content. `lists` are the certificates and revocation lists, with their tags.
bstring EncodeSignedData(btext digestAlgorithms, btext lists, btext signers)
{
    return EncodeContentInfo(szOID_RSA_signedData,
                             Encode(kSequence, EncodeSmallInteger(kVersion), Encode(kSet, digestAlgorithms),
                                    Encode(kSequence, EncodeObjectId(szOID_RSA_data)), lists, Encode(kSet, signers)));
}

bstring SignDetached(const CRYPT_SIGN_MESSAGE_PARA& parameters, btext content)
{
    const DigestAlgorithm* pDigest = FindDigestAlgorithm(parameters.HashAlgorithm.pszObjId);
    Require(pDigest, CRYPT_E_UNKNOWN_ALGO);
    // Needed twice: in the message's set of digest algorithms and in the signer's own entry.
    const bstring bsDigestAlgorithm = EncodeAlgorithm(pDigest->objectId);
    const bstring bsSigner =
        Encode(kSequence, EncodeSmallInteger(kVersion), EncodeCertificateId(parameters.pSigningCert), bsDigestAlgorithm,
               EncodeAlgorithm(szOID_RSA_RSA),
               Encode(kOctetString, PrivateKey(parameters.pSigningCert).Sign(pDigest->algId, content)));

    // The signer's certificate is not added by itself. The caller has to list it, since
    // VerifyFirstSigner searches only what the message carries.
    bstring bsCertificates;
    for (const PCCERT_CONTEXT pCert : std::span(parameters.rgpMsgCert, parameters.cMsgCert))
        AppendAll(bsCertificates, EncodingOf(pCert));
    return EncodeSignedData(bsDigestAlgorithm, Encode(kTagged0, bsCertificates), bsSigner);
}

bstring EncodeStore(HCERTSTORE hStore)
{
    bstring bsCertificates;
    for (const Certificate& pCert : CertificatesOf(hStore))
        AppendAll(bsCertificates, EncodingOf(pCert.get()));
    bstring bsLists = Encode(kTagged0, bsCertificates);

    bstring bsCrls;
    for (const Crl& pCrl : CrlsOf(hStore))
        AppendAll(bsCrls, ToText(pCrl->pbCrlEncoded, pCrl->cbCrlEncoded));
    // The certificate list is written even when empty, the revocation lists only when there are
    // some.
    if (!bsCrls.empty())
        bsLists.append(Encode(kTagged1, bsCrls));
    // A message that only carries certificates has no signers, so the sets of digest algorithms
    // and signers are both empty.
    return EncodeSignedData({}, bsLists, {});
}

CertStore CertificatesIn(const SignedData& data)
{
    CertStore hStore = NewMemoryStore();
    for (Reader list(data.certificates); !list.AtEnd();)
    {
        const Element certificate = list.Read();
        if (certificate.tag != kSequence)
            continue; // an attribute certificate or the like
        // Checked before the platform parses the certificate. One that does not pass fails the
        // whole message; it is not skipped like the other kinds above.
        RequireSoundCertificate(certificate.encoding);
        Check(CertAddEncodedCertificateToStore(hStore.get(), X509_ASN_ENCODING, BytePointer(certificate.encoding),
                                               certificate.encoding.length(), CERT_STORE_ADD_ALWAYS, nullptr));
    }
    return hStore;
}

// The result is the certificate whose key made the signature.
Certificate VerifyFirstSigner(const SignedData& data, btext content)
{
    const SignerInfo signer = data.FirstSigner();
    // The temporary store is closed at the end of this statement, but the certificate found in it
    // remains valid.
    Certificate pCert = FindCertificateById(CertificatesIn(data).get(), signer.certificateId);
    Require(bool(pCert), CRYPT_E_NOT_FOUND);
    // The message holds the signed attributes under a context tag, while the signature is made
    // over their encoding as a SET. They are therefore encoded again with that tag. Without
    // attributes the signature covers the content itself, which is borrowed and not copied.
    const bstring bsSigned =
        signer.signedAttributes ? Encode(kSet, signer.signedAttributes->content) : bstring::borrow(content);
    PublicKey(pCert.get()).Verify(signer.digestId, bsSigned, signer.signature);
    return pCert;
}

bstring ContentOf(const SignedData& data)
{
    // A detached signature has no content inside and fails here.
    Require(data.content.has_value(), CRYPT_E_INVALID_MSG_TYPE);
    return OctetsOf(*data.content);
}

} // namespace

// A size query makes a real signature, over empty content. An RSA signature is as long as the
// key's modulus, 256 bytes for a 2048-bit key, so the size comes out right.
BOOL WINAPI CryptSignMessage(PCRYPT_SIGN_MESSAGE_PARA pParameters, BOOL, DWORD, const BYTE* pContents[],
                             DWORD dwSizes[], BYTE* pOut, DWORD* pdwSize)
{
    // The size of a detached signature does not depend on the content.
    const btext content = pOut ? ToText(pContents[0], dwSizes[0]) : btext();
    return Reported([&] { Deliver(SignDetached(*pParameters, content), pOut, pdwSize); });
}

BOOL WINAPI CryptVerifyDetachedMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA, DWORD, const BYTE* pMessage, DWORD dwSize,
                                                DWORD, const BYTE* pContents[], DWORD dwSizes[],
                                                PCCERT_CONTEXT* ppSigner)
{
    // The signer is written only after the signature has passed, and the caller then owns it. On
    // failure *ppSigner is left as it was.
    return Reported([&] {
        *ppSigner = VerifyFirstSigner(SignedData(ToText(pMessage, dwSize)), ToText(pContents[0], dwSizes[0])).release();
    });
}

BOOL WINAPI CryptVerifyMessageSignature(PCRYPT_VERIFY_MESSAGE_PARA, DWORD, const BYTE* pMessage, DWORD dwSize,
                                        BYTE* pOut, DWORD* pdwSize, PCCERT_CONTEXT* ppSigner)
{
    return Reported([&] {
        const SignedData data(ToText(pMessage, dwSize));
        const bstring bsContent = ContentOf(data);
        // Comes before Deliver, so that content whose signature fails does not reach the caller's
        // buffer. A size query verifies too.
        Certificate pSigner = VerifyFirstSigner(data, bsContent);
        // pSigner gives up the certificate only after this, so a failure here still frees it.
        Deliver(bsContent, pOut, pdwSize);
        *ppSigner = pSigner.release();
    });
}

BOOL WINAPI CryptMsgUpdate(HCRYPTMSG hMessage, const BYTE* pMessage, DWORD dwSize, BOOL bFinal)
{
    return Reported([&] {
        // The platform's decoder gets a plain data message, encoded anew with definite lengths.
        // The input must be one complete message, because it is parsed afresh on each call; no
        // signature is checked on this path.
        const bstring bsData =
            EncodeContentInfo(szOID_RSA_data, Encode(kOctetString, ContentOf(SignedData(ToText(pMessage, dwSize)))));
        Check(::CryptMsgUpdate(hMessage, BytePointer(bsData), bsData.nSize, bFinal));
    });
}

BOOL WINAPI CertSaveStore(HCERTSTORE hStore, DWORD dwEncodings, DWORD dwForm, DWORD dwTarget, void* pTarget,
                          DWORD dwFlags)
{
    // Other forms and targets go to the platform unchanged.
    if (dwForm != CERT_STORE_SAVE_AS_PKCS7 || dwTarget != CERT_STORE_SAVE_TO_MEMORY)
        return ::CertSaveStore(hStore, dwEncodings, dwForm, dwTarget, pTarget, dwFlags);
    auto* pBlob = static_cast<CRYPT_DATA_BLOB*>(pTarget);
    // cbData is the buffer's capacity on the way in and the size of the message on the way out.
    return Reported([&] { Deliver(EncodeStore(hStore), pBlob->pbData, &pBlob->cbData); });
}

} // namespace corvane::wine
