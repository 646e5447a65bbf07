// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104), for the logins and digests that are defined with them.
#pragma once

#include "core/bstring.h"

namespace corvane
{

// Both give 32 lower-case hexadecimal digits.
bstring Md5Hex(btext data);
bstring HmacMd5Hex(btext text, btext key);

} // namespace corvane
