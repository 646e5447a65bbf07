/*
 * Passes each step of a login on to the platform, except an NTLM step whose incoming token is
 * longer than the limit. That one is refused before the platform sees it.
 */
#include "compat/StandIns.h"

namespace corvane::wine
{

namespace
{

// A real challenge has a few hundred bytes.
constexpr ULONG kMaxChallengeSize = 1400;

} // namespace

SECURITY_STATUS WINAPI InitializeSecurityContextA(PCredHandle phCredential, PCtxtHandle phContext, SEC_CHAR* pszTarget,
                                                  ULONG nRequest, ULONG nReserved1, ULONG nRepresentation,
                                                  PSecBufferDesc pInput, ULONG nReserved2, PCtxtHandle phNewContext,
                                                  PSecBufferDesc pOutput, ULONG* pnAttributes, PTimeStamp pExpiry)
{
    const bool bNtlm = !pszTarget; // only Kerberos is given one
    // The first step has no input, so pInput may be null. Only the first buffer is measured: 1400
    // bytes pass, 1401 do not.
    if (bNtlm && pInput && pInput->pBuffers[0].cbBuffer > kMaxChallengeSize)
        return SEC_E_INVALID_TOKEN;
    return ::InitializeSecurityContextA(phCredential, phContext, pszTarget, nRequest, nReserved1, nRepresentation,
                                        pInput, nReserved2, phNewContext, pOutput, pnAttributes, pExpiry);
}

} // namespace corvane::wine
