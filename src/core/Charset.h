// From the name of a MIME charset to a Windows code page.
#pragma once

#include "core/bstring.h"

namespace corvane
{

constexpr int kNoCodepage = -1;
constexpr int kWesternCodepage = 1252;
constexpr int kAsciiCodepage = 20127;

// Asks the system's charset database, following its aliases, and then a short list of our own.
int GetCodepageFromCharset(const bstring& bsCharset);
// The code page that writes text under the charset's name. The database reads the ASCII and Latin-1 names as the
// Western page, which suits mail that labels that page's text so, but a writer must keep to what the name holds.
int GetCodepageForWriting(const bstring& bsCharset);

} // namespace corvane
