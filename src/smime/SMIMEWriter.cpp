/*
 * Turns the held message into a signed or an encrypted one by building a new message from its raw
 * text. Message and flag change only after CryptoAPI has succeeded, so a failed step leaves both
 * as they were. Signatures are always detached, made with a certificate looked up anew each time;
 * encryption uses up the recipients added so far. When both are wanted, signing comes first, so
 * that the signature lies inside the envelope.
 */
#include "compat/Platform.h"
#include "smime/SMIME.h"

#include <span>

namespace corvane
{

namespace
{

// So that the receiver can build the same chain.
std::vector<PCCERT_CONTEXT> CertificatesToSend(PCCERT_CONTEXT pCert, const CertChain& pChain)
{
    // Without a chain the signer's own certificate still goes along.
    if (!pChain || pChain->cChain == 0)
        return {pCert};
    // The pointers belong to the chain, which must outlive their use. The elements run from the
    // signer's certificate upwards.
    std::vector<PCCERT_CONTEXT> certificates;
    for (const CERT_CHAIN_ELEMENT* pElement : std::span(pChain->rgpChain[0]->rgpElement, pChain->rgpChain[0]->cElement))
        certificates.push_back(pElement->pCertContext);
    return certificates;
}

std::optional<bstring> SignDetached(btext content, PCCERT_CONTEXT pCert, bstring bsAlgorithm)
{
    // Kept in a local until the signature is made, since the certificates below point into it.
    // Flag 0 means that signing does not check for revocation.
    const CertChain pChain = BuildChain(pCert, 0);
    std::vector<PCCERT_CONTEXT> certificates = CertificatesToSend(pCert, pChain);
    CRYPT_SIGN_MESSAGE_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.dwMsgEncodingType = kCertEncodings;
    parameters.pSigningCert = pCert;
    // The structure keeps a bare pointer to a zero-terminated text. The parameter is a copy of the
    // caller's text and lives until the call is over.
    parameters.HashAlgorithm.pszObjId = bsAlgorithm.null_terminate().pData;
    parameters.cMsgCert = certificates.size();
    parameters.rgpMsgCert = certificates.data();

    const BYTE* pContent = BytePointer(content);
    DWORD dwContentSize = content.length();
    return FetchBytes([&](BYTE* pOut, DWORD* pdwSize) {
        // TRUE asks for a detached signature, so the content is not repeated in it. The content is
        // one piece, hence the count 1 and the addresses of two locals.
        return Platform().CryptSignMessage(&parameters, TRUE, 1, &pContent, &dwContentSize, pOut, pdwSize);
    });
}

std::optional<bstring> Seal(btext content, const std::vector<Certificate>& recipients, HCRYPTPROV hProvider,
                            bstring bsAlgorithm)
{
    // Borrowed pointers; the caller's vector keeps the certificates alive.
    std::vector<PCCERT_CONTEXT> certificates;
    for (const Certificate& pCert : recipients)
        certificates.push_back(pCert.get());
    CRYPT_ENCRYPT_MESSAGE_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.dwMsgEncodingType = kCertEncodings;
    parameters.hCryptProv = hProvider;
    parameters.ContentEncryptionAlgorithm.pszObjId = bsAlgorithm.null_terminate().pData;
    return FetchBytes([&](BYTE* pOut, DWORD* pdwSize) {
        return Platform().CryptEncryptMessage(&parameters, certificates.size(), certificates.data(),
                                              BytePointer(content), content.length(), pOut, pdwSize);
    });
}

} // namespace

STDMETHODIMP CSMIME::Sign(VARIANT_BOOL* pResult)
{
    return Run(pResult, [&] { return SignCurrentMessage(); });
}

STDMETHODIMP CSMIME::Encrypt(VARIANT_BOOL* pResult)
{
    return Run(pResult, [&] { return EncryptCurrentMessage(); });
}

STDMETHODIMP CSMIME::SignAndEncrypt(VARIANT_BOOL* pResult)
{
    // A message already signed is only encrypted, and a failed signing stops before encryption. If
    // encryption fails, the message stays signed, so a repeated call goes straight on to
    // encrypting.
    return Run(pResult, [&] { return (m_bSigned || SignCurrentMessage()) && EncryptCurrentMessage(); });
}

bool CSMIME::SignCurrentMessage()
{
    if (m_bSigned)
        return false;
    const CertStore hStore = OpenCertStore({m_bsSenderStore, m_nSenderStoreType, m_bsSenderPfxPassword});
    const Certificate pCert = hStore ? FindCertificate(hStore, m_pSenderCert->Names()) : Certificate();
    if (!pCert)
        return false;

    // The same bytes are signed and put into the new message; building them twice would risk a
    // difference that breaks the signature.
    const bstring bsContent = BuildContentToSign(CurrentRawBody());
    auto signature = SignDetached(bsContent, pCert.get(), m_bsAlgorithmSigning);
    if (!signature)
        return Fail(kSmimeSignFailed);
    // Built before the signature is moved into the member, which empties the local one.
    m_pMessage = BuildMultipartSigned(*m_pMessage, bsContent, *signature, m_bsAlgorithmSigning);
    m_bsSignature = std::move(*signature);
    m_bSigned = m_bDetached = true;
    return true;
}

bool CSMIME::EncryptCurrentMessage()
{
    // Returns before the recipients are taken, so they are kept for a later message.
    if (m_bEncrypted)
        return false;
    const std::vector<Certificate> recipients = std::exchange(m_vRecipients, {});
    // Nobody could ever read the result.
    if (recipients.empty())
        return Fail(kSmimeEncryptFailed, CRYPT_E_RECIPIENT_NOT_FOUND);

    const auto envelope = Seal(CurrentRawBody(), recipients, ChosenProvider(), m_bsAlgorithmEncryption);
    if (!envelope)
        return Fail(kSmimeEncryptFailed);
    m_pMessage = BuildEnveloped(*m_pMessage, *envelope);
    m_bEncrypted = true;
    return true;
}

} // namespace corvane
