/*
 * Checks the encoders and decoders for mail bodies against hand-worked pairs of input and output,
 * and then against each other by round trips. The tables mostly use runs of one character, so that
 * a length in the input shows directly where a line has to end; 76 characters is the limit
 * throughout. One output string usually serves a whole table, which means that a codec that fails
 * to replace the old content is caught by the next case. The wrapping tests also take the code
 * page into account, and the ISO-2022-JP ones read their lines back with JisCharacters.
 */
#include "mime/codecs/TransferEncoding.h"
#include "core/Charset.h"
#include "mime/codecs/JisText.h"
#include "mime/codecs/Unicode.h"
#include "support/Fixtures.h"

namespace corvane::test
{

namespace
{

using Cases = std::vector<std::pair<std::string, std::string>>;

// Three bytes become four characters, so 57 bytes fill a line of 76. A full line gets its CRLF
// even when it is the last, as 55 bytes show: 72 characters and "eA==" make 76. With 54 bytes the
// line has only 72 and stays open.
TEST(Base64, EncodesWithPaddingAndFullLines)
{
    const std::string line = Repeat("eHh4", 19);
    bstring bsOut = "stale";
    for (const auto& [data, text] : Cases{{"", ""},
                                          {"f", "Zg=="},
                                          {"fo", "Zm8="},
                                          {"\xFB\xEF\xFF", "++//"},
                                          {Repeat("x", 54), Repeat("eHh4", 18)},
                                          {Repeat("x", 55), Repeat("eHh4", 18) + "eA==\r\n"},
                                          {Repeat("x", 115), line + "\r\n" + line + "\r\neA=="}})
    {
        EXPECT_EQ(Base64Encode(bsOut, data, false, true).view(), text);
        // The computed size has to match exactly, line ends included: 115 bytes give 76 + 2 + 76 +
        // 2 + 4 = 160.
        EXPECT_EQ(Base64EncodedSize(data.size(), true), bsOut.nSize);
    }
    // This variant puts in no line ends at all, so 114 bytes stay one line of 152 characters.
    EXPECT_EQ(Base64EncodeBString(bsOut, Repeat("x", 114)).view(), line + line);
    // Here the text that the output already holds must survive, unlike "stale" above.
    EXPECT_EQ(Base64EncodeBStringEx(bsOut.assign(">"), Repeat("x", 57), true, true).view(), ">" + line + "\r\n");
}

// Padding may be left out altogether but not in part: "QUI" passes, "QQ=" does not. A lone "Q"
// carries six bits, too few for a byte. Empty text is a success with no data, which is why the
// result must be told apart from a failure and not just tested for emptiness.
TEST(Base64, DecodesExactlyOnlyWhatIsBase64Throughout)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"PDEyMzQ+", "<1234>"},
        {"QUI=", "AB"},
        {"QUI", "AB"},
        {"QQ==", "A"},
        {"", ""},
        {"QQ=", std::nullopt},
        {"Q", std::nullopt},
        {"QQ===", std::nullopt},
        {"QUI=QQ==", std::nullopt},
        {"QU I=", std::nullopt},
        {"QUI=\r\n", std::nullopt},
        {"<1234>", std::nullopt},
        {"QU\xFFI", std::nullopt},
    };
    for (const auto& [text, data] : cases)
    {
        const auto decoded = Base64DecodeExactly(text);
        EXPECT_EQ(decoded ? std::optional<std::string>(decoded->view()) : std::nullopt, data) << text;
    }
}

// The tolerant decoder skips what is not Base64, and padding ends only its own group:
// "QQ==QUI=QUJD" is read as A, AB and ABC in turn.
TEST(Base64, DecodesDamagedText)
{
    bstring bsOut;
    for (const auto& [text, data] : Cases{{"QQ", "A"},
                                          {"QUI", "AB"},
                                          {"QUJD\r\nRA", "ABC"},
                                          {"QQ==QUI=QUJD", "AABABC"},
                                          {"Q U\r\nJ\xFF"
                                           "DQUJD",
                                           "ABCABC"},
                                          {"QQ=D", "A"},
                                          {"", ""}})
        EXPECT_EQ(Base64Decode(bsOut, text).view(), data) << text;
    EXPECT_EQ(Base64Decode(bsOut, "xxQUJDxxxx", 2, 6).view(), "ABC");
    // A bound of 99 lies beyond the text and is cut to its end.
    EXPECT_EQ(Base64Decode(bsOut, "xxQUJD", 2, 99).view(), "ABC");
    EXPECT_EQ(Base64Decode(bsOut, "QUJD", 3, 1).view(), "");
}

