#include "mime/Entity.h"

#include "core/Chars.h"

#include <algorithm>
#include <utility>

namespace corvane
{

namespace
{

struct Delimiter
{
    int nStart; // the line break before it
    int nEnd;   // the line break after it
    bool bClosing;
};

// Senders disagree on the number of dashes around a boundary, so any number will do.
class DelimiterFinder
{
public:
    DelimiterFinder(const bstring& bsBody, const bstring& bsBoundary) : m_bsBody(bsBody), m_bsBoundary(bsBoundary) {}

    std::optional<Delimiter> Next()
    {
        for (int nHit; (nHit = m_bsBody.find(m_nPos, m_bsBoundary)) >= 0;)
        {
            m_nPos = nHit + m_bsBoundary.nSize;
            const int nDashes = StartOfDashes(nHit);
            if (nDashes > 1 && !m_bsBody.equals_at(nDashes - 2, "\r\n"))
                continue;

            const bool bClosing = m_bsBoundary.last_char() != '-' && m_bsBody.equals_at(m_nPos, "--");
            Skip("-");
            Skip(" \t");
            if (m_nPos == m_bsBody.nSize || (IsLineBreak(m_nPos) && IsLineBreak(m_nPos + 1)))
                return Delimiter{std::max(nDashes - 2, 0), m_nPos, bClosing};
        }
        return std::nullopt;
    }

private:
    // A boundary made of dashes occurs all along a run of them: the run is walked only once.
    int StartOfDashes(int nHit)
    {
        int nStart = nHit;
        while (nStart > m_nLastHit && m_bsBody[nStart - 1] == '-')
            --nStart;
        if (nStart > m_nLastHit)
            m_nLastStart = nStart;
        m_nLastHit = nHit;
        return m_nLastStart;
    }

    void Skip(btext characters)
    {
        m_nPos =
            static_cast<int>(std::min<size_t>(m_bsBody.view().find_first_not_of(characters, m_nPos), m_bsBody.nSize));
    }

    bool IsLineBreak(int nPos) const
    {
        return nPos < m_bsBody.nSize && (m_bsBody[nPos] == '\r' || m_bsBody[nPos] == '\n');
    }

    const bstring& m_bsBody;
    const bstring& m_bsBoundary;
    int m_nPos = 0;
    int m_nLastHit = 0;
    int m_nLastStart = 0;
};

bool HasLoneLineFeed(btext text)
{
    for (size_t i = text.find('\n'); i != text.npos; i = text.find('\n', i + 1))
    {
        if (i == 0 || text[i - 1] != '\r')
            return true;
    }
    return false;
}

// Copies an entity, writing CRLF for the line break of each header line, of the blank line after the headers and of
// each delimiter line; bodies, preambles and epilogues keep their bytes, as a binary body must.
class CrlfOutline
{
public:
    explicit CrlfOutline(bstring& bsOut) : m_bsOut(bsOut) {}

    void AppendEntity(btext entity, int nDepth)
    {
        const int nHeadersStart = m_bsOut.nSize;
        const size_t nBody = AppendHeaderLines(entity);
        if (nBody == entity.npos)
            return;
        const bstring bsBoundary = MimeEntity(m_bsOut.slice(nHeadersStart)).Boundary();
        if (bsBoundary.empty() || nDepth > kMaxMimeDepth)
            m_bsOut.append(entity.substr(nBody));
        else
            AppendParts(entity.substr(nBody), bsBoundary.view(), nDepth);
    }

private:
    // Returns where the body begins, or npos when the text ends among the headers.
    size_t AppendHeaderLines(btext entity)
    {
        for (size_t nLine = 0;;)
        {
            const size_t nLineFeed = entity.find('\n', nLine);
            if (nLineFeed == entity.npos)
            {
                m_bsOut.append(entity.substr(nLine));
                return entity.npos;
            }
            btext line = entity.substr(nLine, nLineFeed - nLine);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            m_bsOut.append(line).append("\r\n");
            nLine = nLineFeed + 1;
            if (line.empty())
                return nLine;
        }
    }

    // Finds the delimiter lines as the reader does, but after either line break.
    void AppendParts(btext body, btext boundary, int nDepth)
    {
        std::optional<size_t> partStart;
        size_t nCopied = 0;
        size_t nLastHit = 0;
        for (size_t nHit, nFrom = 0; (nHit = body.find(boundary, nFrom)) != body.npos;)
        {
            // A boundary made of dashes occurs all along a run of them: the run is walked only once.
            size_t nStart = nHit;
            while (nStart > std::max(nLastHit, nCopied) && body[nStart - 1] == '-')
                --nStart;
            nLastHit = nHit;
            const size_t nBreak = BreakBefore(body, nStart);
            size_t nEnd = nHit + boundary.size();
            const bool bClosing = !boundary.ends_with('-') && body.substr(nEnd).starts_with("--");
            nEnd = std::min(body.find_first_not_of('-', nEnd), body.size());
            nEnd = std::min(body.find_first_not_of(" \t", nEnd), body.size());
            const btext after = body.substr(nEnd);
            const size_t nBreakLength = after.starts_with("\r\n") ? 2 : after.starts_with('\n') ? 1 : 0;
            nFrom = std::max(nEnd, nHit + 1);
            if (nBreak == body.npos || (nBreakLength == 0 && !after.empty()))
                continue;

            if (partStart)
                AppendEntity(body.substr(*partStart, nBreak - *partStart), nDepth + 1);
            else
                m_bsOut.append(body.substr(0, nBreak));
            m_bsOut.append(nBreak < nStart ? "\r\n" : "").append(body.substr(nStart, nEnd - nStart));
            m_bsOut.append(nBreakLength > 0 ? "\r\n" : "");
            nCopied = nFrom = nEnd + nBreakLength;
            partStart = nCopied;
            if (bClosing)
            {
                m_bsOut.append(body.substr(nCopied));
                return;
            }
        }
        if (partStart)
            AppendEntity(body.substr(*partStart), nDepth + 1);
        else
            m_bsOut.append(body);
    }

