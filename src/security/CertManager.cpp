#include "security/CertManager.h"

#include "core/DebugTrace.h"
#include "core/Files.h"

namespace corvane
{

namespace
{

// A copy in memory, so the file stays free to be written. An empty file is an empty store.
CertStore LoadSerializedStore(btext path)
{
    bstring bsFile;
    if (!AppendFileToBString(ToWide(path), bsFile))
        return {};
    const CRYPT_DATA_BLOB blob = ToBlob(bsFile);
    return bsFile.empty() ? NewMemoryStore() : CertStore(CertOpenStore(CERT_STORE_PROV_SERIALIZED, 0, 0, 0, &blob));
}

CertStore OpenStore(btext name, int nStoreType)
{
    if (nStoreType == kStoreSystem)
        return OpenSystemStore(name);
    return nStoreType == kStoreFile ? LoadSerializedStore(name) : CertStore();
}

// Completes either form of Schannel's settings.
template <class Settings>
SECURITY_STATUS AcquireWith(Settings settings, PCCERT_CONTEXT pCert, CredHandle& hCreds)
{
    settings.cCreds = pCert ? 1 : 0;
    settings.paCred = pCert ? &pCert : nullptr;
    // Schannel neither picks a certificate by itself nor judges the server's.
    settings.dwFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_MANUAL_CRED_VALIDATION;
    return AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr, &settings,
                                     nullptr, nullptr, &hCreds, nullptr);
}

SECURITY_STATUS AcquireCredentials(PCCERT_CONTEXT pCert, ALG_ID algId, DWORD dwProtocols, CredHandle& hCreds)
{
    // Windows grants TLS 1.3 only to the newer form, which older systems do not know.
    if (dwProtocols & SP_PROT_TLS1_3)
    {
        TLS_PARAMETERS parameters{};
        parameters.grbitDisabledProtocols = ~dwProtocols;
        SCH_CREDENTIALS settings{};
        settings.dwVersion = SCH_CREDENTIALS_VERSION;
        settings.cTlsParameters = 1;
        settings.pTlsParameters = &parameters;
        return AcquireWith(settings, pCert, hCreds);
    }
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    settings.cSupportedAlgs = algId ? 1 : 0;
    settings.palgSupportedAlgs = algId ? &algId : nullptr;
    settings.grbitEnabledProtocols = dwProtocols;
    return AcquireWith(settings, pCert, hCreds);
}

bool IsTrustedFor(PCCERT_CONTEXT pCert, btext serverName)
{
    wbstring wbsServerName = ToWide(serverName);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwAuthType = AUTHTYPE_SERVER;
    policy.pwszServerName = wbsServerName.null_terminate().pData;
    // Without a name the policy would check none.
    if (serverName.empty())
        return false;
    // A certificate that its issuer limited to other uses serves no server, whatever the policy looks at.
    const CertChain pChain = BuildChain(pCert, CERT_CHAIN_REVOCATION_CHECK_CHAIN, szOID_PKIX_KP_SERVER_AUTH);
    const bool bForServers = pChain && !(pChain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_VALID_FOR_USAGE);
    return bForServers && ChainError(pChain, CERT_CHAIN_POLICY_SSL, &policy) == S_OK;
}

bool AddToStore(PCCERT_CONTEXT pCert, const CertStore& hStore, int nStoreType, btext name)
{
    if (StoreHolds(hStore.get(), pCert))
        return true;
    if (!CertAddCertificateContextToStore(hStore.get(), pCert, CERT_STORE_ADD_NEW, nullptr))
        return false;
    return nStoreType != kStoreFile || SaveStoreToFile(hStore.get(), CERT_STORE_SAVE_AS_STORE, name);
}

} // namespace

int CCertManager::CreateCredential(const bstring& bsStore, int nStoreType, ALG_ID algId, DWORD dwProtocols,
                                   bstring& bsIssuedTo, bstring& bsIssuedBy, bstring& bsFriendlyName,
                                   const bstring& bsPassword, CredHandle& hCreds, FILETIME& expiry)
{
    m_pfx.reset();
    Certificate pCert;
    if (!bsStore.empty())
    {
        CertStore hStore;
        if (const int nError = OpenClientStore(bsStore, nStoreType, bsPassword, hStore))
            return nError;
        const CertNames criteria{bsIssuedTo, bsIssuedBy, bsFriendlyName, {}};
        pCert = FindByNames(hStore.get(), criteria, NameCase::kExact);
        if (!pCert && !criteria.empty())
            return kErrCertRejected;
    }

    const CertNames names = pCert ? NamesOf(pCert.get()) : CertNames();
    bsIssuedTo = names.bsIssuedTo;
    bsIssuedBy = names.bsIssuedBy;
    bsFriendlyName = names.bsFriendlyName;
    expiry = pCert ? pCert->pCertInfo->NotAfter : FILETIME();
    return AcquireCredentials(pCert.get(), algId, dwProtocols, hCreds);
}

int CCertManager::VerifyServerCertificate(PCCERT_CONTEXT pCert, int nStoreType, const bstring& bsStore,
                                          const bstring& bsServerName) const
{
    if (!pCert)
        return kErrNoServerCert;
    const CertStore hStore = OpenStore(bsStore, nStoreType);
    if (!hStore)
        return kErrCertStore;

    const CertNames names = NamesOf(pCert);
    Trace("pszRemoteCertCN");
    Trace(names.bsIssuedTo);
    Trace("pszRemoteCertIssuer");
    Trace(names.bsIssuedBy);

    if (m_nOptions & kOptionAddServerCert)
        return AddToStore(pCert, hStore, nStoreType, bsStore) ? 0 : kErrCertNotAdded;
    return IsTrustedFor(pCert, bsServerName) ? 0 : kErrCertRejected;
}

int CCertManager::OpenClientStore(const bstring& bsStore, int nStoreType, const bstring& bsPassword, CertStore& hStore)
{
    if (nStoreType != kStorePfx)
    {
        hStore = OpenStore(bsStore, nStoreType);
        return hStore ? 0 : kErrCertStore;
    }
    const auto pfx = ReadPfxFile(bsStore);
    if (!pfx)
        return kErrCertStore;
    if (!m_pfx.emplace(*pfx, bsPassword).Store())
        return kErrPfxImport;
    hStore.reset(CertDuplicateStore(m_pfx->Store()));
    return 0;
}

} // namespace corvane
