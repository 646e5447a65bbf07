#include "core/Random.h"

#include <objbase.h>

#include <array>
#include <bit>
#include <cstdint>

namespace corvane
{

namespace
{

uint64_t FreshSeed()
{
    GUID guid = {};
    CoCreateGuid(&guid);
    const auto halves = std::bit_cast<std::array<uint64_t, 2>>(guid);
    return halves[0] ^ halves[1] ^ GetCurrentThreadId();
}

} // namespace

int NextRandom()
{
    // Knuth's 64-bit linear congruential generator, of which only the top bits are good.
    thread_local uint64_t t_nState = FreshSeed();
    t_nState = t_nState * 6364136223846793005u + 1442695040888963407u;
    return static_cast<int>(t_nState >> 49);
}

} // namespace corvane
