// What one long operation (a parse, a build, an exchange) remembers so as not to ask the system twice: that the
// trace file cannot be opened, and the code pages of the charsets it has met. Either question costs far more than
// the token or word that raises it.
#pragma once

#include "core/bstring.h"

#include <map>

namespace corvane
{

// Put one on the stack. A scope opened inside another shares the outer one's memory.
class OperationScope
{
public:
    OperationScope() noexcept;
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
    ~OperationScope();

    // The calling thread's outermost scope, or null.
    static OperationScope* Current() noexcept;

    bool m_bTraceUnavailable = false;
    std::map<bstring, int> m_mapCodepages;
};

} // namespace corvane
