// From a message's raw text to its properties. Any text parses: what fits no rule ends up in a body or an attachment.
#include "core/Chars.h"
#include "core/Charset.h"
#include "core/DebugTrace.h"
#include "core/OperationScope.h"
#include "mime/BodyPart.h"
#include "mime/Entity.h"
#include "mime/Message.h"
#include "mime/Uuencoded.h"
#include "mime/codecs/HeaderDecoding.h"
#include "mime/codecs/HtmlText.h"
#include "mime/codecs/TransferEncoding.h"
#include "mime/codecs/Unicode.h"

#include <algorithm>

namespace corvane
{

namespace
{

// The low bits of AltBodyOptions: when the plain body is made from the HTML.
enum AltBodyMode
{
    kConvertIfMissing = 1,
    kConvertAlways = 2,
    kAltBodyModeMask = 3,
};

// Borrows a body that needs no decoding.
bstring TransferDecoded(const MimeEntity& entity)
{
    bstring bsEncoding = entity.pHeaders->GetHeaderValue(kContentTransferEncoding);
    bsEncoding.trim().to_lower();

    bstring bsContent;
    if (bsEncoding.view() == "quoted-printable")
        QPDecode(bsContent, entity.bsBody, false);
    else if (bsEncoding.view() == "base64")
        Base64Decode(bsContent, entity.bsBody);
    else if (bsEncoding.contains("uue"))
        UUDecode(bsContent, entity.bsBody);
    else
        bsContent.attach(entity.bsBody);
    return bsContent;
}

std::optional<wbstring> FileNameOf(CMIMEHeaders& headers, int nCodepage)
{
    auto name = DecodedParameter(headers, kContentDisposition, "filename", nCodepage);
    if (name && !name->empty())
        return name;
    // Even an empty name marks an attachment.
    const auto typeName = DecodedParameter(headers, kContentType, "name", nCodepage);
    return typeName ? typeName : name;
}

wbstring NameFromLocation(wbstring wbsLocation)
{
    if (wbsLocation.find(L"://") > 0)
        wbsLocation.replace(L"%20", L" ");
    return wbsLocation;
}

bool IsMarkedAsAttachment(const CMIMEHeaders& headers)
{
    return headers.GetHeaderMainValue(kContentDisposition).view() == "attachment";
}

bool IsTextType(const bstring& bsType)
{
    return bsType.empty() || bsType.view() == "text" || bsType.contains("text/");
}

// Later parts of a kind are appended to the first.
void Gather(CBodyPart*& pFirst, CBodyPart& part, wbtext separator)
{
    if (!pFirst)
    {
        pFirst = &part;
        return;
    }
    AppendAll(pFirst->m_bsContent, separator, part.m_bsContent);
    pFirst->m_bReadByLabel &= part.m_bReadByLabel && part.m_nCodepage == pFirst->m_nCodepage &&
                              part.m_bsCharset.view() == pFirst->m_bsCharset.view();
}

BodyReading ReadingOf(const CBodyPart* pPart, wbtext text)
{
    if (!pPart || !pPart->m_bReadByLabel)
        return {};
    return {pPart->m_bsCharset, pPart->m_nCodepage, BodyReading::DigestOf(text)};
}

} // namespace

// One parse.
class MessageReader
{
public:
    explicit MessageReader(CMessage& message) : m_message(message) {}

