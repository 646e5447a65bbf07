// Where string buffers come from. It stands alone so that a checked build can put a guard page behind each one.
#pragma once

#include <cstddef>

namespace corvane
{

// Throws std::bad_alloc.
void* AllocateStringBuffer(size_t nBytes);
void FreeStringBuffer(void* pBuffer) noexcept;

} // namespace corvane
