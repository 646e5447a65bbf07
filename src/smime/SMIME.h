// Signs, encrypts, decrypts and verifies one message at a time. Each operation replaces the message by a new one, and
// reports a failure in its result and in the two error codes.
#pragma once

#include "security/CertInfo.h"
#include "smime/Framing.h"

namespace corvane
{

// The numbers are fixed by hand because get_SMIMEError hands them to callers as a plain LONG;
// renumbering one would change the meaning of every test a script makes on it.
enum SMIMEError
{
    kSmimeOk = 0,
    kSmimeBadSignature = 41,
    kSmimeNoStore = 42,
    kSmimeEncryptFailed = 43,
    kSmimeDecryptFailed = 44,
    kSmimeSignFailed = 45,
    kSmimePfxImport = 46,
    kSmimeNoCertificate = 47,
    kSmimePlatformFailed = 49,
};

// The message and the flags m_bSigned, m_bDetached and m_bEncrypted describe one thing together,
// so whoever puts another message into m_pMessage must also see to the flags. SetMessageFromRaw
// and UnwrapOpaque change the message alone and leave the flags to their callers.
class CSMIME : public IDispatchImpl<ISMIME>
{
public:
    CSMIME();

    STDMETHODIMP get_Message(IMessage** pVal) override { return Return(pVal, m_pMessage); }
    STDMETHODIMP putref_Message(IMessage* newVal) override;
    STDMETHODIMP get_Signed(VARIANT_BOOL* pVal) override { return Return(pVal, m_bSigned); }
    STDMETHODIMP get_Encrypted(VARIANT_BOOL* pVal) override { return Return(pVal, m_bEncrypted); }
    // Derived from the certificate held, so there is no separate flag that could disagree with it.
    STDMETHODIMP get_Verified(VARIANT_BOOL* pVal) override { return Return(pVal, bool(m_pVerifiedSigner)); }
    STDMETHODIMP get_SMIMEError(LONG* pVal) override { return Return(pVal, m_nSMIMEError); }
    STDMETHODIMP get_SMIMESpecificError(LONG* pVal) override { return Return(pVal, m_nSMIMESpecificError); }
    // The address goes out as a number without a reference being added, so it is good only as long
    // as the caller keeps the object alive by other means.
    STDMETHODIMP get_GetObject(LONG_PTR* pVal) override { return Return(pVal, reinterpret_cast<LONG_PTR>(this)); }
    STDMETHODIMP Reset(VARIANT_BOOL* pResult) override;

    // Algorithms and certificates
    STDMETHODIMP get_AlgorithmEncryption(BSTR* pVal) override { return Return(pVal, m_bsAlgorithmEncryption); }
    STDMETHODIMP put_AlgorithmEncryption(BSTR newVal) override { return Store(m_bsAlgorithmEncryption, newVal); }
    STDMETHODIMP get_AlgorithmSigning(BSTR* pVal) override { return Return(pVal, m_bsAlgorithmSigning); }
    STDMETHODIMP put_AlgorithmSigning(BSTR newVal) override { return Store(m_bsAlgorithmSigning, newVal); }
    STDMETHODIMP get_CSP(BSTR* pVal) override { return Return(pVal, m_bsCSP); }
    STDMETHODIMP put_CSP(BSTR newVal) override;
    STDMETHODIMP get_SenderCert(ICertInfo** pVal) override { return Return(pVal, m_pSenderCert); }
    STDMETHODIMP get_SignerCert(ICertInfo** pVal) override { return Return(pVal, m_pSignerCert); }
    STDMETHODIMP SelectSenderCert(BSTR Path, LONG StoreType, BSTR IssuedTo, BSTR IssuedBy, BSTR FriendlyName,
                                  BSTR Email, BSTR PfxPassword, VARIANT_BOOL* pResult) override;
    STDMETHODIMP AddRecipientCert(BSTR Store, LONG StoreType, BSTR IssuedTo, BSTR IssuedBy, BSTR FriendlyName,
                                  BSTR Email, BSTR PfxPassword, VARIANT_BOOL* pResult) override;
    STDMETHODIMP SelectSignerCertStore(BSTR Store, LONG StoreType, VARIANT_BOOL* pResult) override;
    STDMETHODIMP AddSignerToStore(VARIANT_BOOL* pResult) override;

    // Sending (SMIMEWriter.cpp)
    STDMETHODIMP Sign(VARIANT_BOOL* pResult) override;
    STDMETHODIMP Encrypt(VARIANT_BOOL* pResult) override;
    STDMETHODIMP SignAndEncrypt(VARIANT_BOOL* pResult) override;