    void Read()
    {
        Reset();
        DecodePart(MimeEntity(m_message.m_bsRawBody), 1);
        const int nBodyCodepage = ChooseBodies();
        // Without a charset of their own, 8-bit headers are most likely in that of the body.
        DecodeHeaders(*m_message.m_pHeaders, m_nPartCodepage == kNoCodepage ? nBodyCodepage : m_nPartCodepage);
        m_message.m_bHasAttachments = HasAttachments();
        MapHeadersToFields();
    }

private:
    void Reset()
    {
        CMessage& m = m_message;
        for (wbstring* pText : {&m.m_wbsPureFromAddr, &m.m_wbsPureReplyToAddr, &m.m_wbsPureToAddr, &m.m_wbsPureCCAddr,
                                &m.m_wbsBodyText, &m.m_wbsAltBodyText, &m.m_wbsSpecialBodyText})
            pText->reset();
        for (bstring* pText : {&m.m_bsSpecialBodyContentType, &m.m_bsSpecialBodyHeaders, &m.m_bsMultipartContentType,
                               &m.m_bsMultipartExtraParams, &m.m_bsCharset, &m.m_bsCharsetOriginal, &m.m_bsReceived})
            pText->reset();
        // The preset described a body that is now gone.
        m.m_bPresetContentType = m.m_bMessageIdSet = m.m_bDateSet = false;
        m.m_nBodyFormat = kBodyPlain;
        m.m_nCodepageOriginal = 0;
        m.m_bodyReading = m.m_altBodyReading = m.m_specialBodyReading = BodyReading();
        m.m_removedHeaders.clear();
        m.m_pAttachments->m_items.clear();
        m.m_pAttachments->m_bModified = false;
    }

    void DecodePart(const MimeEntity& entity, int nDepth)
    {
        const bstring bsCharset = entity.pHeaders->GetHeaderParam(kContentType, "charset").value_or(bstring());
        const bstring bsBoundary = entity.Boundary();
        const int nOwnCodepage = GetCodepageFromCharset(bsCharset);
        TraceEntity(entity, bsCharset, bsBoundary);
        if (nDepth == 1)
        {
            m_message.m_pHeaders = entity.pHeaders;
            m_nPartCodepage = nOwnCodepage;
        }

        const bool bTooDeep = nDepth > kMaxMimeDepth && !bsBoundary.empty();
        const bstring::Vector bsvParts = bTooDeep ? bstring::Vector() : SplitMultipart(entity.bsBody, bsBoundary);
        for (const bstring& bsPart : bsvParts)
            DecodePart(PartOf(entity, bsPart), nDepth + 1);

        const int nCodepage = nOwnCodepage == kNoCodepage ? m_nRunningCodepage : nOwnCodepage;
        Trace("Code page=", nCodepage);
        if (!bsvParts.empty())
            return;

        const auto name = FileNameOf(*entity.pHeaders, nCodepage);
        if (name || bTooDeep || IsMarkedAsAttachment(*entity.pHeaders) ||
            !IsTextType(entity.pHeaders->GetHeaderMainValue(kContentType)))
            AddAttachment(entity, name, nCodepage);
        else
            AddBodyPart(entity, bsCharset, nCodepage, nOwnCodepage != kNoCodepage, nDepth == 1);
    }

    // Where no delimiter was found the whole body is the part. If that does not begin with headers, its first paragraph
    // is text like the rest; in a message cut short it is only the preamble.
    MimeEntity PartOf(const MimeEntity& multipart, const bstring& bsPart) const
    {
        MimeEntity part(bsPart);
        const bool bUndelimited = bsPart.nSize == multipart.bsBody.nSize && !m_message.m_bHeadersOnly;
        const bool bText =
            part.pHeaders->m_items.empty() || (!bsPart.empty() && !IsBlank(bsPart[0]) && FieldNameOf(bsPart).empty());
        if (bUndelimited && bText && !std::ranges::all_of(part.bsHeaderSection, IsWhiteSpace))
            part.bsBody.attach(bsPart);
        return part;
    }

    static void TraceEntity(const MimeEntity& entity, const bstring& bsCharset, const bstring& bsBoundary)
    {
        Trace("DecodePart started");
        Trace("Header section start");
        if (!entity.bsHeaderSection.empty())
            DebugTrace(entity.bsHeaderSection.pData, entity.bsHeaderSection.nSize);
        Trace("Header section end");
        Trace("Content-Type=", entity.pHeaders->GetHeaderMainValue(kContentType), ", charset=", bsCharset,
              ", boundary=", bsBoundary);
    }