    // Where the line break before a delimiter starts, the delimiter itself at the start of the body, or npos.
    static size_t BreakBefore(btext body, size_t nStart)
    {
        if (nStart >= 2 && body.substr(nStart - 2, 2) == "\r\n")
            return nStart - 2;
        if (nStart >= 1 && body[nStart - 1] == '\n')
            return nStart - 1;
        return nStart == 0 ? 0 : body.npos;
    }

    bstring& m_bsOut;
};

} // namespace

std::optional<bstring> CrlfFormOf(const bstring& bsText)
{
    if (bsText.find('\n') < 0)
        return std::nullopt;
    if (!bsText.contains("\r\n"))
        return WithCrlfLineEnds(bsText.view());
    if (!HasLoneLineFeed(bsText))
        return std::nullopt;
    bstring bsCrlf;
    bsCrlf.reserve_estimate(int64_t{bsText.nSize} * 9 / 8);
    CrlfOutline(bsCrlf).AppendEntity(bsText.view(), 1);
    return bsCrlf;
}

bstring WithCrlfLineEnds(btext text)
{
    bstring bsCrlf;
    bsCrlf.reserve_estimate(static_cast<int64_t>(text.size()) * 9 / 8);
    size_t nCopied = 0;
    for (size_t i = text.find('\n'); i != text.npos; i = text.find('\n', i + 1))
    {
        if (i == 0 || text[i - 1] != '\r')
        {
            bsCrlf.append(text.substr(nCopied, i - nCopied)).append("\r\n");
            nCopied = i + 1;
        }
    }
    return std::move(bsCrlf.append(text.substr(nCopied)));
}

bstring HeaderSectionOf(const bstring& bsEntity)
{
    return bsEntity.slice(0, bsEntity.find(kEndOfHeaders));
}

std::optional<bstring> WithoutHeaderField(const bstring& bsEntity, btext name)
{
    // The section's last line keeps its line break; the blank line after it starts what follows.
    const int nSection = HeaderSectionOf(bsEntity).nSize;
    const int nEnd = std::min(nSection + 2, bsEntity.nSize);
    bstring bsKept;
    bool bFound = false;
    bool bDropping = false;
    for (int nLine = 0, nNext; nLine < nEnd; nLine = nNext)
    {
        const int nBreak = bsEntity.find(nLine, nEnd, "\r\n");
        nNext = nBreak < 0 ? nEnd : nBreak + 2;
        const bstring bsLine = bsEntity.slice(nLine, nNext);
        if (!IsBlank(bsLine[0]))
            bDropping = bsLine.slice(0, static_cast<int>(FieldNameOf(bsLine).length())).equals_nocase(name);
        if (bDropping && !std::exchange(bFound, true))
            bsKept.reserve(bsEntity.nSize).append(bsEntity.slice(0, nLine));
        else if (bFound && !bDropping)
            bsKept.append(bsLine);
    }
    if (!bFound)
        return std::nullopt;
    return std::move(bsKept.append(bsEntity.slice(nEnd)));
}

MimeEntity::MimeEntity(const bstring& bsEntity)
    : bsHeaderSection(HeaderSectionOf(bsEntity)),
      bsBody(bsEntity.slice(bsHeaderSection.nSize).slice(kEndOfHeaders.length()))
{
    ParseHeaderBlock(*pHeaders, bsHeaderSection);
    ParseHeaderParams(*pHeaders);
}

bstring MimeEntity::Boundary() const
{
    bstring bsBoundary;
    // Some senders fold inside the boundary.
    if (pHeaders->GetHeaderMainValue(kContentType).contains("multipart/"))
        bsBoundary.assign(pHeaders->GetHeaderParam(kContentType, "boundary").value_or("")).replace("\r\n", "");
    return bsBoundary;
}

bstring::Vector SplitMultipart(const bstring& bsBody, const bstring& bsBoundary)
{
    bstring::Vector bsvParts;
    if (bsBoundary.empty())
        return bsvParts;

    DelimiterFinder finder(bsBody, bsBoundary);
    std::optional<int> partStart;
    while (const auto delimiter = finder.Next())
    {
        if (partStart)
            bsvParts.push_back(bsBody.slice(*partStart, delimiter->nStart));
        if (delimiter->bClosing)
            return bsvParts;
        partStart = delimiter->nEnd;
    }
    bsvParts.push_back(bsBody.slice(partStart.value_or(0)));
    return bsvParts;
}

} // namespace corvane
