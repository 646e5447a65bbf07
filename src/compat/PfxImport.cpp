/*
 * Imports a PFX in two stages. ReadPfx lets the platform import it into a shared key container,
 * and TakeContent copies the certificates and the exported key out of there. PFXImportCertStore
 * then fills a new memory store from these copies and attaches the key to its owner, as a property
 * or in a container of its own. The first stage runs under a named mutex, and the shared container
 * is deleted before the mutex is released.
 */
#include "compat/StandIns.h"
#include "compat/cms/Keys.h"
#include "core/Files.h"

namespace corvane::wine
{

namespace
{

using MutexLock = Handle<HANDLE, ReleaseMutex>;

// What Wine's own import yields, detached from the container that it went through.
struct PfxContent
{
    std::vector<Certificate> certificates;
    // Borrowed from `certificates`, and still valid when the struct is moved, since the contexts
    // themselves stay in place. Null when no certificate matches the key.
    PCCERT_CONTEXT pKeyOwner = nullptr;
    bstring bsPrivateKey;
};

// Takes the store by value, so that it is closed before ReadPfx deletes the container.
std::optional<PfxContent> TakeContent(CertStore hStore)
{
    PfxContent content;
    CryptProvider hProvider;
    for (const Certificate& pCert : CertificatesOf(hStore.get()))
    {
        CERT_KEY_CONTEXT key{};
        DWORD dwSize = sizeof key;
        // The first certificate with a key context supplies the provider. hProvider takes the
        // handle over and releases it on return.
        if (!hProvider && CertGetCertificateContextProperty(pCert.get(), CERT_KEY_CONTEXT_PROP_ID, &key, &dwSize))
            hProvider.reset(key.hCryptProv);
        // A context made from the encoded bytes alone carries none of the properties that tie the
        // original to the container.
        content.certificates.emplace_back(
            CertCreateCertificateContext(X509_ASN_ENCODING, pCert->pbCertEncoded, pCert->cbCertEncoded));
    }

    // Declared after hProvider and so destroyed before it: a key must go before its provider.
    CryptKey hKey;
    if (!hProvider || !CryptGetUserKey(hProvider.get(), AT_KEYEXCHANGE, hKey.put()))
        return std::nullopt;
    auto privateKey = FetchBytes(
        [&](BYTE* pOut, DWORD* pdwSize) { return CryptExportKey(hKey.get(), 0, PRIVATEKEYBLOB, 0, pOut, pdwSize); });
    if (!privateKey)
        return std::nullopt;
    content.bsPrivateKey = std::move(*privateKey);
    for (const Certificate& pCert : content.certificates)
        if (cms::HoldsKeyOf(hProvider, AT_KEYEXCHANGE, pCert.get()))
            content.pKeyOwner = pCert.get();
    return content;
}

// The key passes through the machine's default container, so that the user's keeps its own, and is wiped from there.
std::optional<PfxContent> ReadPfx(CRYPT_DATA_BLOB* pPfx, LPCWSTR pszPassword)
{
    const KernelHandle hMutex(CreateMutexW(nullptr, FALSE, L"Corvane.PfxImport"));
    // An abandoned mutex counts as acquired, so a process that died during an import does not
    // block the next one.
    if (!hMutex || WaitForSingleObject(hMutex.get(), INFINITE) == WAIT_FAILED)
        return std::nullopt;
    const MutexLock lock(hMutex.get());

    // Always exportable, whatever the caller asked for, because TakeContent has to export the key.
    // The caller's own choice is applied in AttachPersistedKey.
    CertStore hStore(
        ::PFXImportCertStore(pPfx, pszPassword, CRYPT_EXPORTABLE | CRYPT_MACHINE_KEYSET | PKCS12_NO_PERSIST_KEY));
    if (!hStore)
    {
        SetLastError(ERROR_INVALID_PASSWORD);
        return std::nullopt;
    }
    auto content = TakeContent(std::move(hStore));
    // Deleting a key set yields no usable handle, so there is nothing to release.
    HCRYPTPROV hNone = 0;
    CryptAcquireContextW(&hNone, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_MACHINE_KEYSET | CRYPT_DELETEKEYSET);
    // Set after the deletion, which may change the last error.
    if (!content)
        SetLastError(NTE_BAD_KEY);
    return content;
}

bool AttachEphemeralKey(PCCERT_CONTEXT pCert, btext privateKey)
{
    const CRYPT_DATA_BLOB blob = ToBlob(privateKey);
    return CertSetCertificateContextProperty(pCert, cms::kEphemeralKeyProperty, 0, &blob);
}

// As on Windows, the key gets a container of its own.
bool AttachPersistedKey(PCCERT_CONTEXT pCert, btext privateKey, DWORD dwKeyFlags)
{
    wbstring wbsContainer;
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = CreateGuidString(wbsContainer).null_terminate().pData;
    info.pwszProvName = const_cast<wchar_t*>(MS_ENHANCED_PROV_W);
    info.dwProvType = PROV_RSA_FULL;
    info.dwKeySpec = AT_KEYEXCHANGE;

    CryptProvider hProvider;
    CryptKey hKey;
    // The order matters: the container must exist before the key goes in, and the certificate is
    // pointed at it only once the key is there. CRYPT_NEWKEYSET fails on an existing name, hence
    // the new GUID.
    return CryptAcquireContextW(hProvider.put(), info.pwszContainerName, info.pwszProvName, info.dwProvType,
                                CRYPT_NEWKEYSET) &&
           CryptImportKey(hProvider.get(), BytePointer(privateKey), privateKey.length(), 0, dwKeyFlags, hKey.put()) &&
           CertSetCertificateContextProperty(pCert, CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
}

} // namespace

HCERTSTORE WINAPI PFXImportCertStore(CRYPT_DATA_BLOB* pPfx, LPCWSTR pszPassword, DWORD dwFlags)
{
    const auto content = ReadPfx(pPfx, pszPassword);
    if (!content)
        return nullptr;

    CertStore hStore = NewMemoryStore();
    for (const Certificate& pCert : content->certificates)
    {
        // The store makes its own copy of the context. The key has to be attached to that copy, or
        // a certificate looked up in the store would have none.
        Certificate pAdded;
        if (!CertAddCertificateContextToStore(hStore.get(), pCert.get(), CERT_STORE_ADD_ALWAYS, pAdded.put()))
            return nullptr;
        if (pCert.get() != content->pKeyOwner)
            continue;
        if (!(dwFlags & PKCS12_NO_PERSIST_KEY
                  ? AttachEphemeralKey(pAdded.get(), content->bsPrivateKey)
                  : AttachPersistedKey(pAdded.get(), content->bsPrivateKey, dwFlags & CRYPT_EXPORTABLE)))
            return nullptr;
    }
    // The caller closes the store.
    return hStore.release();
}

} // namespace corvane::wine
