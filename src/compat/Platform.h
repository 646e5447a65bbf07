// The platform calls that Wine lacks or gets wrong. Call them as `Platform().Name(...)`: on Windows that is the
// platform's own function, under Wine a stand-in with the same signature. Nothing else asks which of the two it runs
// on.
#pragma once

#include "compat/CryptHandles.h"

#include <security.h>

namespace corvane
{

struct PlatformCalls
{
    decltype(&::PFXImportCertStore) PFXImportCertStore = ::PFXImportCertStore;
    decltype(&::CertGetCertificateChain) CertGetCertificateChain = ::CertGetCertificateChain;

    // For logins only: TLS needs no stand-in.
    decltype(&::InitializeSecurityContextA) InitializeSecurityContextA = ::InitializeSecurityContextA;
    decltype(&::DecryptMessage) DecryptMessage = ::DecryptMessage;
    decltype(&::EncryptMessage) EncryptMessage = ::EncryptMessage;

    decltype(&::CryptAcquireContextA) CryptAcquireContextA = ::CryptAcquireContextA;
    decltype(&::CryptSignMessage) CryptSignMessage = ::CryptSignMessage;
    decltype(&::CryptVerifyDetachedMessageSignature) CryptVerifyDetachedMessageSignature =
        ::CryptVerifyDetachedMessageSignature;
    decltype(&::CryptVerifyMessageSignature) CryptVerifyMessageSignature = ::CryptVerifyMessageSignature;
    decltype(&::CryptMsgUpdate) CryptMsgUpdate = ::CryptMsgUpdate;
    decltype(&::CertSaveStore) CertSaveStore = ::CertSaveStore;
    decltype(&::CryptEncryptMessage) CryptEncryptMessage = ::CryptEncryptMessage;
    decltype(&::CryptDecryptMessage) CryptDecryptMessage = ::CryptDecryptMessage;
};

const PlatformCalls& Platform();

} // namespace corvane
