#include "upload/FormPart.h"

#include "core/Chars.h"
#include "core/DebugTrace.h"
#include "core/Files.h"

#include <optional>

namespace corvane
{

namespace
{

constexpr btext kNameParameter = "name";
constexpr btext kFileNameParameter = "filename";
constexpr btext kContentTypeName = "Content-Type";
constexpr btext kLineBreak = "\r\n";
constexpr btext kEndOfHeaders = "\r\n\r\n";

// Empty for a part without a blank line.
bstring HeadersOf(const bstring& bsPart)
{
    return bsPart.slice(0, std::max(bsPart.find(kEndOfHeaders), 0));
}

// Where the quoted value of the parameter begins, -1 without one. The name is whole and in any case, and is never
// looked for inside another quoted value.
int FindParameter(const bstring& bsHeaders, btext name)
{
    for (int i = 0; i < bsHeaders.nSize; ++i)
    {
        if (bsHeaders[i] == '"')
        {
            i = bsHeaders.find(i + 1, '"');
            if (i < 0)
                break;
        }
        else if ((i == 0 || IsBlank(bsHeaders[i - 1]) || bsHeaders[i - 1] == ';') && bsHeaders.equals_at(i, name) &&
                 bsHeaders.equals_at(i + name.length(), "=\""))
            return i + name.length() + 2;
    }
    return -1;
}

// Browsers quote every value and escape nothing in it.
std::optional<bstring> ParameterValue(const bstring& bsHeaders, btext name)
{
    const int nStart = FindParameter(bsHeaders, name);
    const int nEnd = nStart < 0 ? -1 : bsHeaders.find(nStart, '"');
    if (nEnd < 0)
        return std::nullopt;
    return bsHeaders.slice(nStart, nEnd);
}

// The first header of that name, in any case, without the blanks after its colon.
std::optional<bstring> HeaderValue(const bstring& bsHeaders, btext name)
{
    for (int nLine = 0; nLine < bsHeaders.nSize;)
    {
        const int nBreak = bsHeaders.find(nLine, kLineBreak);
        const int nEnd = nBreak < 0 ? bsHeaders.nSize : nBreak;
        const int nColon = nLine + name.length();
        if (bsHeaders.equals_at(nLine, name) && nColon < nEnd && bsHeaders[nColon] == ':')
        {
            int nValue = nColon + 1;
            while (nValue < nEnd && IsBlank(bsHeaders[nValue]))
                ++nValue;
            return bsHeaders.slice(nValue, nEnd);
        }
        nLine = nEnd + kLineBreak.length();
    }
    return std::nullopt;
}

// Some browsers send the file's whole path on the client. It is cut as text, for in a double-byte code page the byte of
// a backslash may be the second half of a character.
wbstring LastComponent(const wbstring& wbsPath)
{
    const int nSeparator = std::max(wbsPath.reverse_find(L'\\'), wbsPath.reverse_find(L'/'));
    return wbstring(wbsPath.view().substr(nSeparator + 1));
}

} // namespace

bool FormPart::IsFile(const bstring& bsBody, int nStart, int nLength)
{
    return FindParameter(HeadersOf(bsBody.slice(nStart, nStart + nLength)), kFileNameParameter) >= 0;
}

bool FormPart::ParseNameAndValue(const bstring& bsPart)
{
    const bstring bsHeaders = HeadersOf(bsPart);
    const auto name = ParameterValue(bsHeaders, kNameParameter);
    if (!name)
        return false;
    m_bsName.assign(*name);
    m_bsValue.assign(bsPart.slice(bsHeaders.nSize + kEndOfHeaders.length()));
    return true;
}

HRESULT FormPart::ReturnText(BSTR* pVal, const bstring& bsText) const
{
    return Return(pVal, [&] { return Bstr(bsText.to_bstr(m_nCodepage)); });
}

wbstring FormPart::TextFrom(btext bytes) const
{
    const Bstr text(bstring::borrow(bytes).to_bstr(m_nCodepage));
    return wbstring(BstrText(text.get()));
}

bool CFormElement::ParseBuffer(const bstring& bsBody, int nStart, int nLength)
{
    return ParseNameAndValue(bsBody.slice(nStart, nStart + nLength));
}

bool CFormFile::ParseBuffer(const bstring& bsBody, int nStart, int nLength)
{
    Trace("CFormFile.ParseBuffer 1");
    const bstring bsPart = bsBody.slice(nStart, nStart + nLength);
    if (!ParseNameAndValue(bsPart))
        return false;

    const bstring bsHeaders = HeadersOf(bsPart);
    if (const auto path = ParameterValue(bsHeaders, kFileNameParameter))
        m_bsFilename.assign(*path);
    if (const auto type = HeaderValue(bsHeaders, kContentTypeName))
        m_bsContentType.assign(*type);
    Trace("CFormFile.ParseBuffer end, size=", m_bsValue.nSize);
    return true;
}

STDMETHODIMP CFormFile::SaveToDisk(BSTR DirPath, BSTR Filename, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        // Not the root of the current drive, which is where a bare file name would land.
        if (TextOf(DirPath).empty())
        {
            Trace("SaveToDisk: no folder given");
            return false;
        }
        if (!TextOf(Filename).empty())
            return WriteInto(TextOf(DirPath), TextOf(Filename));
        // The stored name is the client's choice, not the caller's.
        const wbstring wbsName = ClientFilename();
        return IsPlainFileName(wbsName) && WriteInto(TextOf(DirPath), wbsName);
    });
}

wbstring CFormFile::ClientFilename() const
{
    return LastComponent(TextFrom(m_bsFilename));
}

STDMETHODIMP CFormFile::get_ValueAsArray(VARIANT* pVal)
{
    return Return(pVal, [&] { return Variant::ByteArray(m_bsValue); });
}

bool CFormFile::WriteInto(const wbstring& wbsDirectory, const wbstring& wbsName) const
{
    wbstring wbsPath = JoinPath(wbsDirectory, wbsName);
    const KernelHandle hFile(
        CreateFileW(wbsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return WriteAll(hFile, m_bsValue);
}

} // namespace corvane
