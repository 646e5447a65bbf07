// Adding attachments to a message: from files, from memory, and out of a TNEF attachment.
#include "core/Charset.h"
#include "core/Files.h"
#include "core/OperationScope.h"
#include "mime/Message.h"
#include "mime/Tnef.h"

#include <algorithm>

namespace corvane
{

namespace
{

// DecodeMstnef returns this for a TNEF attachment that cannot be read, to tell it from 0, which
// means that no files came out.
constexpr int kDamagedTnef = -1;

// The title is often only the short form of the name.
wbstring NameOf(const TnefFile& file)
{
    // The lengths are in bytes. "REPORT~1.DOC" has 12 and "Quarterly report.doc" 20, so the long
    // name wins. With equal lengths, or no long name, the title is used.
    if (file.longName.size() > file.title.size())
        return ToWide(file.longName, file.bLongNameIsUtf8 ? CP_UTF8 : CP_ACP);
    return ToWide(file.title, kWesternCodepage);
}

ComPtr<CAttachment> AttachmentOf(const TnefFile& file)
{
    auto pAttachment = CreateObject<CAttachment>();
    pAttachment->SetReceivedFilename(NameOf(file));
    // The type is guessed from the stored file name, so the name has to be set first.
    pAttachment->m_bsContentType.assign(GetMimeTypeFromFileName(pAttachment->m_wbsFilename));
    pAttachment->m_bsContent.assign(file.content);
    return pAttachment;
}

} // namespace

void CMessage::Attach(bstring bsContent, wbtext name, wbtext contentType, wbtext contentId)
{
    auto pAttachment = CreateObject<CAttachment>();
    if (!wbstring::borrow(name).equals_nocase(L"<none>"))
        pAttachment->m_wbsFilename.assign(name);
    pAttachment->m_bsContentType =
        contentType.empty() ? bstring(GetMimeTypeFromFileName(pAttachment->m_wbsFilename)) : ToBytes(contentType);
    pAttachment->m_wbsContentID.assign(contentId);
    // A Content-ID is there for the body to refer to, so having one makes the attachment inline.
    pAttachment->m_bInline = !contentId.empty();
    pAttachment->m_bsContent = std::move(bsContent);
    // Taken before the push, so the index is the attachment's own place in the list: 0 for the
    // first.
    pAttachment->m_nIndex = static_cast<int>(m_pAttachments->m_items.size());
    m_pAttachments->m_items.push_back(std::move(pAttachment));
    m_bModified = true;
}

bool CMessage::AttachFile(const wbstring& wbsPath, wbtext contentType, wbtext contentId, wbtext nameInMessage)
{
    bstring bsContent;
    if (!AppendFileToBString(wbsPath, bsContent))
        return false;
    // Without a separator find_last_of gives npos, and adding 1 wraps round to 0, so the whole
    // path is the name. "C:\docs\a.txt" gives "a.txt".
    const wbtext ownName = wbsPath.view().substr(wbsPath.view().find_last_of(L"\\/") + 1);
    Attach(std::move(bsContent), nameInMessage.empty() ? ownName : nameInMessage, contentType, contentId);
    return true;
}

STDMETHODIMP CMessage::AddAttachment(BSTR FilePath, BSTR ContentType, BSTR ContentID, BSTR FilenameInMessage,
                                     VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        const OperationScope scope;
        m_bModified = true;
        return AttachFile(TextOf(FilePath), BstrText(ContentType), BstrText(ContentID), BstrText(FilenameInMessage));
    });
}

STDMETHODIMP CMessage::AddMemoryAttachment(VARIANT Data, BSTR FilenameInMessage, BSTR ContentType, BSTR ContentID,
                                           VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        // Empty when the VARIANT holds no byte array. Nothing is attached then, and the client
        // gets false.
        const auto bytes = GetByteArray(Data);
        if (bytes)
            Attach(*bytes, BstrText(FilenameInMessage), BstrText(ContentType), BstrText(ContentID));
        return bytes.has_value();
    });
}

STDMETHODIMP CMessage::AddStringAttachment(BSTR Data, VARIANT_BOOL AsUTF8, BSTR FilenameInMessage, BSTR ContentType,
                                           BSTR ContentID, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        // AsUTF8 decides the bytes only; the content type does not mention it. In the ANSI code
        // page, characters that it lacks are lost.
        Attach(ToBytes(BstrText(Data), AsUTF8 ? CP_UTF8 : CP_ACP), BstrText(FilenameInMessage), BstrText(ContentType),
               BstrText(ContentID));
        return true;
    });
}

// The message does not count as modified: its raw text stays as it was received.
STDMETHODIMP CMessage::DecodeMstnef(LONG* pResult)
{
    return Return(pResult, [&] {
        const OperationScope scope;
        // A copy of the list, though not of the attachments. Leaving early or by an exception
        // keeps the message's own list as it was.
        auto items = m_pAttachments->m_items;
        // Finds the first such attachment only; a second one would take another call.
        const auto tnef =
            std::ranges::find_if(items, [](const auto& p) { return p->m_bsContentType.contains("/ms-tnef"); });
        if (tnef == items.end())
            return 0;
        const auto files = ReadTnefFiles((*tnef)->m_bsContent);
        if (!files)
            return kDamagedTnef;

        items.erase(tnef);
        // The message's own list still holds the TNEF attachment at this point, so its content
        // outlives the conversion. The extracted files go to the end of the list.
        std::ranges::transform(*files, std::back_inserter(items), AttachmentOf);
        m_pAttachments->m_items = std::move(items);
        // Also 0 for a readable TNEF attachment without files, which has been taken out of the
        // list all the same.
        return static_cast<int>(files->size());
    });
}

} // namespace corvane
