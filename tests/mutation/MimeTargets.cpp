// Messages and their pieces.
#include "mime/Idn.h"
#include "mime/Message.h"
#include "mime/Tnef.h"
#include "mime/Uuencoded.h"
#include "mime/codecs/Addresses.h"
#include "mime/codecs/Dates.h"
#include "mime/codecs/DotStuffing.h"
#include "mime/codecs/HeaderDecoding.h"
#include "mime/codecs/HeaderEncoding.h"
#include "mime/codecs/HtmlTags.h"
#include "mime/codecs/HtmlText.h"
#include "mime/codecs/ImapUtf7.h"
#include "mime/codecs/LocalObjects.h"
#include "mime/codecs/TransferEncoding.h"
#include "mime/codecs/Unicode.h"
#include "mutation/GuardedHeap.h"
#include "mutation/Targets.h"
#include "upload/Uploader.h"

#include <algorithm>
#include <numeric>

using namespace std::literals;

namespace corvane::test
{

namespace
{

// RepairTnef copies as many bytes as this has from the head of its input, and ReadTnefProperties
// begins its own stream with it.
constexpr std::string_view kTnefStart = "\x78\x9f\x3e\x22\1\1";

// Now and then with lone surrogates, which no conversion would let through.
GuardedText<wchar_t> Widen(btext input)
{
    wbstring wbsText = ToWide(input, CP_UTF8);
    // The places where a byte could not be decoded hold U+FFFD. Choice 0 turns them into a high
    // surrogate without its partner, choice 1 into a low one, and the other two leave the text
    // alone. Input that decodes fully has nothing to replace, unless it contains that character
    // itself.
    if (const int nChoice = Choose(input, 4); nChoice < 2)
        wbsText.replace(L'\xFFFD', nChoice == 0 ? L'\xD83D' : L'\xDE00');
    return GuardedText<wchar_t>(wbsText);
}

int ChooseCodepage(btext input)
{
    // Wine takes long to find that it lacks one.
    constexpr int kUsual[] = {CP_UTF8, 1252, 932, CP_UTF7, kNoCodepage}, kLacking[] = {kUtf16Codepage, 50220};
    return Choose(input, 23) ? kUsual[Choose(input, std::size(kUsual))] : kLacking[Choose(input, std::size(kLacking))];
}

// A name with a separator could lead a saved file out of its folder. The exception reaches Feed,
// which reports it as a fault.
void CheckFileNames(const Value& files)
{
    for (const Value& file : files.Items())
    {
        if (file.Get("Filename").Text().find_first_of("\\/") != std::string::npos)
            throw std::runtime_error("a file name holds a path");
    }
}

void Rebuild(const Value& message, bool bMinimal)
{
    message.Put("MinimalRebuild", bMinimal).Put("Subject", message.Get("Subject"));
    ReadEverything(message.Call("Clone"));
}

// Takes the first bytes of the number as they lie in memory, which is right only on a
// little-endian machine and for at most sizeof(size_t) bytes. 300 in two bytes becomes 2C 01.
std::string LittleEndian(size_t nValue, size_t nBytes)
{
    return {reinterpret_cast<const char*>(&nValue), nBytes};
}

// `start` is the level and the id.
std::string TnefAttribute(std::string_view start, std::string_view value)
{
    // The bytes are added as unsigned, or those above 127 would count as negative. Only the low 16
    // bits are written: "title" adds up to 546, which is 0x222, and so ends in 22 02.
    const size_t nSum = std::accumulate(value.begin(), value.end(), 0u, [](unsigned n, uint8_t c) { return n + c; });
    return std::string(start) + LittleEndian(value.size(), 4) + std::string(value) + LittleEndian(nSum, 2);
}

// With sizes that fit and checksums that agree, as an attacker's would.
std::string RepairTnef(std::string_view stream)
{
    // The header is the start of five bytes and a size of four.
    constexpr size_t kStartSize = 5, kHeaderSize = 9;
    std::string repaired(stream.substr(0, kTnefStart.size()));
    // A rebuilt attribute is as long as the one it replaces, so the length of the output is also
    // the position in the input. An attribute at 6 with a value of 10 bytes takes 9 + 10 + 2, and
    // the next begins at 27. If the size promises more than there is, the value is cut to the
    // rest, the output grows past the input, and the loop ends.
    for (size_t nPos = repaired.size(); nPos + kHeaderSize <= stream.size(); nPos = repaired.size())
    {
        uint32_t nSize = 0;
        stream.copy(reinterpret_cast<char*>(&nSize), sizeof nSize, nPos + kStartSize);
        const std::string_view value = stream.substr(nPos + kHeaderSize, nSize);
        repaired += TnefAttribute(stream.substr(nPos, kStartSize), value);
    }
    return repaired;
}

// Sends the stream the way a mail would bring it, as an attachment to be unpacked. It counts as
// accepted only if at least one file comes out.
bool Expand(const std::string& stream)
{
    const Value message = New<CMessage>();
    message.Call("AddMemoryAttachment", Value::ByteArray(stream), "winmail.dat", "application/ms-tnef");
    const int nFiles = message.Call("DecodeMstnef").Int();
    CheckFileNames(message.Get("Attachments"));
    return nFiles > 0;
}

} // namespace

bool ReadMessage(btext input)
{
    const auto pMessage = CreateObject<CMessage>();
    const Value message = pMessage;
    message.Put("AltBodyOptions", Choose(input, 32));
    pMessage->m_bsRawBody.attach(bstring::borrow(input));
    pMessage->ParseRawBody(Choose(input, 9) == 0, input.length());
    // Taken right after parsing, before the calls below can change the message.
    const bool bAccepted = !pMessage->m_wbsFromAddr.empty();

    ReadEverything(message);
    message.Call("GetHeader", "Received");
    message.Call("DecodeMstnef");
    CheckFileNames(message.Get("Attachments"));
    if (Choose(input, 7) == 0)
    {
        message.Call("GetBodyWithEmbeddedObjectsEx", Scratch().Path(), "/mail", "", Choose(input, 5));
        message.Call("RemoveMessageDirectory");
    }
    Rebuild(message, true);
    message.Call("RemoveCharsetFromBody");
    Rebuild(message, false);
    return bAccepted;
}

bool ReadHeader(btext input)
{
    const int nCodepage = ChooseCodepage(input);
    bstring bsOut;
    wbstring wbsOut;
    // The decoder may put the code page named in the value here, while the calls below keep the
    // chosen one.
    int nNamedCodepage = nCodepage;
    DecodeRfc2231Value(input, bsOut, nNamedCodepage);
    PercentDecode(bsOut, input);
    DecodeMimeWords(input, wbsOut, nCodepage);
    // Encodes both the text that DecodeMimeWords has just produced and the raw input, so the
    // decoding must come first.
    for (const btext name : {"Subject", "To", ""})
    {
        const int nEncoding = Choose(input, 2) ? kEncodingBase64 : kEncodingQuotedPrintable;
        EncodeHeader(name, GuardedText<wchar_t>(wbsOut).Text(), "utf-8", nCodepage, nEncoding, bsOut);
        EncodeHeader(name, Widen(input).Text(), "utf-8", nCodepage, nEncoding, bsOut);
    }

    const auto pMessage = CreateObject<CMessage>();
    pMessage->m_bsRawBody.attach(bstring::borrow(input));
    pMessage->ParseRawBody(true, input.length());
    return !pMessage->m_pHeaders->m_items.empty();
}

bool ReadBody(btext input)
{
    // The output is always new, so that it has only the room that its codec has reserved.
    bstring bsOut;
    Base64Decode(bsOut.reset(), input);
    QPDecode(bsOut.reset(), input, Choose(input, 2));
    UUDecode(bsOut.reset(), input);
    UnstuffPOP3Data(bsOut.reset(), input);
    FindUuencodedFiles(bstring::borrow(input));
    ConvertCodepage(bsOut.reset(), input, CodepageFromBOM(input, ChooseCodepage(input)), CP_UTF8);

    Base64Encode(bsOut.reset(), input, false, true);
    QPEncode(bsOut.reset(), input, false);
    WrapLongLines(bsOut.reset(), input, false, ChooseCodepage(input));
    // Any bytes can be a body, so only an empty input counts as turned away.
    return !input.empty();
}

bool ReadHtml(btext input)
{
    const auto html = Widen(input);
    bstring bsHtml = bstring::borrow(input), bsCharset;
    GetCharsetFromMeta(bsHtml, true, bsCharset);

    wbstring wbsEmbedded, wbsHtml, wbsPlain;
    wbstring::Vector ids, paths;
    // The folder of good inputs also serves as the place where local objects are looked for.
    EmbedLocalObjects(wbsEmbedded, ids, paths, html.Text(), ToWide(InputPath("html/")), ChooseCodepage(input));
    PlainToHtml(wbsHtml, html.Text(), L"title", Choose(input, 2));
    return !ConvertHtmlToPlain(wbsPlain, html.Text(), Choose(input, 32), L"rel=x").empty();
}

bool ReadAddresses(btext input)
{
    const auto list = Widen(input);
    wbstring::Vector names;
    GetFriendlyNameList(names, list.Text());
    WithUnicodeDomain(WithAsciiDomain(list.Text()));
    WithUnicodeDomain(list.Text());
    CheckEmailSyntax(input);

    bstring bsDomain;
    GetAddressDomain(bsDomain, input);
    bstring::Vector addresses;
    // The count becomes a bool, so one address with acceptable syntax is enough. Each is checked
    // in a guarded copy of its own, because a read past its end could go unnoticed in the string.
    return std::ranges::count_if(GetPureAddressList(addresses, input), [](const bstring& bsAddress) {
        return CheckEmailSyntax(GuardedText<char>(bsAddress).Text()) != kEmailInvalid;
    });
}

bool ReadDate(btext input)
{
    FILETIME time, fallback;
    ParseDate(time, input);
    ParseDate(fallback, "");
    New<CMessage>().Call("GetDateFromString", ToWide(input), Choose(input, 2) == 0);
    // Empty text shows what comes out when there is no date. An input counts as read only if its
    // result differs from that.
    return CompareFileTime(&time, &fallback) != 0;
}

bool ReadMailboxName(btext input)
{
    bstring bsOfInput, bsOfDecoded;
    ToIMAPUTF7(bsOfInput, input, Widen(input).Text(), true);
    // Accepted only if decoding and encoding again give back the very same bytes. The encoding of
    // the raw input above is run just for its reads.
    return ToIMAPUTF7(bsOfDecoded, input, FromIMAPUTF7(input), true).view() == input;
}

bool ReadTnef(btext input)
{
    // First as it came, with sizes and checksums that may be wrong. Only the repaired stream
    // decides whether the input is accepted.
    ReadTnefFiles(input);
    return Expand(RepairTnef(input));
}

bool ReadTnefProperties(btext input)
{
    // These hold zero bytes, so they need the sv suffix; a plain literal would end at the first
    // one. Each has the five bytes of an attribute's start.
    constexpr std::string_view kTitle = "\2\x10\x80\1\0"sv, kProperties = "\2\5\x90\6\0"sv;
    // The input becomes the value of one attribute, whose size and checksum are worked out after
    // the damage. So the damage is confined to the properties themselves.
    return Expand(std::string(kTnefStart) + TnefAttribute(kTitle, "title") + TnefAttribute(kProperties, input));
}

bool ReadUpload(btext input)
{
    // An array around the input where it lies.
    SAFEARRAY array = {1, FADF_STATIC, 1, 0, const_cast<char*>(input.data()), {{static_cast<ULONG>(input.size()), 0}}};
    VARIANT request = {};
    request.vt = VT_ARRAY | VT_UI1;
    request.parray = &array;

    const auto pUploader = CreateObject<CUploader>();
    pUploader->put_Codepage(ChooseCodepage(input));
    VARIANT_BOOL parsed = VARIANT_FALSE;
    // A failing call is a fault whatever the input. Whether it was understood shows only in the
    // number of files below.
    if (FAILED(pUploader->ParseRequest(&request, &parsed)))
        throw std::runtime_error("ParseRequest failed");
    ReadEverything(pUploader);
    const Value files = Value(pUploader).Get("FormFiles");
    CheckFileNames(files);
    return files.Get("Count").Int() > 0;
}

} // namespace corvane::test
