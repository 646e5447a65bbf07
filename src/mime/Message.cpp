// The message's life, its properties and its headers.
#include "mime/Message.h"

#include "core/Chars.h"
#include "core/Charset.h"
#include "core/DebugTrace.h"
#include "core/OperationScope.h"
#include "mime/Entity.h"
#include "mime/codecs/Addresses.h"

#include <algorithm>

namespace corvane
{

namespace
{

// Hebrew and Arabic, for DOS and for Windows.
constexpr int kRightToLeftCodepages[] = {862, 864, 1255, 1256};

// Mail allows printable ASCII but the colon in a field name. Decided on the characters, before the ANSI code page
// turns one that it lacks into a "?".
bool IsHeaderName(wbtext name)
{
    // Control characters fall under the first test, so a CR or LF within a name cannot start a
    // header line of its own. Everything from DEL upwards is refused as well, accented letters
    // included.
    const auto isForbidden = [](wchar_t c) { return c <= ' ' || c == ':' || c >= 0x7F; };
    return !name.empty() && std::ranges::none_of(name, isForbidden);
}

} // namespace

CMessage::CMessage()
{
    // Both collections exist from here on, which is why the other methods use the two pointers
    // without a null check.
    const OperationScope scope;
    Trace("Message Object to be created");
    m_pHeaders = CreateObject<CMIMEHeaders>();
    m_pAttachments = CreateObject<CAttachments>();
    Trace("Message Object created");
}

CMessage::~CMessage()
{
    const OperationScope scope;
    Trace("Message Object to be destroyed");
    // Released by hand, since members would otherwise go only after the body has ended, and so
    // after the last trace line and outside the scope.
    m_pAttachments.reset();
    m_pHeaders.reset();
    Trace("Message Object destroyed");
}

void CMessage::EnsureRawBody()
{
    // Either flag alone calls for a build: the attachments keep their own, so a change made
    // through their collection is noticed here too.
    if (!m_bModified && !m_pAttachments->m_bModified)
        return;
    // What is built is a whole message, so get_Size must stop reporting the size that the server
    // gave.
    m_bHeadersOnly = false;
    MessageToRawBody();
    // Cleared only after the build. If that throws, the flags stay set and the next call tries
    // again.
    m_bModified = m_pAttachments->m_bModified = false;
}

void CMessage::ParseRawBody(bool bHeadersOnly, int nServerSize)
{
    m_bHeadersOnly = bHeadersOnly;
    // With only the headers loaded, the text is shorter than the message. For 2,000 bytes of a
    // message of 500,000, get_Size reports 500,000 until a rebuild.
    m_nServerSize = bHeadersOnly ? nServerSize : m_bsRawBody.nSize;
    m_bModified = false;
    RawBodyToMessage();
}

void CMessage::SetRawBody(bstring bsText)
{
    ReplaceRawBody(std::move(bsText));
    // A new text brings all its recipients, the blind ones too.
    m_wbsBCCAddr.reset();
    // The text is now the newer side. A flag left set would make the next EnsureRawBody build over
    // it from the properties.
    m_bModified = false;
    RawBodyToMessage();
}

SharedText CMessage::PinRawBody()
{
    // Must come before the pin is looked at, since a build may replace the text. Later callers
    // then get the same pin for as long as the text stays.
    EnsureRawBody();
    if (!m_pSharedRawBody)
        m_pSharedRawBody = Share(m_bsRawBody);
    return m_pSharedRawBody;
}

void CMessage::ShareRawBody(SharedText pText)
{
    // Borrow first, move second: after the move pText is empty. The member then keeps the borrowed
    // bytes alive. A new message counts as modified and this does not change that, so ParseRawBody
    // has to clear the flag before anything calls EnsureRawBody.
    m_bsRawBody.attach(*pText);
    m_pSharedRawBody = std::move(pText);
}

void CMessage::ReplaceRawBody(bstring bsText)
{
    // The old text may be borrowed from the pin, so it is replaced before the pin is let go.
    // Whoever else holds the pin keeps the old text whole.
    m_bsRawBody = std::move(bsText);
    m_pSharedRawBody.reset();
}

STDMETHODIMP CMessage::get_RawBody(BSTR* pVal)
{
    return Return(pVal, [&] {
        EnsureRawBody();
        return m_bsRawBody.slice(0);
    });
}

STDMETHODIMP CMessage::put_RawBody(BSTR newVal)
{
    return Guarded([&] { SetRawBody(BytesOf(newVal)); });
}

STDMETHODIMP CMessage::get_RawHeader(BSTR* pVal)
{
    return Return(pVal, [&] {
        EnsureRawBody();
        return HeaderSectionOf(m_bsRawBody);
    });
}

STDMETHODIMP CMessage::get_Size(LONG* pVal)
{
    return Return(pVal, [&] {
        EnsureRawBody();
        return m_bHeadersOnly ? m_nServerSize : m_bsRawBody.nSize;
    });
}

HRESULT CMessage::ChangeUpTo(int& nField, LONG newVal, int nHighest)
{
    // A value out of range is ignored without an error: putting -1 returns S_OK, keeps the old
    // setting and causes no rebuild.
    return newVal < 0 || newVal > nHighest ? S_OK : Change(nField, newVal);
}

// The next build makes the header anew from the field.
HRESULT CMessage::ChangeHeaderField(wbstring& wbsField, BSTR newVal, btext name)
{
    m_pHeaders->RemoveHeaderByName(name);
    // RemoveHeader may have noted this name earlier. If it stayed in the set, a minimal rebuild
    // would leave out the header that the client has just given a new value.
    m_removedHeaders.erase(bstring::borrow(name));
    return Change(wbsField, newVal);
}

STDMETHODIMP CMessage::put_FromAddr(BSTR newVal)
{
    // ReturnPureAddresses trusts any cache that is not empty, so each put of an address field has
    // to clear its own, or the getter would go on giving the old addresses.
    m_wbsPureFromAddr.clear();
    return ChangeHeaderField(m_wbsFromAddr, newVal, "from");
}

STDMETHODIMP CMessage::put_ReplyToAddr(BSTR newVal)
{
    m_wbsPureReplyToAddr.clear();
    return ChangeHeaderField(m_wbsReplyToAddr, newVal, "reply-to");
}

STDMETHODIMP CMessage::put_ToAddr(BSTR newVal)
{
    m_wbsPureToAddr.clear();
    return ChangeHeaderField(m_wbsToAddr, newVal, "to");
}

STDMETHODIMP CMessage::put_CCAddr(BSTR newVal)
{
    m_wbsPureCCAddr.clear();
    return ChangeHeaderField(m_wbsCCAddr, newVal, "cc");
}

// Blind recipients never show in the raw text, so they are no reason to rebuild it.
STDMETHODIMP CMessage::put_BCCAddr(BSTR newVal)
{
    m_pHeaders->RemoveHeaderByName("bcc");
    return Store(m_wbsBCCAddr, newVal);
}

STDMETHODIMP CMessage::put_Subject(BSTR newVal)
{
    return ChangeHeaderField(m_wbsSubject, newVal, "subject");
}

wbstring CMessage::JoinPureAddresses(wbtext list, wbtext delimiter) const
{
    wbstring::Vector addresses;
    wbstring wbsJoined;
    // An empty delimiter stands for the AddressDelimiter property, which is a comma and a blank
    // unless the client has changed it.
    wbsJoined.join(GetPureAddressList(addresses, list), delimiter.empty() ? wbtext(m_wbsAddressDelimiter) : delimiter);
    return wbsJoined;
}

HRESULT CMessage::ReturnPureAddresses(BSTR* pVal, wbstring& wbsCache, const wbstring& wbsField, btext name)
{
    return Return(pVal, [&] {
        if (wbsCache.empty() && !wbsField.empty())
        {
            // In the raw value a comma within a display name is still hidden in its encoded word. Only the field
            // knows what 8-bit text stands for, and the raw value of a new message is made from it.
            const bstring& bsRaw = m_pHeaders->GetHeaderRawValue(name);
            // For example, =?utf-8?Q?Sales=2C_East?= decodes to "Sales, East", whose comma could
            // pass for the end of an address. An empty raw value, as after a put, or one with
            // 8-bit bytes leads to the field instead.
            const bool bRawIsAscii = !bsRaw.empty() && IsAsciiString(bsRaw);
            wbsCache = JoinPureAddresses(bRawIsAscii ? ToWide(bsRaw, kWesternCodepage) : wbsField, {});
        }
        return wbsCache;
    });
}

STDMETHODIMP CMessage::get_PureFromAddr(BSTR* pVal)
{
    return ReturnPureAddresses(pVal, m_wbsPureFromAddr, m_wbsFromAddr, "from");
}

STDMETHODIMP CMessage::get_PureReplyToAddr(BSTR* pVal)
{
    return ReturnPureAddresses(pVal, m_wbsPureReplyToAddr, m_wbsReplyToAddr, "reply-to");
}

STDMETHODIMP CMessage::get_PureToAddr(BSTR* pVal)
{
    return ReturnPureAddresses(pVal, m_wbsPureToAddr, m_wbsToAddr, "to");
}

STDMETHODIMP CMessage::get_PureCCAddr(BSTR* pVal)
{
    return ReturnPureAddresses(pVal, m_wbsPureCCAddr, m_wbsCCAddr, "cc");
}

HRESULT CMessage::ReturnNames(BSTR* pVal, wbtext list, wbtext delimiter) const
{
    // Unlike the pure addresses, the names are worked out from the decoded field at each call, so
    // a put has no cache of them to clear.
    return Return(pVal, [&] {
        wbstring::Vector names;
        wbstring wbsJoined;
        wbsJoined.join(GetFriendlyNameList(names, list), delimiter.empty() ? wbtext(m_wbsAddressDelimiter) : delimiter);
        return wbsJoined;
    });
}

STDMETHODIMP CMessage::put_Date(BSTR newVal)
{
    // put_MessageDate writes the same field without setting this flag; that is the whole
    // difference between the two.
    m_bDateSet = true;
    return Change(m_bsDate, newVal);
}

STDMETHODIMP CMessage::put_MessageId(BSTR newVal)
{
    m_bMessageIdSet = true;
    return Change(m_bsMessageId, newVal);
}

STDMETHODIMP CMessage::put_Charset(BSTR newVal)
{
    InvalidateHeaderEncoding("from");
    return Change(m_bsCharset, newVal);
}

// An ASCII value reads the same in every charset.
void CMessage::InvalidateHeaderEncoding(btext name)
{
    // An encoded word is itself ASCII and names its own charset, so it stays. Only raw 8-bit text,
    // whose meaning hangs on the message's charset, is dropped.
    if (CMIMEHeader* pHeader = m_pHeaders->FindHeader(name); pHeader && !IsAsciiString(pHeader->m_bsRawValue))
        pHeader->m_bsRawValue.clear();
}

STDMETHODIMP CMessage::get_IsRtlBody(VARIANT_BOOL* pVal)
{
    // Goes by the code page alone, not by the characters: 1255 gives true, while 65001 and the 0
    // of a new message give false, even for a Hebrew text.
    return Return(pVal, std::ranges::count(kRightToLeftCodepages, m_nCodepageOriginal) > 0);
}

STDMETHODIMP CMessage::SetMultipartContentType(BSTR ContentType, BSTR ExtraParams)
{
    return Guarded([&] {
        m_bsMultipartContentType = BytesOf(ContentType);
        m_bsMultipartExtraParams = BytesOf(ExtraParams);
    });
}

STDMETHODIMP CMessage::get_ContentType(BSTR* pVal)
{
    // No EnsureRawBody here, nor in the next two methods: they show the headers as they stand and
    // start no build for pending changes.
    return Return(pVal, m_pHeaders->GetHeaderDecodedValue(kContentType));
}

STDMETHODIMP CMessage::get_ContentTransferEncoding(BSTR* pVal)
{
    return Return(pVal, m_pHeaders->GetHeaderDecodedValue(kContentTransferEncoding));
}

STDMETHODIMP CMessage::GetHeader(BSTR HeaderName, BSTR* pResult)
{
    return Return(pResult, [&] { return m_pHeaders->GetHeaderDecodedValue(BytesOf(HeaderName)); });
}

STDMETHODIMP CMessage::AddHeader(BSTR Name, BSTR Value, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        const bstring bsName = BytesOf(Name);
        // A standard header is made from its property, so a client may set it here only under
        // MinimalRebuild. A refusal leaves the message untouched.
        if (!IsHeaderName(BstrText(Name)) || (IsStandardHeader(bsName) && !m_bMinimalRebuild))
            return false;

        // Converted before the header is looked up, so that a failure here cannot leave an empty
        // header behind.
        wbstring wbsValue(BstrText(Value));
        CMIMEHeader& header = m_pHeaders->FindOrAppend(bsName);
        header.m_wbsValue = std::move(wbsValue);
        // The raw value belongs to the value just replaced and would contradict the new one.
        header.m_bsRawValue.clear();
        header.m_bBlind = false;
        m_bModified = true;
        return true;
    });
}

