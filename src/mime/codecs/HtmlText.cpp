#include "mime/codecs/HtmlText.h"

#include "core/Chars.h"
#include "core/Charset.h"
#include "core/DebugTrace.h"
#include "mime/codecs/HtmlEntities.h"
#include "mime/codecs/HtmlTags.h"
#include "mime/codecs/Unicode.h"

#include <algorithm>
#include <utility>

namespace corvane
{

namespace
{

constexpr std::pair<wbtext, wchar_t> kNamedCharacters[] = {
    {L"quot", 34},    {L"amp", 38},     {L"lt", 60},      {L"gt", 62},      {L"nbsp", 32},    {L"bull", 8226},
    {L"shy", 45},     {L"iexcl", 161},  {L"cent", 162},   {L"pound", 163},  {L"curren", 164}, {L"yen", 165},
    {L"brvbar", 166}, {L"brkbar", 166}, {L"sect", 167},   {L"uml", 168},    {L"dir", 168},    {L"copy", 169},
    {L"ordf", 170},   {L"laquo", 171},  {L"not", 172},    {L"reg", 174},    {L"macr", 175},   {L"hibar", 175},
    {L"deg", 176},    {L"plusmn", 177}, {L"sup2", 178},   {L"sup3", 179},   {L"acute", 180},  {L"micro", 181},
    {L"para", 182},   {L"middot", 183}, {L"cedil", 184},  {L"sup1", 185},   {L"ordm", 186},   {L"raquo", 187},
    {L"frac14", 188}, {L"frac12", 189}, {L"frac34", 190}, {L"iquest", 191}, {L"times", 215},  {L"szlig", 223},
    {L"agrave", 224}, {L"aacute", 225}, {L"acirc", 226},  {L"atilde", 227}, {L"auml", 228},   {L"aring", 229},
    {L"aelig", 230},  {L"ccedil", 231}, {L"egrave", 232}, {L"eacute", 233}, {L"ecirc", 234},  {L"euml", 235},
    {L"igrave", 236}, {L"iacute", 237}, {L"icirc", 238},  {L"iuml", 239},   {L"eth", 240},    {L"ntilde", 241},
    {L"ograve", 242}, {L"oacute", 243}, {L"ocirc", 244},  {L"otilde", 245}, {L"ouml", 246},   {L"divide", 247},
    {L"oslash", 248}, {L"ugrave", 249}, {L"uacute", 250}, {L"ucirc", 251},  {L"uuml", 252},   {L"yacute", 253},
    {L"thorn", 254},  {L"yuml", 255},
};

// Each of these ends a line, as a browser would start a new block.
constexpr wbtext kBlockTags[] = {
    L"table", L"tr",         L"div",        L"li",     L"ul",      L"ol",      L"address", L"article",
    L"aside", L"blockquote", L"caption",    L"center", L"dd",      L"details", L"dialog",  L"dl",
    L"dt",    L"fieldset",   L"figcaption", L"figure", L"footer",  L"form",    L"h1",      L"h2",
    L"h3",    L"h4",         L"h5",         L"h6",     L"header",  L"hgroup",  L"hr",      L"legend",
    L"main",  L"menu",       L"nav",        L"pre",    L"section", L"summary",
};
constexpr int kBreaksAfterText = 2;

template <class Test>
wbtext LeadingRun(wbtext text, Test belongs)
{
    return text.substr(0, std::find_if_not(text.begin(), text.end(), belongs) - text.begin());
}

bool SameName(wbtext left, wbtext right)
{
    return wbstring::borrow(left).equals_nocase(right);
}

// Finds "<head" or "</head", but not the tags of a header element.
size_t FindTag(wbtext html, size_t nFrom, wbtext tag)
{
    for (; (nFrom = html.find('<', nFrom)) != html.npos; ++nFrom)
    {
        const wbtext start = html.substr(nFrom, tag.size() + 1);
        if (SameName(start.substr(0, tag.size()), tag) && (start.size() == tag.size() || !IsAsciiAlnumW(start.back())))
            break;
    }
    return nFrom;
}

wbtext WithoutHead(wbtext html)
{
    const size_t nHead = FindTag(html, 0, L"<head");
    if (nHead == html.npos)
        return html;
    const size_t nHeadEnd = FindTag(html, nHead, L"</head");
    const size_t nClose = html.find('>', nHeadEnd == html.npos ? nHead : nHeadEnd);
    if (nClose != html.npos)
        return html.substr(nClose + 1);
    Trace("ConvertHtmlToPlain returned early");
    return {};
}

bool StartsWithTag(wbtext html)
{
    return html.size() > 1 && html[0] == '<' && (IsAsciiLetter(html[1]) || wbtext(L"!?/").find(html[1]) != html.npos);
}

// The length of the tag or comment that the text begins with, or 0 when it never closes.
size_t TagLength(wbtext html)
{
    constexpr wbtext kCommentEnd = L"-->";
    if (html.starts_with(L"<!--"))
    {
        const size_t nEnd = html.find(kCommentEnd);
        return nEnd == html.npos ? 0 : nEnd + kCommentEnd.size();
    }
    const size_t nClose = TagScanner<wchar_t>(html, 1, true).SkipToEnd();
    return nClose == html.size() ? 0 : nClose + 1;
}

wbstring AttributeOf(wbtext tag, wbtext name)
{
    wbstring::Vector items;
    ParseTagAttributes(items, tag);
    wbstring wbsValue;
    GetTagAttributeValue(wbsValue, items, name);
    return wbsValue;
}

struct CharacterReference
{
    wbstring wbsText;
    size_t nLength; // between the "&" and the ";"
};

bool IsHexDigitW(wchar_t c)
{
    return HexDigitValue(c) >= 0;
}

// HTML reads the C1 controls as the Windows-1252 characters that old pages meant by them; other numbers that name no
// character give the replacement character.
wbstring CharacterOf(uint32_t nCodePoint)
{
    constexpr uint32_t kReplacement = 0xFFFD;
    if (nCodePoint >= 0x80 && nCodePoint <= 0x9F)
    {
        const char byte = static_cast<char>(nCodePoint);
        return TextFromCodepage(btext(&byte, 1), kWesternCodepage);
    }
    const bool bNoCharacter =
        nCodePoint == 0 || (nCodePoint <= 0xFFFF && IsSurrogate(static_cast<wchar_t>(nCodePoint)));
    wbstring wbsText;
    return AppendCodePoint(wbsText, bNoCharacter ? kReplacement : nCodePoint);
}

// "&#" and decimal digits, or "&#x" and hexadecimal ones.
std::optional<CharacterReference> ReadNumber(wbtext text)
{
    const bool bHex = text.starts_with('x') || text.starts_with('X');
    const wbtext digits = LeadingRun(text.substr(bHex), bHex ? IsHexDigitW : IsAsciiDigit);
    if (digits.empty())
        return std::nullopt;
    constexpr uint32_t kBeyondUnicode = 0x110000;
    uint32_t nCodePoint = 0;
    for (const wchar_t c : digits)
        nCodePoint = std::min<uint32_t>(nCodePoint * (bHex ? 16 : 10) + HexDigitValue(c), kBeyondUnicode);
    return CharacterReference{CharacterOf(nCodePoint), 1 + bHex + digits.size()};
}

// A plain blank and a hyphen serve plain text better than a no-break space and a soft hyphen.
bool HasPlainForm(wbtext name)
{
    return name == L"nbsp" || name == L"shy";
}

// Reads the text after an "&". Old pages leave out the ";", so an old name counts whatever follows it, in any case.
std::optional<CharacterReference> ReadReference(wbtext text)
{
    if (text.starts_with('#'))
        return ReadNumber(text.substr(1));
    const wbtext word = LeadingRun(text, IsAsciiAlnumW);
    if (word.empty())
        return std::nullopt;
    const bool bTerminated = text.substr(word.size()).starts_with(';');
    if (const wbtext entity = FindHtmlEntity(word); bTerminated && !entity.empty() && !HasPlainForm(word))
        return CharacterReference{wbstring(entity), word.size()};
    for (const auto& [name, c] : kNamedCharacters)
    {
        if (name[0] != ToAsciiLower(word[0]) || !SameName(word.substr(0, name.size()), name))
            continue;
        const bool bHasCapital = c >= L'\xE0' && c <= L'\xFE' && c != L'\xF7';
        const wchar_t character = bHasCapital && word[0] != name[0] ? c - 32 : c;
        return CharacterReference{wbstring(wbtext(&character, 1)), name.size()};
    }
    if (bTerminated)
        return CharacterReference{L"?", word.size()};
    return std::nullopt;
}

class PlainTextWriter
{
public:
    PlainTextWriter(wbstring& wbsOut, int nOptions, wbtext linkSuffix)
        : m_wbsOut(wbsOut), m_nOptions(nOptions), m_linkSuffix(linkSuffix)
    {}

