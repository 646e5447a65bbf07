// A large text that two owners read, neither of which knows when the other is done with it. It is never copied.
#pragma once

#include "core/bstring.h"

#include <memory>

namespace corvane
{

using SharedText = std::shared_ptr<const bstring>;

// Takes over the string's buffer. The string borrows it from then on, so its holder must keep the result.
SharedText Share(bstring& bsText);

// A part that keeps the whole alive. Null when it does not lie inside the whole.
SharedText SharePart(const SharedText& pWhole, btext part);

} // namespace corvane
