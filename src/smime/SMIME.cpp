/*
 * Manages the certificates, stores and cryptographic provider behind a COM object for S/MIME. The
 * COM methods turn their arguments into byte strings and pass them to private methods, which
 * return a bool or a null handle on failure and record the reason through Fail. The sender, the
 * recipients and the verified signer are kept as state until ResetState clears them. The name in
 * `m_bsCSP` and the handle in `m_hProv` belong together, so a change of name is followed by
 * AcquireProvider.
 */
#include "smime/SMIME.h"

#include "compat/Platform.h"
#include "core/Files.h"

namespace corvane
{

namespace
{

constexpr btext kDefaultProvider = MS_ENHANCED_PROV_A;

// GetLastError is unsigned while the NTE codes are signed, hence the cast. Ask right after the
// failing call, before another one replaces the value.
bool LastErrorIs(HRESULT nError)
{
    return static_cast<HRESULT>(GetLastError()) == nError;
}

// Opens only a file that exists, and without write access, so a missing file gives a null store
// and is not created.
CertStore OpenStoreFile(btext path)
{
    return CertStore(CertOpenStore(CERT_STORE_PROV_FILENAME_W, kCertEncodings, 0,
                                   CERT_STORE_OPEN_EXISTING_FLAG | CERT_STORE_READONLY_FLAG, ToWide(path).c_str()));
}

// The Windows error, or 0.
DWORD AddCertificate(const CertStore& hTo, PCCERT_CONTEXT pCert)
{
    // A certificate that the store already holds is a success without any write, so adding the
    // same one twice does no harm.
    return StoreHolds(hTo.get(), pCert) ||
                   CertAddCertificateContextToStore(hTo.get(), pCert, CERT_STORE_ADD_USE_EXISTING, nullptr)
               ? 0
               : GetLastError();
}

// One failure does not keep the other certificates out. The result is the last Windows error, or 0.
DWORD CopyCertificates(const CertStore& hFrom, const CertStore& hTo)
{
    DWORD dwError = 0;
    for (const Certificate& pCert : CertificatesOf(hFrom.get()))
        if (const DWORD dwFailed = AddCertificate(hTo, pCert.get()))
            dwError = dwFailed;
    return dwError;
}

// A revocation list that is out of reach does not make a chain untrusted.
bool IsTrusted(CertStatus nStatus)
{
    return nStatus == kCertValid || nStatus == kCertRevocationOffline;
}

// A copy in memory, so that the file can be replaced. A file that is not there yet is an empty store.
CertStore LoadStoreFile(btext path)
{
    CertStore hCopy = NewMemoryStore();
    // Tested before the file is opened, because OpenStoreFile fails on a missing file and that
    // failure would look like an unreadable one.
    if (GetPathType(ToWide(path)) == kPathMissing)
        return hCopy;
    const CertStore hFile = OpenStoreFile(path);
    // An incomplete copy is refused. StoreSignerCerts writes the copy back over the file, so
    // whatever was left out would be lost from it.
    if (!hFile || CopyCertificates(hFile, hCopy) != 0)
        return {};
    // The revocation lists are copied for the same reason: the file is replaced as a whole.
    for (const Crl& pCrl : CrlsOf(hFile.get()))
        if (!CertAddCRLContextToStore(hCopy.get(), pCrl.get(), CERT_STORE_ADD_ALWAYS, nullptr))
            return {};
    return hCopy;
}

} // namespace

// The defaults come first, since the provider's name is among them. This only tries to open an
// existing container; AcquireProvider is what creates one and reports failure.
CSMIME::CSMIME()
{
    RestoreDefaults();
    Platform().CryptAcquireContextA(m_hProv.put(), nullptr, m_bsCSP.c_str(), PROV_RSA_FULL, 0);
}

STDMETHODIMP CSMIME::Reset(VARIANT_BOOL* pResult)
{
    // The result is true even if the provider could not be acquired again; that shows only in the
    // error fields.
    return Return(pResult, [&] { return ResetState(), true; });
}

STDMETHODIMP CSMIME::put_CSP(BSTR newVal)
{
    return Guarded([&] { UseProvider(BytesOf(newVal)); });
}

STDMETHODIMP CSMIME::SelectSenderCert(BSTR Path, LONG StoreType, BSTR IssuedTo, BSTR IssuedBy, BSTR FriendlyName,
                                      BSTR Email, BSTR PfxPassword, VARIANT_BOOL* pResult)
{
    return Run(pResult, [&] {
        return ChooseSender({BytesOf(Path), StoreType, BytesOf(PfxPassword)},
                            {BytesOf(IssuedTo), BytesOf(IssuedBy), BytesOf(FriendlyName), BytesOf(Email)});
    });
}

STDMETHODIMP CSMIME::AddRecipientCert(BSTR Store, LONG StoreType, BSTR IssuedTo, BSTR IssuedBy, BSTR FriendlyName,
                                      BSTR Email, BSTR PfxPassword, VARIANT_BOOL* pResult)
{
    return Run(pResult, [&] {
        return AddRecipient({BytesOf(Store), StoreType, BytesOf(PfxPassword)},
                            {BytesOf(IssuedTo), BytesOf(IssuedBy), BytesOf(FriendlyName), BytesOf(Email)});
    });
}

// Only remembers the choice. The store is opened when AddSignerToStore runs, so a wrong name comes
// to light there.
STDMETHODIMP CSMIME::SelectSignerCertStore(BSTR Store, LONG StoreType, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        m_bsSignerStore = BytesOf(Store);
        m_nSignerStoreType = StoreType;
        return true;
    });
}

