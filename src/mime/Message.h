// One MIME message, kept twice: as properties and as raw text. The writer makes the text from the properties when they
// are the newer, and the reader fills the properties from a text.
#pragma once

#include "core/Charset.h"
#include "core/SharedText.h"
#include "mime/Attachment.h"
#include "mime/Headers.h"
#include "mime/codecs/ContentType.h"

#include <functional>
#include <set>

namespace corvane
{

// A parsed text body as the code page of its own charset read it. A build that finds the text as it was read writes it
// in that code page under that charset again, so that its bytes stay as they came.
struct BodyReading
{
    bstring bsCharset;
    int nCodepage = kNoCodepage;
    size_t nDigest = 0; // of the text as it was read

    static size_t DigestOf(wbtext text) { return std::hash<std::wstring_view>()(text); }
    bool Holds(wbtext text) const { return nCodepage != kNoCodepage && DigestOf(text) == nDigest; }
};

class CMessage : public IDispatchImpl<IMessage>
{
public:
    // Fill it directly only in a new message; otherwise go through SetRawBody, which respects a pin.
    bstring m_bsRawBody;
    ComPtr<CMIMEHeaders> m_pHeaders;
    ComPtr<CAttachments> m_pAttachments;

    wbstring m_wbsFromAddr;
    wbstring m_wbsReplyToAddr;
    wbstring m_wbsToAddr;
    wbstring m_wbsCCAddr;
    wbstring m_wbsBCCAddr;
    wbstring m_wbsSubject;
    bstring m_bsCharset = "utf-8";

    wbstring m_wbsBodyText;
    int m_nBodyEncoding = kEncodingQuotedPrintable;
    int m_nAltBodyOptions = 1;
    wbstring m_wbsAltBodyHRefSuffix;

    // For an entity that S/MIME has prepared. The type is written as it is, further header lines included, and the body
    // text holds the finished bytes, read as code page 1252. With attachments it is the first part, headers and all.
    bool m_bPresetContentType = false;
    bstring m_bsPresetContentType;

    CMessage();
    ~CMessage();

    // Rebuilds the raw text if the properties or the attachments have changed.
    void EnsureRawBody();
    // Parses the raw text. With bHeadersOnly it is only the start of a message that has nServerSize bytes.
    void ParseRawBody(bool bHeadersOnly, int nServerSize);
    // Replaces the raw text and parses it.
    void SetRawBody(bstring bsText);
    // The raw text, brought up to date. It stays whole for as long as the result is held, whatever an event sink does
    // to the message meanwhile, and is never copied.
    SharedText PinRawBody();
    // For a new message: takes a text that someone else holds too, without copying or parsing it.
    void ShareRawBody(SharedText pText);

    // Brings the From, Reply-To, To, CC, BCC and Subject headers up to date with their fields.
    void SyncAddressHeaders(int nCodepage);
    // Gives the target this message's header of that name, or takes away its own when this message has none.
    void CopyHeaderTo(btext name, CMessage& target) const;
    // The attachment's Content-ID or Content-Location occurs in the HTML body, where a link may take its place.
    bool BodyMayEmbed(const CAttachment& attachment) const;

    // Addresses and subject
    STDMETHODIMP get_FromAddr(BSTR* pVal) override { return Return(pVal, m_wbsFromAddr); }
    STDMETHODIMP put_FromAddr(BSTR newVal) override;
    STDMETHODIMP get_ReplyToAddr(BSTR* pVal) override { return Return(pVal, m_wbsReplyToAddr); }
    STDMETHODIMP put_ReplyToAddr(BSTR newVal) override;
    STDMETHODIMP get_ToAddr(BSTR* pVal) override { return Return(pVal, m_wbsToAddr); }
    STDMETHODIMP put_ToAddr(BSTR newVal) override;
    STDMETHODIMP get_CCAddr(BSTR* pVal) override { return Return(pVal, m_wbsCCAddr); }
    STDMETHODIMP put_CCAddr(BSTR newVal) override;
    STDMETHODIMP get_BCCAddr(BSTR* pVal) override { return Return(pVal, m_wbsBCCAddr); }
    STDMETHODIMP put_BCCAddr(BSTR newVal) override;
    STDMETHODIMP get_Subject(BSTR* pVal) override { return Return(pVal, m_wbsSubject); }
    STDMETHODIMP put_Subject(BSTR newVal) override;
    STDMETHODIMP get_PureFromAddr(BSTR* pVal) override;
    STDMETHODIMP get_PureReplyToAddr(BSTR* pVal) override;
    STDMETHODIMP get_PureToAddr(BSTR* pVal) override;
    STDMETHODIMP get_PureCCAddr(BSTR* pVal) override;
    STDMETHODIMP get_FromFriendlyName(BSTR* pVal) override { return ReturnNames(pVal, m_wbsFromAddr, {}); }
    STDMETHODIMP get_ReplyToFriendlyName(BSTR* pVal) override { return ReturnNames(pVal, m_wbsReplyToAddr, {}); }
    STDMETHODIMP get_ToFriendlyName(BSTR* pVal) override { return ReturnNames(pVal, m_wbsToAddr, {}); }
    STDMETHODIMP get_CCFriendlyName(BSTR* pVal) override { return ReturnNames(pVal, m_wbsCCAddr, {}); }
    STDMETHODIMP get_AddressDelimiter(BSTR* pVal) override { return Return(pVal, m_wbsAddressDelimiter); }
    STDMETHODIMP put_AddressDelimiter(BSTR newVal) override { return Store(m_wbsAddressDelimiter, newVal); }

