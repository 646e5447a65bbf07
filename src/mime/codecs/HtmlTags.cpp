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

template <class String>
bool IsNamed(const String& item, btext name)
{
    return std::ranges::equal(item, name, {}, [](auto c) { return ToAsciiLower(c); });
}

// As in "text/html; charset=utf-8".
template <class String>
String CharsetOfContentType(const String& contentType)
{
    constexpr btext kCharset = "charset";
    typename String::Vector parameters;
    contentType.split(parameters, ';', true);
    for (String& parameter : parameters)
    {
        const int nEquals = parameter.trim_whitespace().find('=');
        if (nEquals >= 0 && IsNamed(parameter.slice(0, kCharset.length()), kCharset))
            return String(parameter.slice(nEquals + 1).trim_whitespace().unquote().trim_whitespace().view());
    }
    return {};
}

template <class String>
String CharsetOfMetaTag(const String& tag, bool bContentOnly)
{
    typename String::Vector items;
    ParseTagAttributes(items, tag);
    for (size_t i = 1; i < items.size(); ++i)
    {
        if (!items[i].view().starts_with('='))
            continue;
        if (IsNamed(items[i - 1], "content"))
            return CharsetOfContentType(items[i].slice(1));
        if (!bContentOnly && IsNamed(items[i - 1], "charset"))
            return String(items[i].view().substr(1));
    }
    return {};
}

template <class String>
struct MetaTag
{
    String charset;
    int nFrom = 0;
    int nTo = 0;

    void CutFrom(String& html) const
    {
        if (nFrom < nTo)
            html = std::move(html.slice(0, nFrom).append(html.slice(nTo)));
    }
};

// The first one that names a charset; empty when there is none.
template <class String>
MetaTag<String> FindMetaTag(const String& html, bool bContentOnly)
{
    constexpr btext kMeta = "<meta";
    for (int nOpen = 0; (nOpen = html.find(nOpen, '<')) >= 0; ++nOpen)
    {
        if (!IsNamed(html.slice(nOpen).slice(0, kMeta.length()), kMeta))
            continue;
        const int nClose = html.find(nOpen, '>');
        if (nClose < 0)
            break;
        if (String charset = CharsetOfMetaTag(html.slice(nOpen + 1, nClose), bContentOnly); !charset.empty())
            return {std::move(charset), nOpen, nClose + 1};
        nOpen = nClose;
    }
    return {};
}

constexpr wbtext kWhiteSpace = L" \t\r\n\f";

bool IsCssNameChar(wchar_t c)
{
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c >= 0x80;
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

std::vector<wbtext> StyleSheets(wbtext html)
{
    constexpr btext kEnd = "</style";
    std::vector<wbtext> sheets;
    size_t nEnd = 0;
    ForEachTag(html, [&](wbtext tag, TagScanner<wchar_t>& scanner) {
        // Inside a sheet a tag is text, so no sheet is read twice.
        if (!IsNamed(tag, "style") || static_cast<size_t>(tag.data() - html.data()) < nEnd)
            return;
        const size_t nStart = std::min(scanner.SkipToEnd() + 1, html.size());
        for (nEnd = nStart; (nEnd = html.find('<', nEnd)) != html.npos; ++nEnd)
        {
            if (IsNamed(html.substr(nEnd, kEnd.size()), kEnd))
                break;
        }
        nEnd = std::min(nEnd, html.size());
        sheets.push_back(html.substr(nStart, nEnd - nStart));
    });
    return sheets;
}

std::vector<wbtext> CssUrls(wbtext css)
{
    std::vector<wbtext> urls;
    for (size_t nOpen = 0; (nOpen = css.find('(', nOpen)) != css.npos; ++nOpen)
    {
        // The function's name is a whole word: no "myurl(".
        if (nOpen < 3 || !IsNamed(css.substr(nOpen - 3, 3), "url") || (nOpen > 3 && IsCssNameChar(css[nOpen - 4])))
            continue;
        size_t nFrom = std::min(css.find_first_not_of(kWhiteSpace, nOpen + 1), css.size());
        size_t nTo;
        if (nFrom < css.size() && (css[nFrom] == '"' || css[nFrom] == '\''))
        {
            if ((nTo = css.find(css[nFrom], nFrom + 1)) == css.npos)
                break;
            ++nFrom;
        }
        else
            nTo = std::min(css.find_first_of(L")\"' \t\r\n\f", nFrom), css.size());
        if (nTo > nFrom)
            urls.push_back(css.substr(nFrom, nTo - nFrom));
        nOpen = nTo;
    }
    return urls;
}

std::vector<wbtext> SrcsetUrls(wbtext srcset)
{
    std::vector<wbtext> urls;
    for (size_t nFrom; (nFrom = srcset.find_first_not_of(L", \t\r\n\f")) != srcset.npos;)
    {
        const size_t nTo = std::min(srcset.find_first_of(kWhiteSpace, nFrom), srcset.size());
        // An address may hold commas; those that end it end its candidate, which then has no size.
        const wbtext url = srcset.substr(nFrom, nTo - nFrom);
        const size_t nLength = url.find_last_not_of(',') + 1;
        urls.push_back(url.substr(0, nLength));
        srcset.remove_prefix(nLength < url.size() ? nTo : std::min(srcset.find(',', nTo), srcset.size()));
    }
    return urls;
}

bstring& GetCharsetFromMeta(bstring& bsHtml, bool bRemove, bstring& bsOut)
{
    const auto tag = FindMetaTag(bsHtml, false);
    if (bRemove)
        tag.CutFrom(bsHtml);
    return bsOut.assign(tag.charset).to_lower();
}

wbstring CutContentCharset(wbstring& wbsHtml)
{
    const auto tag = FindMetaTag(wbsHtml, true);
    tag.CutFrom(wbsHtml);
    return tag.charset;
}

} // namespace corvane
