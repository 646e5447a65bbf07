#include "mime/codecs/HtmlTags.h"

#include "core/Chars.h"

#include <algorithm>

namespace corvane
{

namespace
{

template <class Char>
void Itemize(std::vector<basic_bstring<Char>>& items, basic_text<Char> tag)
{
    items.clear();
    TagScanner<Char> scanner(tag, 0, false);
    bool bAfterName = false;
    while (const auto item = scanner.Next())
    {
        if (bAfterName && !item->bValue)
            items.emplace_back();
        basic_bstring<Char>& stored = items.emplace_back(item->text.length() + 1);
        if (item->bValue)
            stored.append(Char('='));
        stored.append(item->text);
        bAfterName = !item->bValue;
    }
}

bstring CharsetOfContentType(const bstring& bsContentType)
{
    bstring::Vector parameters;
    bsContentType.split(parameters, ';', true);
    for (bstring& bsParameter : parameters)
    {
        if (const int nEquals = bsParameter.trim_whitespace().find('=');
            nEquals >= 0 && bsParameter.equals_at(0, "charset"))
            return bstring(bsParameter.slice(nEquals + 1).trim_whitespace().unquote().trim_whitespace().view());
    }
    return {};
}

bstring CharsetOfMetaTag(btext tag)
{
    bstring::Vector items;
    ParseTagAttributes(items, tag);
    for (size_t i = 1; i < items.size(); ++i)
    {
        if (!items[i].equals_at(0, "="))
            continue;
        if (items[i - 1].equals_nocase("content"))
            return CharsetOfContentType(items[i].slice(1));
        if (items[i - 1].equals_nocase("charset"))
            return bstring(items[i].view().substr(1));
    }
    return {};
}

} // namespace

template <class Char>
auto TagScanner<Char>::Next() -> std::optional<Item>
{
    bool bValue = false;
    for (; !AtEnd() && (IsWhiteSpace(m_text[m_nPos]) || m_text[m_nPos] == '='); ++m_nPos)
        bValue |= m_text[m_nPos] == '=';
    if (AtEnd())
        return std::nullopt;

    const size_t nFrom = m_nPos;
    if (const Char quote = m_text[nFrom]; quote == '"' || quote == '\'')
    {
        const size_t nClose = std::min(m_text.find(quote, nFrom + 1), m_text.size());
        m_nPos = std::min(nClose + 1, m_text.size());
        return Item{m_text.substr(nFrom + 1, nClose - nFrom - 1), nFrom, m_nPos, bValue};
    }
    // An "=" ends a name only: a URL without quotes keeps its query.
    while (!AtEnd() && !IsWhiteSpace(m_text[m_nPos]) && (bValue || m_text[m_nPos] != '='))
        ++m_nPos;
    return Item{m_text.substr(nFrom, m_nPos - nFrom), nFrom, m_nPos, bValue};
}

template <class Char>
size_t TagScanner<Char>::SkipToEnd()
{
    while (Next())
        ;
    return m_nPos;
}

template class TagScanner<char>;
template class TagScanner<wchar_t>;

void ParseTagAttributes(bstring::Vector& items, btext tag)
{
    Itemize(items, tag);
}

void ParseTagAttributes(wbstring::Vector& items, wbtext tag)
{
    Itemize(items, tag);
}

wbstring& GetTagAttributeValue(wbstring& wbsOut, const wbstring::Vector& items, wbtext name)
{
    for (size_t i = 1; i < items.size(); ++i)
    {
        if (items[i - 1].equals_nocase(name))
            return wbsOut.assign(items[i].slice(1));
    }
    return wbsOut.clear();
}

bstring& GetCharsetFromMeta(bstring& bsHtml, bool bRemove, bstring& bsOut)
{
    for (int nPos = 0, nOpen; (nOpen = bsHtml.find(nPos, '<')) >= 0;)
    {
        nPos = nOpen + 1;
        if (!bsHtml.equals_at(nPos, "meta"))
            continue;
        const int nClose = bsHtml.find(nPos, '>');
        if (nClose < 0)
            break;
        bsOut = CharsetOfMetaTag(bsHtml.slice(nPos, nClose));
        nPos = nClose + 1;
        if (bsOut.empty())
            continue;
        if (bRemove)
            bsHtml = Concat(bsHtml.slice(0, nOpen), bsHtml.slice(nPos));
        return bsOut.to_lower();
    }
    return bsOut.clear();
}

} // namespace corvane
