// The MIME structure of a message as the server describes it in BODYSTRUCTURE, without any of its content.
#pragma once

#include "automation/Collection.h"

#include <Corvane.h>

namespace corvane
{

struct IR_BRANCH;
class CBodyPartStructure;

class CBodyPartStructures : public ICollectionOnSTLImpl<IBodyPartStructures, CBodyPartStructure>
{};

class CBodyPartStructure : public IDispatchImpl<IBodyPartStructure>
{
public:
    // Null for a node that describes no part. It recurses no deeper than the tokenizer lets lists nest.
    static ComPtr<CBodyPartStructure> ParseBodyStructurePart(const IR_BRANCH& node);

    // These two finish a whole tree, and are called on its root.
    void InheritCharset() { m_bsCharset = FindCharset(); }
    void DecodeFilenames();

    const bstring& Charset() const { return m_bsCharset; }

    STDMETHODIMP get_ContentCommonType(BSTR* pVal) override { return Return(pVal, m_bsContentCommonType); }
    STDMETHODIMP get_ContentSubType(BSTR* pVal) override { return Return(pVal, m_bsContentSubType); }
    STDMETHODIMP get_SubParts(IBodyPartStructures** pVal) override { return Return(pVal, m_pSubParts); }
    STDMETHODIMP get_Description(BSTR* pVal) override { return Return(pVal, m_bsDescription); }
    STDMETHODIMP get_Disposition(BSTR* pVal) override { return Return(pVal, m_bsDisposition); }
    STDMETHODIMP get_ContentID(BSTR* pVal) override { return Return(pVal, m_bsContentID); }
    STDMETHODIMP get_LineCount(LONG* pVal) override { return Return(pVal, m_nLineCount); }
    STDMETHODIMP get_Size(LONG* pVal) override { return Return(pVal, m_nSize); }
    STDMETHODIMP get_IsMultipart(VARIANT_BOOL* pVal) override { return Return(pVal, bool(m_pSubParts)); }
    STDMETHODIMP get_Filename(BSTR* pVal) override { return Return(pVal, m_wbsFilename); }

private:
    void ReadMultipart(const IR_BRANCH& node);
    void ReadSinglePart(const IR_BRANCH& node);
    void ReadDisposition(const IR_BRANCH& disposition);
    const bstring& FindCharset() const;

    bstring m_bsContentCommonType;
    bstring m_bsContentSubType;
    bstring m_bsContentID;
    bstring m_bsDescription;
    bstring m_bsDisposition;
    bstring m_bsCharset;
    bstring m_bsRawFilename;
    wbstring m_wbsFilename;
    int m_nSize = 0;
    int m_nLineCount = 0;
    ComPtr<CBodyPartStructures> m_pSubParts; // null for a single part
};

} // namespace corvane
