/*
 * Opens received messages: it detects an envelope or a signature in the raw text, replaces the
 * held message by the one inside, and checks signatures through CryptoAPI. Assign settles the
 * signature state of a plain message at once, but a signature inside an envelope shows only when
 * DecryptCurrentMessage looks into the plaintext, so decrypting comes before verifying. The
 * helpers at the top know nothing of the object and leave the reason of a failure in the thread's
 * last error. Fail reads it by default, so no other Windows call may come between the two.
 */
#include "compat/Platform.h"
#include "compat/cms/SignedData.h"
#include "core/OperationScope.h"
#include "mime/Entity.h"
#include "smime/SMIME.h"

namespace corvane
{

namespace
{

constexpr int kNoServerSize = -1;

// The content of an opaque signature.
std::optional<bstring> DecodePkcs7(btext signedData)
{
    // Message type 0 lets CryptoAPI read the type from the data itself. TRUE in the update marks
    // the only and last block. No signature is checked on this path; the content is merely taken
    // out.
    const CryptMsg hMessage(CryptMsgOpenToDecode(kCertEncodings, 0, 0, 0, nullptr, nullptr));
    if (!hMessage || !Platform().CryptMsgUpdate(hMessage.get(), BytePointer(signedData), signedData.length(), TRUE))
        return std::nullopt;
    return FetchBytes([&](BYTE* pOut, DWORD* pdwSize) {
        return CryptMsgGetParam(hMessage.get(), CMSG_CONTENT_PARAM, 0, pOut, pdwSize);
    });
}

std::optional<bstring> Unseal(btext envelope, const CertStore& hStore)
{
    // CryptoAPI wants an array of stores, here the address of this one local, which must therefore
    // live until the bytes are fetched.
    HCERTSTORE hSearched = hStore.get();
    CRYPT_DECRYPT_MESSAGE_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.dwMsgAndCertEncodingType = kCertEncodings;
    parameters.cCertStore = 1;
    parameters.rghCertStore = &hSearched;
    return FetchBytes([&](BYTE* pOut, DWORD* pdwSize) {
        return Platform().CryptDecryptMessage(&parameters, BytePointer(envelope), envelope.length(), pOut, pdwSize,
                                              nullptr);
    });
}

// Some clients seal or sign a text whose lines end in LF alone: it is read, and compared, as the reader reads it.
bstring AsRead(bstring bsText)
{
    // When there is no CRLF form to put in its place, the text itself is moved on without a copy.
    auto crlf = CrlfFormOf(bsText);
    return crlf ? std::move(*crlf) : std::move(bsText);
}

// Gives a null certificate together with a reason, which Fail in VerifyCurrentMessage then picks
// up as the specific error.
Certificate Refuse(HRESULT nReason)
{
    SetLastError(nReason);
    return {};
}

// This and the next give the certificate that the signature was checked with, or null. Each makes sure that the
// signature covers all that the reader shows of the raw text.
Certificate VerifyDetached(CRYPT_VERIFY_MESSAGE_PARA& parameters, btext signature, const bstring& bsRawBody)
{
    // The part is taken anew from the raw text, and its signature must be the very one held, so
    // that a signature is never checked against the content of another.
    const auto part = ExtractSignedPart(bsRawBody);
    if (!part || part->bsSignature.view() != signature)
        return Refuse(CRYPT_E_BAD_MSG);
    // Both tests must pass. A certificate that the first has already delivered is dropped when the
    // second says no.
    const auto verify = [&](btext content) {
        const BYTE* pContent = BytePointer(content);
        DWORD dwContentSize = content.length();
        Certificate pSigner;
        if (!Platform().CryptVerifyDetachedMessageSignature(&parameters, 0, BytePointer(signature), signature.length(),
                                                            1, &pContent, &dwContentSize, pSigner.put()) ||
            !cms::IsSignatureAbout(signature, content))
            return Certificate();
        return pSigner;
    };
    // A text signed in its canonical form may have lost a CR on some lines since.
    Certificate pSigner = verify(part->content);
    if (!pSigner)
    {
        const bstring bsCrlf = WithCrlfLineEnds(part->content);
        // Without a change in the line ends, a second check would only repeat the first.
        if (bsCrlf.view() != part->content)
            pSigner = verify(bsCrlf.view());
    }
    return pSigner;
}

Certificate VerifyOpaque(CRYPT_VERIFY_MESSAGE_PARA& parameters, btext signature, const bstring& bsRawBody)
{
    // The content cannot be longer than what holds it.
    std::vector<BYTE> content(signature.size() + 1);
    // Goes in as the room in the buffer and comes out as the bytes written. The extra byte gives
    // an empty signature a buffer of 1, so that data() is not null, which CryptoAPI would take as
    // a question for the size.
    DWORD dwContentSize = content.size();
    Certificate pSigner;
    if (!Platform().CryptVerifyMessageSignature(&parameters, 0, BytePointer(signature), signature.length(),
                                                content.data(), &dwContentSize, pSigner.put()))
        return {};
    // Lent from the vector above, so it must not outlive this function.
    const bstring bsContent = bstring::borrow(ToText(content.data(), dwContentSize));
    if (!cms::IsSignatureAbout(signature, bsContent))
        return {};
    // A good signature is not enough: what it covers must equal the raw text that the message
    // holds now. Otherwise the signer is dropped, although CryptoAPI was content.
    return AsRead(bsContent).view() == bsRawBody.view() ? std::move(pSigner) : Refuse(CRYPT_E_HASH_VALUE);
}

} // namespace

STDMETHODIMP CSMIME::putref_Message(IMessage* newVal)
{
    // Null is ignored and the current message stays. An object that is not a CMessage is refused
    // instead.
    if (!newVal)
        return S_OK;
    const auto pMessage = ObjectFrom<CMessage>(newVal);
    return pMessage ? Guarded([&] { Assign(pMessage); }) : E_INVALIDARG;
}

STDMETHODIMP CSMIME::Decrypt(BSTR Store, LONG StoreType, BSTR PfxPassword, VARIANT_BOOL* pResult)
{
    return Run(pResult, [&] {
        if (m_bEncrypted)
            return DecryptCurrentMessage({BytesOf(Store), StoreType, BytesOf(PfxPassword)});
        // An opaque signature needs no key, so store and password go unused. It is unwrapped from
        // m_bsSignature, which stays, so a second call works too. For a plain message or a
        // detached signature the result is false with error 0.
        return m_bSigned && !m_bDetached && UnwrapOpaque(m_bsSignature);
    });
}

STDMETHODIMP CSMIME::Verify(VARIANT_BOOL* pResult)
{
    return Run(pResult, [&] { return VerifyCurrentMessage(); });
}

STDMETHODIMP CSMIME::DecryptAndVerify(BSTR Store, LONG StoreType, BSTR PfxPassword, VARIANT_BOOL* pResult)
{
    return Run(pResult, [&] {
        if (!m_bEncrypted)
            return VerifyCurrentMessage();
        // A decrypted message without a signature counts as success, so a true result alone does
        // not say that anything was verified; Signed and Verified tell that.
        return DecryptCurrentMessage({BytesOf(Store), StoreType, BytesOf(PfxPassword)}) &&
               (!m_bSigned || VerifyCurrentMessage());
    });
}

void CSMIME::Assign(ComPtr<CMessage> pMessage)
{
    const OperationScope scope;
    ResetState();
    m_pMessage = std::move(pMessage);
    // Fetched after the new message is in place, and not to be used once UnwrapOpaque or
    // SetMessageFromRaw has put yet another one there.
    const bstring& bsRawBody = CurrentRawBody();
    m_pMessage->ParseRawBody(false, kNoServerSize);

    m_bEncrypted = IsEnvelopedMessage(bsRawBody);
    AdoptSignature(DetectSignedMessage(bsRawBody));
    // An opaque message is unwrapped at once, so its content can be read before Verify has been
    // called. If it cannot be decoded, an empty message takes its place while m_bSigned stays
    // true; Assign has no result, so the failure shows in the error codes.
    if (m_bSigned && !m_bDetached && !UnwrapOpaque(m_bsSignature))
        SetMessageFromRaw({});
}

bool CSMIME::DecryptCurrentMessage(const StoreLocation& location)
{
    const CertStore hStore = OpenCertStore(location);
    if (!hStore)
        return false;
    auto plaintext = Unseal(DecodePartBody(CurrentRawBody()), hStore);
    if (!plaintext)
        return Fail(kSmimeDecryptFailed);

    *plaintext = AsRead(std::move(*plaintext));
    // Detection must come before the plaintext is moved away into the new message.
    DetectedSignature signature = DetectSignedMessage(*plaintext);
    if (signature.form != SignatureForm::kOpaque)
        SetMessageFromRaw(std::move(*plaintext));
    else if (!UnwrapOpaque(signature.bsData))
        return false;
    // Last, because it moves bsData, which UnwrapOpaque still needs. A failure before this point
    // leaves the message marked as encrypted, with its old signature state.
    AdoptSignature(std::move(signature));
    m_bEncrypted = false;
    return true;
}

void CSMIME::AdoptSignature(DetectedSignature signature)
{
    m_bsSignature = std::move(signature.bsData);
    m_bSigned = signature.form != SignatureForm::kNone;
    m_bDetached = signature.form == SignatureForm::kDetached;
    // A verdict on the former signature says nothing about this one.
    m_pVerifiedSigner.reset();
}

bool CSMIME::UnwrapOpaque(btext signedData)
{
    auto content = DecodePkcs7(signedData);
    if (!content)
        return Fail(kSmimePlatformFailed);
    SetMessageFromRaw(std::move(*content));
    return true;
}

void CSMIME::SetMessageFromRaw(bstring bsText)
{
    // A fresh object is parsed first and then swapped in, so the raw text of a message that the
    // caller handed over is not overwritten.
    const auto pMessage = CreateObject<CMessage>();
    pMessage->m_bsRawBody = std::move(bsText);
    pMessage->ParseRawBody(false, kNoServerSize);
    m_pMessage = pMessage;
}

bool CSMIME::VerifyCurrentMessage()
{
    if (!m_bSigned)
        return false;
    // Dropped before any check, so that every failure below leaves Verified false.
    m_pVerifiedSigner.reset();
    // The reason is given explicitly, as no Windows call has failed here and the last error would
    // be a stale one.
    if (m_bDetached && BodyRefersToSignature(*m_pMessage))
        return Fail(kSmimeBadSignature, CRYPT_E_BAD_MSG);

    CRYPT_VERIFY_MESSAGE_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.dwMsgAndCertEncodingType = kCertEncodings;
    parameters.hCryptProv = ChosenProvider();
    Certificate pSigner = (m_bDetached ? VerifyDetached : VerifyOpaque)(parameters, m_bsSignature, CurrentRawBody());
    if (!pSigner)
        return Fail(kSmimeBadSignature);

    // The chain is recorded for the caller but does not decide the result: Verify is true for an
    // intact signature even if its signer is expired or unknown. The revocation check covers the
    // whole chain and may go to the network.
    m_pSignerCert->Judge(BuildChain(pSigner.get(), CERT_CHAIN_REVOCATION_CHECK_CHAIN));
    m_pSignerCert->Describe(pSigner.get());
    m_pVerifiedSigner = std::move(pSigner);
    return true;
}

} // namespace corvane
