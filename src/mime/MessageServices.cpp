// Conversions and checks that scripts reach through a message, though they have nothing to do with its content.
#include "core/Charset.h"
#include "core/DebugTrace.h"
#include "core/OperationScope.h"
#include "mime/Idn.h"
#include "mime/Message.h"
#include "mime/codecs/Addresses.h"
#include "mime/codecs/Dates.h"
#include "mime/codecs/HeaderEncoding.h"
#include "mime/codecs/HtmlText.h"
#include "mime/codecs/Unicode.h"
#include "net/Dns.h"
#include "net/WS2.h"
#include "security/Md5.h"

namespace corvane
{

namespace
{

// The bits of ValidateEmailAddress's Options.
enum ValidationOption
{
    // Without this bit IsValidAddress stops after the syntax check, so 2 alone gives the same
    // answer as 0; the next bit counts only in 3.
    kAskDns = 1,
    kAcceptHostWithoutExchanger = 2,
};

// Limits the MX look-up only; the reverse look-up of an address literal goes through
// gethostbyaddr, which takes no timeout.
constexpr int kDnsTimeoutSeconds = 3;

// Inside a CMessage method the bare name GetCodepageFromCharset finds the member of that name,
// which hides the free function. Methods therefore go through this helper.
int CodepageOf(BSTR charset)
{
    return GetCodepageFromCharset(BytesOf(charset));
}

// A conversion that the system cannot make keeps its input.
bstring BytesOrAnsi(BSTR text, int nCodepage)
{
    return ToBytes(BstrText(text), CanConvertTo(nCodepage) ? nCodepage : CP_ACP);
}

// Bytes travel in a BSTR as their reading in the ANSI code page.
bstring Reencoded(BSTR source, BSTR sourceCharset, int nTargetCodepage)
{
    // Without a source charset, Src is real Unicode text; with one, each character stands for ANSI
    // bytes still to be decoded. For UTF-8 output, "é" without a charset becomes the bytes C3 A9,
    // which a Western ANSI code page shows as "Ã©".
    if (BstrText(sourceCharset).empty())
    {
        // WideCharToMultiByte cannot write UTF-16, so this target is taken out before the ANSI
        // fallback of BytesOrAnsi could apply.
        if (nTargetCodepage == kUtf16Codepage)
            return BytesInCodepage(BstrText(source), nTargetCodepage);
        return BytesOrAnsi(source, nTargetCodepage);
    }
    bstring bsBytes;
    ConvertCodepage(bsBytes, BytesOf(source), CodepageOf(sourceCharset), nTargetCodepage);
    return bsBytes;
}

// The empty date for a text that holds none.
DATE DateOf(btext text, bool bLocal)
{
    FILETIME parsed;
    SYSTEMTIME time{};
    // The order matters: parsed holds nothing until ParseDate succeeds. A DATE of 0 reads as
    // midnight of 30 December 1899, so a caller must treat that value as "no date".
    if (!ParseDate(parsed, text) || !FileTimeToSystemTime(&parsed, &time))
        return 0;
    // The null zone means the machine's own, with daylight time judged for the date converted and
    // not for today. If the conversion fails, the time stays in UTC.
    if (SYSTEMTIME local; bLocal && SystemTimeToTzSpecificLocalTime(nullptr, &time, &local))
        time = local;
    DATE date = 0;
    SystemTimeToVariantTime(&time, &date);
    return date;
}

bool HasMailExchanger(btext domain, const bstring& bsDnsServer, bool bAllowAddressFallback)
{
    // A server given by the caller fills both places, so the machine's own servers are not used as
    // a fallback.
    const auto servers = bsDnsServer.empty() ? MachineDnsServers() : DnsServers{bsDnsServer, bsDnsServer};
    if (!servers)
    {
        Trace("ValidateEmailAddress: no DNS server is configured");
        return false;
    }
    Trace("ValidateEmailAddress: asking ", servers->bsPrimary, " and ", servers->bsSecondary);
    const MXOptions options{.bAllowAddressFallback = bAllowAddressFallback, .nTimeoutSeconds = kDnsTimeoutSeconds};
    return MainMXLookup(domain, *servers, options).list.has_value();
}

// Needs Winsock started by the caller. AF_INET accepts dotted IPv4 only, so an IPv6 literal gives
// false, as does an address for which no host is found.
bool IsKnownAddressLiteral(bstring bsLiteral)
{
    Trace("ValidateEmailAddress: reverse look-up of ", bsLiteral);
    in_addr address;
    return inet_pton(AF_INET, bsLiteral.strip_pairs("[]").c_str(), &address) == 1 &&
           gethostbyaddr(reinterpret_cast<const char*>(&address), sizeof address, AF_INET);
}

bool IsValidAddress(btext address, int nOptions, const bstring& bsDnsServer)
{
    const EmailSyntax syntax = CheckEmailSyntax(address);
    Trace("ValidateEmailAddress: syntax=", syntax);
    if (syntax == kEmailInvalid || !(nOptions & kAskDns))
        return syntax != kEmailInvalid;

    bstring bsDomain;
    // Declared after the syntax-only return, so that such checks never start Winsock, and in this
    // scope, so that it outlives both look-ups below.
    const WS2 network;
    if (!GetAddressDomain(bsDomain, address) || !network.IsStarted())
        return false;
    // A literal has no domain to ask an exchanger for; the DNS server and
    // kAcceptHostWithoutExchanger play no part here.
    if (syntax == kEmailWithAddressLiteral)
        return IsKnownAddressLiteral(bsDomain);
    return HasMailExchanger(bsDomain, bsDnsServer, nOptions & kAcceptHostWithoutExchanger);
}

} // namespace

STDMETHODIMP CMessage::EncodeHeaderText(BSTR HeaderName, BSTR HeaderText, BSTR Charset, LONG Encoding, BSTR* pResult)
{
    return Return(pResult, [&] {
        bstring bsEncoded;
        // The charset goes in twice, as a name and as a code page. Headers of a built message
        // reach EncodeHeader through EncodeValue, which may first put UTF-8 in place of the
        // charset; here the caller's choice is passed on unchanged.
        EncodeHeader(BytesOf(HeaderName), BstrText(HeaderText), BytesOf(Charset), CodepageOf(Charset), Encoding,
                     bsEncoded);
        return bsEncoded;
    });
}

STDMETHODIMP CMessage::GetPlainFromHtml(BSTR Html, BSTR* pResult)
{
    return Return(pResult, [&] {
        wbstring wbsPlain;
        // The result depends on this message's alternative body settings, so two messages may
        // convert the same HTML differently.
        ConvertHtmlToPlain(wbsPlain, BstrText(Html), m_nAltBodyOptions, m_wbsAltBodyHRefSuffix);
        return wbsPlain;
    });
}

STDMETHODIMP CMessage::GetHtmlFromPlain(BSTR PlainText, BSTR Title, VARIANT_BOOL InnerBodyOnly, BSTR* pResult)
{
    return Return(pResult, [&] {
        wbstring wbsHtml;
        PlainToHtml(wbsHtml, BstrText(PlainText), BstrText(Title), InnerBodyOnly);
        return wbsHtml;
    });
}

STDMETHODIMP CMessage::GetDateFromString(BSTR DateStr, VARIANT_BOOL ToLocalTime, DATE* pResult)
{
    return Return(pResult, [&] { return DateOf(BytesOf(DateStr), ToLocalTime); });
}

STDMETHODIMP CMessage::GetLocalTimeZoneOffset(VARIANT_BOOL IgnoreDaylightBias, LONG* pResult)
{
    return Return(pResult, LocalBias(!IgnoreDaylightBias));
}

STDMETHODIMP CMessage::GetMD5Digest(BSTR Text, LONG Codepage, BSTR* pResult)
{
    // The digest is of bytes, so the code page decides it: "é" is E9 in 1252 but C3 A9 in 65001,
    // while ASCII text gives the same digest in both.
    return Return(pResult, [&] { return Md5Hex(BytesOrAnsi(Text, Codepage)); });
}

STDMETHODIMP CMessage::GetMD5DigestOfArray(VARIANT Data, BSTR* pResult)
{
    return Return(pResult, [&] {
        const auto bytes = GetByteArray(Data);
        // Data that yields no bytes gives an empty string in place of a digest.
        return bytes ? Md5Hex(*bytes) : bstring();
    });
}

STDMETHODIMP CMessage::ToUTF8(BSTR Src, BSTR SrcCharset, BSTR* pResult)
{
    return Return(pResult, [&] { return Reencoded(Src, SrcCharset, CP_UTF8); });
}

STDMETHODIMP CMessage::ConvertCharset(BSTR Src, BSTR SrcCharset, BSTR DestCharset, BSTR* pResult)
{
    // An empty DestCharset asks for Unicode text instead of bytes, the reverse of ToUTF8: "Ã©"
    // with the source "utf-8" comes back as "é" on a Western system. With both charsets empty
    // there is nothing to decode.
    if (!BstrText(DestCharset).empty())
        return Return(pResult, [&] { return Reencoded(Src, SrcCharset, CodepageOf(DestCharset)); });
    return Return(pResult, [&] {
        return BstrText(SrcCharset).empty() ? TextOf(Src) : TextFromCodepage(BytesOf(Src), CodepageOf(SrcCharset));
    });
}

STDMETHODIMP CMessage::GetCodepageFromCharset(BSTR Charset, LONG* pResult)
{
    return Return(pResult, [&] { return CodepageOf(Charset); });
}

STDMETHODIMP CMessage::GetPureAddr(BSTR Addr, BSTR Delimiter, BSTR* pResult)
{
    return Return(pResult, [&] { return JoinPureAddresses(BstrText(Addr), BstrText(Delimiter)); });
}

STDMETHODIMP CMessage::GetFriendlyName(BSTR Addr, BSTR Delimiter, BSTR* pResult)
{
    return ReturnNames(pResult, BstrText(Addr), BstrText(Delimiter));
}

STDMETHODIMP CMessage::ValidateEmailAddress(BSTR EmailAddress, LONG Options, BSTR DNSServer, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        const OperationScope scope;
        // False does not tell the script why: bad syntax, Winsock not starting, no DNS server and
        // a look-up without a result all look alike.
        const bool bValid = IsValidAddress(BytesOf(EmailAddress), Options, BytesOf(DNSServer));
        Trace("ValidateEmailAddress: result=", bValid);
        return bValid;
    });
}

STDMETHODIMP CMessage::EscapeIdnDomain(BSTR EmailAddress, BSTR* pResult)
{
    // The address stays Unicode on its way in; BytesOf would narrow it to ANSI and could lose the
    // very letters to be converted.
    return Return(pResult, [&] { return WithAsciiDomain(BstrText(EmailAddress)); });
}

STDMETHODIMP CMessage::UnescapeIdnDomain(BSTR EmailAddress, BSTR* pResult)
{
    return Return(pResult, [&] { return WithUnicodeDomain(BstrText(EmailAddress)); });
}

} // namespace corvane
