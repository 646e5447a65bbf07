// The parser of a multipart/form-data request body. It needs none of the request's headers: the body's first line is
// its boundary.
#pragma once

#include "upload/FormCollection.h"

namespace corvane
{

class CUploader : public IDispatchImpl<IUploader>
{
public:
    STDMETHODIMP ParseRequest(VARIANT* pvt, VARIANT_BOOL* pResult) override;
    STDMETHODIMP get_FormElements(IFormElements** pVal) override { return Return(pVal, m_pFormElements); }
    STDMETHODIMP get_FormFiles(IFormFiles** pVal) override { return Return(pVal, m_pFormFiles); }
    STDMETHODIMP get_Codepage(LONG* pVal) override { return Return(pVal, m_nCodepage); }
    STDMETHODIMP put_Codepage(LONG newVal) override;

private:
    bool Parse(const VARIANT& request);
    bool SetBoundaryFormBuffer(const bstring& bsBuffer);
    bool InitializeArray(const bstring& bsBuffer);
    void AddPart(const bstring& bsBuffer, int nStart, int nLength);

    bstring m_bsBoundary;
    ComPtr<CFormFiles> m_pFormFiles = CreateObject<CFormFiles>();
    ComPtr<CFormElements> m_pFormElements = CreateObject<CFormElements>();
    int m_nCodepage = 0;
};

} // namespace corvane