    void AddAttachment(const MimeEntity& entity, const std::optional<wbstring>& name, int nCodepage)
    {
        CMIMEHeaders& headers = *entity.pHeaders;
        DecodeHeaders(headers, nCodepage);

        CAttachments& attachments = *m_message.m_pAttachments;
        CAttachment& attachment = attachments.Append();
        attachment.m_nIndex = static_cast<int>(attachments.m_items.size()) - 1;
        attachment.m_bInline = !IsMarkedAsAttachment(headers);
        attachment.m_bsContentType = headers.GetHeaderMainValue(kContentType);
        attachment.m_wbsContentID = headers.GetHeaderDecodedValue("Content-ID");
        attachment.m_wbsContentLocation = headers.GetHeaderDecodedValue("Content-Location");
        attachment.m_wbsContentDisposition = headers.GetHeaderDecodedValue(kContentDisposition);
        attachment.SetReceivedFilename(name ? *name : NameFromLocation(attachment.m_wbsContentLocation));
        attachment.m_bsContent = TransferDecoded(entity);
    }

    void AddBodyPart(const MimeEntity& entity, const bstring& bsCharset, int nCodepage, bool bOwnCharset,
                     bool bTopLevel)
    {
        const CMIMEHeaders& headers = *entity.pHeaders;
        CBodyPart& part = *m_collBodyParts.emplace_back(CreateObject<CBodyPart>());
        part.m_bsContentTypeFull = headers.GetHeaderValue(kContentType);
        part.m_bsContentType = headers.GetHeaderMainValue(kContentType);
        part.m_bsCharset = bsCharset;
        part.m_nBodyType = ContentTypeFromString(part.m_bsContentType);
        part.m_nNamedCodepage = m_nRunningCodepage = nCodepage;

        const bool bBeforeMime = bTopLevel && !headers.HeaderExists(kContentType);
        const UuencodedBody body = bBeforeMime ? FindUuencodedFiles(entity.bsBody) : UuencodedBody();
        for (const UuencodedFile& file : body.files)
        {
            CAttachment& attachment = m_message.m_pAttachments->Append();
            attachment.SetReceivedFilename(ToWide(file.bsName, nCodepage));
            UUDecode(attachment.m_bsContent, file.bsData);
        }
        const bstring bsText = body.files.empty() ? TransferDecoded(entity) : body.bsText.slice(0);
        // A rebuild writes the text in UTF-8, so UTF-8 read in another code page would be garbled for good. A us-ascii
        // label tells nothing of 8-bit bytes, and a rebuild cannot keep them under it.
        const bool bUsableCharset = bOwnCharset && GetCodepageForWriting(bsCharset) != kAsciiCodepage;
        part.m_nCodepage = bUsableCharset ? nCodepage : CodepageOfUnlabelled(bsText, nCodepage);
        part.m_bReadByLabel = bUsableCharset;
        part.m_bsContent.import_bstring(bsText, part.m_nCodepage);
    }

    // Returns the code page that the plain text, or failing that the HTML, was labelled with or inherited.
    int ChooseBodies()
    {
        CMessage& m = m_message;
        CBodyPart* pPlain = nullptr;
        CBodyPart* pHtml = nullptr;
        const CBodyPart* pSpecial = nullptr;
        for (const auto& pPart : m_collBodyParts)
        {
            if (pPart->m_nBodyType == kBodyPlain)
                Gather(pPlain, *pPart, L"\r\n\r\n");
            else if (pPart->m_nBodyType == kBodyHtml)
                Gather(pHtml, *pPart, L"\r\n<hr/><!-- NEXT BODY PART -->\r\n");
            else if (pPart->m_bsContentType.view().starts_with("text/"))
            {
                m.m_wbsSpecialBodyText = pPart->m_bsContent;
                m.m_bsSpecialBodyContentType = pPart->m_bsContentTypeFull;
                pSpecial = pPart.get();
            }
        }

        const CBodyPart* pBody = pHtml ? pHtml : pPlain;
        if (pHtml)
            TakeHtmlBody(*pHtml, pPlain);
        else if (pPlain)
            TakeBody(*pPlain);
        else if (!m_collBodyParts.empty())
            m.m_wbsBodyText = std::move(m_collBodyParts.back()->m_bsContent);
        m.m_bodyReading = ReadingOf(pBody, m.m_wbsBodyText);
        m.m_specialBodyReading = ReadingOf(pSpecial, m.m_wbsSpecialBodyText);
        m.m_bsCharsetRead = m.m_bsCharset;

        const CBodyPart* pLeading = pPlain ? pPlain : pHtml;
        return pLeading ? pLeading->m_nNamedCodepage : CP_ACP;
    }

