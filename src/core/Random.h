// The digits of boundaries, Message-IDs and Content-IDs: unlikely to repeat, but not fit for keys.
#pragma once

namespace corvane
{

constexpr int kMaxRandom = 0x7FFF;

// From 0 to kMaxRandom. Every thread has a sequence of its own, so a web server's workers never share ids.
int NextRandom();

} // namespace corvane
