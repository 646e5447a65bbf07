// The SSL object: the TLS settings of a client, and the channel that acts on them.
#pragma once

#include "security/CertInfo.h"
#include "security/SSLCrypt.h"

namespace corvane
{

class CSSL : public IDispatchImpl<ISSL>, public CSSLCrypt
{
public:
    // Starts TLS on a connected socket and describes the server's certificate, a rejected one too. The result is
    // also left in SSLError.
    int Init(WS2& socket);

    bool m_bEnabled = true;
    bool m_bAutosetPortAndSSL = true;
    bool m_bUseStartTLS = false;

    STDMETHODIMP get_GetObject(LONG_PTR* pVal) override { return Return(pVal, reinterpret_cast<LONG_PTR>(this)); }
    STDMETHODIMP SelectClientCert(BSTR Path, LONG StoreType, BSTR IssuedTo, BSTR IssuedBy, BSTR FriendlyName,
                                  BSTR PrivateKey, VARIANT_BOOL* pResult) override;
    STDMETHODIMP SelectServerCertStore(BSTR Path, LONG StoreType, LONG Options, VARIANT_BOOL* pResult) override;
    STDMETHODIMP get_Algorithm(LONG* pVal) override { return Return(pVal, kAnyAlgorithm); }
    STDMETHODIMP put_Algorithm(LONG) override { return S_OK; }
    STDMETHODIMP get_Protocol(LONG* pVal) override { return Return(pVal, m_dwProtocols); }
    STDMETHODIMP put_Protocol(LONG newVal) override;
    STDMETHODIMP get_UseStartTLS(VARIANT_BOOL* pVal) override { return Return(pVal, m_bUseStartTLS); }
    STDMETHODIMP put_UseStartTLS(VARIANT_BOOL newVal) override { return Store(m_bUseStartTLS, newVal); }
    STDMETHODIMP get_ServerCert(ICertInfo** pVal) override { return Return(pVal, m_pServerCert); }
    STDMETHODIMP get_ClientCert(ICertInfo** pVal) override { return Return(pVal, m_pClientCert); }
    STDMETHODIMP get_VerifyServerCert(VARIANT_BOOL* pVal) override { return Return(pVal, m_bVerifyServerCert); }
    STDMETHODIMP put_VerifyServerCert(VARIANT_BOOL newVal) override { return Store(m_bVerifyServerCert, newVal); }
    STDMETHODIMP get_SSLError(LONG* pVal) override { return Return(pVal, m_nSSLError); }
    STDMETHODIMP get_SSLSpecificError(LONG* pVal) override { return Return(pVal, m_nSSLSpecificError); }
    STDMETHODIMP get_Enabled(VARIANT_BOOL* pVal) override { return Return(pVal, m_bEnabled); }
    STDMETHODIMP put_Enabled(VARIANT_BOOL newVal) override { return Store(m_bEnabled, newVal); }
    STDMETHODIMP get_AutosetPortAndSSL(VARIANT_BOOL* pVal) override { return Return(pVal, m_bAutosetPortAndSSL); }
    STDMETHODIMP put_AutosetPortAndSSL(VARIANT_BOOL newVal) override { return Store(m_bAutosetPortAndSSL, newVal); }

private:
    void StoreSelection(bstring bsStore, int nStoreType, bstring bsPassword, CertNames names);
    bool SelectStore(const bstring& bsPath, int nStoreType, int nOptions);

    ComPtr<CCertInfo> m_pClientCert = CreateObject<CCertInfo>();
    ComPtr<CCertInfo> m_pServerCert = CreateObject<CCertInfo>();
};

} // namespace corvane
