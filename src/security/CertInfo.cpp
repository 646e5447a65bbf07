#include "security/CertInfo.h"

namespace corvane
{

namespace
{

CertStatus StatusOf(HRESULT nChainError)
{
    switch (nChainError)
    {
    case S_OK:
        return kCertValid;
    case CRYPT_E_REVOCATION_OFFLINE:
        return kCertRevocationOffline;
    case CERT_E_EXPIRED:
        return kCertExpired;
    case CERT_E_UNTRUSTEDROOT:
        return kCertUntrustedRoot;
    default:
        return kCertInvalid;
    }
}

// Not every platform's base policy minds a revocation list that is out of reach.
HRESULT BasePolicyError(const CertChain& pChain)
{
    const HRESULT nError = ChainError(pChain, CERT_CHAIN_POLICY_BASE);
    const bool bOffline = pChain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_OFFLINE_REVOCATION;
    return nError == S_OK && bOffline ? CRYPT_E_REVOCATION_OFFLINE : nError;
}

} // namespace

void CCertInfo::Describe(CertNames names, const FILETIME& expiry)
{
    m_bExists = !names.empty();
    m_dExpirationDate = m_bExists ? ToLocalDate(expiry) : 0.0;
    m_bsIssuedTo = std::move(names.bsIssuedTo);
    m_bsIssuedBy = std::move(names.bsIssuedBy);
    m_bsFriendlyName = std::move(names.bsFriendlyName);
    m_bsEmail = std::move(names.bsEmail);
}

void CCertInfo::Describe(PCCERT_CONTEXT pCert)
{
    if (!pCert)
        return Clear();
    Describe(NamesOf(pCert), pCert->pCertInfo->NotAfter);
    m_bExists = true;
}

void CCertInfo::Judge(const CertChain& pChain)
{
    m_nWin32Status = pChain ? BasePolicyError(pChain) : S_OK;
    m_nStatus = pChain ? StatusOf(m_nWin32Status) : kCertNoChain;
}

void CCertInfo::Clear()
{
    Describe({}, {});
}

} // namespace corvane
