// Whole messages and bodies to and from files and memory.
#include "core/Charset.h"
#include "core/Files.h"
#include "core/OperationScope.h"
#include "mime/Message.h"
#include "mime/codecs/HtmlTags.h"
#include "mime/codecs/HtmlText.h"
#include "mime/codecs/LocalObjects.h"

namespace corvane
{

namespace
{

// The bits of ImportBodyText's CharsetOptions.
enum CharsetOption
{
    kKeepMetaTag = 1,
    kSetMessageCharset = 2,
    kPreferGivenCharset = 4,
};

bool ImportPlainText(wbstring& wbsBody, const wbstring& wbsPath, bool bAppend, const bstring& bsCharset)
{
    if (!bAppend)
        wbsBody.clear();
    bstring bsText;
    if (!AppendFileToBString(wbsPath, bsText))
        return false;
    wbsBody.import_bstring_append(bsText, GetCodepageFromCharset(bsCharset));
    return true;
}

} // namespace

bool CMessage::WriteRawBodyToFile(const wbstring& wbsPath)
{
    EnsureRawBody();
    return WriteBStringToFile(wbsPath, m_bsRawBody);
}

STDMETHODIMP CMessage::SaveMessage(BSTR FilePath, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] { return WriteRawBodyToFile(TextOf(FilePath)); });
}

STDMETHODIMP CMessage::ImportFromFile(BSTR FilePath, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        const OperationScope scope;
        bstring bsText;
        if (!AppendFileToBString(TextOf(FilePath), bsText))
            return false;
        SetRawBody(std::move(bsText));
        return true;
    });
}

STDMETHODIMP CMessage::ImportFromMemory(VARIANT Data, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        const auto bytes = GetByteArray(Data);
        if (bytes)
            SetRawBody(*bytes);
        return bytes.has_value();
    });
}

STDMETHODIMP CMessage::Clone(IMessage** pResult)
{
    return Return(pResult, [&] {
        const OperationScope scope;
        EnsureRawBody();
        auto pClone = CreateObject<CMessage>();
        pClone->SetRawBody(m_bsRawBody);
        return pClone;
    });
}

bool CMessage::ImportHtml(const wbstring& wbsPath, bool bAppend, const bstring& bsCharset, int nOptions)
{
    m_nBodyFormat = kBodyHtml;
    bstring bsHtml;
    if (!AppendFileToBString(wbsPath, bsHtml))
        return false;

    bstring bsUsed;
    GetCharsetFromMeta(bsHtml, !(nOptions & kKeepMetaTag), bsUsed);
    if (bsUsed.empty() || (nOptions & kPreferGivenCharset && !bsCharset.empty()))
        bsUsed = bsCharset;
    if (nOptions & kSetMessageCharset)
        m_bsCharset = bsUsed;
    const int nCodepage = corvane::GetCodepageFromCharset(bsUsed);

    if (!bAppend)
        m_wbsBodyText.clear();
    wbstring::Vector contentIds;
    wbstring::Vector paths;
    EmbedLocalObjects(m_wbsBodyText, contentIds, paths, ToWide(bsHtml, nCodepage),
                      wbsPath.slice(0, wbsPath.reverse_find(L'\\') + 1), nCodepage);
    for (size_t i = 0; i < paths.size(); ++i)
        AttachFile(paths[i], {}, contentIds[i], {});
    return true;
}

STDMETHODIMP CMessage::ImportBodyText(BSTR FilePath, VARIANT_BOOL HTMLImport, VARIANT_BOOL AppendMode, BSTR Charset,
                                      LONG CharsetOptions, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        const OperationScope scope;
        const bool bImported = HTMLImport
                                   ? ImportHtml(TextOf(FilePath), AppendMode, BytesOf(Charset), CharsetOptions)
                                   : ImportPlainText(m_wbsBodyText, TextOf(FilePath), AppendMode, BytesOf(Charset));
        m_bModified |= bImported;
        return bImported;
    });
}

STDMETHODIMP CMessage::ImportAltBodyText(BSTR FilePath, VARIANT_BOOL AppendMode, BSTR Charset, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        m_bModified = true;
        return ImportPlainText(m_wbsAltBodyText, TextOf(FilePath), AppendMode, BytesOf(Charset));
    });
}

STDMETHODIMP CMessage::MakeAltBody(VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        if (m_nBodyFormat != kBodyHtml)
            return false;
        m_bModified = true;
        ConvertHtmlToPlain(m_wbsAltBodyText, m_wbsBodyText, m_nAltBodyOptions, m_wbsAltBodyHRefSuffix);
        return true;
    });
}

STDMETHODIMP CMessage::RemoveCharsetFromBody(BSTR* pResult)
{
    return Return(pResult, [&] { return CutContentCharset(m_wbsBodyText); });
}

STDMETHODIMP CMessage::WriteStringToFile(BSTR Filename, BSTR Data, VARIANT_BOOL Overwrite, LONG Codepage,
                                         VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] { return WriteTextToFile(TextOf(Filename), BstrText(Data), Codepage, Overwrite); });
}

STDMETHODIMP CMessage::GetFileAsArray(BSTR FilePath, VARIANT* pResult)
{
    return Return(pResult, [&] {
        Variant bytes;
        ReadFileToSafeArray(bytes, TextOf(FilePath));
        return bytes;
    });
}

} // namespace corvane
