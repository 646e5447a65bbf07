// The header fields of one MIME entity, and the parser that finds them. Names compare without regard to case, and a
// lookup means the first header of that name.
#pragma once

#include "automation/Dispatch.h"

#include <Corvane.h>

#include <map>
#include <optional>
#include <vector>

namespace corvane
{

constexpr btext kContentType = "Content-Type";
constexpr btext kContentDisposition = "Content-Disposition";
constexpr btext kContentTransferEncoding = "Content-Transfer-Encoding";
constexpr btext kReceived = "Received";

class CMIMEHeader : public IDispatchImpl<IMIMEHeader>
{
public:
    bstring m_bsKey;
    bstring m_bsValue;        // unfolded
    wbstring m_wbsValue;      // decoded
    bstring m_bsRawValue;     // as it stands in the message; empty until the writer has encoded a new value
    bool m_bStandard = false; // a full build writes it from the message's properties
    bool m_bBlind = false;    // made from BCCAddr, so no build writes it

    // Content-Type and Content-Disposition only.
    bstring m_bsMainValue; // in lower case
    std::map<bstring, bstring> m_mapParams;
    std::map<bstring, wbstring> m_mapParamsDecoded;

    STDMETHODIMP get_Key(BSTR* pVal) override { return Return(pVal, m_bsKey); }
    STDMETHODIMP get_Value(BSTR* pVal) override { return Return(pVal, m_wbsValue); }
};

class CMIMEHeaders : public IDispatchImpl<IMIMEHeaders>
{
public:
    std::vector<ComPtr<CMIMEHeader>> m_items;

    CMIMEHeader& AppendHeader(btext name);
    CMIMEHeader& FindOrAppend(btext name);
    bool RemoveHeaderByName(btext name);

    int GetHeaderIndex(btext name) const;
    bool HeaderExists(btext name) const { return GetHeaderIndex(name) >= 0; }
    CMIMEHeader* FindHeader(btext name) const;

    // Each is empty when there is no such header.
    const bstring& GetHeaderValue(btext name) const { return Field(name, &CMIMEHeader::m_bsValue); }
    const wbstring& GetHeaderDecodedValue(btext name) const { return Field(name, &CMIMEHeader::m_wbsValue); }
    const bstring& GetHeaderMainValue(btext name) const { return Field(name, &CMIMEHeader::m_bsMainValue); }
    const bstring& GetHeaderRawValue(btext name) const { return Field(name, &CMIMEHeader::m_bsRawValue); }

    // The results are borrowed from the header. A decoded one exists after ParseHeaderParamsDecoded.
    std::optional<bstring> GetHeaderParam(btext name, btext param) const;
    std::optional<wbstring> GetHeaderParamDecoded(btext name, btext param) const;

private:
    template <class String>
    const String& Field(btext name, String CMIMEHeader::*pField) const
    {
        static const String kAbsent;
        const CMIMEHeader* pHeader = FindHeader(name);
        return pHeader ? pHeader->*pField : kAbsent;
    }
};

// Whether a full build writes this header from the message's properties.
bool IsStandardHeader(const bstring& bsName);

// The name before the colon of a line that begins a header field; empty for a folded line, or one that is no header.
btext FieldNameOf(btext line);
// Fills an empty collection from the text before the blank line. Lines that are no header are skipped.
void ParseHeaderBlock(CMIMEHeaders& headers, const bstring& bsSection);
// Cuts every Content-Type and Content-Disposition into its main value and parameters.
void ParseHeaderParams(CMIMEHeaders& headers);
// Joins and decodes the RFC 2231 pieces of one parameter, and takes them out of the raw ones.
bool ParseHeaderParamsDecoded(CMIMEHeader& header, btext param);
// The same for any parameters, named in lower case. Empty when there are no pieces.
wbstring TakeExtendedParameter(std::map<bstring, bstring>& mapParams, btext param);
// A parameter's value as a reader shows it: from its RFC 2231 pieces, which it takes out of the raw ones, or else with
// its encoded words decoded, the other bytes in the code page.
std::optional<wbstring> DecodedParameter(CMIMEHeaders& headers, btext name, btext param, int nCodepage);
// The same, once the comments around the header's parameters and values are left out: `name="smime.p7m" (sealed)` and
// `(sealed) name="smime.p7m"` give "smime.p7m". The header keeps its parameters as they were.
std::optional<wbstring> DecodedParameterWithoutComments(const CMIMEHeaders& headers, btext name, btext param,
                                                        int nCodepage);
// The code page is that of the bytes outside encoded words.
void DecodeHeaders(CMIMEHeaders& headers, int nCodepage);

} // namespace corvane