STDMETHODIMP CSMIME::AddSignerToStore(VARIANT_BOOL* pResult)
{
    return Run(pResult, [&] { return StoreSignerCerts(); });
}

// Returns false so that a failing method can record the error and leave in one statement. Codes
// with the top bit set turn negative: 0x80090016 is stored as -2146893802.
bool CSMIME::Fail(SMIMEError nError, DWORD dwSpecific)
{
    m_nSMIMEError = nError;
    m_nSMIMESpecificError = static_cast<LONG>(dwSpecific);
    return false;
}

// Sets the provider's name but not its handle, so AcquireProvider has to follow once a provider is
// in use.
void CSMIME::RestoreDefaults()
{
    m_bsAlgorithmSigning.assign(szOID_RSA_SHA1RSA);
    m_bsAlgorithmEncryption.assign(szOID_RSA_DES_EDE3_CBC);
    m_bsCSP.assign(kDefaultProvider);
    m_bsSenderStore.assign("MY");
    m_bsSignerStore.assign("AddressBook");
    m_nSenderStoreType = m_nSignerStoreType = kStoreSystem;
    m_bsSenderPfxPassword.reset();
}

void CSMIME::ResetState()
{
    m_bSigned = m_bEncrypted = m_bDetached = false;
    m_bsSignature.reset();
    m_pVerifiedSigner.reset();
    m_vRecipients.clear();
    m_pSenderCert->Clear();
    m_pSignerCert->Clear();
    // Must come before AcquireProvider, or the error of a failed acquisition would be wiped out
    // again.
    ClearError();
    RestoreDefaults();
    if (!AcquireProvider())
        Fail(kSmimePlatformFailed);
}

void CSMIME::UseProvider(bstring bsName)
{
    m_bsCSP = std::move(bsName);
    if (AcquireProvider())
        return;
    // The error stays set although the default provider takes over, which lets the caller see that
    // the name was refused.
    Fail(kSmimePlatformFailed);
    m_bsCSP.assign(kDefaultProvider);
    AcquireProvider();
}

// Makes up to three attempts: open the user's default container, create it if there is none, and
// open it again if it has appeared in the meantime. CRYPT_SILENT keeps the creation from showing a
// dialog.
bool CSMIME::AcquireProvider()
{
    const auto acquire = [&](DWORD dwFlags) {
        return Platform().CryptAcquireContextA(m_hProv.put(), nullptr, m_bsCSP.c_str(), PROV_RSA_FULL, dwFlags);
    };
    if (acquire(0))
        return true;
    // The user has no default container yet, and another process may be creating it just now.
    return LastErrorIs(NTE_BAD_KEYSET) &&
           (acquire(CRYPT_NEWKEYSET | CRYPT_SILENT) || (LastErrorIs(NTE_EXISTS) && acquire(0)));
}

// The default provider knows neither SHA-2 nor AES. Given none, Windows picks one that suits the algorithm.
HCRYPTPROV CSMIME::ChosenProvider() const
{
    // The handle still belongs to `m_hProv`, so whoever receives it must not release it.
    return m_bsCSP.view() == kDefaultProvider ? 0 : m_hProv.get();
}