    void Convert(wbtext html)
    {
        while (!html.empty())
            html.remove_prefix(ConvertNext(html));
    }

private:
    bool Has(HtmlToPlainOption option) const { return m_nOptions & option; }

    // This and the other Convert functions return how much of the text they have used.
    size_t ConvertNext(wbtext html)
    {
        if (IsWhiteSpace(html[0]))
            return ConvertWhiteSpace(html);
        if (StartsWithTag(html))
            return ConvertTag(html);
        if (html[0] == '&' && !Has(kWriteLightHtml))
            return ConvertReference(html);
        const auto isPlain = [](wchar_t c) { return !IsWhiteSpace(c) && c != '<' && c != '&'; };
        return WriteText(html.substr(0, 1 + LeadingRun(html.substr(1), isPlain).size()));
    }

    size_t ConvertWhiteSpace(wbtext html)
    {
        const wbtext run = LeadingRun(html, IsWhiteSpace);
        if (m_nPreformatted > 0)
            WritePreformatted(run);
        else if (m_bLineHasText)
            m_nBlankEnd = AppendAll(m_wbsOut, L' ').nSize;
        return run.size();
    }

    // Inside "pre" the white space is the layout: each line end breaks the line, and blanks stay.
    void WritePreformatted(wbtext run)
    {
        for (size_t i = 0; i < run.size(); ++i)
        {
            if (run[i] == '\r' || run[i] == '\n')
            {
                i += run.substr(i).starts_with(L"\r\n");
                BreakLine();
            }
            else
                AppendAll(m_wbsOut, run[i]);
        }
    }

