#include "compat/Platform.h"

#include "compat/StandIns.h"

namespace corvane
{

namespace
{

// Wine's ntdll.dll exports this function and that of Windows does not. The module is loaded in
// every process, so its handle can be looked up without loading it.
bool IsWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A call left out here keeps its default, the platform's own function.
constexpr PlatformCalls kWineCalls{
    .PFXImportCertStore = wine::PFXImportCertStore,
    .CertGetCertificateChain = wine::CertGetCertificateChain,
    .InitializeSecurityContextA = wine::InitializeSecurityContextA,
    .DecryptMessage = wine::DecryptMessage,
    .EncryptMessage = wine::EncryptMessage,
    .CryptAcquireContextA = wine::CryptAcquireContextA,
    .CryptSignMessage = wine::CryptSignMessage,
    .CryptVerifyDetachedMessageSignature = wine::CryptVerifyDetachedMessageSignature,
    .CryptVerifyMessageSignature = wine::CryptVerifyMessageSignature,
    .CryptMsgUpdate = wine::CryptMsgUpdate,
    .CertSaveStore = wine::CertSaveStore,
    .CryptEncryptMessage = wine::CryptEncryptMessage,
    .CryptDecryptMessage = wine::CryptDecryptMessage,
};

} // namespace

const PlatformCalls& Platform()
{
    static const PlatformCalls calls = IsWine() ? kWineCalls : PlatformCalls();
    return calls;
}

} // namespace corvane