    // Other headers
    STDMETHODIMP get_Date(BSTR* pVal) override { return Return(pVal, m_bsDate); }
    STDMETHODIMP put_Date(BSTR newVal) override;
    STDMETHODIMP get_MessageDate(BSTR* pVal) override { return Return(pVal, m_bsDate); }
    STDMETHODIMP put_MessageDate(BSTR newVal) override { return Change(m_bsDate, newVal); }
    STDMETHODIMP get_MessageId(BSTR* pVal) override { return Return(pVal, m_bsMessageId); }
    STDMETHODIMP put_MessageId(BSTR newVal) override;
    STDMETHODIMP get_ReturnPath(BSTR* pVal) override { return Return(pVal, m_bsReturnPath); }
    STDMETHODIMP put_ReturnPath(BSTR newVal) override { return Change(m_bsReturnPath, newVal); }
    STDMETHODIMP get_XMailer(BSTR* pVal) override { return Return(pVal, m_bsXMailer); }
    STDMETHODIMP put_XMailer(BSTR newVal) override { return Change(m_bsXMailer, newVal); }
    STDMETHODIMP get_Received(BSTR* pVal) override { return Return(pVal, m_bsReceived); }
    STDMETHODIMP get_ContentType(BSTR* pVal) override;
    STDMETHODIMP get_ContentTransferEncoding(BSTR* pVal) override;
    STDMETHODIMP AddHeader(BSTR Name, BSTR Value, VARIANT_BOOL* pResult) override;
    STDMETHODIMP GetHeader(BSTR HeaderName, BSTR* pResult) override;
    STDMETHODIMP RemoveHeader(BSTR HeaderName, VARIANT_BOOL* pResult) override;

    // Bodies
    STDMETHODIMP get_BodyText(BSTR* pVal) override { return Return(pVal, m_wbsBodyText); }
    STDMETHODIMP put_BodyText(BSTR newVal) override { return ChangeBody(m_wbsBodyText, m_bodyReading, newVal); }
    STDMETHODIMP get_AltBodyText(BSTR* pVal) override { return Return(pVal, m_wbsAltBodyText); }
    STDMETHODIMP put_AltBodyText(BSTR newVal) override
    {
        return ChangeBody(m_wbsAltBodyText, m_altBodyReading, newVal);
    }
    STDMETHODIMP get_SpecialBodyText(BSTR* pVal) override { return Return(pVal, m_wbsSpecialBodyText); }
    STDMETHODIMP put_SpecialBodyText(BSTR newVal) override
    {
        return ChangeBody(m_wbsSpecialBodyText, m_specialBodyReading, newVal);
    }
    STDMETHODIMP get_SpecialBodyContentType(BSTR* pVal) override { return Return(pVal, m_bsSpecialBodyContentType); }
    STDMETHODIMP put_SpecialBodyContentType(BSTR newVal) override { return Change(m_bsSpecialBodyContentType, newVal); }
    STDMETHODIMP get_SpecialBodyHeaders(BSTR* pVal) override { return Return(pVal, m_bsSpecialBodyHeaders); }
    STDMETHODIMP put_SpecialBodyHeaders(BSTR newVal) override { return Change(m_bsSpecialBodyHeaders, newVal); }
    STDMETHODIMP get_BodyFormat(LONG* pVal) override { return Return(pVal, m_nBodyFormat); }
    STDMETHODIMP put_BodyFormat(LONG newVal) override { return ChangeUpTo(m_nBodyFormat, newVal, kBodyXml); }
    STDMETHODIMP get_AltBodyOptions(LONG* pVal) override { return Return(pVal, m_nAltBodyOptions); }
    STDMETHODIMP put_AltBodyOptions(LONG newVal) override { return Store(m_nAltBodyOptions, newVal); }
    STDMETHODIMP get_AltBodyHRefSuffix(BSTR* pVal) override { return Return(pVal, m_wbsAltBodyHRefSuffix); }
    STDMETHODIMP put_AltBodyHRefSuffix(BSTR newVal) override { return Store(m_wbsAltBodyHRefSuffix, newVal); }
    STDMETHODIMP get_CodepageOriginal(LONG* pVal) override { return Return(pVal, m_nCodepageOriginal); }
    STDMETHODIMP get_CharsetOriginal(BSTR* pVal) override { return Return(pVal, m_bsCharsetOriginal); }
    STDMETHODIMP get_IsRtlBody(VARIANT_BOOL* pVal) override;