STDMETHODIMP CMessage::RemoveHeader(BSTR HeaderName, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        const bstring bsName = BytesOf(HeaderName);
        const bool bStandard = IsStandardHeader(bsName);
        // Received goes in either mode and gives true even when there was none, because its values
        // also live in a field. Another standard header needs MinimalRebuild, and its name is
        // noted so that the rebuild does not bring it back.
        if (bsName.equals_nocase(kReceived))
            m_bsReceived.clear();
        else if ((bStandard && !m_bMinimalRebuild) || !m_pHeaders->HeaderExists(bsName))
            return false;
        else if (bStandard)
            m_removedHeaders.insert(bsName);
        m_pHeaders->RemoveHeaderByName(bsName);
        m_bModified = true;
        return true;
    });
}

void CMessage::CopyHeaderTo(btext name, CMessage& target) const
{
    const CMIMEHeader* pSource = m_pHeaders->FindHeader(name);
    if (!pSource)
    {
        // A missing header is carried over as well, so that the target does not keep a value of
        // its own that the source lacks.
        target.m_pHeaders->RemoveHeaderByName(name);
        return;
    }
    // The target keeps a header object of its own, and later changes to one message do not reach
    // the other. Its modified flag is left to the caller.
    CMIMEHeader& copy = target.m_pHeaders->FindOrAppend(name);
    copy.m_bStandard = pSource->m_bStandard;
    copy.m_bBlind = pSource->m_bBlind;
    copy.m_bsKey = pSource->m_bsKey;
    copy.m_wbsValue = pSource->m_wbsValue;
    copy.m_bsRawValue = pSource->m_bsRawValue;
}

} // namespace corvane