    // Receiving (SMIMEReader.cpp)
    STDMETHODIMP Decrypt(BSTR Store, LONG StoreType, BSTR PfxPassword, VARIANT_BOOL* pResult) override;
    STDMETHODIMP Verify(VARIANT_BOOL* pResult) override;
    STDMETHODIMP DecryptAndVerify(BSTR Store, LONG StoreType, BSTR PfxPassword, VARIANT_BOOL* pResult) override;

private:
    // Filled by position, as in {BytesOf(Store), StoreType, BytesOf(PfxPassword)}, so the order of
    // the members matters.
    struct StoreLocation
    {
        bstring bsName;
        int nType = kStoreSystem;
        bstring bsPassword = {};
    };

    // A method that starts without an error.
    template <class Operation>
    HRESULT Run(VARIANT_BOOL* pResult, Operation&& operation)
    {
        // Cleared first, so that a code read afterwards belongs to this call. A method may also
        // return false without calling Fail: Sign on a message already signed gives false with
        // error 0.
        ClearError();
        return Return(pResult, operation);
    }

    // The 0 is spelled out because the default argument of Fail would fetch whatever the thread's
    // last error happens to be.
    void ClearError() { Fail(kSmimeOk, 0); }
    // Always false.
    bool Fail(SMIMEError nError, DWORD dwSpecific = GetLastError());
    void RestoreDefaults();
    void ResetState();
    void UseProvider(bstring bsName);
    bool AcquireProvider();
    HCRYPTPROV ChosenProvider() const;

    // Callers test the handle and return false without calling Fail themselves, so any error code
    // for a failed opening has to come from in here.
    CertStore OpenCertStore(const StoreLocation& location);
    CertStore Checked(CertStore hStore, SMIMEError nError);
    Certificate FindCertificate(const CertStore& hStore, const CertNames& criteria);
    bool ChooseSender(const StoreLocation& location, const CertNames& criteria);
    bool AddRecipient(const StoreLocation& location, const CertNames& criteria);
    bool StoreSignerCerts();

    bool SignCurrentMessage();
    bool EncryptCurrentMessage();

    void Assign(ComPtr<CMessage> pMessage);
    bool DecryptCurrentMessage(const StoreLocation& location);
    void AdoptSignature(DetectedSignature signature);
    bool UnwrapOpaque(btext signedData);
    void SetMessageFromRaw(bstring bsText);
    bool VerifyCurrentMessage();
    const bstring& CurrentRawBody();

    // Used without a test for null by the operations; putref_Message keeps it so by ignoring a
    // null argument.
    ComPtr<CMessage> m_pMessage = CreateObject<CMessage>();
    bstring m_bsSignature; // the detached signature, or the whole of an opaque one
    // Has a meaning only while m_bSigned is true: signed but not detached means an opaque
    // signature, which holds the content inside itself.
    bool m_bDetached = false;
    bool m_bSigned = false;
    bool m_bEncrypted = false;
    Certificate m_pVerifiedSigner; // whose signature Verify found good, whatever its chain; null until then

    // This and the next go unaltered to CryptoAPI as pszObjId, so they are object identifiers in
    // dotted form, such as 2.16.840.1.101.3.4.2.1 for SHA-256.
    bstring m_bsAlgorithmSigning;
    bstring m_bsAlgorithmEncryption;
    bstring m_bsCSP;
    CryptProvider m_hProv;

    // Only the way to the certificate is kept. Signing opens the store anew each time and searches
    // it by the names in m_pSenderCert.
    bstring m_bsSenderStore;
    int m_nSenderStoreType = kStoreSystem;
    bstring m_bsSenderPfxPassword;
    bstring m_bsSignerStore;
    int m_nSignerStoreType = kStoreSystem;
    ComPtr<CCertInfo> m_pSenderCert = CreateObject<CCertInfo>();
    // Filled in by VerifyCurrentMessage once a signature is found good. Whether the current
    // signature is good is told by m_pVerifiedSigner, not by this object.
    ComPtr<CCertInfo> m_pSignerCert = CreateObject<CCertInfo>();
    // Used up by each encryption that gets as far as reading it, even a failing one, so recipients
    // are to be added again before the next.
    std::vector<Certificate> m_vRecipients;

    SMIMEError m_nSMIMEError = kSmimeOk;
    // Signed, so a Windows code with its top bit set reads as negative: CRYPT_E_HASH_VALUE,
    // 0x80091007, is -2146889721.
    LONG m_nSMIMESpecificError = 0;
};

} // namespace corvane
