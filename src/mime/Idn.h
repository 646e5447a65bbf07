// International domain names in addresses. The domain is what follows the first at sign, or else the whole text. When
// it is not a valid one, the address comes back unconverted.
#pragma once

#include "core/bstring.h"

namespace corvane
{

wbstring WithAsciiDomain(wbtext address);
wbstring WithUnicodeDomain(wbtext address);

} // namespace corvane
