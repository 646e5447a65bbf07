// An HTML body made fit for a browser: the objects that it refers to are saved in a directory of the message's own, and
// the references become links to those files.
#include "core/Chars.h"
#include "core/Files.h"
#include "mime/Message.h"
#include "mime/codecs/HtmlTags.h"
#include "mime/codecs/HtmlText.h"
#include "mime/codecs/LocalObjects.h"
#include "mime/codecs/TextFinder.h"
#include "security/Md5.h"

#include <algorithm>
#include <set>

namespace corvane
{

namespace
{

enum PathBuildingMode
{
    kFilePath = 0,
    kUrlByName = 1,
    kUrlByNumber = 2,
    kUrlWithQuery = 3,
    kUrlByNameAndNumber = 4,
};

// An attachment's position, ordered by the length of its search text.
struct ordered_int
{
    int index;
    int order;

    bool operator<(const ordered_int& other) const { return order < other.order; }
};

wbstring EndingIn(wbtext text, wchar_t last)
{
    return text.ends_with(last) ? wbstring(text) : ConcatW(text, last);
}

// Empty when the system has none.
wbstring SystemTempDirectory()
{
    wchar_t szPath[MAX_PATH + 1];
    const DWORD dwLength = GetTempPathW(std::size(szPath), szPath);
    return wbstring(szPath, dwLength < std::size(szPath) ? static_cast<int>(dwLength) : 0);
}

wbstring LinkPrefix(wbtext virtualPath, wbtext directoryName, int nMode)
{
    switch (nMode)
    {
    case kFilePath:
        return EndingIn(JoinPath(virtualPath, directoryName), L'\\');
    case kUrlByName:
    case kUrlByNumber:
    case kUrlByNameAndNumber:
        return ConcatW(EndingIn(virtualPath, L'/'), directoryName, L'/');
    case kUrlWithQuery:
        return ConcatW(virtualPath, virtualPath.ends_with('?') ? L"" : L"&", L"dir_id=", directoryName, L"&file_id=");
    default:
        return wbstring(virtualPath);
    }
}

wbstring SavedName(const CAttachment& attachment, int nNumber, int nMode)
{
    const wbstring& wbsName = attachment.m_wbsFilename;
    if ((nMode == kFilePath || nMode == kUrlByName) && !wbsName.empty())
        return wbsName;

    const int nDot = wbsName.reverse_find(L'.');
    const wbstring wbsExtension = nDot < 0 ? attachment.TypeExtension(false) : wbsName.slice(nDot);
    if (nMode == kUrlByNameAndNumber)
        return ConcatW(wbsName.slice(0, nDot), L'[', nNumber, L']', wbsExtension);
    return ConcatW(nNumber, wbsExtension);
}

// What the body may call an attachment, in lower case, and the link to put in its place.
struct Reference
{
    int nAttachment;
    wbstring wbsText;
    wbstring wbsLink;
};

constexpr wbstring CAttachment::*kReferenceFields[] = {&CAttachment::m_wbsContentID,
                                                       &CAttachment::m_wbsContentLocation};

wbstring SearchText(const CAttachment& attachment, wbstring CAttachment::*pField)
{
    wbstring wbsText = attachment.*pField;
    wbsText.trim_whitespace().to_lower();
    if (pField == &CAttachment::m_wbsContentID)
        wbsText.strip_pairs(L"<>\"\"").trim_whitespace();
    return wbsText;
}

// An address holds no white space, so a long one that its sender folded counts without what the unfolding kept; as
// it stands too, for the senders who write blanks into one.
wbstring::Vector SearchTexts(const CAttachment& attachment, wbstring CAttachment::*pField)
{
    wbstring::Vector texts;
    if (wbstring wbsText = SearchText(attachment, pField); !wbsText.empty())
    {
        if (pField == &CAttachment::m_wbsContentLocation)
        {
            if (wbstring wbsAddress = wbstring(wbsText).remove_whitespace(); wbsAddress.view() != wbsText.view())
                texts.push_back(std::move(wbsAddress));
        }
        texts.push_back(std::move(wbsText));
    }
    return texts;
}

// The longest comes first, so that a text which begins a longer one cannot take its links.
std::vector<Reference> ReferencesBy(wbstring CAttachment::*pField, const CAttachments& attachments)
{
    std::vector<Reference> references;
    std::vector<ordered_int> lengths;
    for (size_t i = 0; i < attachments.m_items.size(); ++i)
    {
        for (wbstring& wbsText : SearchTexts(*attachments.m_items[i], pField))
        {
            lengths.push_back({static_cast<int>(references.size()), wbsText.nSize});
            references.push_back({static_cast<int>(i), std::move(wbsText), {}});
        }
    }
    std::stable_sort(lengths.rbegin(), lengths.rend());

    std::vector<Reference> sorted;
    for (const ordered_int& length : lengths)
        sorted.push_back(std::move(references[length.index]));
    return sorted;
}

// The names of the files that the attachments are saved under, by position: the first of a name keeps it, and a later
// one gets its number, so that no part overwrites another one's file. Attachments that the body cannot refer to get
// no name.
wbstring::Vector SavedNames(const CAttachments& attachments, int nMode)
{
    wbstring::Vector names(attachments.m_items.size());
    std::set<wbstring, FileNameOrder> taken;
    for (size_t i = 0; i < names.size(); ++i)
    {
        const CAttachment& attachment = *attachments.m_items[i];
        if (std::ranges::none_of(kReferenceFields,
                                 [&](auto pField) { return !SearchText(attachment, pField).empty(); }))
            continue;
        const int nNumber = static_cast<int>(i) + 1;
        wbstring& wbsName = names[i] = PlainFileName(SavedName(attachment, nNumber, nMode));
        if (!IsPlainFileName(wbsName))
            continue; // never written
        const int nDot = wbsName.reverse_find(L'.');
        // Owned copies, since the name changes below.
        const wbstring wbsStem(wbsName.slice(0, nDot).view()),
            wbsExtension(nDot < 0 ? wbtext() : wbsName.slice(nDot).view());
        for (int n = nNumber; !taken.insert(wbsName).second; ++n)
            wbsName = ConcatW(wbsStem, L'[', n, L']', wbsExtension);
    }
    return names;
}

// Returns the file's name as it stands in a link.
wbstring SaveObject(const CAttachment& attachment, const wbstring& wbsName, wbtext directory, int nMode)
{
    if (IsPlainFileName(wbsName))
        attachment.WriteContentToFile(JoinPath(directory, wbsName));
    // The sender chose the name: in a file path it must not end the attribute that holds the link.
    wbstring wbsEscaped;
    return nMode == kFilePath ? AppendHtmlEscaped(wbsEscaped, wbsName, true) : UrlEncodeUtf8(wbsEscaped, wbsName);
}

// Where each "cid:" begins, by the place of the text that follows it.
std::map<int, int> FindCidSchemes(const wbstring& wbsLower)
{
    constexpr wbtext kScheme = L"cid";
    const auto skipWhiteSpace = [&](int nPos) {
        return static_cast<int>(std::find_if_not(wbsLower.begin() + nPos, wbsLower.end(), IsWhiteSpace) -
                                wbsLower.begin());
    };
    std::map<int, int> schemes;
    for (int nStart = 0; (nStart = wbsLower.find(nStart, kScheme)) >= 0; ++nStart)
    {
        if (const int nColon = skipWhiteSpace(nStart + kScheme.length()); wbsLower.equals_at(nColon, L":"))
            schemes.emplace(skipWhiteSpace(nColon + 1), nStart);
    }
    return schemes;
}

// Where a reference may stand, and whether its link needs quotes there. A reference is a whole attribute value, or an
// address inside one that lists addresses, or in a style sheet, where quotes would end the attribute or break the
// list. So a piece of another URL, or of the text between the tags, is left alone.
std::map<std::pair<int, int>, bool> FindReferencePlaces(wbtext html)
{
    std::map<std::pair<int, int>, bool> places;
    const auto add = [&](wbtext place, bool bQuote) {
        const int nFrom = static_cast<int>(place.data() - html.data());
        places.emplace(std::pair(nFrom, nFrom + place.length()), bQuote);
    };
    const auto addAll = [&](const std::vector<wbtext>& addresses) {
        for (const wbtext address : addresses)
            add(address, false);
    };
    ForEachAttributeValue(html, [&](wbtext, wbtext attribute, const auto& value) {
        add(value.text, html[value.nFrom] != '"' && html[value.nFrom] != '\'');
        if (attribute == L"style")
            addAll(CssUrls(value.text));
        else if (attribute == L"srcset")
            addAll(SrcsetUrls(value.text));
    });
    for (const wbtext sheet : StyleSheets(html))
        addAll(CssUrls(sheet));
    return places;
}

// Replacements are only noted until the end, so no search can hit a link that an earlier one has made.
class LinkRewriter
{
public:
    explicit LinkRewriter(const wbstring& wbsHtml)
        : m_wbsHtml(wbsHtml), m_wbsLower(wbsHtml), m_mapSchemes(FindCidSchemes(m_wbsLower.to_lower())),
          m_mapPlaces(FindReferencePlaces(m_wbsLower))
    {}

