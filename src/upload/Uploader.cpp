#include "upload/Uploader.h"

#include "core/DebugTrace.h"
#include "core/OperationScope.h"

namespace corvane
{

namespace
{

constexpr int kMaxParts = 100'000'000;
constexpr btext kLineBreak = "\r\n";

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
    if (!body || !SetBoundaryFormBuffer(*body) || !InitializeArray(*body))
        return false;
    Trace("ParseRequest 6");
    return true;
}

bool CUploader::SetBoundaryFormBuffer(const bstring& bsBuffer)
{
    const int nLineEnd = bsBuffer.find(kLineBreak);
    if (nLineEnd < 0)
    {
        Trace("ParseRequest 4a");
        return false;
    }
    m_bsBoundary.assign(bsBuffer.slice(0, nLineEnd));
    return true;
}

bool CUploader::InitializeArray(const bstring& bsBuffer)
{
    Trace("InitializeArray 1");
    int nInfiniteLoopLimiterMax = kMaxParts;
    for (int nBoundary = bsBuffer.find(m_bsBoundary); nBoundary >= 0;)
    {
        if (--nInfiniteLoopLimiterMax < 0)
        {
            Trace("InitializeArray nInfiniteLoopLimiterMax!");
            break;
        }
        Trace("InitializeArray boundary at ", nBoundary);
        const int nLineEnd = nBoundary + m_bsBoundary.nSize;
        const int nStart = nLineEnd + std::min(kLineBreak.length(), bsBuffer.nSize - nLineEnd);
        nBoundary = bsBuffer.find(nStart, m_bsBoundary);
        if (const int nEnd = nBoundary - kLineBreak.length(); nEnd > nStart)
            AddPart(bsBuffer, nStart, nEnd - nStart);
    }
    Trace("InitializeArray end");
    return true;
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
