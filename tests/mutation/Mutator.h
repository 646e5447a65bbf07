// Makes damaged copies of good inputs. A copy depends on nothing but the good inputs, the seed and its own number.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corvane::test
{

std::string Mutate(std::span<const std::string> goodInputs, uint32_t nSeed, uint32_t nNumber);

} // namespace corvane::test
