// The named character references of HTML.
#pragma once

#include "core/bstring.h"

namespace corvane
{

// The characters that a name (case-sensitive, without "&" and ";") stands for, or nothing for an unknown name.
wbtext FindHtmlEntity(wbtext name);

} // namespace corvane
