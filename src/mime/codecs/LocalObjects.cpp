#include "mime/codecs/LocalObjects.h"

#include "core/Chars.h"
#include "core/Files.h"
#include "core/Random.h"
#include "mime/codecs/HeaderDecoding.h"
#include "mime/codecs/HtmlTags.h"
#include "mime/codecs/TransferEncoding.h"

#include <map>

namespace corvane
{

namespace
{

constexpr wbtext kFileScheme = L"file:///";
constexpr int kContentIdDigits = 10;

bool IsReferenceAttribute(wbtext tag, wbtext attribute)
{
    const auto is = [](wbtext text, wbtext name) { return wbstring::borrow(text).equals_nocase(name); };
    return is(attribute, L"src") || is(attribute, L"background") ||
           (is(attribute, L"lowsrc") && (is(tag, L"img") || is(tag, L"input"))) ||
           (is(attribute, L"href") && is(tag, L"link"));
}

wbstring FullPathOf(wbtext reference, wbtext baseDirectory, int nCodepage)
{
    // With a backslash it is a Windows path, where "%" is an ordinary character.
    wbstring wbsPath(reference);
    if (reference.find('\\') == reference.npos)
        PercentDecodeToUnicode(wbsPath, reference, nCodepage);
    if (wbsPath.equals_at(0, kFileScheme))
        wbsPath.assign(wbsPath.slice(kFileScheme.length()));
    return ConcatW(IsAbsolutePath(wbsPath) ? wbtext() : baseDirectory, wbsPath);
}

// The caller's two lists, with an index over the paths.
class EmbeddedFiles
{
public:
    EmbeddedFiles(wbstring::Vector& contentIds, wbstring::Vector& paths) : m_contentIds(contentIds), m_paths(paths)
    {
        for (size_t i = 0; i < paths.size(); ++i)
            m_mapPlaces.emplace(paths[i], i);
    }

    // Empty when there is no such file.
    wbtext ContentIdOf(const wbstring& wbsPath)
    {
        if (const auto known = m_mapPlaces.find(wbsPath); known != m_mapPlaces.end())
            return m_contentIds[known->second];
        if (!FileExists(wbsPath) || GetPathType(wbsPath) == kPathDirectory)
            return {};
        m_mapPlaces.emplace(wbsPath, m_paths.size());
        m_paths.push_back(wbsPath);
        return MakeContentId(m_contentIds.emplace_back(), ++m_nAdded);
    }

private:
    wbstring::Vector& m_contentIds;
    wbstring::Vector& m_paths;
    std::map<wbstring, size_t> m_mapPlaces;
    int m_nAdded = 0;
};

} // namespace

wbstring& EmbedLocalObjects(wbstring& wbsOut, wbstring::Vector& contentIds, wbstring::Vector& paths, wbtext html,
                            wbtext baseDirectory, int nCodepage)
{
    EmbeddedFiles files(contentIds, paths);
    size_t nDone = 0;
    wbsOut.make_room(html.length());
    ForEachAttributeValue(html, [&](wbtext tag, wbtext attribute, const auto& value) {
        if (value.text.empty() || !IsReferenceAttribute(tag, attribute))
            return;
        const wbtext contentId = files.ContentIdOf(FullPathOf(value.text, baseDirectory, nCodepage));
        if (contentId.empty())
            return;
        AppendAll(wbsOut, html.substr(nDone, value.nFrom - nDone), L"\"cid:", contentId, L'"');
        nDone = value.nTo;
    });
    return wbsOut.append(html.substr(nDone));
}

wbstring& MakeContentId(wbstring& wbsOut, int nNumber)
{
    wbsOut.clear();
    for (int i = 0; i < kContentIdDigits; ++i)
        AppendAll(wbsOut, NextRandom() * 10 / (kMaxRandom + 1));
    return AppendAll(wbsOut, L'-', nNumber);
}

bool FileExists(wbtext path)
{
    return SearchPathW(nullptr, wbstring(path).c_str(), nullptr, 0, nullptr, nullptr) != 0;
}

wbstring& PercentDecodeToUnicode(wbstring& wbsOut, wbtext text, int nCodepage)
{
    wbsOut.clear().reserve(text.length());
    for (bstring bsBytes; !text.empty(); bsBytes.clear())
    {
        // One character may take several escapes.
        for (; const char escaped = LeadingPercentEscape(text); text.remove_prefix(kPercentEscapeLength))
            AppendAll(bsBytes, escaped);
        const wbtext plain = text.substr(0, text.find('%', 1));
        wbsOut.import_bstring_append(bsBytes, nCodepage).append(plain);
        text.remove_prefix(plain.size());
    }
    return wbsOut;
}

wbstring& UrlEncodeUtf8(wbstring& wbsOut, wbtext text)
{
    wbsOut.clear();
    for (const char c : ToBytes(text, CP_UTF8))
    {
        char digits[2];
        ByteToHex(digits, c);
        if (IsAsciiAlnumW(c) || c == '.' || c == '-' || c == '_')
            AppendAll(wbsOut, static_cast<wchar_t>(c));
        else
            AppendAll(wbsOut, L'%', ToAsciiLower<wchar_t>(digits[0]), ToAsciiLower<wchar_t>(digits[1]));
    }
    return wbsOut;
}

} // namespace corvane
