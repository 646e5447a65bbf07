// Looks for any number of texts in one pass over a document (Aho and Corasick). A sender chooses how many texts there
// are, so a pass for each would take quadratic time.
#pragma once

#include "core/bstring.h"

#include <unordered_map>

namespace corvane
{

class TextFinder
{
public:
    // The longest text comes first, and none is empty.
    explicit TextFinder(const std::vector<wbtext>& texts);

    // For each text, the places where it begins. Of texts that end at the same place only the longest counts, and of
    // equal ones the first.
    std::vector<std::vector<int>> FindAll(wbtext document) const;

private:
    static constexpr int kRoot = 0;
    static constexpr int kNoText = -1;

    // The start of one or more texts.
    struct Node
    {
        int nFallback = kRoot; // its longest proper ending that is a node too
        int nText = kNoText;   // the longest text that it ends in
    };

    int Grow(int nNode, wchar_t c);
    int Advance(int nNode, wchar_t c) const;

    std::vector<int> m_lengths;
    std::vector<Node> m_nodes{Node()};
    std::unordered_map<int64_t, int> m_mapEdges;
};

} // namespace corvane
