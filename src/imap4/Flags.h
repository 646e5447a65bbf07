// The flags of messages and the attributes of mailboxes, as bits.
#pragma once

#include "core/bstring.h"

namespace corvane
{

struct IR_BRANCH;

// Names that have no bit add nothing.
int ParseMessageFlags(const IR_BRANCH& list);
int ParseMailboxAttributes(const IR_BRANCH& list);

// Both give names separated by blanks.
bstring JoinFlagList(const IR_BRANCH& list);
bstring MessageFlagsToString(int nFlags);
// Only the server may set \Recent, so STORE and APPEND must not name it. The other names keep their order.
bstring WithoutRecent(btext flags);

} // namespace corvane
