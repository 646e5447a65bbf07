// One part of a form: a field or an uploaded file. Both copy their bytes out of the request, so they outlive it.
#pragma once

#include "automation/Dispatch.h"

#include <Corvane.h>

namespace corvane
{

// What fields and files have in common.
class FormPart
{
public:
    bstring m_bsValue;
    bstring m_bsName;
    int m_nCodepage = 0;

    // Whether the part's header block names a file.
    static bool IsFile(const bstring& bsBody, int nStart, int nLength);

protected:
    bool ParseNameAndValue(const bstring& bsPart);
    HRESULT ReturnText(BSTR* pVal, const bstring& bsText) const;
    // As the properties read it.
    wbstring TextFrom(btext bytes) const;
};

class CFormElement : public IDispatchImpl<IFormElement>, public FormPart
{
public:
    bool ParseBuffer(const bstring& bsBody, int nStart, int nLength);
    // A field that the form repeats becomes a list.
    void Merge(const CFormElement& repeated) { AppendAll(m_bsValue, ',', repeated.m_bsValue); }

    STDMETHODIMP get_Name(BSTR* pVal) override { return ReturnText(pVal, m_bsName); }
    STDMETHODIMP get_Value(BSTR* pVal) override { return ReturnText(pVal, m_bsValue); }
};

class CFormFile : public IDispatchImpl<IFormFile>, public FormPart
{
public:
    bstring m_bsContentType;
    bstring m_bsFilename; // as the client sent it, perhaps with a folder

    // The file's own name, in the object's code page.
    wbstring ClientFilename() const;

    bool ParseBuffer(const bstring& bsBody, int nStart, int nLength);
    // Of several files under one name the first stays.
    void Merge(const CFormFile&) {}

    STDMETHODIMP get_Name(BSTR* pVal) override { return ReturnText(pVal, m_bsName); }
    STDMETHODIMP get_Value(BSTR* pVal) override { return ReturnText(pVal, m_bsValue); }
    STDMETHODIMP get_Filename(BSTR* pVal) override
    {
        return Return(pVal, [&] { return ClientFilename(); });
    }
    STDMETHODIMP get_Size(LONG* pVal) override { return Return(pVal, m_bsValue.nSize); }
    STDMETHODIMP get_ContentType(BSTR* pVal) override { return ReturnText(pVal, m_bsContentType); }
    STDMETHODIMP SaveToDisk(BSTR DirPath, BSTR Filename, VARIANT_BOOL* pResult) override;
    STDMETHODIMP get_ValueAsArray(VARIANT* pVal) override;

private:
    bool WriteInto(const wbstring& wbsDirectory, const wbstring& wbsName) const;
};

} // namespace corvane
