// Hand-made ISO-2022-JP, which the system here cannot convert, and a reading of it that tells whether a piece of it
// decodes alone.
#pragma once

#include "support/Fixtures.h"

#include <optional>

namespace corvane::test
{

// A paragraph of JIS X 0208 characters without a single ASCII one, as one run: kanji of the rows that are full.
inline std::string JisParagraph(int nCharacters)
{
    std::string run = "\x1B$B";
    for (int i = 0; i < nCharacters; ++i)
        run += {static_cast<char>(0x30 + i % 31), static_cast<char>(0x21 + i % 94)};
    return run + "\x1B(B";
}

// The characters of a piece that begins in ASCII, each two-byte one in brackets; nothing when the piece ends inside a
// run, for then the next one would begin in a state that its reader does not know.
inline std::optional<std::string> JisCharacters(std::string_view piece)
{
    std::string characters;
    bool bInRun = false;
    for (size_t i = 0; i < piece.size();)
    {
        if (piece[i] == '\x1B' && i + 2 < piece.size())
        {
            bInRun = piece[i + 1] == '$';
            i += 3;
        }
        else if (bInRun && i + 1 < piece.size())
        {
            characters += "[" + std::string(piece.substr(i, 2)) + "]";
            i += 2;
        }
        else
            characters += piece[i++];
    }
    if (bInRun)
        return std::nullopt;
    return characters;
}

} // namespace corvane::test
