// The heap of the checked build, which takes the place of core/StringHeap.cpp when the program is linked. Each buffer
// ends at a page that cannot be touched. A freed one is poisoned and rests a while, and a write to it ends the program.
#pragma once

#include "core/Handle.h"
#include "core/StringHeap.h"
#include "core/bstring.h"

namespace corvane::test
{

// FreeStringBuffer takes it back.
void* AllocateExactly(size_t nBytes);
size_t CountLiveBuffers();

// A copy without the spare place that a string has, so that a read of even one character too many faults.
template <class Char>
class GuardedText
{
public:
    explicit GuardedText(basic_text<Char> text)
        : m_pBuffer(AllocateExactly(text.size() * sizeof(Char))),
          m_nSize(text.copy(static_cast<Char*>(m_pBuffer.get()), text.size()))
    {}

    basic_text<Char> Text() const { return {static_cast<const Char*>(m_pBuffer.get()), m_nSize}; }

private:
    Handle<void*, FreeStringBuffer> m_pBuffer;
    size_t m_nSize;
};

} // namespace corvane::test
