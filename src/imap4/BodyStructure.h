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

    STDMETHODIMP get_ContentCommonType(BSTR* pVal) override { return Return(pVal, ContentCommonType); }
    STDMETHODIMP get_ContentSubType(BSTR* pVal) override { return Return(pVal, ContentSubType); }
    STDMETHODIMP get_SubParts(IBodyPartStructures** pVal) override { return Return(pVal, SubParts); }
    STDMETHODIMP get_Description(BSTR* pVal) override { return Return(pVal, Description); }
    STDMETHODIMP get_Disposition(BSTR* pVal) override { return Return(pVal, Disposition); }
    STDMETHODIMP get_ContentID(BSTR* pVal) override { return Return(pVal, ContentID); }
    STDMETHODIMP get_LineCount(LONG* pVal) override { return Return(pVal, LineCount); }
    STDMETHODIMP get_Size(LONG* pVal) override { return Return(pVal, Size); }
    STDMETHODIMP get_IsMultipart(VARIANT_BOOL* pVal) override { return Return(pVal, bool(SubParts)); }
    STDMETHODIMP get_Filename(BSTR* pVal) override { return Return(pVal, Filename); }

private:
    void ReadMultipart(const IR_BRANCH& node);
    void ReadSinglePart(const IR_BRANCH& node);
    void ReadDisposition(const IR_BRANCH& disposition, const IR_BRANCH& typeParameters);
    bool ReadFilename(const IR_BRANCH& parameters, btext name);
    const bstring& FindCharset() const;

    bstring ContentCommonType;
    bstring ContentSubType;
    bstring ContentID;
    bstring Description;
    bstring Disposition;
    bstring m_bsCharset;
    bstring m_bsRawFilename;
    wbstring Filename;
    int Size = 0;
    int LineCount = 0;
    ComPtr<CBodyPartStructures> SubParts; // null for a single part
};

} // namespace corvane