// The lengths up to 799 cover each remainder of a division by three, and so each form of padding,
// as well as many full lines. The checks are ASSERTs because a codec that fails at one length
// would probably repeat it at hundreds more.
TEST(TransferEncoding, EveryByteSurvivesAtEveryLength)
{
    bstring bsText, bsData;
    for (int nSize = 0; nSize < 800; ++nSize)
    {
        const std::string data = AllBytes(nSize);
        ASSERT_EQ(Base64Decode(bsData, Base64Encode(bsText, data, false, true)).view(), data);
        ASSERT_EQ(QPDecode(bsData, QPEncode(bsText, data, false), false).view(), data);
    }
}

// The "=" of a soft break counts towards the 76. So 73 characters and "=FF" fit exactly when a
// real line end follows, but when a "y" follows, the escape has to move down, since an escape must
// not be split. A blank or tab is escaped only before a line end or the end of the text.
TEST(QuotedPrintable, KeepsLinesShortAndTheirEndsVisible)
{
    const auto x = [](int nCount) { return Repeat("x", nCount); };
    bstring bsOut;
    for (const auto& [data, text] : Cases{{"a =\r\n", "a =3D\r\n"},
                                          {"a \r\nb\t", "a=20\r\nb=09"},
                                          {"\n?_\r", "=0A=3F=5F=0D"},
                                          {x(76) + "\r\n" + x(76), x(76) + "\r\n" + x(76)},
                                          {x(100), x(75) + "=\r\n" + x(25)},
                                          {x(73) + "\xFF\r\n", x(73) + "=FF\r\n"},
                                          {x(74) + "\xFF\r\n", x(74) + "=\r\n=FF\r\n"},
                                          {x(72) + "\xFFyy", x(72) + "=FF=\r\nyy"},
                                          {x(73) + "\xFFy", x(73) + "=\r\n=FFy"}})
        EXPECT_EQ(QPEncode(bsOut, data, false).view(), text);
}

// An "=" followed by two characters that are not hex takes both with it. That is why "a= x=\rb"
// leaves only "a": "= x" goes first, then "=\rb". With a single character left, as in "a=4", only
// the "=" is dropped.
TEST(QuotedPrintable, DropsSoftBreaksAndDamagedEscapes)
{
    bstring bsOut;
    for (const auto& [text, data] : Cases{{"a=3db=\r\nc_", "a=bc_"},
                                          {"=ZZx", "x"},
                                          {"ab=", "ab"},
                                          {"a=4", "a4"},
                                          // A soft break may end in LF alone, and have blanks before its line end.
                                          {"the answe=\nr\nwro=\nng", "the answer\nwrong"},
                                          {"a= \t\nb= \r\nc=\t", "abc\t"},
                                          {"a=\n=41=\n\n", "aA\n"},
                                          {"a= x=\rb", "a"}})
        EXPECT_EQ(QPDecode(bsOut, text, false).view(), data);
    // With the flag set "_" means a blank, as in header words, so a real underscore has to come as
    // "=5F".
    EXPECT_EQ(QPDecode(bsOut, "a_b=5F", true).view(), "a b_");
}

// The first character of a line gives its byte count above 0x20, so "#" announces 3 and "!"
// announces 1. "M" announces 45, but the output ends with the characters that are there. A group
// that has begun is filled up with zeros: "0" alone yields "@" and two zero bytes.
TEST(UUDecode, ReadsOnlyDataLines)
{
    bstring bsOut;
    for (const auto& [text, data] : Cases{{"begin 644 f\r\n#0V%T\r\n\r\n!00``\r\n`\r\nend", "CatA"},
                                          {"M0V%T", "Cat"},
                                          {"#0", std::string("@\0\0", 3)}})
        EXPECT_EQ(UUDecode(bsOut, text).view(), data);
}