    void Replace(const std::vector<Reference>& references)
    {
        std::vector<wbtext> texts;
        for (const Reference& reference : references)
            texts.push_back(reference.wbsText);
        const auto places = TextFinder(texts).FindAll(m_wbsLower);
        for (size_t i = 0; i < references.size(); ++i)
        {
            for (const int nPlace : places[i])
                ReplaceAt(nPlace, references[i]);
        }
    }

    wbstring Result() const
    {
        wbstring wbsOut;
        int nDone = 0;
        for (const auto& [nStart, replacement] : m_mapByStart)
        {
            const wbtext quote = replacement.bQuote ? L"\"" : L"";
            AppendAll(wbsOut, m_wbsHtml.slice(nDone, nStart), quote, replacement.wbsLink, quote);
            nDone = replacement.nEnd;
        }
        wbsOut.append(m_wbsHtml.slice(nDone));
        return wbsOut;
    }

private:
    struct Replacement
    {
        int nEnd;
        wbstring wbsLink;
        bool bQuote;
    };

    void ReplaceAt(int nPlace, const Reference& reference)
    {
        // A short text could well be an ordinary word.
        const wbstring& wbsText = reference.wbsText;
        const bool bDistinct = wbsText.nSize > 7 || (wbsText.nSize >= 3 && wbsText.contains(L"."));
        const auto scheme = m_mapSchemes.find(nPlace);
        const int nStart = scheme == m_mapSchemes.end() ? nPlace : scheme->second;
        const int nEnd = nPlace + wbsText.nSize;
        const auto place = m_mapPlaces.find({nStart, nEnd});
        if ((bDistinct || nStart < nPlace) && place != m_mapPlaces.end() && IsFree(nStart, nEnd))
            m_mapByStart.emplace(nStart, Replacement{nEnd, reference.wbsLink, place->second});
    }

