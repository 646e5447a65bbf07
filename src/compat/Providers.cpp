/*
 * Opens a provider without any key container, ignoring the container name and flags it is given.
 */
#include "compat/StandIns.h"

namespace corvane::wine
{

BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* phProvider, LPCSTR, LPCSTR pszProvider, DWORD dwType, DWORD)
{
    return ::CryptAcquireContextA(phProvider, nullptr, pszProvider, dwType, CRYPT_VERIFYCONTEXT);
}

} // namespace corvane::wine