// A break has to leave more than 38 characters on the line. The hyphen in 39th place is used,
// while the blank in 38th is passed over and the line is cut at 76. A blank right after the 76th
// character stays at the end of its line, which then has 77.
TEST(WrapLongLines, BreaksAfterABlankOrHyphenInTheSecondHalf)
{
    const auto x = [](int nCount) { return Repeat("x", nCount); };
    bstring bsOut;
    for (const auto& [text, wrapped] : Cases{{x(100), x(76) + "\r\n" + x(24)},
                                             {x(76) + "\r\n" + x(76) + " \r\ny", x(76) + "\r\n" + x(76) + " \r\ny"},
                                             {x(76) + " y", x(76) + " \r\ny"},
                                             {x(38) + "-" + x(50), x(38) + "-\r\n" + x(50)},
                                             {x(37) + " " + x(50), x(37) + " " + x(38) + "\r\n" + x(12)}})
        EXPECT_EQ(WrapLongLines(bsOut, text, false, kWesternCodepage).view(), wrapped);
}

// A character that would cross the limit moves down whole. After "x", 37 characters of two bytes
// reach 75 and another would make 77; 18 of four bytes reach 73.
TEST(WrapLongLines, BreaksBetweenCharacters)
{
    struct Case
    {
        int nCodepage;
        std::string text;
        // In bytes, without the line end.
        size_t nFirstLine;
    };
    // The second bytes of these Shift_JIS, Big5, GBK and UHC characters are ASCII letters or "@".
    for (const auto& [nCodepage, text, nFirstLine] : {Case{CP_UTF8, "x" + Repeat("\xC3\xA9", 40), 75},
                                                      {CP_UTF8, "xy" + Repeat("\xF0\x9F\x99\x82", 20), 74},
                                                      {932, "x" + Repeat("\x83\x41", 40), 75},
                                                      {950, "x" + Repeat("\xA4\x40", 40), 75},
                                                      {936, "x" + Repeat("\x81\x40", 40), 75},
                                                      {949, "x" + Repeat("\x81\x41", 40), 75},
                                                      {kGb18030Codepage, "x" + Repeat("\x81\x30\x81\x30", 20), 73},
                                                      {kWesternCodepage, Repeat("\xE9", 100), 76}})
    {
        bstring bsOut;
        EXPECT_EQ(WrapLongLines(bsOut, text, false, nCodepage).view(),
                  text.substr(0, nFirstLine) + "\r\n" + text.substr(nFirstLine))
            << nCodepage;
    }
}

// The short run has 3 + 60 + 3 = 66 bytes, so it moves to a new line, where ten more characters
// fit. The long one has 96 and fits nowhere whole, so it is cut where the line is full.
TEST(WrapLongLines, KeepsAnIso2022JpRunThatFitsALineWholeAndCutsALongerOne)
{
    // The second byte of each of these JIS characters is a hyphen.
    const std::string run = "\x1B$B" + Repeat("$-", 30) + "\x1B(B";
    const std::string longRun = "\x1B$B" + Repeat("$-", 45) + "\x1B(J";
    const std::string openRun = "\x1B$B" + Repeat("$-", 45);
    // Two escapes and 35 characters make 3 + 70 + 3 = 76. Each cut returns to ASCII before the
    // line end and opens the run again after it, while the run's own last escape stays as it was.
    const std::string cut = "\x1B$B" + Repeat("$-", 35) + "\x1B(B\r\n\x1B$B" + Repeat("$-", 10);
    bstring bsOut;
    for (const auto& [text, wrapped] :
         Cases{{Repeat("x", 40) + run + Repeat("y", 12), Repeat("x", 40) + "\r\n" + run + Repeat("y", 10) + "\r\nyy"},
               {longRun + " tail", cut + "\x1B(J tail"},
               {longRun + "\r\nnext", cut + "\x1B(J\r\nnext"},
               // A run that its line leaves open stays so.
               {openRun + "\r\nnext", cut + "\r\nnext"},
               {Repeat("x", 60) + longRun, Repeat("x", 60) + "\x1B$B" + Repeat("$-", 5) + "\x1B(B\r\n\x1B$B" +
                                               Repeat("$-", 35) + "\x1B(B\r\n\x1B$B" + Repeat("$-", 5) + "\x1B(J"},
               {Repeat("x", 100), Repeat("x", 76) + "\r\n" + Repeat("x", 24)}})
        for (const int nCodepage : {50220, 50221, 50222})
            EXPECT_EQ(WrapLongLines(bsOut, text, false, nCodepage).view(), wrapped) << nCodepage;
}

