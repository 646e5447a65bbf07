// From the name of a MIME charset to a Windows code page.
#pragma once

#include "core/bstring.h"

namespace corvane
{

constexpr int kNoCodepage = -1;
constexpr int kWesternCodepage = 1252;

// Asks the system's charset database, following its aliases, and then a short list of our own.
int GetCodepageFromCharset(const bstring& bsCharset);

} // namespace corvane
