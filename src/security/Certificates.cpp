#include "security/Certificates.h"

#include "compat/Platform.h"
#include "core/Files.h"

#include <ncrypt.h>
#include <oleauto.h>

#include <algorithm>

namespace corvane
{

namespace
{

using NCryptHandle = Handle<NCRYPT_HANDLE, NCryptFreeObject>;

CertStore Import(btext pfx, btext password, DWORD dwFlags)
{
    CRYPT_DATA_BLOB blob = ToBlob(pfx);
    CertStore hStore(Platform().PFXImportCertStore(&blob, ToWide(password).c_str(), dwFlags));
    // A file without a password was protected either with the empty one or with none.
    if (!hStore && password.empty())
        hStore.reset(Platform().PFXImportCertStore(&blob, nullptr, dwFlags));
    return hStore;
}

void DeleteKey(const CRYPT_KEY_PROV_INFO& key)
{
    const DWORD dwMachine = key.dwFlags & CRYPT_MACHINE_KEYSET;
    if (key.dwProvType != 0)
    {
        HCRYPTPROV hNone = 0;
        CryptAcquireContextW(&hNone, key.pwszContainerName, key.pwszProvName, key.dwProvType,
                             dwMachine | CRYPT_DELETEKEYSET);
        return;
    }
    NCryptHandle hProvider;
    NCryptHandle hKey;
    if (NCryptOpenStorageProvider(hProvider.put(), key.pwszProvName, 0) == ERROR_SUCCESS &&
        NCryptOpenKey(hProvider.get(), hKey.put(), key.pwszContainerName, 0, dwMachine) == ERROR_SUCCESS &&
        NCryptDeleteKey(hKey.get(), 0) == ERROR_SUCCESS)
        hKey.release(); // deleting frees the handle
}

bstring NameOf(PCCERT_CONTEXT pCert, DWORD dwType, DWORD dwFlags = 0)
{
    const DWORD dwSize = CertGetNameStringA(pCert, dwType, dwFlags, nullptr, nullptr, 0);
    std::vector<char> name(dwSize + 1);
    CertGetNameStringA(pCert, dwType, dwFlags, nullptr, name.data(), dwSize);
    return name.data();
}

bool Matches(const CertNames& names, const CertNames& criteria, NameCase nameCase)
{
    const auto matches = [&](bstring CertNames::*pName) {
        const bstring& bsWanted = criteria.*pName;
        return bsWanted.empty() || (nameCase == NameCase::kExact ? bsWanted.view() == (names.*pName).view()
                                                                 : bsWanted.equals_nocase(names.*pName));
    };
    return matches(&CertNames::bsIssuedBy) && matches(&CertNames::bsFriendlyName) && matches(&CertNames::bsEmail) &&
           matches(&CertNames::bsIssuedTo);
}

// Not every platform's policies look at all of these, and a forged certificate must not pass for a merely expired one.
HRESULT FatalFlawOf(const CertChain& pChain)
{
    constexpr std::pair<DWORD, HRESULT> kFlaws[] = {
        {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
        {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
        {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, TRUST_E_BASIC_CONSTRAINTS},
        {CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT | CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT, CERT_E_INVALID_NAME},
    };
    for (const auto& [dwFlaw, nError] : kFlaws)
        if (pChain->TrustStatus.dwErrorStatus & dwFlaw)
            return nError;
    return S_OK;
}

} // namespace

CertStore OpenSystemStore(btext name)
{
    return CertStore(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, ToWide(name).c_str()));
}

bool StoreHolds(HCERTSTORE hStore, PCCERT_CONTEXT pCert)
{
    return std::ranges::any_of(CertificatesOf(hStore),
                               [&](const Certificate& pHeld) { return EncodingOf(pHeld.get()) == EncodingOf(pCert); });
}

bool SaveStoreToFile(HCERTSTORE hStore, DWORD dwForm, btext path)
{
    // By way of memory, so that a store which cannot be encoded leaves the file as it was.
    const auto bytes = FetchBytes([&](BYTE* pOut, DWORD* pdwSize) {
        CRYPT_DATA_BLOB blob{*pdwSize, pOut};
        const BOOL bSaved =
            Platform().CertSaveStore(hStore, kCertEncodings, dwForm, CERT_STORE_SAVE_TO_MEMORY, &blob, 0);
        *pdwSize = blob.cbData;
        return bSaved;
    });
    return bytes && WriteBStringToFile(ToWide(path), *bytes);
}

std::optional<bstring> ReadPfxFile(btext path)
{
    bstring bsPfx;
    if (!AppendFileToBString(ToWide(path), bsPfx))
        return std::nullopt;
    CRYPT_DATA_BLOB blob = ToBlob(bsPfx);
    if (bsPfx.empty() || !PFXIsPFXBlob(&blob))
    {
        SetLastError(CRYPT_E_BAD_ENCODE);
        return std::nullopt;
    }
    return bsPfx;
}

CertStore ImportPfx(btext pfx, btext password)
{
    // The older provider that a file names, or gets by default, cannot sign with SHA-2.
    return Import(pfx, password, CRYPT_USER_KEYSET | PKCS12_NO_PERSIST_KEY | PKCS12_ALWAYS_CNG_KSP);
}

PersistedPfx::PersistedPfx(btext pfx, btext password) : m_hStore(Import(pfx, password, CRYPT_USER_KEYSET)) {}

PersistedPfx::~PersistedPfx()
{
    if (!m_hStore)
        return;
    for (PCCERT_CONTEXT pCert = nullptr; (pCert = CertEnumCertificatesInStore(m_hStore.get(), pCert));)
    {
        // A fixed buffer, for a destructor must not fail to allocate.
        CRYPT_KEY_PROV_INFO key[64];
        DWORD dwSize = sizeof key;
        if (CertGetCertificateContextProperty(pCert, CERT_KEY_PROV_INFO_PROP_ID, key, &dwSize))
            DeleteKey(key[0]);
    }
}

CertNames NamesOf(PCCERT_CONTEXT pCert)
{
    return {
        .bsIssuedTo = NameOf(pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE),
        .bsIssuedBy = NameOf(pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG),
        .bsFriendlyName = NameOf(pCert, CERT_NAME_FRIENDLY_DISPLAY_TYPE),
        .bsEmail = NameOf(pCert, CERT_NAME_EMAIL_TYPE),
    };
}

Certificate FindByNames(HCERTSTORE hStore, const CertNames& criteria, NameCase nameCase)
{
    for (Certificate& pCert : CertificatesOf(hStore))
        if (Matches(NamesOf(pCert.get()), criteria, nameCase))
            return std::move(pCert);
    SetLastError(CRYPT_E_NOT_FOUND);
    return {};
}

DATE ToLocalDate(const FILETIME& utc)
{
    FILETIME local;
    SYSTEMTIME time;
    DATE date = 0.0;
    const bool bConverted = FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &time) &&
                            SystemTimeToVariantTime(&time, &date);
    return bConverted ? date : 0.0;
}

CertChain BuildChain(PCCERT_CONTEXT pCert, DWORD dwFlags, LPCSTR pszUsage)
{
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    LPSTR usages[] = {const_cast<LPSTR>(pszUsage)};
    if (pszUsage)
        parameters.RequestedUsage = {USAGE_MATCH_TYPE_AND, {1, usages}};
    PCCERT_CHAIN_CONTEXT pChain = nullptr;
    const bool bBuilt = Platform().CertGetCertificateChain(nullptr, pCert, nullptr, pCert->hCertStore, &parameters,
                                                           dwFlags, nullptr, &pChain);
    return CertChain(bBuilt ? pChain : nullptr);
}

HRESULT ChainError(const CertChain& pChain, LPCSTR pszPolicy, void* pPolicyParameters)
{
    CERT_CHAIN_POLICY_PARA parameters{sizeof parameters, 0, pPolicyParameters};
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!pChain || pChain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN)
        return CERT_E_CHAINING;
    if (const HRESULT nFlaw = FatalFlawOf(pChain))
        return nFlaw;
    if (!CertVerifyCertificateChainPolicy(pszPolicy, pChain.get(), &parameters, &status))
        return TRUST_E_FAIL;
    return static_cast<HRESULT>(status.dwError);
}

} // namespace corvane