    void TakeBody(CBodyPart& part)
    {
        m_message.m_wbsBodyText = std::move(part.m_bsContent);
        m_message.m_nBodyFormat = part.m_nBodyType;
        m_message.m_nCodepageOriginal = part.m_nCodepage;
        m_message.m_bsCharset = m_message.m_bsCharsetOriginal = part.m_bsCharset;
    }

    void TakeHtmlBody(CBodyPart& html, CBodyPart* pPlain)
    {
        CMessage& m = m_message;
        TakeBody(html);
        if (pPlain && m.m_bsCharset.empty())
            m.m_bsCharset = pPlain->m_bsCharset;

        const int nMode = m.m_nAltBodyOptions & kAltBodyModeMask;
        if (nMode == kConvertAlways || (nMode == kConvertIfMissing && !pPlain))
            ConvertHtmlToPlain(m.m_wbsAltBodyText, m.m_wbsBodyText, m.m_nAltBodyOptions, m.m_wbsAltBodyHRefSuffix);
        else if (pPlain)
        {
            m.m_wbsAltBodyText = std::move(pPlain->m_bsContent);
            m.m_altBodyReading = ReadingOf(pPlain, m.m_wbsAltBodyText);
        }
    }

    // From the headers alone it can only be guessed.
    bool HasAttachments() const
    {
        if (!m_message.m_bHeadersOnly)
            return !m_message.m_pAttachments->m_items.empty();
        const bstring& bsType = m_message.m_pHeaders->GetHeaderMainValue(kContentType);
        return bsType.contains("multipart/") && bsType.view() != "multipart/alternative";
    }

    void MapHeadersToFields()
    {
        CMIMEHeaders& headers = *m_message.m_pHeaders;
        m_message.m_wbsFromAddr = headers.GetHeaderDecodedValue("from");
        m_message.m_wbsReplyToAddr = headers.GetHeaderDecodedValue("reply-to");
        m_message.m_wbsToAddr = headers.GetHeaderDecodedValue("to");
        m_message.m_wbsCCAddr = headers.GetHeaderDecodedValue("cc");
        // Our own text never holds the blind recipients, so reading it again must not lose them.
        if (headers.HeaderExists("bcc"))
            m_message.m_wbsBCCAddr = headers.GetHeaderDecodedValue("bcc");
        m_message.m_wbsSubject = headers.GetHeaderDecodedValue("subject");
        m_message.m_bsReturnPath = headers.GetHeaderValue("return-path");
        m_message.m_bsDate = headers.GetHeaderValue("date");
        m_message.m_bsMessageId = headers.GetHeaderValue("message-id");
        m_message.m_bsXMailer = headers.GetHeaderValue("x-mailer");

        const auto isReceived = [](const auto& pHeader) { return pHeader->m_bsKey.equals_nocase(kReceived); };
        bstring& bsReceived = m_message.m_bsReceived;
        for (const auto& pHeader : headers.m_items)
        {
            pHeader->m_bStandard = IsStandardHeader(pHeader->m_bsKey);
            if (isReceived(pHeader))
                AppendAll(bsReceived, bsReceived.empty() ? "" : "\r\n", pHeader->m_bsValue);
        }
        std::erase_if(headers.m_items, isReceived);
    }

    CMessage& m_message;
    std::vector<ComPtr<CBodyPart>> m_collBodyParts;
    int m_nPartCodepage = kNoCodepage;    // named by the top-level entity
    int m_nRunningCodepage = kNoCodepage; // of the last text part; a part without a charset inherits it
};

void CMessage::RawBodyToMessage()
{
    const OperationScope scope;
    Trace("RawBodyToMessage started, size=", m_bsRawBody.nSize);
    if (auto crlf = CrlfFormOf(m_bsRawBody))
        ReplaceRawBody(std::move(*crlf));
    MessageReader(*this).Read();
    Trace("RawBodyToMessage done");
}

} // namespace corvane
