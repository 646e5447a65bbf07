/*
 * Builds and takes apart the MIME structures around S/MIME data. On the way out, the source's body
 * is brought into a fixed form for signing, and the signature or envelope is then placed in a new
 * message that takes over the source's headers. On the way in, a message is classified by its
 * Content-Type and its parameters, and a multipart/signed is cut into the exact signed text and
 * the signature's bytes. Several helpers return views, so the text they were given has to outlive
 * the result.
 */
#include "smime/Framing.h"

#include "core/Charset.h"
#include "mime/Entity.h"
#include "mime/codecs/Base64.h"

#include <wincrypt.h>

#include <algorithm>

namespace corvane
{

namespace
{

constexpr btext kLineBreak = "\r\n";
constexpr btext kMultipartSigned = "multipart/signed";
constexpr wbtext kSignatureFilename = L"smime.p7s";
constexpr btext kSignatureType = "application/pkcs7-signature";
// Gateways rename what they do not know.
constexpr btext kAcceptedSignatureTypes[] = {kSignatureType, "application/x-pkcs7-signature",
                                             "application/octet-stream"};
// Older senders use the x- form.
constexpr btext kPkcs7MimeTypes[] = {"application/pkcs7-mime", "application/x-pkcs7-mime"};
constexpr wbtext kEnvelopeFilename = L"smime.p7m";
// The value runs on into a second header line, so the Content-Disposition travels along with the
// preset content type.
constexpr btext kEnvelopeType = "application/pkcs7-mime; name=\"smime.p7m\"; smime-type=enveloped-data\r\n"
                                "Content-Disposition: attachment; filename=\"smime.p7m\"";

// The digest's name in a multipart/signed.
btext MicalgOf(btext objectId)
{
    // Both signature algorithms and bare digests are listed, so szOID_RSA_SHA256RSA and
    // szOID_NIST_sha256 each give "sha-256". An identifier outside the table gives "unknown".
    constexpr std::pair<btext, btext> kNames[] = {
        {szOID_RSA_SHA1RSA, "sha1"},      {szOID_RSA_MD5RSA, "md5"},        {szOID_RSA_SHA256RSA, "sha-256"},
        {szOID_NIST_sha256, "sha-256"},   {szOID_RSA_SHA384RSA, "sha-384"}, {szOID_NIST_sha384, "sha-384"},
        {szOID_RSA_SHA512RSA, "sha-512"}, {szOID_NIST_sha512, "sha-512"},
    };
    for (const auto& [knownId, name] : kNames)
        if (objectId == knownId)
            return name;
    return "unknown";
}

// The whole text is searched, so a null byte or a binary encoding header in a nested part is
// enough. Such content must keep its bytes, as a line feed in it need not be a line break.
bool HoldsBinaryData(bstring bsText)
{
    return bsText.find('\0') >= 0 || bsText.to_lower().contains("content-transfer-encoding: binary");
}

// Mail servers turn a bare LF into CRLF, which would break a signature over it.
bstring WithWholeLineBreaks(const bstring& bsText)
{
    const auto isBareLineFeed = [](char previous, char c) { return c == '\n' && previous != '\r'; };
    if (std::ranges::adjacent_find(bsText, isBareLineFeed) == bsText.end() || HoldsBinaryData(bsText))
        return bsText.slice(0);
    bstring bsWhole = bsText;
    // Goes through bare line feeds so that existing CRLFs are not doubled: "a\r\nb\nc" becomes
    // "a\nb\nc" and then "a\r\nb\r\nc".
    bsWhole.replace(kLineBreak, "\n").replace("\n", kLineBreak);
    return bsWhole;
}

// Of a multipart, neither the preamble nor the line breaks at the end.
btext BodyToSign(const MimeEntity& entity)
{
    // The result is a view into the entity's body, so the entity must outlive it. A body without
    // parts is returned whole.
    btext body = entity.bsBody;
    const bstring::Vector bsvParts = SplitMultipart(entity.bsBody, entity.Boundary());
    if (bsvParts.empty() || bsvParts[0].empty())
        return body;
    // The subtraction relies on the parts being views into this same body, not copies.
    const btext beforeFirstPart = body.substr(0, bsvParts[0].pData - body.data());
    // Cuts back to the start of the first delimiter line. With "Hi\r\n--b" before the first part,
    // the last line feed is at 3, so 4 characters go and "--b" comes first. Without a line feed,
    // npos + 1 wraps to 0 and nothing is removed.
    body.remove_prefix(beforeFirstPart.rfind('\n') + 1);
    return body.substr(0, body.find_last_not_of(kLineBreak) + 1);
}

// Through the properties, whose puts tell the writer to keep the values.
void CopyProperty(CMessage& target, CMessage& source, HRESULT (CMessage::*get)(BSTR*), HRESULT (CMessage::*put)(BSTR))
{
    Bstr value;
    // A failed get or put surfaces as std::bad_alloc, so a wrapper is not built with a property
    // silently left out.
    if (FAILED((source.*get)(value.put())) || FAILED((target.*put)(value.get())))
        throw std::bad_alloc();
}

void CopyHeaders(CMessage& target, CMessage& source)
{
    constexpr std::pair<btext, wbstring CMessage::*> kFields[] = {
        {"from", &CMessage::m_wbsFromAddr}, {"reply-to", &CMessage::m_wbsReplyToAddr},
        {"to", &CMessage::m_wbsToAddr},     {"cc", &CMessage::m_wbsCCAddr},
        {"bcc", &CMessage::m_wbsBCCAddr},   {"subject", &CMessage::m_wbsSubject},
    };
    // Comes before the loop, which copies both the header and the matching field, so that the two
    // agree in the target.
    source.SyncAddressHeaders(GetCodepageForWriting(source.m_bsCharset));
    for (const auto& [name, pField] : kFields)
    {
        source.CopyHeaderTo(name, target);
        target.*pField = source.*pField;
    }

    CopyProperty(target, source, &CMessage::get_ReturnPath, &CMessage::put_ReturnPath);
    CopyProperty(target, source, &CMessage::get_Date, &CMessage::put_Date);
    CopyProperty(target, source, &CMessage::get_MessageId, &CMessage::put_MessageId);
    CopyProperty(target, source, &CMessage::get_XMailer, &CMessage::put_XMailer);
    target.m_bsCharset = source.m_bsCharset;

    // The disposition is the content's, not the wrapper's.
    for (const ComPtr<CMIMEHeader>& pHeader : source.m_pHeaders->m_items)
        if (!pHeader->m_bStandard && !pHeader->m_bsKey.equals_nocase(kContentDisposition))
            source.CopyHeaderTo(pHeader->m_bsKey, target);

    // The preset value stands if the getter fails, since its result is not looked at.
    VARIANT_BOOL bAutoEncode = VARIANT_TRUE;
    source.get_AutoEncodeHeaders(&bAutoEncode);
    target.put_AutoEncodeHeaders(bAutoEncode);
}

// Leaves the raw body unbuilt, because BuildMultipartSigned still has to append the signature.
// Each builder calls EnsureRawBody when its message is complete.
ComPtr<CMessage> NewWrapper(CMessage& source, btext contentType, btext body, int nEncoding)
{
    const auto pMessage = CreateObject<CMessage>();
    CopyHeaders(*pMessage, source);
    pMessage->m_bPresetContentType = true;
    pMessage->m_bsPresetContentType.assign(contentType);
    pMessage->m_wbsBodyText = ToWide(body, kWesternCodepage);
    pMessage->m_nBodyEncoding = nEncoding;
    return pMessage;
}

bool IsOpaqueSigned(const MimeEntity& entity)
{
    return entity.pHeaders->GetHeaderParam(kContentType, "smime-type").value_or("").equals_nocase("signed-data");
}

bool IsMultipartSigned(const MimeEntity& entity)
{
    return entity.pHeaders->GetHeaderMainValue(kContentType).view() == kMultipartSigned;
}

// By its type, whatever the file is called. A sender may leave out the smime-type.
bool HasEnvelopeType(const MimeEntity& entity)
{
    const CMIMEHeaders& headers = *entity.pHeaders;
    if (!std::ranges::count(kPkcs7MimeTypes, headers.GetHeaderMainValue(kContentType).view()))
        return false;
    // A missing smime-type counts as an envelope, but one that is present must say so:
    // "signed-data" or "certs-only" gives false.
    const auto smimeType = headers.GetHeaderParam(kContentType, "smime-type");
    return !smimeType || smimeType->equals_nocase("enveloped-data");
}

// Gateways relabel what they do not know, but keep the file's name. A certificate bundle may bear the same name.
bool HasEnvelopeName(const MimeEntity& entity)
{
    const CMIMEHeaders& headers = *entity.pHeaders;
    if (headers.GetHeaderParam(kContentType, "smime-type").value_or("").equals_nocase("certs-only"))
        return false;
    // The name as a reader shows it, which its sender may have encoded or set beside a comment.
    const auto isEnvelopeName = [&](btext param) {
        return DecodedParameterWithoutComments(headers, kContentType, param, kNoCodepage)
            .value_or(L"")
            .equals_nocase(kEnvelopeFilename);
    };
    // Both names are looked up as parameters of Content-Type; Content-Disposition is not
    // consulted.
    return isEnvelopeName("name") || isEnvelopeName("filename");
}

// Nothing unless the reader makes of the part one attachment that is plainly a signature.
std::optional<bstring> SignatureIn(const bstring& bsPart)
{
    // The type alone proves little, since application/octet-stream is accepted too. The part must
    // also parse into exactly one attachment called smime.p7s, in any letter case.
    if (!std::ranges::count(kAcceptedSignatureTypes,
                            MimeEntity(bsPart).pHeaders->GetHeaderMainValue(kContentType).view()))
        return std::nullopt;
    const auto pPart = CreateObject<CMessage>();
    pPart->SetRawBody(bstring(bsPart.view()));
    const auto& attachments = pPart->m_pAttachments->m_items;
    if (attachments.size() != 1 || !attachments[0]->m_wbsFilename.equals_nocase(kSignatureFilename))
        return std::nullopt;
    return std::move(attachments[0]->m_bsContent);
}

} // namespace

// Keeps only the headers that describe the content; the others go to the wrapper through
// CopyHeaders. Line breaks are settled first, because the text returned here is what the signature
// covers, byte for byte.
bstring BuildContentToSign(const bstring& bsRawBody)
{
    const bstring bsText = WithWholeLineBreaks(bsRawBody);
    const MimeEntity entity(bsText);
    const bstring& bsType = entity.pHeaders->GetHeaderValue(kContentType);
    // Without a type of its own the content is labelled text/plain, which is the MIME default.
    bstring bsHeaders = Concat(kContentType, ": ", bsType.empty() ? btext("text/plain") : btext(bsType));
    for (const btext name : {kContentTransferEncoding, kContentDisposition})
        if (const bstring& bsValue = entity.pHeaders->GetHeaderValue(name); !bsValue.empty())
            AppendAll(bsHeaders, kLineBreak, name, ": ", bsValue);
    // BodyToSign has stripped the line breaks at the end of a multipart, so exactly one follows
    // it. Any other body keeps its own and gets one more.
    return Concat(bsHeaders, kEndOfHeaders, BodyToSign(entity), kLineBreak);
}

ComPtr<CMessage> BuildMultipartSigned(CMessage& source, btext content, btext signature, btext digestAlgorithm)
{
    const bstring bsType =
        Concat(kMultipartSigned, "; protocol=\"", kSignatureType, "\"; micalg=", MicalgOf(digestAlgorithm));
    // The content goes in with kEncodingNone, since encoding it again would change the bytes that
    // were signed.
    const auto pMessage = NewWrapper(source, bsType, content, kEncodingNone);
    CAttachment& attachment = pMessage->m_pAttachments->Append();
    attachment.m_bsContent.assign(signature);
    attachment.m_bsContentType.assign(kSignatureType);
    attachment.m_wbsFilename.assign(kSignatureFilename);
    pMessage->EnsureRawBody();
    return pMessage;
}

ComPtr<CMessage> BuildEnveloped(CMessage& source, btext envelope)
{
    bstring bsBody;
    // The envelope is binary while the wrapper's body is held as text, so it is turned into base64
    // first.
    Base64EncodeBStringEx(bsBody, envelope, false, true);
    const auto pMessage = NewWrapper(source, kEnvelopeType, bsBody, kEncodingBase64);
    pMessage->EnsureRawBody();
    return pMessage;
}

bool IsEnvelopedMessage(const bstring& bsRawBody)
{
    const MimeEntity entity(bsRawBody);
    // Opaque signed messages are ruled out first, because they may bear the name smime.p7m as well
    // and would pass HasEnvelopeName.
    return !IsOpaqueSigned(entity) && (HasEnvelopeName(entity) || HasEnvelopeType(entity));
}

DetectedSignature DetectSignedMessage(const bstring& bsRawBody)
{
    const MimeEntity entity(bsRawBody);
    if (IsOpaqueSigned(entity))
        return {SignatureForm::kOpaque, DecodePartBody(bsRawBody)};
    if (!IsMultipartSigned(entity))
        return {};
    // A multipart/signed that cannot be taken apart is still reported as detached, but with empty
    // data.
    return {SignatureForm::kDetached, ExtractSignedPart(bsRawBody).value_or(SignedPart()).bsSignature};
}

bstring DecodePartBody(const bstring& bsRawBody)
{
    bstring bsBytes;
    Base64Decode(bsBytes, MimeEntity(bsRawBody).bsBody);
    return bsBytes;
}

std::optional<SignedPart> ExtractSignedPart(const bstring& bsRawBody)
{
    const MimeEntity entity(bsRawBody);
    const bstring::Vector bsvParts = SplitMultipart(entity.bsBody, entity.Boundary());
    // The line break that opens a part is not signed, and another one could move the place where its headers end.
    if (!IsMultipartSigned(entity) || bsvParts.size() != 2 || !bsvParts[0].view().starts_with(kLineBreak))
        return std::nullopt;
    auto signature = SignatureIn(bsvParts[1]);
    if (!signature)
        return std::nullopt;
    // Drops the two characters of the opening line break, so "\r\nContent-Type: text/plain" starts
    // at "Content-Type". The content is still a view into the raw text, while the signature is
    // moved out as bytes of its own.
    return SignedPart{bsvParts[0].view().substr(kLineBreak.size()), std::move(*signature)};
}

bool BodyRefersToSignature(const CMessage& multipartSigned)
{
    const auto& attachments = multipartSigned.m_pAttachments->m_items;
    // The signature is taken to be the last attachment, which is where a multipart/signed carries
    // it. With no attachments there is nothing to refer to.
    return !attachments.empty() && multipartSigned.BodyMayEmbed(*attachments.back());
}

} // namespace corvane
