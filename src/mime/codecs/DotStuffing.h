// The data of a multi-line POP3 response.
#pragma once

#include "core/bstring.h"

namespace corvane
{

// Drops the status line and the final ".", and undoes the dot-stuffing. The response is left as it is.
bstring& UnstuffPOP3Data(bstring& bsOut, btext response);

} // namespace corvane
