// The tokens of one NTLM or Kerberos login, made by SSPI. The client frames them in its own protocol.
#pragma once

#include "security/SspiHandle.h"

namespace corvane
{

// Each step returns an SSPI status, negative for a failure, and replaces the token; without one it leaves it empty.
class CNegotiate
{
public:
    bool m_bKerberos = false;
    bstring m_bsHost;
    bstring m_bsService;    // "SMTP", "POP3" or "IMAP"
    bstring m_bsTargetName; // overrides service and host
    bstring m_bsDomain;
    bstring m_bsUser; // empty for the Windows user that the process runs as
    bstring m_bsPassword;

    // The first token. Call it once.
    SECURITY_STATUS CreateRequest(bstring& bsToken);
    SECURITY_STATUS CreateResponse(bstring& bsToken, btext challenge);
    // The answer to the server's offer of security layers (RFC 4752), once Kerberos has its context. A server that
    // insists on a layer gets kLayerRequired.
    SECURITY_STATUS CreateFinalResponse(bstring& bsReply, btext serverToken);
    static constexpr SECURITY_STATUS kLayerRequired = SEC_E_ALGORITHM_MISMATCH;

    static bstring& BuildTargetName(bstring& bsName, btext target, btext service, btext host);
    // The answer to an unwrapped offer: "no security layer", with no room for one, since we wrap no traffic. Nothing
    // when the server does not offer that.
    static std::optional<bstring> ChooseSecurityLayer(btext offer);

private:
    SECURITY_STATUS AcquireCredentials();
    SECURITY_STATUS NextToken(bstring& bsToken, SecBufferDesc* pInput);
    SECURITY_STATUS Unwrap(bstring& bsData, btext token);
    SECURITY_STATUS Wrap(bstring& bsToken, bstring bsData);

    SspiCredentials m_hCredentials;
    SspiContext m_hContext;
};

} // namespace corvane
