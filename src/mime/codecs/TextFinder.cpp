#include "mime/codecs/TextFinder.h"

namespace corvane
{

namespace
{

int64_t EdgeKey(int nNode, wchar_t c)
{
    return int64_t{nNode} << 16 | c;
}

} // namespace

// All texts grow together, a character at a time, so that a new node's fallback is already complete.
TextFinder::TextFinder(const std::vector<wbtext>& texts)
{
    for (const wbtext text : texts)
        m_lengths.push_back(text.length());

    std::vector<int> reached(texts.size(), kRoot);
    for (int nDepth = 0; !texts.empty() && nDepth < m_lengths.front(); ++nDepth)
    {
        for (int i = 0; i < std::ssize(texts) && nDepth < m_lengths[i]; ++i)
        {
            reached[i] = Grow(reached[i], texts[i][nDepth]);
            int& nText = m_nodes[reached[i]].nText;
            if (nDepth + 1 == m_lengths[i] && (nText == kNoText || m_lengths[nText] < m_lengths[i]))
                nText = i;
        }
    }
}

std::vector<std::vector<int>> TextFinder::FindAll(wbtext document) const
{
    std::vector<std::vector<int>> places(m_lengths.size());
    int nNode = kRoot;
    for (int i = 0; !places.empty() && i < document.length(); ++i)
    {
        nNode = Advance(nNode, document[i]);
        if (const int nText = m_nodes[nNode].nText; nText != kNoText)
            places[nText].push_back(i + 1 - m_lengths[nText]);
    }
    return places;
}

int TextFinder::Grow(int nNode, wchar_t c)
{
    const auto [edge, bNew] = m_mapEdges.try_emplace(EdgeKey(nNode, c), static_cast<int>(m_nodes.size()));
    if (bNew)
    {
        const int nFallback = nNode == kRoot ? kRoot : Advance(m_nodes[nNode].nFallback, c);
        m_nodes.push_back({nFallback, m_nodes[nFallback].nText});
    }
    return edge->second;
}

int TextFinder::Advance(int nNode, wchar_t c) const
{
    for (;; nNode = m_nodes[nNode].nFallback)
    {
        if (const auto edge = m_mapEdges.find(EdgeKey(nNode, c)); edge != m_mapEdges.end())
            return edge->second;
        if (nNode == kRoot)
            return kRoot;
    }
}

} // namespace corvane
