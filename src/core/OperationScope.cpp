#include "core/OperationScope.h"

namespace corvane
{

namespace
{

thread_local OperationScope* t_pOutermost = nullptr;

} // namespace

OperationScope::OperationScope() noexcept
{
    if (!t_pOutermost)
        t_pOutermost = this;
}

OperationScope::~OperationScope()
{
    if (t_pOutermost == this)
        t_pOutermost = nullptr;
}

OperationScope* OperationScope::Current() noexcept
{
    return t_pOutermost;
}

} // namespace corvane