    // The raw text and how it is built
    STDMETHODIMP get_RawBody(BSTR* pVal) override;
    STDMETHODIMP put_RawBody(BSTR newVal) override;
    STDMETHODIMP get_RawHeader(BSTR* pVal) override;
    STDMETHODIMP get_Size(LONG* pVal) override;
    STDMETHODIMP get_Charset(BSTR* pVal) override { return Return(pVal, m_bsCharset); }
    STDMETHODIMP put_Charset(BSTR newVal) override;
    STDMETHODIMP get_BodyEncoding(LONG* pVal) override { return Return(pVal, m_nBodyEncoding); }
    STDMETHODIMP put_BodyEncoding(LONG newVal) override { return ChangeUpTo(m_nBodyEncoding, newVal, kEncodingBase64); }
    STDMETHODIMP get_AltBodyEncoding(LONG* pVal) override { return Return(pVal, m_nAltBodyEncoding); }
    STDMETHODIMP put_AltBodyEncoding(LONG newVal) override
    {
        return ChangeUpTo(m_nAltBodyEncoding, newVal, kEncodingBase64);
    }
    STDMETHODIMP get_Enable8bitEncoding(VARIANT_BOOL* pVal) override { return Return(pVal, m_bEnable8bitEncoding); }
    STDMETHODIMP put_Enable8bitEncoding(VARIANT_BOOL newVal) override { return Change(m_bEnable8bitEncoding, newVal); }
    STDMETHODIMP get_AutoEncodeHeaders(VARIANT_BOOL* pVal) override { return Return(pVal, m_bAutoEncodeHeaders); }
    STDMETHODIMP put_AutoEncodeHeaders(VARIANT_BOOL newVal) override { return Change(m_bAutoEncodeHeaders, newVal); }
    STDMETHODIMP get_MinimalRebuild(VARIANT_BOOL* pVal) override { return Return(pVal, m_bMinimalRebuild); }
    STDMETHODIMP put_MinimalRebuild(VARIANT_BOOL newVal) override { return Store(m_bMinimalRebuild, newVal); }
    STDMETHODIMP SetMultipartContentType(BSTR ContentType, BSTR ExtraParams) override;

    // Accepted from older clients, without effect
    STDMETHODIMP get_Locked(VARIANT_BOOL* pVal) override { return Return(pVal, false); }
    STDMETHODIMP put_Locked(VARIANT_BOOL) override { return S_OK; }
    STDMETHODIMP get_Codepage(LONG* pVal) override { return Return(pVal, 0); }
    STDMETHODIMP put_Codepage(LONG) override { return S_OK; }
    STDMETHODIMP get_CodepageMode(LONG* pVal) override { return Return(pVal, 0); }
    STDMETHODIMP put_CodepageMode(LONG) override { return S_OK; }

    // Our own code uses ObjectFrom instead, which a proxy or a stranger cannot deceive.
    STDMETHODIMP get_GetObject(LONG_PTR* pVal) override { return Return(pVal, reinterpret_cast<LONG_PTR>(this)); }

    // Attachments
    STDMETHODIMP get_Attachments(IAttachments** pVal) override { return Return(pVal, m_pAttachments); }
    STDMETHODIMP get_HasAttachments(VARIANT_BOOL* pVal) override { return Return(pVal, m_bHasAttachments); }
    STDMETHODIMP AddAttachment(BSTR FilePath, BSTR ContentType, BSTR ContentID, BSTR FilenameInMessage,
                               VARIANT_BOOL* pResult) override;
    STDMETHODIMP AddMemoryAttachment(VARIANT Data, BSTR FilenameInMessage, BSTR ContentType, BSTR ContentID,
                                     VARIANT_BOOL* pResult) override;
    STDMETHODIMP AddStringAttachment(BSTR Data, VARIANT_BOOL AsUTF8, BSTR FilenameInMessage, BSTR ContentType,
                                     BSTR ContentID, VARIANT_BOOL* pResult) override;
    STDMETHODIMP DecodeMstnef(LONG* pResult) override;

