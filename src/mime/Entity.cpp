#include "mime/Entity.h"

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

} // namespace

std::optional<bstring> CrlfFormOf(const bstring& bsText)
{
    if (bsText.find('\n') < 0 || bsText.contains("\r\n"))
        return std::nullopt;
    bstring bsCrlf;
    bsText.replace_into(bsCrlf, "\n", "\r\n");
    return bsCrlf;
}

bstring HeaderSectionOf(const bstring& bsEntity)
{
    return bsEntity.slice(0, bsEntity.find(kEndOfHeaders));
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