    size_t ConvertReference(wbtext html)
    {
        const auto reference = ReadReference(html.substr(1));
        if (!reference)
            return WriteText(L"&");
        AppendAll(m_wbsOut, reference->wbsText);
        NoteText();
        const size_t nLength = 1 + reference->nLength;
        return nLength + html.substr(nLength).starts_with(';');
    }

    size_t ConvertTag(wbtext html)
    {
        const size_t nLength = TagLength(html);
        if (nLength == 0)
            return WriteText(html);

        const wbtext tag = html.substr(1, nLength - 2);
        const bool bClosing = tag.starts_with('/');
        const wbtext name = LeadingRun(tag.substr(bClosing), IsAsciiAlnumW);
        BreakLines(name, bClosing);
        if (Has(kWriteLinkTargets) && SameName(name, L"a"))
            bClosing ? EndLink() : StartLink(tag);
        else if (Has(kWriteImageTexts) && !bClosing && SameName(name, L"img"))
            WriteText(AttributeOf(tag, L"alt"));
        else if (SameName(name, L"tr") || SameName(name, L"table"))
            m_bRowHasCell = false;
        else if (!bClosing && (SameName(name, L"td") || SameName(name, L"th")))
            SeparateCell();
        else if (SameName(name, L"pre"))
            return nLength + (bClosing ? LeavePreformatted() : EnterPreformatted(html.substr(nLength)));
        return nLength;
    }

    // Returns the length of the line end that HTML drops right after the tag.
    size_t EnterPreformatted(wbtext rest)
    {
        ++m_nPreformatted;
        return rest.starts_with(L"\r\n") ? 2 : rest.starts_with(L"\n") || rest.starts_with(L"\r");
    }

    size_t LeavePreformatted()
    {
        m_nPreformatted = std::max(m_nPreformatted - 1, 0);
        return 0;
    }

    // The cells of a row share its line, a tab apart; the tab stands for the white space around it.
    void SeparateCell()
    {
        if (!std::exchange(m_bRowHasCell, true))
            return;
        while (m_wbsOut.last_char() == ' ')
            --m_wbsOut.nSize;
        m_nBlankEnd = AppendAll(m_wbsOut, L'\t').nSize;
        m_bLineHasText = false;
    }

    size_t WriteText(wbtext text)
    {
        if (!text.empty())
            NoteText();
        AppendAll(m_wbsOut, text);
        return text.size();
    }

    void NoteText()
    {
        m_bLineHasText = true;
        m_bAfterBlock = false;
        m_nBreakBudget = kBreaksAfterText;
    }