    // Files (MessageFiles.cpp)
    STDMETHODIMP SaveMessage(BSTR FilePath, VARIANT_BOOL* pResult) override;
    STDMETHODIMP ImportFromFile(BSTR FilePath, VARIANT_BOOL* pResult) override;
    STDMETHODIMP ImportFromMemory(VARIANT Data, VARIANT_BOOL* pResult) override;
    STDMETHODIMP Clone(IMessage** pResult) override;
    STDMETHODIMP ImportBodyText(BSTR FilePath, VARIANT_BOOL HTMLImport, VARIANT_BOOL AppendMode, BSTR Charset,
                                LONG CharsetOptions, VARIANT_BOOL* pResult) override;
    STDMETHODIMP ImportAltBodyText(BSTR FilePath, VARIANT_BOOL AppendMode, BSTR Charset,
                                   VARIANT_BOOL* pResult) override;
    STDMETHODIMP MakeAltBody(VARIANT_BOOL* pResult) override;
    STDMETHODIMP RemoveCharsetFromBody(BSTR* pResult) override;
    STDMETHODIMP WriteStringToFile(BSTR Filename, BSTR Data, VARIANT_BOOL Overwrite, LONG Codepage,
                                   VARIANT_BOOL* pResult) override;
    STDMETHODIMP GetFileAsArray(BSTR FilePath, VARIANT* pResult) override;

    // Embedded objects (MessageEmbedded.cpp)
    STDMETHODIMP GetBodyWithEmbeddedObjects(BSTR TempDirectoryPath, BSTR MessageDirectoryName, IDispatch* Censor,
                                            BSTR* pResult) override;
    STDMETHODIMP GetBodyWithEmbeddedObjectsEx(BSTR TempDirectoryPath, BSTR VirtualPath, BSTR MessageDirectoryName,
                                              LONG PathBuildingMode, LONG Options, IDispatch* Censor,
                                              BSTR* pResult) override;
    STDMETHODIMP GetMessageDirectoryPath(BSTR* pResult) override { return Return(pResult, m_wbsMessageDirectoryPath); }
    STDMETHODIMP MessageDirectoryExists(BSTR MessageDirectoryPath, VARIANT_BOOL* pResult) override;
    STDMETHODIMP RemoveMessageDirectory(BSTR MessageDirectoryPath, VARIANT_BOOL DeleteContentOnly,
                                        VARIANT_BOOL* pResult) override;

    // Services that leave the message alone (MessageServices.cpp)
    STDMETHODIMP EncodeHeaderText(BSTR HeaderName, BSTR HeaderText, BSTR Charset, LONG Encoding,
                                  BSTR* pResult) override;
    STDMETHODIMP GetPlainFromHtml(BSTR Html, BSTR* pResult) override;
    STDMETHODIMP GetHtmlFromPlain(BSTR PlainText, BSTR Title, VARIANT_BOOL InnerBodyOnly, BSTR* pResult) override;
    STDMETHODIMP GetDateFromString(BSTR DateStr, VARIANT_BOOL ToLocalTime, DATE* pResult) override;
    STDMETHODIMP GetMD5Digest(BSTR Text, LONG Codepage, BSTR* pResult) override;
    STDMETHODIMP ToUTF8(BSTR Src, BSTR SrcCharset, BSTR* pResult) override;
    STDMETHODIMP ValidateEmailAddress(BSTR EmailAddress, LONG Options, BSTR DNSServer, VARIANT_BOOL* pResult) override;
    STDMETHODIMP GetPureAddr(BSTR Addr, BSTR Delimiter, BSTR* pResult) override;
    STDMETHODIMP GetFriendlyName(BSTR Addr, BSTR Delimiter, BSTR* pResult) override;
    STDMETHODIMP GetLocalTimeZoneOffset(VARIANT_BOOL IgnoreDaylightBias, LONG* pResult) override;
    STDMETHODIMP GetMD5DigestOfArray(VARIANT Data, BSTR* pResult) override;
    STDMETHODIMP ConvertCharset(BSTR Src, BSTR SrcCharset, BSTR DestCharset, BSTR* pResult) override;
    STDMETHODIMP GetCodepageFromCharset(BSTR Charset, LONG* pResult) override;
    STDMETHODIMP EscapeIdnDomain(BSTR EmailAddress, BSTR* pResult) override;
    STDMETHODIMP UnescapeIdnDomain(BSTR EmailAddress, BSTR* pResult) override;

private:
    friend class MessageReader;
    friend class MessageWriter;

