/*
 * Answers yes-or-no questions about a text and finds words in it by number.
 */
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

int FindWord(btext text, int nWord)
{
    auto start = text.begin();
    // Each round skips one word and the blanks behind it: in "a  b", word 1 starts at 3.
    for (int i = 0; i < nWord && start != text.end(); ++i)
        start = std::find_if_not(std::find_if(start, text.end(), IsBlank), text.end(), IsBlank);
    return start == text.end() || IsBlank(*start) ? -1 : static_cast<int>(start - text.begin());
}

// Without such a word bsOut is emptied and the result is false.
bool GetWord(bstring& bsOut, btext text, int nWord)
{
    const int nStart = FindWord(text, nWord);
    const btext rest = nStart < 0 ? std::string_view() : text.substr(nStart);
    bsOut.assign(rest.substr(0, rest.find_first_of(" \t")));
    return nStart >= 0;
}

} // namespace corvane
