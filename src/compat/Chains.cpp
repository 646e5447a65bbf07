/*
 * Runs the platform's chain builder only on certificates that pass cms::RequireSoundCertificate.
 * The additional store is copied into a new one, link by link, and a link that does not pass is
 * left out without failing the call. A leaf that does not pass fails it before the builder runs.
 */
#include "compat/StandIns.h"
#include "compat/cms/Syntax.h"

namespace corvane::wine
{

namespace
{

bool IsSound(PCCERT_CONTEXT pCert)
{
    return cms::Reported([&] { cms::RequireSoundCertificate(EncodingOf(pCert)); });
}

} // namespace

BOOL WINAPI CertGetCertificateChain(HCERTCHAINENGINE hEngine, PCCERT_CONTEXT pCert, LPFILETIME pTime,
                                    HCERTSTORE hAdditional, PCERT_CHAIN_PARA pParameters, DWORD dwFlags,
                                    LPVOID pReserved, PCCERT_CHAIN_CONTEXT* ppChain)
{
    const CertStore hSound = NewMemoryStore();
    for (const Certificate& pLink : CertificatesOf(hAdditional))
        if (IsSound(pLink.get()))
            CertAddCertificateContextToStore(hSound.get(), pLink.get(), CERT_STORE_ADD_ALWAYS, nullptr);
    return IsSound(pCert) &&
           ::CertGetCertificateChain(hEngine, pCert, pTime, hSound.get(), pParameters, dwFlags, pReserved, ppChain);
}

} // namespace corvane::wine
