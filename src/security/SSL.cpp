#include "security/SSL.h"

namespace corvane
{

namespace
{

// By the number that Protocol is given.
constexpr DWORD kProtocolMasks[] = {
    0, SP_PROT_PCT1, SP_PROT_SSL2, SP_PROT_SSL3, SP_PROT_TLS1, SP_PROT_TLS1_1, SP_PROT_TLS1_2, SP_PROT_TLS1_3,
};

bool CanOpenStore(const bstring& bsPath, int nStoreType)
{
    if (nStoreType == kStoreSystem)
        return static_cast<bool>(OpenSystemStore(bsPath));
    if (nStoreType != kStoreFile && nStoreType != kStorePfx)
        return false;
    const KernelHandle hFile(CreateFileW(ToWide(bsPath).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(hFile);
}

} // namespace

int CSSL::Init(WS2& socket)
{
    // A message that is pumped during the handshake may take the object from its client.
    const ComPtr<CSSL> pSelf(this);
    const int nResult = CSSLCrypt::Init(socket);
    SetError(nResult);
    m_pServerCert->Describe(m_pRemoteCert.get());
    m_pServerCert->m_bsEmail.clear();
    return nResult;
}

STDMETHODIMP CSSL::SelectClientCert(BSTR Path, LONG StoreType, BSTR IssuedTo, BSTR IssuedBy, BSTR FriendlyName,
                                    BSTR PrivateKey, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        CertNames names{BytesOf(IssuedTo), BytesOf(IssuedBy), BytesOf(FriendlyName), {}};
        StoreSelection(BytesOf(Path), StoreType, BytesOf(PrivateKey), std::move(names));
        const bool bSelected = SetError(PrepareCredentials()) == 0;
        if (!bSelected)
            StoreSelection({}, kStoreSystem, {}, {});
        m_pClientCert->Describe({m_bsIssuedTo, m_bsIssuedBy, m_bsFriendlyName, {}}, m_clientCertExpiry);
        return bSelected;
    });
}

void CSSL::StoreSelection(bstring bsStore, int nStoreType, bstring bsPassword, CertNames names)
{
    m_bsStore = std::move(bsStore);
    m_nStoreType = nStoreType;
    m_bsPfxPassword = std::move(bsPassword);
    m_bsIssuedTo = std::move(names.bsIssuedTo);
    m_bsIssuedBy = std::move(names.bsIssuedBy);
    m_bsFriendlyName = std::move(names.bsFriendlyName);
}

STDMETHODIMP CSSL::SelectServerCertStore(BSTR Path, LONG StoreType, LONG Options, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] { return SelectStore(BytesOf(Path), StoreType, Options); });
}

bool CSSL::SelectStore(const bstring& bsPath, int nStoreType, int nOptions)
{
    m_bsServerStore = bsPath;
    if (!CanOpenStore(bsPath, nStoreType))
        return false;
    m_nServerStoreType = nStoreType;
    if (nOptions != 0)
        m_nOptions = nOptions;
    return true;
}

STDMETHODIMP CSSL::put_Protocol(LONG newVal)
{
    const DWORD dwMask = newVal >= 0 && newVal < std::ssize(kProtocolMasks) ? kProtocolMasks[newVal] : 0;
    // Credentials that were acquired with the client certificate would still allow the old protocols.
    if (std::exchange(m_dwProtocols, dwMask) != dwMask)
        m_hCreds.reset();
    return S_OK;
}

} // namespace corvane
