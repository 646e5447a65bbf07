#include "core/StringHeap.h"

#include <new>

namespace corvane
{

void* AllocateStringBuffer(size_t nBytes)
{
    return ::operator new(nBytes);
}

void FreeStringBuffer(void* pBuffer) noexcept
{
    ::operator delete(pBuffer);
}

} // namespace corvane