    // The put of a property that shows in the raw text.
    template <class Field, class Value>
    HRESULT Change(Field& field, Value newVal)
    {
        m_bModified = true;
        return Store(field, newVal);
    }

    // A text that a script sets is its own, even when it is the one that was read.
    HRESULT ChangeBody(wbstring& wbsField, BodyReading& reading, BSTR newVal)
    {
        reading = BodyReading();
        return Change(wbsField, newVal);
    }

    HRESULT ChangeUpTo(int& nField, LONG newVal, int nHighest);
    HRESULT ChangeHeaderField(wbstring& wbsField, BSTR newVal, btext name);
    HRESULT ReturnPureAddresses(BSTR* pVal, wbstring& wbsCache, const wbstring& wbsField, btext name);
    HRESULT ReturnNames(BSTR* pVal, wbtext list, wbtext delimiter) const;
    wbstring JoinPureAddresses(wbtext list, wbtext delimiter) const;

    void SyncAddressHeader(btext name, const wbstring& wbsField, int nCodepage);
    bstring EncodedValueOf(const CMIMEHeader& header, int nCodepage) const;
    void InvalidateHeaderEncoding(btext name);
    void MessageToRawBody();
    void RawBodyToMessage();
    void ReplaceRawBody(bstring bsText);

    static std::optional<bstring> GetByteArray(const VARIANT& data) { return BorrowByteArray(Dereferenced(data)); }
    bool WriteRawBodyToFile(const wbstring& wbsPath);
    bool AttachFile(const wbstring& wbsPath, wbtext contentType, wbtext contentId, wbtext nameInMessage);
    void Attach(bstring bsContent, wbtext name, wbtext contentType, wbtext contentId);
    bool ImportHtml(const wbstring& wbsPath, bool bAppend, const bstring& bsCharset, int nOptions);
    std::optional<wbstring> SaveEmbeddedObjects(wbstring wbsDirectory, wbtext linkPrefix, int nMode);
    // The same for a message read again, and different for any other message.
    wbstring DefaultDirectoryName();
    wbstring GivenOrLastDirectory(BSTR path) const;

    bool m_bModified = true; // the properties are newer than the raw text
    bool m_bHeadersOnly = false;
    int m_nServerSize = 0;
    SharedText m_pSharedRawBody; // if set, the raw text is borrowed from it

    // Caches; an empty one is computed again.
    wbstring m_wbsPureFromAddr;
    wbstring m_wbsPureReplyToAddr;
    wbstring m_wbsPureToAddr;
    wbstring m_wbsPureCCAddr;
    wbstring m_wbsAddressDelimiter = L", ";

    bstring m_bsReceived;   // values joined by CRLF
    bstring m_bsReturnPath; // likewise
    bstring m_bsXMailer = "Corvane Objects (ActiveX) 9.4";
    bstring m_bsDate;
    bstring m_bsMessageId;
    bool m_bDateSet = false; // put by the client, so the next full build keeps it
    bool m_bMessageIdSet = false;

    int m_nBodyFormat = kBodyPlain;
    wbstring m_wbsAltBodyText;
    wbstring m_wbsSpecialBodyText;
    bstring m_bsSpecialBodyContentType;
    bstring m_bsSpecialBodyHeaders;
    int m_nCodepageOriginal = 0;
    bstring m_bsCharsetOriginal;
    // Of BodyText, AltBodyText and SpecialBodyText, and the Charset that the parse gave; empty for a new text.
    BodyReading m_bodyReading;
    BodyReading m_altBodyReading;
    BodyReading m_specialBodyReading;
    bstring m_bsCharsetRead;
    bool m_bHasAttachments = false; // as the last parse found it
    wbstring m_wbsMessageDirectoryPath;

    int m_nAltBodyEncoding = kEncodingQuotedPrintable;
    bool m_bEnable8bitEncoding = false;
    bool m_bAutoEncodeHeaders = true;
    bool m_bMinimalRebuild = false;
    std::set<bstring> m_removedHeaders; // a minimal rebuild does not make these again from their fields
    bstring m_bsMultipartContentType;
    bstring m_bsMultipartExtraParams;

    // The multipart levels, from the outside in. One that a build has needed stays in all later builds.
    bool m_bMixed = false;
    bool m_bRelated = false;
    bool m_bAlternative = false;
};

class CMessages : public ICollectionOnSTLImpl<IMessages, CMessage>
{};

} // namespace corvane
