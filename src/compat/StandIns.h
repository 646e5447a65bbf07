// The stand-ins, for Platform.cpp to choose from. Each covers the uses that we make of the function, and no more.
#pragma once

#include "compat/Platform.h"

namespace corvane::wine
{

// Wine writes every imported key over the default container's, even when asked to keep none, and TLS later reads
// whichever key is there by then. A wrong password leaves no error code.
decltype(::PFXImportCertStore) PFXImportCertStore;

// Wine's Kerberos refuses a stream buffer, and lays a wrapped message out in another order.
decltype(::DecryptMessage) DecryptMessage;
decltype(::EncryptMessage) EncryptMessage;

} // namespace corvane::wine
