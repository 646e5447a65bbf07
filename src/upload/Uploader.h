// The parser of a multipart/form-data request body. It needs none of the request's headers: the body's first line
// that begins with "--" is its delimiter.
#pragma once

#include "upload/FormCollection.h"

#include <optional>

namespace corvane
{

// However many parts a body holds, the walk stops there.
constexpr int kMaxFormParts = 100'000'000;

class CUploader : public IDispatchImpl<IUploader>
{
public:
    STDMETHODIMP ParseRequest(VARIANT* pvt, VARIANT_BOOL* pResult) override;
    STDMETHODIMP get_FormElements(IFormElements** pVal) override { return Return(pVal, m_pFormElements); }
    STDMETHODIMP get_FormFiles(IFormFiles** pVal) override { return Return(pVal, m_pFormFiles); }
    STDMETHODIMP get_Codepage(LONG* pVal) override { return Return(pVal, m_nCodepage); }
    STDMETHODIMP put_Codepage(LONG newVal) override;

    // Adds the parts of a body to the collections. False when it has no delimiter line, ends before its closing
    // delimiter or holds more than nMaxParts parts; the parts before that point stay.
    bool ParseBody(const bstring& bsBuffer, int nMaxParts = kMaxFormParts);

private:
    struct Delimiter
    {
        int nStart = 0; // of its "--"
        int nNext = 0;  // where the part after it begins
        bool bClose = false;
    };

    bool Parse(const VARIANT& request);
    bool SetBoundaryFormBuffer(const bstring& bsBuffer);
    bool InitializeArray(const bstring& bsBuffer, int nMaxParts);
    std::optional<Delimiter> FindDelimiter(const bstring& bsBuffer, int nLine) const;
    void AddPart(const bstring& bsBuffer, int nStart, int nLength);

    bstring m_bsBoundary;
    ComPtr<CFormFiles> m_pFormFiles = CreateObject<CFormFiles>();
    ComPtr<CFormElements> m_pFormElements = CreateObject<CFormElements>();
    int m_nCodepage = 0;
};

} // namespace corvane
