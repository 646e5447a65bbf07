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
    int nStart; // the line break before it, or its first dash at the start of the body
    int nLine;  // its first dash
    int nEnd;   // the line break after it
    bool bClosing;
};

// Senders disagree on the number of dashes around a boundary, so any number will do. A delimiter line ends in CRLF or
// in an LF alone, as Unix tools write it.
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
            if (nDashes > 0 && m_bsBody[nDashes - 1] != '\n')
                continue;

            const bool bClosing = m_bsBoundary.last_char() != '-' && m_bsBody.equals_at(m_nPos, "--");
            Skip("-");
            Skip(" \t");
            if (m_nPos == m_bsBody.nSize || m_bsBody[m_nPos] == '\n' ||
                (IsLineBreak(m_nPos) && IsLineBreak(m_nPos + 1)))
            {
                const int nBreak = nDashes - (nDashes > 1 && m_bsBody[nDashes - 2] == '\r' ? 2 : 1);
                return Delimiter{std::max(nBreak, 0), nDashes, m_nPos, bClosing};
            }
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

struct HeaderLine
{
    btext text;
    btext lineBreak; // empty where the entity ends in this line
};

// A header line ends at CRLF, or at an LF alone that begins another field, a fold or a blank line, or that ends the
// text. After any other LF alone the line goes on: such a line is no header and belongs to the value before it.
HeaderLine HeaderLineAt(btext entity, size_t nFrom)
{
    for (size_t nLineFeed = entity.find('\n', nFrom); nLineFeed != entity.npos;
         nLineFeed = entity.find('\n', nLineFeed + 1))
    {
        const bool bCrlf = nLineFeed > nFrom && entity[nLineFeed - 1] == '\r';
        const btext after = entity.substr(nLineFeed + 1);
        if (bCrlf || nLineFeed == nFrom || after.empty() || IsBlank(after[0]) || after.starts_with('\n') ||
            after.starts_with("\r\n") || !FieldNameOf(after).empty())
        {
            const size_t nEnd = nLineFeed - bCrlf;
            return {entity.substr(nFrom, nEnd - nFrom), entity.substr(nEnd, nLineFeed + 1 - nEnd)};
        }
    }
    return {entity.substr(nFrom), btext()};
}

// Calls onLine for each line of the header section. Returns where the body begins after the blank line, or npos when
// the entity ends among its headers. The reader takes an empty first line for the line break that ends a delimiter
// line, so it ends no headers; the CRLF form of a whole text takes it for the blank line, as the wire does.
template <class OnLine>
size_t ForEachHeaderLine(btext entity, OnLine onLine, bool bFirstLineEnds = false)
{
    for (size_t nLine = 0;;)
    {
        const HeaderLine line = HeaderLineAt(entity, nLine);
        if (line.text.empty() && (nLine > 0 || bFirstLineEnds) && !line.lineBreak.empty())
            return nLine + line.lineBreak.size();
        onLine(line);
        if (line.lineBreak.empty())
            return entity.npos;
        nLine += line.text.size() + line.lineBreak.size();
    }
}

// Copies an entity, writing CRLF for the line break of each header line, of the blank line after the headers and of
// each delimiter line; bodies, preambles and epilogues keep their bytes, as a binary body must, and so does the signed
// part of a multipart/signed, whose signature is over its bytes as they came.
class CrlfOutline
{
public:
    explicit CrlfOutline(bstring& bsOut) : m_bsOut(bsOut) {}

    void AppendEntity(const bstring& bsEntity, int nDepth)
    {
        const MimeEntity entity(bsEntity);
        const size_t nBody = ForEachHeaderLine(
            bsEntity.view(),
            [&](const HeaderLine& line) {
                Append(line.text);
                Append(line.lineBreak.empty() ? "" : "\r\n");
            },
            nDepth == 1);
        if (nBody == btext::npos)
            return;
        Append("\r\n");
        // A text that opens with a blank line has no headers here, though the reader takes its next paragraph for them.
        const bstring bsBoundary = entity.bsBody.pData == bsEntity.pData + nBody ? entity.Boundary() : bstring();
        if (bsBoundary.empty() || nDepth > kMaxMimeDepth)
            Append(bsEntity.slice(static_cast<int>(nBody)));
        else
            AppendParts(entity, bsBoundary, nDepth);
    }

private:
    void AppendParts(const MimeEntity& entity, const bstring& bsBoundary, int nDepth)
    {
        const bstring& bsBody = entity.bsBody;
        const bool bSigned = entity.pHeaders->GetHeaderMainValue(kContentType).view() == "multipart/signed";
        DelimiterFinder finder(bsBody, bsBoundary);
        std::optional<int> partStart;
        int nCopied = 0;
        int nParts = 0;
        while (const auto delimiter = finder.Next())
        {
            if (partStart)
                AppendPart(bsBody.slice(*partStart, delimiter->nStart), nDepth, bSigned && nParts++ == 0);
            else
                Append(bsBody.slice(0, delimiter->nStart));
            // Between two delimiter lines in a row, one line break ends the first and stands before the second.
            if (delimiter->nStart < delimiter->nLine && delimiter->nStart >= nCopied)
                Append("\r\n");
            Append(bsBody.slice(delimiter->nLine, delimiter->nEnd));
            nCopied = delimiter->nEnd;
            if (delimiter->bClosing)
                return AppendAfterLineBreak(bsBody.slice(nCopied));
            partStart = delimiter->nEnd;
        }
        if (partStart)
            AppendPart(bsBody.slice(*partStart), nDepth, bSigned && nParts == 0);
        else
            Append(bsBody);
    }

    void AppendPart(const bstring& bsPart, int nDepth, bool bSigned)
    {
        if (bSigned)
            AppendAfterLineBreak(bsPart);
        else
            AppendEntity(bsPart, nDepth + 1);
    }

    // The text begins with the line break that ends a delimiter line, and is kept as it is after that.
    void AppendAfterLineBreak(const bstring& bsText)
    {
        const btext text = bsText.view();
        const size_t nBreak = text.starts_with("\r\n") ? 2 : text.starts_with('\n') ? 1 : 0;
        Append(nBreak > 0 ? "\r\n" : "");
        Append(text.substr(nBreak));
    }

    void Append(btext text) { m_bsOut.make_room(text.length()).append(text); }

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
    CrlfOutline(bsCrlf).AppendEntity(bsText, 1);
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
            AppendAll(bsCrlf, text.substr(nCopied, i - nCopied), "\r\n");
            nCopied = i + 1;
        }
    }
    return std::move(AppendAll(bsCrlf, text.substr(nCopied)));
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
{
    const btext entity = bsEntity.view();
    size_t nSection = 0;
    bool bLoneLineFeeds = false;
    const size_t nBody = ForEachHeaderLine(entity, [&](const HeaderLine& line) {
        nSection = line.text.data() - entity.data() + line.text.size();
        bLoneLineFeeds |= line.lineBreak == "\n";
    });
    // Views into the text, as a caller may keep views into them.
    if (nBody != entity.npos)
        bsBody.attach(bsEntity.slice(static_cast<int>(nBody)));
    bsHeaderSection.attach(bsEntity.slice(0, static_cast<int>(nSection)));
    // The header parser reads lines that end in CRLF.
    if (bLoneLineFeeds)
    {
        bstring bsCrlf;
        ForEachHeaderLine(bsHeaderSection.view(), [&](const HeaderLine& line) {
            AppendAll(bsCrlf, line.text, line.lineBreak.empty() ? "" : "\r\n");
        });
        bsHeaderSection = std::move(bsCrlf);
    }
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
