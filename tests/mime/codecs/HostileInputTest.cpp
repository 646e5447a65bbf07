/*
 * Runs the codecs on texts cut off at every length and on very long repetitions. The results
 * hardly matter: a read past the end must hit an unreadable page, and a search that takes
 * quadratic time must show by not finishing. RunEveryCodec is the common path, and GuardedPage
 * places the text for the first kind of run.
 */
#include "core/Handle.h"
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
#include "support/Fixtures.h"

namespace corvane::test
{

namespace
{

// Holds a text right in front of a page that cannot be read.
class GuardedPage
{
public:
    // Two pages are reserved by the member's initializer, which runs before this body, and just
    // the first is made usable here. The second stays out of reach, so touching it raises an
    // access violation.
    GuardedPage() { VirtualAlloc(m_pages.get(), kPageSize, MEM_COMMIT, PAGE_READWRITE); }

    template <class Char>
    basic_text<Char> Hold(basic_text<Char> text)
    {
        // The text is placed so that its last character ends the page. It has to fit: 4096 bytes
        // hold 2048 wide characters, and nothing here checks that. The next Hold writes over the
        // same place, so an earlier view must no longer be used.
        Char* pText = reinterpret_cast<Char*>(static_cast<char*>(m_pages.get()) + kPageSize) - text.size();
        return {pText, text.copy(pText, text.size())};
    }

private:
    static constexpr size_t kPageSize = 4096;
    static void Free(void* p) { VirtualFree(p, 0, MEM_RELEASE); }

    Handle<void*, Free> m_pages{VirtualAlloc(nullptr, 2 * kPageSize, MEM_RESERVE, PAGE_NOACCESS)};
};

void RunEveryCodec(btext text, wbtext wideText)
{
    bstring bsOut, bsHtml = bstring::borrow(text);
    wbstring wbsOut;
    bstring::Vector addresses;
    wbstring::Vector names, ids, paths;
    FILETIME time;
    // Checks that a codec did not write more than its buffer holds, then resets the output before
    // the next codec fills it.
    const auto staysInside = [](auto& out) {
        EXPECT_LE(out.nSize, out.nCapacity);
        out.reset();
    };

    staysInside(Base64Encode(bsOut, text, false, true));
    staysInside(Base64Decode(bsOut, text));
    staysInside(QPEncode(bsOut, text, false));
    staysInside(QPDecode(bsOut, text, true));
    staysInside(UUDecode(bsOut, text));
    for (const int nCodepage : {CP_UTF8, 932, kGb18030Codepage})
        WrapLongLines(bsOut, text, false, nCodepage);
    PercentDecode(bsOut, text);
    UnstuffPOP3Data(bsOut, text);
    DecodeMimeWords(text, wbsOut, CP_UTF8);
    EncodeHeader("To", wideText, "utf-8", CP_UTF8, kEncodingQuotedPrintable, bsOut);
    FromIMAPUTF7(text);
    GetPureAddressList(addresses, text);
    GetFriendlyNameList(names, wideText);
    CheckEmailSyntax(text);
    ParseDate(time, text);
    GetCharsetFromMeta(bsHtml, true, bsOut);
    ConvertHtmlToPlain(wbsOut, wideText, kWriteLinkTargets | kWriteImageTexts, L"");
    PercentDecodeToUnicode(wbsOut, wideText, CP_UTF8);
    EmbedLocalObjects(wbsOut, ids, paths, wideText, L"", CP_UTF8);
}

TEST(HostileInput, NoCodecReadsPastATextThatBreaksOff)
{
    // The two views are in use at the same time, so each needs pages of its own.
    GuardedPage page, widePage;
    for (const std::string& sample :
         {std::string("=?utf-8?Q?a=C3=A4?= =?utf-8?B?QUJD?= %41 &APw- &#65;&amp;\r\n..a \r\n#0V%T\r\n.\r\n"),
          std::string("<head></head><!-- --><meta charset='x'><a href=\"x\">t</a><img src=x alt='y'></p>"),
          std::string("\xE4 \"a\" (b) 'c' <d@[1.2.3.4]>, 5 Mar 2013 09:04:07 +0100"), Repeat("M", 76) + " \r\nx"})
    {
        // The range includes the empty text and the full sample, so the end falls once inside each
        // tag, escape and encoded word.
        for (size_t nLength = 0; nLength <= sample.size(); ++nLength)
        {
            const btext text(sample.data(), nLength);
            RunEveryCodec(page.Hold(text), widePage.Hold<wchar_t>(ToWide(text)));
        }
    }
}

// At this size a codec that searches afresh from each piece does not finish.
TEST(HostileInput, EndlessRepetitionIsSurvived)
{
    for (const char* pszPiece : {"=?", "=?a?q?x", "=?utf-8?q?a?=b", "<a href=x>t</a>", "<a ", "<!--", "<a b='", "(",
                                 " <a>", "&a", "<meta charset ", "%41x", "&APw-", "a@b,"})
    {
        // "=?" makes 400,000 bytes here. Reading on to the end from each of the 200,000 pieces
        // would take some 40 billion steps, against 400,000 for a single pass.
        const std::string text = Repeat(pszPiece, 200'000);
        RunEveryCodec(text, ToWide(text));
    }
}

} // namespace

} // namespace corvane::test
