// Mailbox names in the modified UTF-7 of RFC 3501.
#pragma once

#include "core/bstring.h"

namespace corvane
{

// Both forms are of the same name. When not enabled, the result is its byte form.
bstring& ToIMAPUTF7(bstring& bsOut, btext name, wbtext wideName, bool bEnabled);
// A malformed name comes back unchanged, read in the ANSI code page.
wbstring FromIMAPUTF7(btext name);

} // namespace corvane
