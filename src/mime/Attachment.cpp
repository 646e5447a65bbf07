/*
 * Gives attachments their file names, saves their content and keeps the collection that owns them.
 * A name from a message is cleaned when stored, completed with an extension when asked for, and
 * checked again when a file is saved under it. Removals set a flag that tells of a change since
 * the raw text was made.
 */
#include "mime/Attachment.h"

#include "core/DebugTrace.h"
#include "core/Files.h"
#include "mime/codecs/ContentType.h"

namespace corvane
{

void CAttachment::SetReceivedFilename(wbstring wbsName)
{
    // "..\a.txt" becomes ".._a.txt", a single name without folder, drive or early end.
    for (const wchar_t c : {L'\\', L'/', L':', L'\0'})
        wbsName.replace(c, L'_');
    m_wbsFilename = std::move(wbsName);
}

wbstring CAttachment::MakeFilename() const
{
    if (m_wbsFilename.empty())
        return ConcatW(L"att", m_nIndex, TypeExtension(true));
    // Any dot counts as an extension, so "v1.2" stays as it is.
    return m_wbsFilename.contains(L".") ? m_wbsFilename : ConcatW(m_wbsFilename, TypeExtension(false));
}

wbstring CAttachment::TypeExtension(bool bWantDefault) const
{
    const wbtext extension = GetExtensionForContentType(bstring(m_bsContentType).to_lower(), bWantDefault);
    return extension.empty() ? wbstring() : ConcatW(L'.', extension);
}

bool CAttachment::WriteContentToFile(const wbstring& wbsPath) const
{
    return WriteBStringToFile(wbsPath, m_bsContent);
}

STDMETHODIMP CAttachment::get_Filename(BSTR* pVal)
{
    return Return(pVal, [&] { return MakeFilename(); });
}

STDMETHODIMP CAttachment::get_IsInline(VARIANT_BOOL* pVal)
{
    Trace(m_bInline ? "Inline=YES for " : "Inline=NO for ", m_wbsFilename);
    return Return(pVal, m_bInline);
}

STDMETHODIMP CAttachment::get_PureContentID(BSTR* pVal)
{
    return Return(pVal, [&] {
        wbstring wbsId = m_wbsContentID;
        if (wbsId.nSize >= 2)
            wbsId.trim().strip_pairs(L"<>\"\"");
        return wbsId;
    });
}

STDMETHODIMP CAttachment::SaveFile(BSTR DirPath, BSTR Filename, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        const wbtext name = BstrText(Filename).empty() ? wbtext(m_wbsFilename) : BstrText(Filename);
        // A name that the caller only hands back is still the sender's choice.
        const bool bOwnName = IsSameFileName(name, m_wbsFilename) || IsSameFileName(name, MakeFilename());
        // The sender's name must be a plain file name, or the result is false and nothing is
        // written. Any other name is the caller's own and is used as given.
        return (!bOwnName || IsPlainFileName(name)) && WriteContentToFile(JoinPath(BstrText(DirPath), name));
    });
}

STDMETHODIMP CAttachment::get_ContentAsArray(VARIANT* pVal)
{
    return Return(pVal, [&] { return Variant::ByteArray(m_bsContent); });
}

CAttachment& CAttachments::Append()
{
    // The reference is to the object and not to its slot, so it stays good when the vector grows.
    return *m_items.emplace_back(CreateObject<CAttachment>());
}

STDMETHODIMP CAttachments::Remove(LONG Index, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        // Index counts from 1. One out of range gives false and leaves the modified flag alone.
        if (Index < 1 || std::cmp_greater(Index, m_items.size()))
            return false;
        m_items.erase(m_items.begin() + (Index - 1));
        m_bModified = true;
        return true;
    });
}

STDMETHODIMP CAttachments::RemoveAll()
{
    // Must come before the clear, which would hide that there were items. An earlier change stays
    // recorded.
    m_bModified |= !m_items.empty();
    m_items.clear();
    return S_OK;
}

} // namespace corvane
