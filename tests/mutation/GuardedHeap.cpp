#include "GuardedHeap.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace corvane
{

namespace
{

constexpr size_t kPageSize = 4096;
constexpr unsigned char kPoison = 0xDD;
// More than a client sets aside for an announced message. Whoever asks for it has believed a number in the input.
constexpr size_t kMaxBufferSize = 128 << 20;
// Of each slot size, this much rests before it is used again.
constexpr size_t kRestingBytes = 1 << 20;
// Each guard page splits a mapping, and the host allows only so many. Buffers beyond this go without.
constexpr size_t kMaxGuardedBuffers = 16'000;

void Check(bool bHolds, const char* pszFault)
{
    if (bHolds)
        return;
    std::fprintf(stderr, "%s\n", pszFault);
    std::abort();
}

// The end of a slot, which is the part that was last used.
struct Buffer
{
    char* pEnd;
    size_t nSize;
    bool bGuarded = true;

    char* Start() const { return pEnd - nSize; }
    void Poison() const { std::memset(Start(), kPoison, nSize); }
    bool IsPoisoned() const
    {
        return nSize == 0 || (pEnd[-1] == char(kPoison) && !std::memcmp(Start(), Start() + 1, nSize - 1));
    }
};

class GuardedHeap
{
public:
    void* Allocate(size_t nBytes)
    {
        if (nBytes > kMaxBufferSize)
            throw std::bad_alloc();
        const std::lock_guard lock(m_mutex);
        const bool bGuarded = m_live.size() < kMaxGuardedBuffers;
        const Buffer buffer{bGuarded ? TakeSlot(SlotSize(nBytes)) : new char[nBytes] + nBytes, nBytes, bGuarded};
        buffer.Poison();
        m_live.emplace(buffer.Start(), buffer);
        return buffer.Start();
    }

    void Free(void* p)
    {
        const std::lock_guard lock(m_mutex);
        const auto entry = m_live.extract(p);
        Check(!entry.empty(), "a buffer was freed that is not in use");
        const Buffer& buffer = entry.mapped();
        buffer.Poison();
        if (buffer.bGuarded)
            m_resting[SlotSize(buffer.nSize)].push_back(buffer);
        else
            delete[] buffer.Start();
    }

    size_t CountLive() const { return m_live.size(); }

private:
    static size_t SlotSize(size_t nBytes) { return std::bit_ceil(std::max(nBytes, kPageSize)); }

    // Returns its end. Slots are never given back, because changing a page's protection is what costs.
    char* TakeSlot(size_t nSlotSize)
    {
        std::deque<Buffer>& resting = m_resting[nSlotSize];
        if (resting.size() * nSlotSize <= kRestingBytes)
        {
            void* pSlot = VirtualAlloc(nullptr, nSlotSize + kPageSize, MEM_RESERVE, PAGE_NOACCESS);
            Check(pSlot && VirtualAlloc(pSlot, nSlotSize, MEM_COMMIT, PAGE_READWRITE), "no memory for another slot");
            return static_cast<char*>(pSlot) + nSlotSize;
        }
        const Buffer oldest = resting.front();
        resting.pop_front();
        Check(oldest.IsPoisoned(), "a buffer was written to after it was freed");
        return oldest.pEnd;
    }

    std::mutex m_mutex;
    std::unordered_map<void*, Buffer> m_live;
    std::unordered_map<size_t, std::deque<Buffer>> m_resting; // by slot size
};

// Never destroyed: static strings may outlive it.
GuardedHeap& Heap()
{
    static GuardedHeap& heap = *new GuardedHeap;
    return heap;
}

} // namespace

void* test::AllocateExactly(size_t nBytes)
{
    return Heap().Allocate(nBytes);
}

void* AllocateStringBuffer(size_t nBytes)
{
    // Wine reads this much of a path, however short it is. No real heap has smaller blocks.
    constexpr size_t kLeastSize = 8;
    return test::AllocateExactly(std::max(nBytes, kLeastSize));
}

void FreeStringBuffer(void* pBuffer) noexcept
{
    Heap().Free(pBuffer);
}

size_t test::CountLiveBuffers()
{
    return Heap().CountLive();
}

// libytnef is compiled to allocate through these.

extern "C" void* GuardedCalloc(size_t nCount, size_t nSize)
{
    const size_t nBytes = nCount * nSize;
    return nBytes > kMaxBufferSize ? nullptr : std::memset(test::AllocateExactly(nBytes), 0, nBytes);
}

extern "C" void* GuardedMalloc(size_t nBytes)
{
    return nBytes > kMaxBufferSize ? nullptr : test::AllocateExactly(nBytes);
}

extern "C" void GuardedFree(void* p)
{
    if (p)
        FreeStringBuffer(p);
}

} // namespace corvane