    bool IsFree(int nStart, int nEnd) const
    {
        const auto next = m_mapByStart.lower_bound(nEnd);
        return next == m_mapByStart.begin() || std::prev(next)->second.nEnd <= nStart;
    }

    const wbstring& m_wbsHtml;
    wbstring m_wbsLower;
    const std::map<int, int> m_mapSchemes;
    const std::map<std::pair<int, int>, bool> m_mapPlaces;
    std::map<int, Replacement> m_mapByStart;
};

} // namespace

bool CMessage::BodyMayEmbed(const CAttachment& attachment) const
{
    if (m_nBodyFormat != kBodyHtml)
        return false;
    const wbstring wbsBody = wbstring(m_wbsBodyText).to_lower();
    return std::ranges::any_of(kReferenceFields, [&](const auto pField) {
        return std::ranges::any_of(SearchTexts(attachment, pField),
                                   [&](const wbstring& wbsText) { return wbsBody.contains(wbsText); });
    });
}

std::optional<wbstring> CMessage::SaveEmbeddedObjects(wbstring wbsDirectory, wbtext linkPrefix, int nMode)
{
    const PathType type = GetPathType(wbsDirectory);
    if (type == kPathFile)
        return std::nullopt;
    if (type == kPathDirectory)
        m_wbsMessageDirectoryPath = wbsDirectory;
    if (m_nBodyFormat != kBodyHtml)
        return m_wbsBodyText;

    LinkRewriter rewriter(m_wbsBodyText);
    const wbstring::Vector names = SavedNames(*m_pAttachments, nMode);
    for (const auto pField : kReferenceFields)
    {
        std::vector<Reference> references = ReferencesBy(pField, *m_pAttachments);
        if (references.empty())
            continue;
        if (m_wbsMessageDirectoryPath.empty() && !CreateDirectoryW(wbsDirectory.c_str(), nullptr))
            return std::nullopt;
        m_wbsMessageDirectoryPath = wbsDirectory;

        for (auto& [nIndex, wbsText, wbsLink] : references)
            wbsLink =
                ConcatW(linkPrefix, SaveObject(*m_pAttachments->m_items[nIndex], names[nIndex], wbsDirectory, nMode));
        rewriter.Replace(references);
    }
    return rewriter.Result();
}

wbstring CMessage::DefaultDirectoryName()
{
    // By the whole text, not the Message-ID alone, which many messages lack and any sender may copy.
    EnsureRawBody();
    return ToWide(Md5Hex(m_bsRawBody));
}

STDMETHODIMP CMessage::GetBodyWithEmbeddedObjectsEx(BSTR TempDirectoryPath, BSTR VirtualPath, BSTR MessageDirectoryName,
                                                    LONG PathBuildingMode, LONG, IDispatch*, BSTR* pResult)
{
    return Return(pResult, [&] {
        m_wbsMessageDirectoryPath.clear();
        const wbstring wbsTemp = TextOf(TempDirectoryPath).empty() ? SystemTempDirectory() : TextOf(TempDirectoryPath);
        if (wbsTemp.empty())
            return Bstr();

        const wbstring wbsName =
            TextOf(MessageDirectoryName).empty() ? DefaultDirectoryName() : TextOf(MessageDirectoryName);
        const wbstring wbsDirectory = EndingIn(JoinPath(wbsTemp, wbsName), L'\\');
        const wbstring wbsPrefix =
            TextOf(VirtualPath).empty() ? wbsDirectory : LinkPrefix(TextOf(VirtualPath), wbsName, PathBuildingMode);
        const auto body = SaveEmbeddedObjects(wbsDirectory, wbsPrefix, PathBuildingMode);
        return body ? Bstr(body->to_bstr()) : Bstr();
    });
}

STDMETHODIMP CMessage::GetBodyWithEmbeddedObjects(BSTR TempDirectoryPath, BSTR MessageDirectoryName, IDispatch* Censor,
                                                  BSTR* pResult)
{
    return GetBodyWithEmbeddedObjectsEx(TempDirectoryPath, nullptr, MessageDirectoryName, kFilePath, 0, Censor,
                                        pResult);
}

wbstring CMessage::GivenOrLastDirectory(BSTR path) const
{
    return TextOf(path).empty() ? m_wbsMessageDirectoryPath : TextOf(path);
}

STDMETHODIMP CMessage::MessageDirectoryExists(BSTR MessageDirectoryPath, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] { return GetPathType(GivenOrLastDirectory(MessageDirectoryPath)) == kPathDirectory; });
}

STDMETHODIMP CMessage::RemoveMessageDirectory(BSTR MessageDirectoryPath, VARIANT_BOOL DeleteContentOnly,
                                              VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        const wbstring wbsDirectory = GivenOrLastDirectory(MessageDirectoryPath);
        return wbsDirectory.empty() || DeleteDirectoryTree(wbsDirectory, !DeleteContentOnly, true);
    });
}

} // namespace corvane