    // Text earns a budget of line breaks that block tags spend, so that nested blocks do not pile up empty lines.
    void BreakLines(wbtext name, bool bClosing)
    {
        const bool bBlock = std::ranges::any_of(kBlockTags, [&](wbtext block) { return SameName(name, block); });
        const bool bAfterBlock = std::exchange(m_bAfterBlock, bBlock);
        if (bBlock)
            WriteLineBreaks(std::exchange(m_nBreakBudget, 0) / 2);
        else if (SameName(name, L"p"))
            WriteLineBreaks(std::exchange(m_nBreakBudget, 0) + bAfterBlock);
        else if (!bClosing && SameName(name, L"br"))
            BreakLine();
    }

    void BreakLine()
    {
        WriteLineBreaks(1);
        m_nBreakBudget = std::max(m_nBreakBudget - 1, 0);
    }

    void WriteLineBreaks(int nCount)
    {
        for (; nCount > 0; --nCount)
        {
            if (std::exchange(m_nBlankEnd, -1) == m_wbsOut.nSize)
                --m_wbsOut.nSize;
            AppendAll(m_wbsOut, Has(kWriteLightHtml) ? L" <br> " : L"\r\n");
            m_bLineHasText = false;
        }
    }

    void StartLink(wbtext tag)
    {
        wbstring wbsTarget = AttributeOf(tag, L"href");
        if (wbsTarget.empty())
            return;
        if (Has(kWriteLightHtml))
        {
            const bool bHoldsQuote = wbsTarget.find(L'"') >= 0;
            const wchar_t quote = bHoldsQuote ? L'\'' : L'"';
            if (bHoldsQuote)
                wbsTarget.replace(L"'", L"&#39;");
            AppendAll(m_wbsOut, L"<a href=", quote, wbsTarget, quote, m_linkSuffix.empty() ? L"" : L" ", m_linkSuffix,
                      L'>');
        }
        m_wbsLinkTarget = std::move(wbsTarget);
        m_nLinkText = m_wbsOut.nSize;
    }

    void EndLink()
    {
        if (m_wbsLinkTarget.empty())
            return;
        if (Has(kWriteLightHtml))
            AppendAll(m_wbsOut, L"</a>");
        else if (!SameName(m_wbsOut.slice(m_nLinkText).trim(), m_wbsLinkTarget.slice(0).trim()))
            WriteText(ConcatW(L" <", m_wbsLinkTarget, L"> "));
        m_wbsLinkTarget.clear();
    }

    wbstring& m_wbsOut;
    const int m_nOptions;
    const wbtext m_linkSuffix;
    int m_nBreakBudget = 0;
    int m_nBlankEnd = -1; // the output's length after the last blank that stands for white space
    bool m_bLineHasText = false;
    bool m_bAfterBlock = false;
    bool m_bRowHasCell = false;
    int m_nPreformatted = 0;  // the depth of "pre" elements
    wbstring m_wbsLinkTarget; // empty outside a link
    int m_nLinkText = 0;
};

} // namespace

wbstring& AppendHtmlEscaped(wbstring& wbsOut, wbtext text, bool bInAttribute)
{
    // Text between tags may keep its apostrophes.
    const wbtext specials = bInAttribute ? L"<>\"&'" : L"<>\"&";
    constexpr wbtext kEscapes[] = {L"&lt;", L"&gt;", L"&quot;", L"&amp;", L"&#39;"};
    for (size_t nHit; (nHit = text.find_first_of(specials)) != text.npos; text.remove_prefix(nHit + 1))
        AppendAll(wbsOut, text.substr(0, nHit), kEscapes[specials.find(text[nHit])]);
    return AppendAll(wbsOut, text);
}

wbstring& ConvertHtmlToPlain(wbstring& wbsOut, wbtext html, int nOptions, wbtext linkSuffix)
{
    html = WithoutHead(html);
    PlainTextWriter(wbsOut.clear().reserve(html.length()), nOptions, linkSuffix).Convert(html);
    return wbsOut;
}

wbstring& PlainToHtml(wbstring& wbsOut, wbtext text, wbtext title, bool bInnerBodyOnly)
{
    wbsOut.clear();
    if (!bInnerBodyOnly)
    {
        AppendAll(wbsOut, L"<html>\r\n<head>");
        if (!title.empty())
            AppendHtmlEscaped(AppendAll(wbsOut, L"<title>"), title).append(L"</title>");
        AppendAll(wbsOut, L"</head>\r\n<body>");
    }
    if (!text.empty())
    {
        AppendHtmlEscaped(AppendAll(wbsOut, L"<pre>\r\n"), text);
        AppendAll(wbsOut, L"\r\n</pre>");
    }
    return AppendAll(wbsOut, bInnerBodyOnly ? L"" : L"</body></html>");
}

} // namespace corvane
