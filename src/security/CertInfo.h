// The read-only description of one certificate. The SSL and S/MIME objects own theirs and fill them.
#pragma once

#include "automation/Dispatch.h"
#include "security/Certificates.h"

#include <Corvane.h>

namespace corvane
{

enum CertStatus
{
    kCertValid = 0,
    kCertRevocationOffline = 1,
    kCertExpired = 2,
    kCertUntrustedRoot = 3,
    kCertInvalid = 4,
    kCertNoChain = 5,
};

class CCertInfo : public IDispatchImpl<ICertInfo>
{
public:
    DATE m_dExpirationDate = 0.0;
    bstring m_bsIssuedBy;
    bstring m_bsIssuedTo;
    bstring m_bsFriendlyName;
    bstring m_bsEmail;
    bool m_bExists = false;
    CertStatus m_nStatus = kCertValid;
    HRESULT m_nWin32Status = S_OK;

    // The certificate exists when it has a name.
    void Describe(CertNames names, const FILETIME& expiry);
    // A null certificate clears the description.
    void Describe(PCCERT_CONTEXT pCert);
    // Sets the two statuses by the base policy.
    void Judge(const CertChain& pChain);
    // Leaves the two statuses.
    void Clear();
    CertNames Names() const { return {m_bsIssuedTo, m_bsIssuedBy, m_bsFriendlyName, m_bsEmail}; }

    STDMETHODIMP get_IssuedBy(BSTR* pVal) override { return Return(pVal, m_bsIssuedBy); }
    STDMETHODIMP get_IssuedTo(BSTR* pVal) override { return Return(pVal, m_bsIssuedTo); }
    STDMETHODIMP get_FriendlyName(BSTR* pVal) override { return Return(pVal, m_bsFriendlyName); }
    STDMETHODIMP get_ExpirationDate(DATE* pVal) override { return Return(pVal, m_dExpirationDate); }
    STDMETHODIMP get_Exists(VARIANT_BOOL* pVal) override { return Return(pVal, m_bExists); }
    STDMETHODIMP get_Email(BSTR* pVal) override { return Return(pVal, m_bsEmail); }
    STDMETHODIMP get_Status(LONG* pVal) override { return Return(pVal, m_nStatus); }
    STDMETHODIMP get_Win32Status(LONG* pVal) override { return Return(pVal, m_nWin32Status); }
};

} // namespace corvane
