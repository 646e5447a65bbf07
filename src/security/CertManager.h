// The certificate side of a TLS channel: Schannel credentials for the chosen client certificate, and the check of the
// server's.
#pragma once

#include "compat/Platform.h"
#include "security/Certificates.h"

// The header keeps SCH_CREDENTIALS behind this switch, and then needs UNICODE_STRING.
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>

#include <schannel.h>

namespace corvane
{

// The values of SSLError that come from certificates.
enum CertError
{
    kErrCertStore = 21,
    kErrCertRejected = 22, // none matches the selection, or the server's failed the check
    kErrCertNotAdded = 23,
    kErrNoServerCert = 24,
    kErrPfxImport = 25,
};

class CCertManager
{
public:
    // Accepts any server certificate by adding it to the chosen store.
    static constexpr int kOptionAddServerCert = 128;

    int m_nOptions = 2;

    // 0, a CertError or a negative SSPI status. An empty store means no client certificate. The three names come in as
    // criteria and go out as those of the chosen certificate. Earlier credentials must have been released.
    int CreateCredential(const bstring& bsStore, int nStoreType, ALG_ID algId, DWORD dwProtocols, bstring& bsIssuedTo,
                         bstring& bsIssuedBy, bstring& bsFriendlyName, const bstring& bsPassword, CredHandle& hCreds,
                         FILETIME& expiry);

    // 0 or a CertError.
    int VerifyServerCertificate(PCCERT_CONTEXT pCert, int nStoreType, const bstring& bsStore,
                                const bstring& bsServerName) const;

private:
    int OpenClientStore(const bstring& bsStore, int nStoreType, const bstring& bsPassword, CertStore& hStore);

    // Holds the key that the current credentials use.
    std::optional<PersistedPfx> m_pfx;
};

} // namespace corvane
