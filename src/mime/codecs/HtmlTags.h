// The attributes of an HTML tag, and the charset that a document's meta tag names.
#pragma once

#include "core/Chars.h"
#include "core/bstring.h"

#include <optional>

namespace corvane
{

// Walks the names and values inside a tag.
template <class Char>
class TagScanner
{
public:
    struct Item
    {
        basic_text<Char> text; // without quotes
        size_t nFrom, nTo;     // with them
        bool bValue;
    };

    // Inside a whole document the tag ends at the first ">" outside quotes.
    TagScanner(basic_text<Char> text, size_t nStart, bool bInDocument)
        : m_text(text), m_nPos(nStart), m_bInDocument(bInDocument)
    {}

    std::optional<Item> Next();
    // Passes the remaining items. The result is the place of the ">", or the text's length when the tag never closes.
    size_t SkipToEnd();

private:
    bool AtEnd() const { return m_nPos == m_text.size() || (m_bInDocument && m_text[m_nPos] == '>'); }

    basic_text<Char> m_text;
    size_t m_nPos;
    bool m_bInDocument;
};

// Calls visit(tag name, scanner after the name) for each tag in a document; the walk goes on after the tag.
template <class Visit>
void ForEachTag(wbtext html, Visit visit)
{
    for (size_t nPos = 0; (nPos = html.find('<', nPos)) != html.npos;)
    {
        if (++nPos == html.size() || !IsAsciiLetter(html[nPos]))
            continue;
        TagScanner<wchar_t> scanner(html, nPos, true);
        visit(scanner.Next()->text, scanner);
        nPos = scanner.SkipToEnd();
    }
}

// Calls visit(tag name, attribute name, value item) for each attribute value of each tag in a document.
template <class Visit>
void ForEachAttributeValue(wbtext html, Visit visit)
{
    ForEachTag(html, [&](wbtext tag, TagScanner<wchar_t>& scanner) {
        wbtext attribute;
        while (const auto item = scanner.Next())
        {
            if (item->bValue)
                visit(tag, attribute, *item);
            attribute = item->bValue ? wbtext() : item->text;
        }
    });
}

// The text of each style element in a document.
std::vector<wbtext> StyleSheets(wbtext html);
// The address in each url() of a style sheet or style attribute, without its quotes and blanks.
std::vector<wbtext> CssUrls(wbtext css);
// The address of each image that a srcset attribute offers, without its size.
std::vector<wbtext> SrcsetUrls(wbtext srcset);

// Cuts the text between "<" and ">" into names and values in turn. A value is "=" and its text without quotes; a name
// without one is followed by an empty item unless it is the last. So `img src=x` gives "img", "", "src", "=x".
void ParseTagAttributes(bstring::Vector& items, btext tag);
void ParseTagAttributes(wbstring::Vector& items, wbtext tag);
wbstring& GetTagAttributeValue(wbstring& wbsOut, const wbstring::Vector& items, wbtext name);

// In lower case; empty when no meta tag names one. With bRemove that tag is cut out of the HTML.
bstring& GetCharsetFromMeta(bstring& bsHtml, bool bRemove, bstring& bsOut);
// Cuts out the first meta tag whose content attribute names a charset, and returns that as it is written.
wbstring CutContentCharset(wbstring& wbsHtml);

} // namespace corvane
