/*
 * Checks the conversions between bytes, UTF-16 and code points: IMAP's modified UTF-7, code pages,
 * the cutting of ISO-2022-JP text and the removal of POP3's doubled dots. Converters that take an
 * output text also return it, so one variable serves many calls and must hold nothing of the
 * previous result.
 */
#include "mime/codecs/DotStuffing.h"
#include "mime/codecs/ImapUtf7.h"
#include "mime/codecs/Unicode.h"
#include "support/Fixtures.h"

namespace corvane::test
{

namespace
{

TEST(ImapUtf7, NamesGoBothWays)
{
    // ü is U+00FC: its 16 bits are cut into sixes, padded with zeros, and give 0, 15 and 48,
    // written APw. The value 63 is written "," as in U,BTFw, and a literal & becomes &-.
    const char* const cases[][2] = {
        {"Inbox+1", "Inbox+1"},
        {"Entwürfe", "Entw&APw-rfe"},
        {"A&Bü&", "A&-B&APw-&-"},
        {"台北/日本語", "&U,BTFw-/&ZeVnLIqe-"},
        {"\uFB01ø😀", "&+wEA+Ng93gA-"},
        {"\x7F", "&AH8-"},
        // Only the printable ASCII characters stand for themselves, so control characters are shifted too.
        {"tab\there", "tab&AAk-here"},
        {"a\r\nb\x1F~ü", "a&AA0ACg-b&AB8-~&APw-"},
    };
    bstring bsOut;
    for (const auto& [pszName, pszEncoded] : cases)
    {
        EXPECT_EQ(ToIMAPUTF7(bsOut, "", ToWide(pszName, CP_UTF8), true).view(), pszEncoded);
        EXPECT_EQ(Utf8(FromIMAPUTF7(pszEncoded)), pszName);
    }
    EXPECT_EQ(ToIMAPUTF7(bsOut, "\xFC&", L"ü&", false).view(), "\xFC&");

    // The explicit length 3 keeps the zero character inside the text; without it the literal would
    // end after "a".
    const wbstring wbsNul(L"a\0b", 3);
    EXPECT_EQ(ToIMAPUTF7(bsOut, "", wbsNul, true).view(), "a&AAA-b");
    EXPECT_EQ(FromIMAPUTF7("a&AAA-b").view(), wbsNul.view());
}

TEST(ImapUtf7, MalformedNameComesBackUnchanged)
{
    // One malformed shift makes the whole name come back as it was: a&APw-b&c keeps even the &APw-
    // that would decode by itself.
    for (const char* pszName : {"Mail&", "&APw", "a&APw-b&c", "R&D-Team", "Q & A - old"})
        EXPECT_EQ(Utf8(FromIMAPUTF7(pszName)), pszName);
}

TEST(Unicode, CodePointsDropLoneSurrogates)
{
    uint32_t codePoints[8] = {};
    // A high surrogate counts only with a low one right after it, so D83D DE00 gives 0x1F600 and
    // the other surrogates vanish. U+FFFF is no surrogate and stays.
    ASSERT_EQ(Utf16ToUcs4(L"\xDC00\xFFFF\xD800\xD83D\xDE00\xDE00\xD800", codePoints), 2);
    EXPECT_EQ(codePoints[1], 0x1F600u);
    wbstring wbsOut = L"a";
    EXPECT_EQ(AppendCodePoint(Ucs4ToUtf16(wbsOut, codePoints), 0x110000).view(), L"a\xFFFF\xD83D\xDE00\xFFFD");
}

TEST(Unicode, ConvertCodepageCopiesWhatItCannotConvert)
{
    // The mark FF FE overrides the fallback 1252. E4 00 is then ä in little-endian UTF-16, and the
    // odd last byte is dropped along with the mark.
    const btext marked("\xFF\xFE\xE4\0x", 5);
    bstring bsOut;
    EXPECT_EQ(ConvertCodepage(bsOut, marked, CodepageFromBOM(marked, 1252), CP_UTF8).view(), "ä");
    EXPECT_EQ(CodepageFromBOM("\xFF", 1252), 1252);
    EXPECT_EQ(ConvertCodepage(bsOut, "\xE4", 1252, CP_UTF8).view(), "ä");
    EXPECT_EQ(ConvertCodepage(bsOut, "\xE4", 1251, 20866).view(), "\xC4");
    EXPECT_EQ(ConvertCodepage(bsOut, "\x8A", 1252, 28592).view(), "\xA9");
    for (const auto& [nSource, nTarget] : {std::pair(-1, CP_UTF8), {1251, -1}, {12345, CP_UTF8}, {1251, 12345}})
        EXPECT_EQ(ConvertCodepage(bsOut, "\xE4", nSource, nTarget).view(), "\xE4") << nSource << " to " << nTarget;
}

TEST(Unicode, AnIso2022JpRunIsOneCharacterWhileItFits)
{
    struct Case
    {
        std::string text;
        size_t nMax;
        std::string openRun;
        size_t nFitting;
    };
    // This run takes 10 bytes: 3 to open, 4 for two characters, 3 to close. After "ab" it ends at
    // byte 12, so a limit of 4 cuts before it. A first character is taken even past the limit,
    // which gives 5 for a limit of 1.
    const std::string run = "\x1B$B$\"$-\x1B(B";
    for (const auto& [text, nMax, openRun, nFitting] :
         {Case{"ab" + run + "c", 4, "", 2},
          {"ab" + run + "c", 12, "", 12},
          {"\x1B$@$-\x1B(B\x1B$B$-\x1B(Bx", 9, "", 8},
          // A longer run is cut after whole characters, with room left to close it.
          {run + "c", 1, "", 5},
          {"ab" + run + "c", 9, "", 2},
          {"ab\x1B$B$\"$-$-\x1B(Bc", 11, "", 7},
          {"\x1B$B$-$-\x1B(Jx", 3, "", 5},
          // A run that its line leaves open ends there.
          {"\x1B$B$-$-\r\nx", 3, "", 5},
          {"\x1B$B$-$-\r\nx", 7, "", 7},
          // The rest of a cut run, which a piece opens again.
          {"$-$-\x1B(Bx", 8, "\x1B$B", 2},
          {"$-\x1B(Bx", 8, "\x1B$B", 5},
          {"$-$-\x1B(Bx", 1, "\x1B$(D", 2}})
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(CodepageCharacters(50220).FittingLength(text, nMax, openRun), nFitting);
        EXPECT_EQ(CodepageCharacters(50222).FittingLength(text, nMax, openRun), nFitting);
    }
    // UTF-7 keeps its state too, and is still cut anywhere.
    EXPECT_EQ(CodepageCharacters(65000).FittingLength("+AOQA5A-", 3), 3);
}

TEST(Unicode, TellsTheIso2022JpRunThatAPieceLeavesOpen)
{
    const CodepageCharacters characters(50220);
    EXPECT_EQ(characters.OpenRunAfter("ab\x1B$B$-", ""), "\x1B$B");
    EXPECT_EQ(characters.OpenRunAfter("\x1B$(D$-", ""), "\x1B$(D");
    EXPECT_EQ(characters.OpenRunAfter("$-", "\x1B$@"), "\x1B$@");
    EXPECT_EQ(characters.OpenRunAfter("$-\x1B(Jx", "\x1B$@"), "");
    // A line break closes the run without an escape sequence, so the next piece has nothing to
    // reopen.
    EXPECT_EQ(characters.OpenRunAfter("\x1B$B$-\r\n", ""), "");
    EXPECT_EQ(CodepageCharacters(932).OpenRunAfter("\x1B$B$-", ""), "");
}

TEST(DotStuffing, DropsStatusLineAndStuffedDots)
{
    bstring bsOut;
    // A line that starts with two dots loses one, while ".c" has a single dot and keeps it. A dot
    // alone on its line ends the data.
    EXPECT_EQ(UnstuffPOP3Data(bsOut, "+OK\r\n..\r\n...a\r\nb..\r\n.c\r\n.\r\n").view(), ".\r\n..a\r\nb..\r\n.c\r\n");
    for (const char* pszEmpty : {"", ".\r\n", "+OK\r\n", "+OK\r\n.\r\n"})
        EXPECT_EQ(UnstuffPOP3Data(bsOut, pszEmpty).view(), "");
}

} // namespace

} // namespace corvane::test
