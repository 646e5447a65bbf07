// How the stand-ins get at the private key of a certificate.
#pragma once

#include "compat/CryptHandles.h"

namespace corvane::wine
{

// Holds the PRIVATEKEYBLOB of a key that was imported without being persisted. Unlike a provider handle, which Wine
// never releases, it goes away with the certificate. Wine allows no properties of our own, and has no use for this one.
constexpr DWORD kEphemeralKeyProperty = CERT_PVK_FILE_PROP_ID;

} // namespace corvane::wine
