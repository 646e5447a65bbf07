#include "core/Chars.h"

#include <algorithm>

namespace corvane
{

bool IsAsciiString(btext text)
{
    return std::all_of(text.begin(), text.end(), IsAsciiChar);
}

bool BreaksLine(btext text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool GetWord(bstring& bsOut, btext text, int nWord)
{
    auto start = text.begin();
    for (int i = 0; i < nWord && start != text.end(); ++i)
        start = std::find_if_not(std::find_if(start, text.end(), IsBlank), text.end(), IsBlank);
    bsOut.assign(std::string_view(start, std::find_if(start, text.end(), IsBlank)));
    return !bsOut.empty();
}

} // namespace corvane
