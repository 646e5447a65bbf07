// A part of a message that is not its text, and the collection of them that every message owns.
#pragma once

#include "automation/Collection.h"

#include <Corvane.h>

namespace corvane
{

class CAttachment : public IDispatchImpl<IAttachment>
{
public:
    bool m_bInline = false; // belongs with the body rather than beside it
    wbstring m_wbsFilename;
    bstring m_bsContentType; // without parameters
    wbstring m_wbsContentID; // with its angle brackets, if it came with them
    bstring m_bsContent;
    wbstring m_wbsContentLocation;
    wbstring m_wbsContentDisposition;
    int m_nIndex = 0; // how many the collection held before it; it numbers an attachment without a name

    bool IsMessage() const { return m_bsContentType.equals_nocase("message/rfc822"); }
    // Stores a name that came from a message, made unable to leave its folder.
    void SetReceivedFilename(wbstring wbsName);
    // The stored name, given an extension, or made up, if need be.
    wbstring MakeFilename() const;
    // A dot and the usual extension of the content type; empty when that has none and no default is wanted.
    wbstring TypeExtension(bool bWantDefault) const;
    bool WriteContentToFile(const wbstring& wbsPath) const;

    STDMETHODIMP get_Filename(BSTR* pVal) override;
    STDMETHODIMP get_ContentType(BSTR* pVal) override { return Return(pVal, m_bsContentType); }
    STDMETHODIMP get_ContentID(BSTR* pVal) override { return Return(pVal, m_wbsContentID); }
    STDMETHODIMP get_IsInline(VARIANT_BOOL* pVal) override;
    STDMETHODIMP get_Content(BSTR* pVal) override { return Return(pVal, m_bsContent); }
    STDMETHODIMP get_PureContentID(BSTR* pVal) override;
    STDMETHODIMP get_Size(LONG* pVal) override { return Return(pVal, m_bsContent.nSize); }
    STDMETHODIMP SaveFile(BSTR DirPath, BSTR Filename, VARIANT_BOOL* pResult) override;
    STDMETHODIMP get_IsMessage(VARIANT_BOOL* pVal) override { return Return(pVal, IsMessage()); }
    STDMETHODIMP get_ContentAsArray(VARIANT* pVal) override;
    STDMETHODIMP get_ContentLocation(BSTR* pVal) override { return Return(pVal, m_wbsContentLocation); }
    STDMETHODIMP get_FilenameAsIs(BSTR* pVal) override { return Return(pVal, m_wbsFilename); }
    STDMETHODIMP get_ContentDisposition(BSTR* pVal) override { return Return(pVal, m_wbsContentDisposition); }
};

class CAttachments : public ICollectionOnSTLImpl<IAttachments, CAttachment>
{
public:
    bool m_bModified = false; // the client has removed something since the raw text was made

    // Appends an empty attachment for the caller to fill.
    CAttachment& Append();

    STDMETHODIMP Remove(LONG Index, VARIANT_BOOL* pResult) override;
    STDMETHODIMP RemoveAll() override;
};

} // namespace corvane