// After a failure the thread's last error tells why, even where SMIMESpecificError does not.
CertStore CSMIME::OpenCertStore(const StoreLocation& location)
{
    const auto& [bsName, nType, bsPassword] = location;
    CertStore hStore;
    // This range check lets the last branch take whatever is neither a system store nor a file for
    // a PFX.
    if (bsName.empty() || nType < kStoreSystem || nType > kStorePfx)
        SetLastError(ERROR_INVALID_PARAMETER);
    else if (nType == kStoreSystem)
        hStore = OpenSystemStore(bsName);
    else if (nType == kStoreFile)
        return Checked(OpenStoreFile(bsName), kSmimeNoStore);
    else if (const auto pfx = ReadPfxFile(bsName))
        return Checked(ImportPfx(*pfx, bsPassword), kSmimePfxImport);

    // Reached with a null store after an invalid location, a system store that did not open or a
    // PFX file that could not be read.
    if (!hStore)
        Fail(kSmimeNoStore, 0);
    return hStore;
}

CertStore CSMIME::Checked(CertStore hStore, SMIMEError nError)
{
    if (!hStore)
        Fail(nError);
    return hStore;
}

Certificate CSMIME::FindCertificate(const CertStore& hStore, const CertNames& criteria)
{
    // Empty criteria find nothing, rather than whichever certificate comes first. No search has
    // then been made, so the specific error is 0.
    Certificate pCert = criteria.empty() ? Certificate() : FindByNames(hStore.get(), criteria, NameCase::kIgnored);
    if (!pCert)
        Fail(kSmimeNoCertificate, criteria.empty() ? 0 : GetLastError());
    return pCert;
}

bool CSMIME::ChooseSender(const StoreLocation& location, const CertNames& criteria)
{
    // The store's name and type are remembered even if the search fails, but the password only
    // once a certificate has been found. An earlier sender stays in place after a failure.
    if (!location.bsName.empty())
        m_bsSenderStore = location.bsName;
    m_nSenderStoreType = location.nType;

    const CertStore hStore = OpenCertStore(location);
    const Certificate pCert = hStore ? FindCertificate(hStore, criteria) : Certificate();
    if (!pCert)
        return false;
    // The chain's status is recorded for the caller to read; it does not make the selection fail.
    m_pSenderCert->Judge(BuildChain(pCert.get(), 0));
    m_pSenderCert->Describe(pCert.get());
    m_bsSenderPfxPassword = location.bsPassword;
    return true;
}

bool CSMIME::AddRecipient(const StoreLocation& location, const CertNames& criteria)
{
    const CertStore hStore = OpenCertStore(location);
    // Replaces the error that OpenCertStore has set, whereas a certificate that is not found keeps
    // the one from FindCertificate.
    if (!hStore)
        return Fail(kSmimeEncryptFailed);
    Certificate pCert = FindCertificate(hStore, criteria);
    if (!pCert)
        return false;
    m_vRecipients.push_back(std::move(pCert));
    return true;
}

bool CSMIME::StoreSignerCerts()
{
    // Whatever is kept here may later be chosen to encrypt for its address, so it must be the checked signer's.
    if (!m_pVerifiedSigner)
        return Fail(kSmimeBadSignature, 0);
    if (!IsTrusted(m_pSignerCert->m_nStatus))
        return Fail(kSmimeBadSignature, m_pSignerCert->m_nWin32Status);

    const bool bFile = m_nSignerStoreType == kStoreFile && !m_bsSignerStore.empty();
    // A file is loaded into memory and later written back whole, while a system store is opened
    // directly. A file store without a name goes to OpenCertStore, which rejects it.
    const CertStore hStore =
        bFile ? LoadStoreFile(m_bsSignerStore) : OpenCertStore({m_bsSignerStore, m_nSignerStoreType});
    if (!hStore)
        return Fail(kSmimePlatformFailed);

    if (const DWORD dwError = AddCertificate(hStore, m_pVerifiedSigner.get()))
        return Fail(kSmimePlatformFailed, dwError);
    return !bFile || SaveStoreToFile(hStore.get(), CERT_STORE_SAVE_AS_PKCS7, m_bsSignerStore) ||
           Fail(kSmimePlatformFailed);
}

// The reference points into the current message, so it is good only while that message lives and
// its raw body stays unchanged.
const bstring& CSMIME::CurrentRawBody()
{
    m_pMessage->EnsureRawBody();
    return m_pMessage->m_bsRawBody;
}

} // namespace corvane
