// From a message's properties to its raw text.
#include "core/Chars.h"
#include "core/Charset.h"
#include "core/DebugTrace.h"
#include "core/OperationScope.h"
#include "core/Random.h"
#include "mime/Entity.h"
#include "mime/Message.h"
#include "mime/codecs/Dates.h"
#include "mime/codecs/HeaderEncoding.h"
#include "mime/codecs/TransferEncoding.h"
#include "mime/codecs/Unicode.h"
#include "net/Host.h"
#include "net/WS2.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace corvane
{

namespace
{

constexpr btext MIME_BOUNDARY_PREFIX = "----=_NextPart_00";
constexpr int kRoomForHeaders = 4096;
constexpr btext kBase64 = "base64";

struct AddressHeader
{
    btext name;
    wbstring CMessage::*pField;
};

constexpr btext kBcc = "BCC";
constexpr AddressHeader kAddressHeaders[] = {
    {"From", &CMessage::m_wbsFromAddr}, {"Reply-To", &CMessage::m_wbsReplyToAddr}, {"To", &CMessage::m_wbsToAddr},
    {"CC", &CMessage::m_wbsCCAddr},     {kBcc, &CMessage::m_wbsBCCAddr},           {"Subject", &CMessage::m_wbsSubject},
};

// A line break that is not a fold would let a value start a header of its own, or the body.
void BlankStrayLineBreaks(bstring& bsText, int nFrom)
{
    for (int i = nFrom; i < bsText.nSize; ++i)
    {
        if (bsText[i] != '\r' && bsText[i] != '\n')
            continue;
        if (bsText.equals_at(i, "\r\n ") || bsText.equals_at(i, "\r\n\t"))
            ++i;
        else
            bsText.pData[i] = ' ';
    }
}

bool IsAscii(wbtext text)
{
    return std::ranges::all_of(text, [](wchar_t c) { return c < 0x80; });
}

struct TextCharset
{
    btext name;
    int nCodepage;
};

// The text's bytes in a code page that gives it back unchanged, and that the system writes and knows by name.
std::optional<bstring> BytesHolding(wbtext text, int nCodepage)
{
    if (nCodepage == kNoCodepage || !CanConvertTo(nCodepage))
        return std::nullopt;
    return nCodepage == CP_UTF8 ? ToBytes(text, CP_UTF8) : ToBytesExactly(text, nCodepage);
}

// UTF-8 stands in for a charset that is missing, unknown, or cannot hold the text, and for UTF-7, in which no reader
// would find the "<", "@" and ">" of an address. ASCII goes out as it always has.
TextCharset CharsetFor(wbtext text, btext charset, int nCodepage)
{
    if (nCodepage == CP_UTF7)
        return {"utf-8", CP_UTF8};
    if ((IsAscii(text) && CanConvertTo(nCodepage)) || BytesHolding(text, nCodepage))
        return {charset, nCodepage};
    return {"utf-8", CP_UTF8};
}

bstring BytesIn(wbtext text, int nCodepage)
{
    return ToBytes(text, CharsetFor(text, {}, nCodepage).nCodepage);
}

// ASCII without a charset goes out as it is while its line fits; UTF-8 names the words of free text that no fold can
// make short enough.
bstring EncodeValue(btext name, wbstring wbsValue, btext messageCharset, int nMessageCodepage, bool bAutoEncode,
                    int nEncoding = kEncodingQuotedPrintable)
{
    auto [charset, nCodepage] = CharsetFor(wbsValue, messageCharset, nMessageCodepage);
    if (!bAutoEncode)
        return ToBytes(wbsValue, nCodepage);
    if (charset.empty())
    {
        charset = "utf-8";
        nCodepage = CP_UTF8;
    }
    // Inside a word a line break would survive, to reappear in whatever the reader does with the value.
    wbsValue.replace(L"\r\n", L" ").replace(L'\r', L' ').replace(L'\n', L' ');
    bstring bsEncoded;
    EncodeHeader(name, wbsValue, charset, nCodepage, nEncoding, bsEncoded);
    return bsEncoded;
}

// RFC 2046 lets a forwarded message travel only unencoded. One that mail can carry as it stands is sent so: in lines
// of CRLF no longer than 998 bytes, and without NUL.
bool CanTravelUnencoded(const bstring& bsMessage)
{
    int nLineStart = 0;
    for (int i = 0; i < bsMessage.nSize; ++i)
    {
        const char c = bsMessage[i];
        if (c == '\r' && i + 1 < bsMessage.nSize && bsMessage[i + 1] == '\n')
        {
            if (i - nLineStart > kMaxMailLineLength)
                return false;
            nLineStart = ++i + 1;
        }
        else if (c == '\0' || c == '\r' || c == '\n')
            return false;
    }
    return bsMessage.nSize - nLineStart <= kMaxMailLineLength;
}

// A backslash or a double quote inside a quoted string stands for itself only after a backslash.
bstring QuotedString(const bstring& bsText)
{
    bstring bsQuoted;
    bsQuoted.reserve_estimate(int64_t{bsText.nSize} + 2);
    for (const char c : bsText)
        AppendAll(bsQuoted, c == '\\' || c == '"' ? "\\" : "", c);
    return Concat('"', bsQuoted, '"');
}

// A message without a name is forwarded as readable text, as it stands, and without a label.
bstring TransferEncodingOf(const CAttachment& attachment)
{
    bstring bsEncoding;
    const bstring& bsContent = attachment.m_bsContent;
    if (attachment.IsMessage() && attachment.m_wbsFilename.empty())
        return bsEncoding;
    const bool bUnencoded = attachment.IsMessage() && CanTravelUnencoded(bsContent);
    return EncodingToString(bsEncoding, bUnencoded ? kEncoding7bitOr8bit : kEncodingBase64,
                            bUnencoded && !IsAsciiString(bsContent));
}

bstring TypeText(int nBodyType)
{
    bstring bsType;
    ContentTypeToString(bsType, nBodyType);
    return bsType;
}

bstring MakeBoundarySeed()
{
    const std::array n{NextRandom(), NextRandom(), NextRandom(), NextRandom(), NextRandom()};
    char szSeed[48];
    std::snprintf(szSeed, sizeof szSeed, "_%04X_%04X%04X.%04X%04X", n[0], n[1], n[2], n[3], n[4]);
    return szSeed;
}

bstring MakeMessageId(const CMessage& message)
{
    const auto nAddress = static_cast<int32_t>(reinterpret_cast<intptr_t>(&message));
    const WS2 network;
    const bstring bsHost = LocalHostName().value_or(bstring());
    return Concat('<', GetCurrentProcessId(), nAddress, NextRandom(), NextRandom(), '@',
                  bsHost.empty() ? btext("localhost") : btext(bsHost), '>');
}

} // namespace

// One build. Levels are counted from 1, the outermost multipart.
class MessageWriter
{
public:
    explicit MessageWriter(CMessage& message)
        : m_message(message), m_nCodepage(GetCodepageForWriting(message.m_bsCharset))
    {
        message.SyncAddressHeaders(m_nCodepage);
    }

    bstring BuildInFull()
    {
        ComputeMultipartFlags();
        ConvertBodies();
        m_bsOut.reserve_estimate(EstimateSize());
        BuildHeaderSection();
        AppendAll(m_bsOut, "\r\n");
        OpenLevels();
        WriteBodies();

        int nLevel = m_nNestingDepth;
        if (m_message.m_bAlternative)
            WriteClosingDelimiter(nLevel--);
        if (m_message.m_bRelated)
            WriteAttachments(true, nLevel--);
        if (m_message.m_bMixed)
            WriteAttachments(false, nLevel);
        return std::move(m_bsOut);
    }

    // New headers before the old body, which stays byte for byte.
    bstring RebuildHeaders()
    {
        WriteEachLine(kReceived, m_message.m_bsReceived);
        for (const auto& pHeader : m_message.m_pHeaders->m_items)
        {
            const bstring& bsRaw = pHeader->m_bsRawValue;
            if (!pHeader->m_bBlind)
                WriteHeader(pHeader->m_bsKey, bsRaw.empty() ? BytesIn(pHeader->m_wbsValue, m_nCodepage) : bsRaw);
        }
        // The rest of the old text brings the last line break.
        m_bsOut.nSize = std::max(m_bsOut.nSize - 2, 0);
        const bstring& bsOld = m_message.m_bsRawBody;
        return std::move(m_bsOut.append(bsOld.slice(HeaderSectionOf(bsOld).nSize)));
    }

private:
    bool HasAltBody() const { return m_message.m_nBodyFormat != kBodyPlain && !m_message.m_wbsAltBodyText.empty(); }

    void ComputeMultipartFlags()
    {
        m_message.m_bAlternative |= HasAltBody() || !m_message.m_wbsSpecialBodyText.empty();
        for (const auto& pAttachment : m_message.m_pAttachments->m_items)
            (pAttachment->m_bInline ? m_message.m_bRelated : m_message.m_bMixed) = true;
        m_nNestingDepth = m_message.m_bMixed + m_message.m_bRelated + m_message.m_bAlternative;
        m_bMultipart = m_nNestingDepth > 0;
    }

    // A body's bytes, and the charset and code page that they are written in.
    struct BodyOut
    {
        bstring bsBytes;
        btext charset;
        int nCodepage;
    };

    struct WrittenBody
    {
        const wbstring& wbsText;
        const BodyReading& reading;
        BodyOut& out;
    };

    std::vector<WrittenBody> WrittenBodies()
    {
        std::vector<WrittenBody> bodies{{m_message.m_wbsBodyText, m_message.m_bodyReading, m_body}};
        if (HasAltBody())
            bodies.push_back({m_message.m_wbsAltBodyText, m_message.m_altBodyReading, m_altBody});
        if (!m_message.m_wbsSpecialBodyText.empty())
            bodies.push_back({m_message.m_wbsSpecialBodyText, m_message.m_specialBodyReading, m_specialBody});
        return bodies;
    }

    // A parsed body that the script left alone, and whose charset it did not change, goes out as it came, under its
    // own label: a reading that the label's name cannot hold (the Western page read for iso-8859-1) written in
    // another charset would pass that reading on as the text for good.
    bool KeepAsRead(const WrittenBody& body) const
    {
        if (m_message.m_bsCharset.view() != m_message.m_bsCharsetRead.view() || !body.reading.Holds(body.wbsText))
            return false;
        std::optional<bstring> bytes = BytesHolding(body.wbsText, body.reading.nCodepage);
        if (bytes)
            body.out = {std::move(*bytes), body.reading.bsCharset, body.reading.nCodepage};
        return bytes.has_value();
    }

    // A preset type's body is written as it is. Where the charset is missing or unknown, the system cannot write it,
    // or it cannot hold one of the texts, the bodies go out as UTF-8. ASCII keeps its label, unless that means
    // UTF-16: a parsed body in a 7-bit charset that could not be decoded either is then passed on as it came.
    void ConvertBodies()
    {
        if (m_message.m_bPresetContentType)
        {
            m_body.bsBytes = ToBytes(m_message.m_wbsBodyText, kWesternCodepage);
            return;
        }
        std::vector<WrittenBody> bodies;
        for (const WrittenBody& body : WrittenBodies())
        {
            if (!KeepAsRead(body))
                bodies.push_back(body);
        }
        const auto convertExactly = [&](const WrittenBody& body) {
            std::optional<bstring> bytes = BytesHolding(body.wbsText, m_nCodepage);
            if (bytes)
                body.out.bsBytes = std::move(*bytes);
            return bytes.has_value();
        };
        if (std::ranges::all_of(bodies, convertExactly))
            return;
        const bool bAscii = std::ranges::all_of(bodies, [](const WrittenBody& body) { return IsAscii(body.wbsText); });
        const bool bUtf8 = m_nCodepage == kUtf16Codepage || m_nCodepage == kUtf16BigEndianCodepage || !bAscii;
        // A body passed on keeps its bytes, and is wrapped by the characters of its own charset.
        for (const WrittenBody& body : bodies)
            body.out = {ToBytes(body.wbsText, CP_UTF8), bUtf8 ? btext("utf-8") : body.out.charset,
                        bUtf8 ? CP_UTF8 : body.out.nCodepage};
    }

    int64_t EstimateSize() const
    {
        int64_t nSize = int64_t{kRoomForHeaders} + m_message.m_wbsBodyText.nSize + m_message.m_wbsAltBodyText.nSize +
                        m_message.m_wbsSpecialBodyText.nSize;
        for (const auto& pAttachment : m_message.m_pAttachments->m_items)
            nSize += pAttachment->m_bsContent.nSize;
        return nSize * 3 / 2;
    }

    void BuildHeaderSection()
    {
        if (!m_message.m_bDateSet)
            FormatCurrentDate(m_message.m_bsDate);
        if (!m_message.m_bMessageIdSet)
            m_message.m_bsMessageId = MakeMessageId(m_message);

        WriteEachLine("Return-Path", m_message.m_bsReturnPath);
        WriteHeader("MIME-Version", "1.0");
        for (const auto& [name, pField] : kAddressHeaders)
        {
            if (name != kBcc && !(m_message.*pField).empty())
                WriteHeader(name, m_message.m_pHeaders->GetHeaderRawValue(name));
        }
        WriteTopContentType();
        if (!m_bMultipart)
            WriteTransferEncoding(m_message.m_nBodyEncoding, m_body.bsBytes);
        WriteHeaderIfAny("X-Mailer", m_message.m_bsXMailer);
        WriteHeaderIfAny("Date", m_message.m_bsDate);
        WriteHeader("Message-ID", m_message.m_bsMessageId);
        WriteCustomHeaders();
    }

    void WriteCustomHeaders()
    {
        for (const auto& pHeader : m_message.m_pHeaders->m_items)
        {
            if (!pHeader->m_bStandard)
                WriteHeader(pHeader->m_bsKey, m_message.EncodedValueOf(*pHeader, m_nCodepage));
        }
    }

    void WriteTopContentType()
    {
        bstring bsParameters;
        if (m_message.m_bRelated && !m_message.m_bMixed)
            bsParameters = RootTypeParameter(m_message.m_nBodyFormat);
        if (m_bMultipart)
            bsParameters.append(BoundaryParameter(1));

        if (m_message.m_bPresetContentType)
            AppendAll(m_bsOut, kContentType, ": ", m_message.m_bsPresetContentType, bsParameters, "\r\n");
        else
            WriteHeader(kContentType, m_bMultipart ? TopMultipartType() : TextType(m_message.m_nBodyFormat, m_body),
                        bsParameters);
    }

    bstring TopMultipartType() const
    {
        if (const bstring& bsForced = m_message.m_bsMultipartContentType; !bsForced.empty())
        {
            const bstring& bsExtra = m_message.m_bsMultipartExtraParams;
            return Concat(bsForced, bsExtra.empty() ? "" : ";\r\n\t", bsExtra);
        }
        if (m_message.m_bMixed)
            return TypeText(kBodyMultipartMixed);
        return TypeText(m_message.m_bRelated ? kBodyMultipartRelated : kBodyMultipartAlternative);
    }

    static bstring TextType(int nBodyType, const BodyOut& body)
    {
        return body.charset.empty() ? TypeText(nBodyType)
                                    : Concat(TypeText(nBodyType), "; charset=\"", body.charset, '"');
    }

    // A related level names the type of its first part.
    bstring RootTypeParameter(int nBodyType) const
    {
        return Concat(";\r\n\ttype=\"", TypeText(m_message.m_bAlternative ? kBodyMultipartAlternative : nBodyType),
                      '"');
    }

    bstring Boundary(int nLevel) const { return Concat(MIME_BOUNDARY_PREFIX, nLevel, m_bsBoundarySeed); }
    bstring BoundaryParameter(int nLevel) const { return Concat(";\r\n\tboundary=\"", Boundary(nLevel), '"'); }
    void WriteDelimiter(int nLevel) { AppendAll(m_bsOut, "\r\n--", Boundary(nLevel), "\r\n"); }
    void WriteClosingDelimiter(int nLevel) { AppendAll(m_bsOut, "\r\n--", Boundary(nLevel), "--"); }

    // Each level is the first part of the one around it. Ends where the innermost one's first part begins.
    void OpenLevels()
    {
        if (!m_bMultipart)
            return;
        AppendAll(m_bsOut, "--", Boundary(1), "\r\n");
        for (int nLevel = 2; nLevel <= m_nNestingDepth; ++nLevel)
        {
            const bool bRelated = nLevel == 2 && m_message.m_bMixed && m_message.m_bRelated;
            WriteHeader(kContentType, TypeText(bRelated ? kBodyMultipartRelated : kBodyMultipartAlternative),
                        bRelated ? RootTypeParameter(kBodyHtml) : bstring(), BoundaryParameter(nLevel));
            WriteDelimiter(nLevel);
        }
    }

    void WriteBodies()
    {
        if (m_message.m_bPresetContentType)
        {
            AppendAll(m_bsOut, m_body.bsBytes);
            return;
        }
        if (HasAltBody())
        {
            WritePartHeader(kBodyPlain, m_message.m_nAltBodyEncoding, m_altBody);
            WriteText(m_altBody, m_message.m_nAltBodyEncoding);
            WriteDelimiter(m_nNestingDepth);
        }
        if (m_bMultipart)
            WritePartHeader(m_message.m_nBodyFormat, m_message.m_nBodyEncoding, m_body);
        WriteText(m_body, m_message.m_nBodyEncoding);
        if (!m_message.m_wbsSpecialBodyText.empty())
        {
            WriteDelimiter(m_nNestingDepth);
            WriteSpecialBodyHeader(m_specialBody.bsBytes);
            WriteText(m_specialBody, m_message.m_nBodyEncoding);
        }
    }

    void WritePartHeader(int nBodyType, int nEncoding, const BodyOut& body)
    {
        WriteHeader(kContentType, TextType(nBodyType, body));
        WriteTransferEncoding(nEncoding, body.bsBytes);
        AppendAll(m_bsOut, "\r\n");
    }

    void WriteSpecialBodyHeader(btext body)
    {
        WriteHeaderIfAny(kContentType, m_message.m_bsSpecialBodyContentType);
        AppendAll(m_bsOut, m_message.m_bsSpecialBodyHeaders);
        WriteTransferEncoding(m_message.m_nBodyEncoding, body);
        AppendAll(m_bsOut, "\r\n");
    }

    void WriteText(const BodyOut& body, int nEncoding)
    {
        EncodeBodyBytes(m_bsOut, body.bsBytes, nEncoding, true, body.nCodepage);
    }

    void WriteAttachments(bool bInline, int nLevel)
    {
        for (const auto& pAttachment : m_message.m_pAttachments->m_items)
        {
            if (pAttachment->m_bInline != bInline)
                continue;
            const bstring& bsContent = pAttachment->m_bsContent;
            const bstring bsEncoding = TransferEncodingOf(*pAttachment);
            WriteDelimiter(nLevel);
            WriteAttachmentHeader(*pAttachment, bsEncoding);
            if (bsEncoding.view() == kBase64)
                Base64EncodeBStringEx(m_bsOut.make_room(Base64EncodedSize(bsContent.nSize, true)), bsContent, true,
                                      true);
            else
                AppendAll(m_bsOut, bsContent);
        }
        WriteClosingDelimiter(nLevel);
    }

    // An empty encoding is that of a message without a name.
    void WriteAttachmentHeader(const CAttachment& attachment, btext encoding)
    {
        // A file that was received uuencoded has no type.
        const btext type =
            attachment.m_bsContentType.empty() ? btext("application/octet-stream") : btext(attachment.m_bsContentType);
        WriteHeader(kContentType, type, encoding.empty() ? bstring() : NameParameter("name", attachment.m_wbsFilename));
        WriteHeaderIfAny(kContentTransferEncoding, encoding);

        if (wbstring wbsId = attachment.m_wbsContentID; !wbsId.empty())
            WriteHeader("Content-ID", '<', BytesIn(wbsId.strip_pairs(L"<>"), m_nCodepage), '>');
        else if (!attachment.m_wbsFilename.empty())
            WriteHeader(kContentDisposition, "attachment", NameParameter("filename", attachment.m_wbsFilename));
        AppendAll(m_bsOut, "\r\n");
    }

    bstring NameParameter(btext param, wbstring wbsName) const
    {
        wbsName.replace(L"\r\n", L" ");
        // Peers take an encoded word inside quotes as it stands, escapes and all, so a name whose bytes hold a
        // backslash or a double quote goes in base64, whose words hold neither. In Shift_JIS and Big5 the second byte
        // of a character may be a backslash.
        const bstring bsBytes = BytesIn(wbsName, m_nCodepage);
        const bool bEscapes = bsBytes.find('\\') >= 0 || bsBytes.find('"') >= 0;
        const bstring bsName =
            EncodeValue(param, std::move(wbsName), m_message.m_bsCharset, m_nCodepage, m_message.m_bAutoEncodeHeaders,
                        bEscapes ? kEncodingBase64 : kEncodingQuotedPrintable);
        return Concat(";\r\n\t", param, '=', QuotedString(bsName));
    }

    // A body of 8-bit bytes is no 7bit one, whatever the client asked for.
    void WriteTransferEncoding(int nEncoding, btext body = {})
    {
        bstring bsEncoding;
        const bool b8bit = m_message.m_bEnable8bitEncoding || !IsAsciiString(body);
        WriteHeaderIfAny(kContentTransferEncoding, EncodingToString(bsEncoding, nEncoding, b8bit));
    }

    void WriteEachLine(btext name, const bstring& bsValues)
    {
        bstring::Vector bsvLines;
        bsValues.split(bsvLines, "\r\n", true, false);
        for (const bstring& bsLine : bsvLines)
            WriteHeader(name, bsLine);
    }

    void WriteHeaderIfAny(btext name, btext value)
    {
        if (!value.empty())
            WriteHeader(name, value);
    }

    // Every header that holds a client's or a sender's text passes through here.
    template <class... Pieces>
    void WriteHeader(btext name, const Pieces&... value)
    {
        const int nStart = m_bsOut.nSize;
        AppendAll(m_bsOut, name, ": ", value...);
        BlankStrayLineBreaks(m_bsOut, nStart);
        AppendAll(m_bsOut, "\r\n");
    }

    CMessage& m_message;
    const int m_nCodepage;
    const bstring m_bsBoundarySeed = MakeBoundarySeed();
    int m_nNestingDepth = 0;
    bool m_bMultipart = false;
    BodyOut m_body{{}, m_message.m_bsCharset, m_nCodepage};
    BodyOut m_altBody = m_body;
    BodyOut m_specialBody = m_body;
    bstring m_bsOut;
};

void CMessage::MessageToRawBody()
{
    const OperationScope scope;
    Trace("MessageToRawBody started, size=", m_bsRawBody.nSize, ", capacity=", m_bsRawBody.nCapacity);
    MessageWriter writer(*this);
    ReplaceRawBody(m_bMinimalRebuild ? writer.RebuildHeaders() : writer.BuildInFull());
    if (!m_bMinimalRebuild)
        m_bMessageIdSet = m_bDateSet = false;
    Trace("MessageToRawBody done, size=", m_bsRawBody.nSize, ", capacity=", m_bsRawBody.nCapacity);
}

void CMessage::SyncAddressHeaders(int nCodepage)
{
    for (const auto& [name, pField] : kAddressHeaders)
        SyncAddressHeader(name, this->*pField, nCodepage);
}

// The put of a field removes its header. So one that exists has the right value already, and is never filled from the
// field: that way BCCAddr cannot slip into a Bcc line that was parsed.
void CMessage::SyncAddressHeader(btext name, const wbstring& wbsField, int nCodepage)
{
    const bool bRemoved = m_bMinimalRebuild && m_removedHeaders.contains(bstring::borrow(name));
    if (!wbsField.empty() && !bRemoved && !m_pHeaders->HeaderExists(name))
    {
        wbstring wbsValue = wbsField;
        CMIMEHeader& header = m_pHeaders->AppendHeader(name);
        header.m_wbsValue = std::move(wbsValue);
        header.m_bStandard = true;
        header.m_bBlind = name == kBcc;
    }

    CMIMEHeader* pHeader = m_pHeaders->FindHeader(name);
    if (!pHeader)
        return;
    bstring& bsRaw = pHeader->m_bsRawValue;
    if (bsRaw.empty() || !(m_bsCharset.empty() || m_bMinimalRebuild || IsAsciiString(bsRaw)))
        bsRaw = EncodedValueOf(*pHeader, nCodepage);
}

bstring CMessage::EncodedValueOf(const CMIMEHeader& header, int nCodepage) const
{
    return EncodeValue(header.m_bsKey, header.m_wbsValue, m_bsCharset, nCodepage, m_bAutoEncodeHeaders);
}

} // namespace corvane