// With 35 characters to a line, 600 need 18 lines, so the count below shows that the text was
// really wrapped.
TEST(WrapLongLines, EachLineOfALongJapaneseParagraphDecodesAlone)
{
    const std::string paragraph = JisParagraph(600);
    for (const std::string& text : {paragraph, "Re: " + paragraph + " " + paragraph})
    {
        bstring bsOut;
        bstring::Vector lines;
        WrapLongLines(bsOut, text, false, 50220).split(lines, "\r\n", true, true);
        EXPECT_GT(lines.size(), 16u);
        std::string characters;
        for (const bstring& bsLine : lines)
        {
            EXPECT_LE(bsLine.nSize, 76);
            const auto read = JisCharacters(bsLine.view());
            // Nothing comes back for a line that ends inside a run, and reading it further would
            // be pointless.
            ASSERT_TRUE(read) << bsLine.view();
            characters += *read;
        }
        // The reading leaves out the escapes, so those added at the cuts do not matter, but a
        // lost, doubled or split character does.
        EXPECT_EQ(characters, JisCharacters(text));
    }
}

// Encoding 2 gives quoted-printable and 3 gives Base64; the others, even the unknown 9, pass the
// bytes through. The bars show that each call appends.
TEST(EncodeBodyBytes, EncodesAndAppends)
{
    bstring bsOut;
    for (const int nEncoding : {0, 1, 2, 3, 9})
        EncodeBodyBytes(bsOut.append('|'), "ä", nEncoding, true, CP_UTF8);
    EXPECT_EQ(bsOut.view(), "|ä|ä|=C3=A4|w6Q=|ä");
}

TEST(ContentType, NamesAndNumbers)
{
    bstring bsOut;
    EXPECT_EQ(ContentTypeFromString("TEXT/HTML"), kBodyHtml);
    EXPECT_EQ(ContentTypeFromString("Text"), kBodyPlain);
    EXPECT_EQ(ContentTypeFromString("multipart/mixed"), kBodyOtherText);
    // An unknown number leaves the output alone, so the name from the inner call is still there.
    EXPECT_EQ(ContentTypeToString(ContentTypeToString(bsOut, kBodyRtf), 99).view(), "text/rtf");
    EXPECT_EQ(EncodingToString(bsOut, kEncoding7bitOr8bit, true).view(), "8bit");
    // Here the output must be emptied, for it still holds "8bit".
    EXPECT_EQ(EncodingToString(bsOut, kEncodingNone, true).view(), "");

    EXPECT_EQ(GetMimeTypeFromFileName(L"a.txt.JPEG"), "image/jpeg");
    // Only what follows the last dot counts, so a bare "gif" has no extension and "a.gif." has an
    // empty one.
    for (const wchar_t* pszName : {L"gif", L"a.gif.", L"a.exe", L""})
        EXPECT_EQ(GetMimeTypeFromFileName(pszName), "application/octet-stream");
    EXPECT_EQ(Utf8(GetExtensionForContentType("message/rfc822", false)), "eml");
    EXPECT_EQ(Utf8(GetExtensionForContentType("image/bmp", true)), "dat");
    EXPECT_EQ(Utf8(GetExtensionForContentType("image/bmp", false)), "");
}

} // namespace

} // namespace corvane::test
