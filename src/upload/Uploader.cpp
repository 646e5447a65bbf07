#include "upload/Uploader.h"

#include "core/Chars.h"
#include "core/DebugTrace.h"
#include "core/OperationScope.h"

namespace corvane
{

namespace
{

constexpr btext kLineBreak = "\r\n";
constexpr btext kDashes = "--";

// Null for a part that does not parse.
template <class Part>
ComPtr<Part> ParsePart(const bstring& bsBuffer, int nStart, int nLength, int nCodepage)
{
    const auto pPart = CreateObject<Part>();
    pPart->m_nCodepage = nCodepage;
    return pPart->ParseBuffer(bsBuffer, nStart, nLength) ? pPart : nullptr;
}

} // namespace

STDMETHODIMP CUploader::ParseRequest(VARIANT* pvt, VARIANT_BOOL* pResult)
{
    return pvt ? Return(pResult, [&] { return Parse(*pvt); }) : E_POINTER;
}

STDMETHODIMP CUploader::put_Codepage(LONG newVal)
{
    m_nCodepage = newVal;
    m_pFormElements->SetCodepage(m_nCodepage);
    m_pFormFiles->SetCodepage(m_nCodepage);
    return S_OK;
}

bool CUploader::Parse(const VARIANT& request)
{
    const OperationScope scope;
    Trace("ParseRequest 1");
    Trace(bstring().append_int(request.vt, 16));
    if (request.vt != (VT_ARRAY | VT_UI1))
    {
        Trace("ParseRequest 7");
        return false;
    }

    m_pFormElements->Clear();
    m_pFormFiles->Clear();
    const auto body = BorrowByteArray(request);
    return body && ParseBody(*body);
}

bool CUploader::ParseBody(const bstring& bsBuffer, int nMaxParts)
{
    if (!SetBoundaryFormBuffer(bsBuffer) || !InitializeArray(bsBuffer, nMaxParts))
        return false;
    Trace("ParseRequest 6");
    return true;
}

// A preamble may come before the first delimiter, and transport padding after it.
bool CUploader::SetBoundaryFormBuffer(const bstring& bsBuffer)
{
    for (int nLine = 0, nBreak; (nBreak = bsBuffer.find(nLine, kLineBreak)) >= 0; nLine = nBreak + 2)
    {
        if (bsBuffer.equals_at(nLine, kDashes))
        {
            const int nLineFeed = bsBuffer.find(nLine, nBreak, '\n');
            int nLineEnd = nLineFeed >= 0 ? nLineFeed : nBreak;
            while (nLineEnd > nLine && IsBlank(bsBuffer[nLineEnd - 1]))
                --nLineEnd;
            m_bsBoundary.assign(bsBuffer.slice(nLine, nLineEnd));
            return true;
        }
    }
    Trace("ParseRequest 4a");
    return false;
}

bool CUploader::InitializeArray(const bstring& bsBuffer, int nMaxParts)
{
    Trace("InitializeArray 1");
    auto delimiter = FindDelimiter(bsBuffer, 0);
    // A body of its first line alone is a form without fields.
    if (delimiter && delimiter->nNext == bsBuffer.nSize)
        delimiter->bClose = true;
    for (int nInfiniteLoopLimiterMax = nMaxParts; delimiter && !delimiter->bClose;)
    {
        if (--nInfiniteLoopLimiterMax < 0)
        {
            Trace("InitializeArray nInfiniteLoopLimiterMax!");
            return false;
        }
        const int nStart = delimiter->nNext;
        delimiter = FindDelimiter(bsBuffer, nStart);
        if (!delimiter)
            break;
        Trace("InitializeArray boundary at ", delimiter->nStart);
        if (const int nEnd = delimiter->nStart - kLineBreak.length(); nEnd > nStart)
            AddPart(bsBuffer, nStart, nEnd - nStart);
    }
    if (!delimiter)
    {
        Trace("InitializeArray no closing delimiter");
        return false;
    }
    Trace("InitializeArray end");
    return true;
}

// The boundary counts only as a whole line of its own, so the same text inside a part's data is data. The line
// begins at nLine or after CR LF: the line break before a delimiter belongs to it, so a part that ends in one is empty.
// Some clients end a delimiter line with LF alone.
std::optional<CUploader::Delimiter> CUploader::FindDelimiter(const bstring& bsBuffer, int nLine) const
{
    for (int nAt = bsBuffer.find(nLine, m_bsBoundary); nAt >= 0; nAt = bsBuffer.find(nAt + 1, m_bsBoundary))
    {
        if (nAt > nLine && !(nAt >= kLineBreak.length() && bsBuffer.equals_at(nAt - kLineBreak.length(), kLineBreak)))
            continue;
        int nAfter = nAt + m_bsBoundary.nSize;
        if (bsBuffer.equals_at(nAfter, kDashes))
            return Delimiter{nAt, bsBuffer.nSize, true};
        while (nAfter < bsBuffer.nSize && IsBlank(bsBuffer[nAfter]))
            ++nAfter;
        if (bsBuffer.equals_at(nAfter, kLineBreak))
            return Delimiter{nAt, nAfter + kLineBreak.length(), false};
        if (bsBuffer.equals_at(nAfter, "\n"))
            return Delimiter{nAt, nAfter + 1, false};
    }
    return std::nullopt;
}

void CUploader::AddPart(const bstring& bsBuffer, int nStart, int nLength)
{
    if (FormPart::IsFile(bsBuffer, nStart, nLength))
    {
        // A file input that was left empty comes with an empty file name.
        const auto pFile = ParsePart<CFormFile>(bsBuffer, nStart, nLength, m_nCodepage);
        if (pFile && !pFile->ClientFilename().empty())
            m_pFormFiles->Add(pFile->m_bsName, pFile);
    }
    else if (const auto pElement = ParsePart<CFormElement>(bsBuffer, nStart, nLength, m_nCodepage))
        m_pFormElements->Add(pElement->m_bsName, pElement);
}

} // namespace corvane
