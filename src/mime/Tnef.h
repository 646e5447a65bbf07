// The files inside a TNEF attachment. Plain C++ types only: libytnef's header cannot meet windows.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane
{

struct TnefFile
{
    std::string title;
    std::string longName;
    bool bLongNameIsUtf8 = false;
    std::string content;
};

// Nothing for a damaged stream. The names are as the sender wrote them.
std::optional<std::vector<TnefFile>> ReadTnefFiles(std::string_view stream);

} // namespace corvane
