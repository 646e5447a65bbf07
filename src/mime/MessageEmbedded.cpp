// An HTML body made fit for a browser: the objects that it refers to are saved in a directory of the message's own, and
// the references become links to those files.
#include "core/Chars.h"
#include "core/Files.h"
#include "mime/Message.h"
#include "mime/codecs/LocalObjects.h"
#include "security/Md5.h"

#include <algorithm>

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

// What the body may call the attachments: all Content-IDs and then all Content-Locations. Within each kind the longest
// comes first, so that a text which begins a longer one cannot take its links.
std::vector<std::pair<int, wbstring>> SearchTexts(const CAttachments& attachments)
{
    std::vector<std::pair<int, wbstring>> sorted;
    for (const auto pField : {&CAttachment::m_wbsContentID, &CAttachment::m_wbsContentLocation})
    {
        wbstring::Vector texts;
        std::vector<ordered_int> lengths;
        for (const auto& pAttachment : attachments.m_items)
        {
            wbstring& wbsText = texts.emplace_back((*pAttachment).*pField).trim_whitespace().to_lower();
            if (pField == &CAttachment::m_wbsContentID)
                wbsText.strip_pairs(L"<>\"\"").trim_whitespace();
            if (!wbsText.empty())
                lengths.push_back({static_cast<int>(texts.size()) - 1, wbsText.nSize});
        }
        std::stable_sort(lengths.rbegin(), lengths.rend());
        for (const ordered_int& length : lengths)
            sorted.emplace_back(length.index, std::move(texts[length.index]));
    }
    return sorted;
}

// Replacements are only noted until the end, so no search can hit a link that an earlier one has made.
class LinkRewriter
{
public:
    explicit LinkRewriter(const wbstring& wbsHtml) : m_wbsHtml(wbsHtml), m_wbsLower(wbsHtml) { m_wbsLower.to_lower(); }

    void Replace(const wbstring& wbsLowerText, const wbstring& wbsLink)
    {
        // A short text could well be an ordinary word.
        const bool bDistinct = wbsLowerText.nSize > 7 || (wbsLowerText.nSize >= 3 && wbsLowerText.contains(L"."));
        for (int nHit, nEnd = 0; (nHit = m_wbsLower.find(nEnd, wbsLowerText)) >= 0;)
        {
            nEnd = nHit + wbsLowerText.nSize;
            const int nStart = StartOfCidScheme(nHit).value_or(nHit);
            if ((bDistinct || nStart < nHit) && IsFree(nStart, nEnd))
                m_mapByStart.emplace(nStart, Replacement{nEnd, wbsLink});
        }
    }

    wbstring Result() const
    {
        wbstring wbsOut;
        int nDone = 0;
        for (const auto& [nStart, replacement] : m_mapByStart)
        {
            const bool bQuoted = nStart > 0 && (m_wbsHtml[nStart - 1] == '"' || m_wbsHtml[nStart - 1] == '\'');
            const wbtext quote = bQuoted ? L"" : L"\"";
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
    };

    std::optional<int> StartOfCidScheme(int nPos) const
    {
        for (const wbtext token : {L":", L"cid"})
        {
            while (nPos > 0 && IsWhiteSpace(m_wbsLower[nPos - 1]))
                --nPos;
            nPos -= token.length();
            if (!m_wbsLower.equals_at(nPos, token))
                return std::nullopt;
        }
        return nPos;
    }

    bool IsFree(int nStart, int nEnd) const
    {
        const auto next = m_mapByStart.lower_bound(nEnd);
        return next == m_mapByStart.begin() || std::prev(next)->second.nEnd <= nStart;
    }

    const wbstring& m_wbsHtml;
    wbstring m_wbsLower;
    std::map<int, Replacement> m_mapByStart;
};

} // namespace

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
    for (const auto& [nIndex, wbsText] : SearchTexts(*m_pAttachments))
    {
        if (m_wbsMessageDirectoryPath.empty() && !CreateDirectoryW(wbsDirectory.c_str(), nullptr))
            return std::nullopt;
        m_wbsMessageDirectoryPath = wbsDirectory;

        const CAttachment& attachment = *m_pAttachments->m_items[nIndex];
        const wbstring wbsName = SavedName(attachment, nIndex + 1, nMode);
        if (IsPlainFileName(wbsName))
            attachment.WriteContentToFile(JoinPath(wbsDirectory, wbsName));
        wbstring wbsEscaped;
        rewriter.Replace(wbsText,
                         ConcatW(linkPrefix, nMode == kFilePath ? wbsName : UrlEncodeUtf8(wbsEscaped, wbsName)));
    }
    return rewriter.Result();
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
            TextOf(MessageDirectoryName).empty() ? ToWide(Md5Hex(m_bsMessageId)) : TextOf(MessageDirectoryName);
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
