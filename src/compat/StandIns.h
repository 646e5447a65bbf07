// The stand-ins, for Platform.cpp to choose from. Each covers the uses that we make of the function, and no more.
#pragma once

#include "compat/Platform.h"

namespace corvane::wine
{

// Wine writes every imported key over the default container's, even when asked to keep none, and TLS later reads
// whichever key is there by then. A wrong password leaves no error code.
decltype(::PFXImportCertStore) PFXImportCertStore;

// A malformed certificate, such as one with an empty key usage, crashes Wine's chain builder. This keeps those out.
decltype(::CertGetCertificateChain) CertGetCertificateChain;

// With an overlong NTLM challenge, a server could overrun a buffer inside Wine. This refuses one.
decltype(::InitializeSecurityContextA) InitializeSecurityContextA;

// Wine's Kerberos refuses a stream buffer, and lays a wrapped message out in another order.
decltype(::DecryptMessage) DecryptMessage;
decltype(::EncryptMessage) EncryptMessage;

// Wine loses a handle each time that it opens a key container. The stand-ins below need none, so this opens none.
decltype(::CryptAcquireContextA) CryptAcquireContextA;

// Wine cannot sign with SHA-2. This makes a detached signature over one content, without attributes.
decltype(::CryptSignMessage) CryptSignMessage;

// Wine's decoder fails on streamed messages and trusts their lengths, so it never sees a stranger's. The two that
// verify check the first signer's signature and leave the digest among its attributes to cms::IsSignatureAbout. The
// update passes on only the content of a whole signed message.
decltype(::CryptVerifyDetachedMessageSignature) CryptVerifyDetachedMessageSignature;
decltype(::CryptVerifyMessageSignature) CryptVerifyMessageSignature;
decltype(::CryptMsgUpdate) CryptMsgUpdate;

// Only Wine can read the PKCS #7 form that Wine writes.
decltype(::CertSaveStore) CertSaveStore;

// Wine encrypts without an initialisation vector and without AES, and ends the process when asked to decrypt. These do
// RSA with triple DES or AES, and search one store.
decltype(::CryptEncryptMessage) CryptEncryptMessage;
decltype(::CryptDecryptMessage) CryptDecryptMessage;

} // namespace corvane::wine
