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
};

const PlatformCalls& Platform();

} // namespace corvane
