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

// As in <meta content="text/html; charset=utf-8">.
wbstring CharsetInContent(wbtext tag)
{
    wbstring::Vector items;
    ParseTagAttributes(items, tag);
    wbstring wbsContent;
    wbstring::Vector pieces;
    GetTagAttributeValue(wbsContent, items, L"content").split(pieces, L';', true);
    for (wbstring& wbsPiece : pieces)
    {
        const int nEquals = wbsPiece.trim_whitespace().find(L'=');
        if (nEquals >= 0 && wbsPiece.equals_at(0, L"charset"))
            return wbstring(wbsPiece.slice(nEquals + 1).trim_whitespace().unquote().trim_whitespace().view());
    }
    return {};
}

// Cuts out the first meta tag whose content names a charset, and returns that.
wbstring CutCharsetTag(wbstring& wbsHtml)
{
    for (int nOpen, nFrom = 0; (nOpen = wbsHtml.find(nFrom, L'<')) >= 0;)
    {
        nFrom = nOpen + 1;
        if (!wbsHtml.equals_at(nFrom, L"meta"))
            continue;
        const int nClose = wbsHtml.find(nFrom, L'>');
        if (nClose < 0)
            break;
        if (wbstring wbsCharset = CharsetInContent(wbsHtml.slice(nFrom, nClose)); !wbsCharset.empty())
        {
            wbsHtml = ConcatW(wbsHtml.slice(0, nOpen), wbsHtml.slice(nClose + 1));
            return wbsCharset;
        }
        nFrom = nClose;
    }
    return {};
}

} // namespace

STDMETHODIMP CMessage::SaveMessage(BSTR FilePath, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        EnsureRawBody();
        return WriteBStringToFile(TextOf(FilePath), m_bsRawBody);
    });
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
        const auto bytes = BorrowByteArray(Dereferenced(Data));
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
    return Return(pResult, [&] { return CutCharsetTag(m_wbsBodyText); });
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
