/*
 * Checks how header values are turned into RFC 2047 encoded words and back, and how RFC 2231
 * parameter values are read. Encoded and Decoded wrap the two directions for UTF-8 text, and many
 * cases send a value through both. Two limits run through the encoding cases: 75 characters for an
 * encoded word and 998 bytes for a line, where the header name counts towards its first line.
 * Address lists have rules of their own, since addresses, quotes and commas must stay outside the
 * words.
 */
#include "mime/codecs/HeaderDecoding.h"
#include "mime/codecs/HeaderEncoding.h"
#include "mime/codecs/JisText.h"
#include "mime/codecs/TransferEncoding.h"
#include "support/Fixtures.h"

namespace corvane::test
{

namespace
{

using Cases = std::vector<std::pair<std::string, std::string>>;

// The output starts with old text to show that it is replaced, not appended to. The charset is
// just the label written into the words; the bytes are UTF-8 whatever it says.
std::string Encoded(btext name, btext value, int nEncoding = kEncodingQuotedPrintable, btext charset = "utf-8")
{
    bstring bsOut = "stale";
    return std::string(EncodeHeader(name, ToWide(value, CP_UTF8), charset, CP_UTF8, nEncoding, bsOut).view());
}

// The code page is the one for text outside encoded words that is not valid UTF-8.
std::string Decoded(btext value, int nCodepage = CP_ACP)
{
    wbstring wbsOut = L"stale";
    return Utf8(DecodeMimeWords(value, wbsOut, nCodepage));
}

std::string Q(const std::string& text)
{
    return "=?utf-8?Q?" + text + "?=";
}

TEST(EncodeHeader, EncodesOnlyWhatNeedsIt)
{
    // 494 pairs and one letter make 989 bytes, and "Subject: " adds 9, which is exactly the 998 a
    // line may hold.
    EXPECT_EQ(Encoded("Subject", Repeat("a ", 494) + "a"), Repeat("a ", 494) + "a");
    EXPECT_EQ(Encoded("Subject", "a\r\nb", kEncoding7bitOr8bit), "a b");
    // "_" stands for a blank in a Q word, so a real underscore must be escaped, as must "?" and
    // "=". The tab is written as a blank.
    EXPECT_EQ(Encoded("Subject", "Grüße_?\t="), Q("Gr=C3=BC=C3=9Fe=5F=3F_=3D"));
    EXPECT_EQ(Encoded("Subject", "ä", kEncoding7bitOr8bit), "");
    EXPECT_NE(Encoded("name", "ä", kEncodingBase64, Repeat("c", 56)), "");
    EXPECT_EQ(Encoded("name", "ä", kEncodingBase64, Repeat("c", 57)), "");
}

TEST(EncodeHeader, FoldsWords)
{
    // Both full lines take 76 bytes: 9 for "Subject: ", 12 around the text and 55 of text in the
    // first, then a tab and a word of 75.
    EXPECT_EQ(Encoded("Subject", "ä" + Repeat("x", 120)),
              Q("=C3=A4" + Repeat("x", 49)) + "\r\n\t" + Q(Repeat("x", 63)) + "\r\n\t" + Q(Repeat("x", 8)));
    const std::string fold = "?=\r\n\t=?utf-8?Q?";
    const auto umlauts = [](int nCount) { return Repeat("=C3=A4", nCount); };
    // An umlaut takes 6 characters, so ten and the 12 around them make 72; an eleventh would make
    // 78, over the 75 of a word.
    EXPECT_EQ(Encoded("Subject", Repeat("ä", 50)),
              Q(umlauts(10) + fold + umlauts(10) + fold + umlauts(10) + fold + umlauts(10) + fold + umlauts(10)));
    // Not between a literal and an escaped character.
    EXPECT_EQ(Encoded("Subject", Repeat("x", 55) + Repeat("ä", 3)),
              Q(Repeat("x", 55) + umlauts(1) + fold + umlauts(2)));
    // Without a name there is no line to fill, so the first word also gets its full 75 characters,
    // and a blank parts the words in place of a fold.
    EXPECT_EQ(Encoded("", "ä" + Repeat("x", 120)), Q("=C3=A4" + Repeat("x", 57)) + " " + Q(Repeat("x", 63)));
    // Each € is 3 bytes and so 4 letters of Base64. Thirteen of them make a first line of 9 + 12 +
    // 52 = 73 bytes, and a fourteenth would make 77.
    EXPECT_EQ(Encoded("Subject", Repeat("€", 28), kEncodingBase64),
              "=?utf-8?B?" + Repeat("4oKs", 13) + "?=\r\n\t=?utf-8?B?" + Repeat("4oKs", 15) + "?=");
    EXPECT_EQ(Decoded(Encoded("Subject", Repeat("ä", 200), kEncodingBase64)), Repeat("ä", 200));
}

TEST(EncodeHeader, KeepsEachWordWithin75Characters)
{
    const std::string cyrillic = "Съешь же ещё этих мягких французских булок, да выпей чаю";
    const struct
    {
        const char* pszName;
        std::string value;
        int nEncoding;
    } cases[] = {
        {"Subject", cyrillic, kEncodingQuotedPrintable},
        {"Subject", "x" + cyrillic, kEncodingQuotedPrintable},
        {"", cyrillic, kEncodingQuotedPrintable},
        {"", cyrillic + cyrillic, kEncodingBase64},
        {"filename", "Отчёт за первый квартал, окончательная версия.pdf", kEncodingQuotedPrintable},
        {"From", cyrillic + " <a@x>, b@x (" + cyrillic + ")", kEncodingQuotedPrintable},
        {"From", cyrillic + " <a@x>", kEncodingBase64},
    };
    for (const auto& [pszName, value, nEncoding] : cases)
    {
        SCOPED_TRACE(std::string(pszName) + " " + value);
        const std::string encoded = Encoded(pszName, value, nEncoding);
        size_t nWords = 0;
        for (size_t nStart = 0; (nStart = encoded.find("=?", nStart)) != std::string::npos; ++nWords)
        {
            // The search for the end must first pass the "?" after the charset and the one after
            // the encoding. Otherwise the "?=" in "?Q?=D0" would be taken for the end of the word.
            const size_t nEnd = encoded.find("?=", encoded.find('?', encoded.find('?', nStart + 2) + 1) + 1) + 2;
            EXPECT_LE(nEnd - nStart, 75) << encoded.substr(nStart, nEnd - nStart);
            nStart = nEnd;
        }
        EXPECT_GT(nWords, 1);
        // Inside a list a fold takes the place of a blank, so the blank is put back before
        // decoding. Between two encoded words the decoder drops it again.
        EXPECT_EQ(Decoded(bstring(encoded).replace("\r\n\t", " ")), value);
    }
}

TEST(EncodeWords, EachWordOfALongJapaneseParagraphDecodesAlone)
{
    // ISO-2022-JP switches character sets by escape sequences, and a reader starts each word in
    // ASCII. A word that cuts a run must therefore close it, and the next word must open it again.
    const std::string paragraph = JisParagraph(600);
    // Without a header name the words stay on one line, parted by blanks.
    for (const auto& [pszName, pszParting] : {std::pair("Subject", "\r\n\t"), std::pair("", " ")})
        for (const int nEncoding : {kEncodingQuotedPrintable, kEncodingBase64})
        {
            SCOPED_TRACE(std::string(pszName) + " " + std::to_string(nEncoding));
            bstring bsOut;
            EncodeWords(pszName, paragraph, "iso-2022-jp", 50220, nEncoding, bsOut);
            const std::string prefix = nEncoding == kEncodingBase64 ? "=?iso-2022-jp?B?" : "=?iso-2022-jp?Q?";
            bstring::Vector lines;
            bsOut.split(lines, pszParting, true, true);
            EXPECT_GT(lines.size(), 20u);
            std::string characters;
            for (const bstring& bsLine : lines)
            {
                const std::string_view line = bsLine.view();
                EXPECT_LE(line.size(), 75u);
                ASSERT_TRUE(line.starts_with(prefix) && line.ends_with("?=")) << line;
                // What is left is the text between the prefix and the closing "?=", still encoded.
                const bstring bsText = bstring::borrow(line.substr(prefix.size(), line.size() - prefix.size() - 2));
                bstring bsBytes;
                nEncoding == kEncodingBase64 ? Base64Decode(bsBytes, bsText) : QPDecode(bsBytes, bsText, true);
                const auto read = JisCharacters(bsBytes.view());
                ASSERT_TRUE(read) << line;
                characters += *read;
            }
            // Characters are compared, not bytes, because each cut inside a run adds escape
            // sequences that the paragraph does not have.
            EXPECT_EQ(characters, JisCharacters(paragraph));
        }
    // A run that fits a word stays whole in one.
    bstring bsOut;
    // The 11 bytes make 16 letters of Base64, so the word needs no cut.
    const std::string shortRun = "x\x1B$B$\"$-\x1B(B";
    EXPECT_EQ(EncodeWords("Subject", shortRun, "iso-2022-jp", 50220, kEncodingBase64, bsOut).view(),
              "=?iso-2022-jp?B?eBskQiQiJC0bKEI=?=");
}

TEST(EncodeHeader, EachWordHoldsWholeCharacters)
{
    struct Case
    {
        const char* pszCharset;
        int nCodepage;
        std::string text;
        int nEncoding;
    };
    // The second bytes of these Shift_JIS and Big5 characters are ASCII letters or "@".
    const std::string cjk = Repeat("漢字かな交じり文", 15);
    for (const auto& [pszCharset, nCodepage, text, nEncoding] :
         {Case{"shift_jis", 932, "x" + Repeat("アイウエオ", 12), kEncodingQuotedPrintable},
          {"big5", 950, "x" + Repeat("一乙", 30), kEncodingQuotedPrintable},
          {"utf-8", CP_UTF8, cjk, kEncodingQuotedPrintable},
          {"utf-8", CP_UTF8, "a" + Repeat("€🙂é", 20), kEncodingBase64},
          {"shift_jis", 932, cjk, kEncodingBase64}})
    {
        // Double-byte text must be cut by character, since a second byte can look like a plain
        // letter. If a cut fell between the two bytes, neither word could be converted alone.
        SCOPED_TRACE(text);
        bstring bsEncoded;
        EncodeHeader("Subject", ToWide(text, CP_UTF8), pszCharset, nCodepage, nEncoding, bsEncoded);
        bstring::Vector lines;
        bsEncoded.split(lines, "\r\n\t", true, false);
        EXPECT_GT(lines.size(), 1);
        // A reader converts each word alone.
        std::string decoded;
        for (const bstring& bsLine : lines)
        {
            // Only the first line carries the name, so this asks slightly more of the others.
            EXPECT_LE(bsLine.nSize + btext("Subject: ").length(), 998);
            // Decoding line by line shows a split character, which decoding the joined value could
            // hide.
            decoded += Decoded(bsLine);
        }
        EXPECT_EQ(decoded, text);
    }
}

TEST(EncodeHeader, LeavesAddressesReadable)
{
    for (const auto& [list, encoded] :
         Cases{{"Jörg <j@x>,a@x,  b@x,c", Q("J=C3=B6rg_") + "<j@x>, a@x, b@x,c"},
               {"John \"Jö, S\" Smith <j@x>", "John \"" + Q("J=C3=B6=2C_S") + "\" Smith <j@x>"},
               {"j@x (ö)", "j@x (" + Q("=C3=B6") + ")"},
               {"<j@x> ö", "<j@x>" + Q("_=C3=B6")},
               {"ö <j@x>; a@x", Q("=C3=B6_") + "<j@x>; a@x"},
               {"O'Brien <o@x>, ö D'Arcy <d@x>", "O'Brien <o@x>, " + Q("=C3=B6_D") + "'Arcy <d@x>"},
               {"ä@x.example, Jörg <j@x>", "ä@x.example, " + Q("J=C3=B6rg_") + "<j@x>"},
               {"Team: ä@x (Ä), b@x;", "Team: ä@x (" + Q("=C3=84") + "), b@x;"}})
        EXPECT_EQ(Encoded("TO", list), encoded);
}

TEST(EncodeHeader, FindsAddressesByCharacterInDoubleByteCharsets)
{
    // Each name holds a second byte that is "@" or a backslash: the ideographic space is 81 40 in Shift_JIS, 一 is A4
    // 40 in Big5, 丂 is 81 40 in GBK, and 表 is 95 5C in Shift_JIS.
    const struct
    {
        const char* pszCharset;
        int nCodepage;
        std::string list;
        std::string encoded;
    } cases[] = {
        {"shift_jis", 932, "山田　太郎 <taro@x.example>", "=?shift_jis?Q?=8ER=93c=81=40=91=BE=98Y_?=<taro@x.example>"},
        {"big5", 950, "一乙 <b@x.example>", "=?big5?Q?=A4=40=A4A_?=<b@x.example>"},
        {"gbk", 936, "丂 (丂) <c@x>", "=?gbk?Q?=81=40_?=(=?gbk?Q?=81=40?=) <c@x>"},
        {"gbk", 936, "丂乢乗 <g@x>", "=?gbk?Q?=81=40=81=5F=81=5C_?=<g@x>"},
        {"shift_jis", 932, "a@x (表), 山田 <t@x>", "a@x (=?shift_jis?Q?=95=5C?=), =?shift_jis?Q?=8ER=93c_?=<t@x>"},
        {"big5", 950, "一乙 \"許功\" <q@x>", "=?big5?Q?=A4=40=A4A_?=\"=?big5?Q?=B3=5C=A5=5C?=\" <q@x>"},
    };
    for (const auto& [pszCharset, nCodepage, list, encoded] : cases)
    {
        SCOPED_TRACE(list);
        bstring bsEncoded;
        EncodeHeader("To", ToWide(list, CP_UTF8), pszCharset, nCodepage, kEncodingQuotedPrintable, bsEncoded);
        // If the list were searched by byte, the 40 in 81 40 would pass for the "@" of an address,
        // and the 5C in 95 5C for a backslash that escapes the closing parenthesis.
        EXPECT_EQ(bsEncoded.view(), encoded);
        EXPECT_EQ(Decoded(bsEncoded), list);
    }
}

// In a phrase RFC 2047 allows a Q word letters, digits and "!*+-/=_" alone; Subject keeps the wider set.
TEST(EncodeHeader, WordsInAddressListsHoldOnlyWhatAPhraseAllows)
{
    // The list holds the ASCII punctuation once in a quoted name and much of it again in a
    // comment, each beside an ö so that the text has to be encoded.
    const std::string list = "\"ö!'#$%&()*+,-./:;<>@[\\]^`{|}~\" <a@x>, b@x (ö@[x]\\{|}\"<>,;:.)";
    for (const char* pszName : {"To", "From", "CC", "Reply-To"})
    {
        const std::string encoded = Encoded(pszName, list);
        std::string_view rest = encoded;
        for (size_t nStart; (nStart = rest.find("=?utf-8?Q?")) != std::string_view::npos;)
        {
            // 10 is the length of "=?utf-8?Q?". The 2 added further down skips the closing "?=",
            // so the search goes on behind the word.
            rest.remove_prefix(nStart + 10);
            const std::string_view text = rest.substr(0, rest.find("?="));
            EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!*+-/=_"),
                      std::string_view::npos)
                << encoded;
            rest.remove_prefix(text.size() + 2);
        }
        EXPECT_EQ(Decoded(bstring(encoded).replace("\r\n\t", " ")), list);
    }
    // A Subject is no phrase, so "@", "[" and "]" may stand in its word as they are.
    EXPECT_EQ(Encoded("Subject", "ö@[x]"), Q("=C3=B6@[x]"));
}

TEST(EncodeHeader, FoldsANameOnlyWhereItWouldOverrunTheLine)
{
    struct Case
    {
        std::string list;
        int nEncoding;
        bool bFolds;
        const char* pszCharset = "utf-8";
        int nCodepage = CP_UTF8;
    };
    // The name has 120 characters of 3 bytes. That is 1080 characters in Q, past the line limit,
    // but 480 in Base64, which leaves room for the words' own prefixes. Three times the name
    // overruns the line in Base64 too.
    const std::string name = Repeat("漢字かな交じり文", 15);
    const std::string longName = Repeat(name, 3);
    // With 205 letters the line of words of at most 75 characters ends at byte 998, after the address.
    const auto full = [](int nLetters) { return Repeat("x", nLetters) + Repeat("é", 100) + " <a@x>"; };
    // The same in Latin-1 with 434 letters, for the address is written in UTF-8.
    const auto latin = [](int nLetters) {
        return Repeat("x", nLetters) + Repeat("é", 100) + " <" + Repeat("ö", 10) + "@x>";
    };
    // For full(205) the words hold 205 + 600 + 1 characters, the 1 being the "_". Fourteen words
    // add 14 * 12, the blanks between them 13, "From: " 6 and the address 5, which makes 998. In
    // Latin-1 é takes 3 characters and a word adds 17, but the ten ö of the address still count 20
    // bytes.
    for (const auto& [list, nEncoding, bFolds, pszCharset, nCodepage] :
         {Case{name + " <a@x>", kEncodingQuotedPrintable, true},
          {name + " <a@x>", kEncodingBase64, false},
          {longName + " <a@x>", kEncodingBase64, true},
          {"\"" + name + "\" <a@x>", kEncodingQuotedPrintable, true},
          {"a@x (" + longName + ")", kEncodingBase64, true},
          {"a@x, " + name + " <b@x>, c@x", kEncodingQuotedPrintable, true},
          {full(205), kEncodingQuotedPrintable, false},
          {full(206), kEncodingQuotedPrintable, true},
          {latin(434), kEncodingQuotedPrintable, false, "iso-8859-1", 28591},
          {latin(435), kEncodingQuotedPrintable, true, "iso-8859-1", 28591}})
    {
        SCOPED_TRACE(list);
        bstring bsEncoded;
        EncodeHeader("From", ToWide(list, CP_UTF8), pszCharset, nCodepage, nEncoding, bsEncoded);
        const std::string header = "From: " + std::string(bsEncoded.view());
        bstring::Vector lines;
        bstring::borrow(header).split(lines, "\r\n", true, false);
        // A list that fits its line is written without any fold, even where it holds several
        // words.
        EXPECT_EQ(lines.size() > 1, bFolds);
        for (const bstring& bsLine : lines)
            EXPECT_LE(bsLine.nSize, 998);
        EXPECT_EQ(Decoded(bsEncoded.replace("\r\n\t", " ")), list);
    }
}

TEST(EncodeHeader, FoldsAsciiBeforeABlankWhereALineWouldPassTheLimit)
{
    // The three outcomes for a long ASCII value: left on one line, broken at blanks, or turned
    // into encoded words, which can be cut where there is no blank.
    enum Form
    {
        kKept,
        kFolded,
        kEncoded,
    };
    // A fold needs a blank near enough to help. "Re: " and 1200 letters has none, so a Subject is
    // encoded, while X-Token is kept as it is. A parameter such as filename is not folded even
    // though it has blanks.
    const struct
    {
        const char* pszName;
        std::string value;
        Form form;
    } cases[] = {
        {"Subject", Repeat("a ", 494) + "ab", kFolded}, // one byte past the limit
        {"Subject", Repeat("word ", 400), kFolded},
        {"X-Long", Repeat("val ", 300), kFolded},
        {"Subject", "Re: " + Repeat("x", 1200), kEncoded},
        {"X-Token", "a " + Repeat("x", 1200), kKept},
        {"filename", Repeat("part ", 300), kKept},
        {"From", Repeat("A", 1200) + " <a@x.org>", kEncoded},
        {"From", "\"" + Repeat("Quoted Name ", 100) + "\" <a@x.org>", kFolded},
        {"To", "a@x.org (" + Repeat("comment ", 150) + "), b@x.org", kFolded},
        {"To", "a@x.org (" + Repeat("c", 1200) + ")", kEncoded},
    };
    for (const auto& [pszName, value, form] : cases)
    {
        SCOPED_TRACE(value.substr(0, 20));
        const std::string encoded = Encoded(pszName, value);
        // The name and ": " belong to the first line and must be counted with it.
        const std::string header = pszName + std::string(": ") + encoded;
        bstring::Vector lines;
        bstring::borrow(header).split(lines, "\r\n", true, false);
        EXPECT_EQ(lines.size() > 1, form != kKept);
        for (const bstring& bsLine : lines)
            EXPECT_TRUE(bsLine.nSize <= 998 || form == kKept);
        // Text folds before its own blank; a list folds after a comma, where the tab stands for the blank.
        bstring bsUnfolded(encoded);
        if (form == kEncoded)
            EXPECT_EQ(Decoded(bsUnfolded.replace("\r\n\t", "")), value);
        else
            EXPECT_EQ(bsUnfolded.replace("\r\n\t", " ").replace("\r\n", "").view(), value);
        EXPECT_EQ(encoded.find("=?") != std::string::npos, form == kEncoded);
    }
}

TEST(EncodeHeader, FoldsAnAsciiListOnlyWhenItOverrunsALine)
{
    const std::string list = Repeat("user@x.de,", 99) + "a@b";
    EXPECT_EQ(Encoded("To", list), list);
    // Once the list has to be folded it is written anew: a blank follows each comma, and the first
    // fold comes after the seventh address. With kEncodingNone the same list stays untouched.
    EXPECT_TRUE(Encoded("To", list + "c").starts_with(Repeat("user@x.de, ", 6) + "user@x.de,\r\n\tuser"));
    EXPECT_EQ(Encoded("To", list + "c", kEncodingNone), list + "c");
}

TEST(DecodeMimeWords, JoinsWordsAndKeepsOtherText)
{
    // Words that follow each other are joined before their bytes are converted, so the C3 that
    // ends one and the B6 that starts the next make one ö. The blank between two words disappears,
    // but one between a word and plain text stays.
    for (const auto& [value, text] : Cases{{" =?utf-8?B?w6Q=?=\r\n\t=?UTF-8?b?w7Y?=", "äö"},
                                           {Q("J=C3") + " " + Q("=B6rg"), "Jörg"},
                                           {"Re: =?koi8-r?q?=C1_?= " + Q("=C3=A4") + " aus", "Re: а ä aus"},
                                           {"=? utf-8?Q?=C3=A4?= =?unknown?Q?=E4?=", "ää"},
                                           {"=?x " + Q("a") + "=?utf-8?Q?b", "=?x a=?utf-8?Q?b"},
                                           {"", ""}})
        EXPECT_EQ(Decoded(value), text);
    // In "=?utf-8?Q?=" the last "?" already opens the text, so it cannot also begin the closing
    // "?=".
    for (const char* pszMalformed : {"=?utf-8?X?abc?=", "=?utf-8?Qabc", "=?utf-8?Q?=", "=?"})
        EXPECT_EQ(Decoded(pszMalformed), pszMalformed);
    // Plain text is read in the default code page, here UTF-7. The second value, which looks like
    // an address, keeps its "+" and "-" as they are.
    EXPECT_EQ(Decoded("+AOQ-", CP_UTF7), "ä");
    EXPECT_EQ(Decoded("me+AOQ-@x", CP_UTF7), "me+AOQ-@x");
}

TEST(DecodeMimeWords, ReadsUnencodedUtf8AndOtherBytesInTheDefault)
{
    // The value is tried as UTF-8 as a whole. One bad byte sends all of it to the default code
    // page, so C3 B6 before E4 becomes "Ã¶" in 1252. An overlong form (C0 AF), a surrogate (ED A0
    // 80) and a sequence that breaks off (E2 82) are invalid too. The first literal is split
    // because the "c" of "cher" would otherwise be read as a further hex digit of \xBC.
    const struct
    {
        std::string value;
        int nDefault;
        const char* pszText;
    } cases[] = {
        {"J\xC3\xB6rg <j\xC3\xB6rg@b\xC3\xBC"
         "cher.example>",
         1252, "Jörg <jörg@bücher.example>"},
        {"\xF0\x9F\x99\x82 " + Q("=C3=A4"), 1251, "🙂 ä"},
        {"\xE4\xF6", 1252, "äö"},
        {"\xC3\xB6\xE4", 1252, "Ã¶ä"},
        {"\xC0\xAF", 1252, "À¯"},
        {"\xED\xA0\x80", 1251, "н\xC2\xA0Ђ"},
        {"\xE2\x82", 1251, "в‚"},
    };
    for (const auto& [value, nDefault, pszText] : cases)
        EXPECT_EQ(Decoded(value, nDefault), pszText) << value;
}

TEST(Rfc2231, OnlyAFirstPieceNamesTheCharset)
{
    // A first piece has the form charset'language'text, and an empty charset gives CP_ACP. One
    // apostrophe is not enough, as O'Brien shows, and neither are two with nothing before and
    // after them. In a later piece apostrophes are plain text, and the running code page alone
    // decides whether it is encoded.
    const struct
    {
        const char* pszValue;
        bool bFirst;
        int nRunning;
        const char* pszRest;
        bool bEncoded;
        int nCodepage;
    } cases[] = {
        {"utf-8'en'%C3'", true, kNoCodepage, "%C3'", true, CP_UTF8},
        {"utf-8''", true, kNoCodepage, "", true, CP_UTF8},
        {"''a%20b", true, kNoCodepage, "a%20b", true, CP_ACP},
        {"O'Brien", true, kNoCodepage, "O'Brien", false, kNoCodepage},
        {"'quoted'", true, kNoCodepage, "'quoted'", false, kNoCodepage},
        {"rock'n'roll", false, CP_UTF8, "rock'n'roll", true, CP_UTF8},
        {"rock'n'roll", false, kNoCodepage, "rock'n'roll", false, kNoCodepage},
    };
    bstring bsOut;
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.pszValue);
        // The code page goes in and out: it brings what an earlier piece named and takes back what
        // this one leaves for the next.
        int nCodepage = row.nRunning;
        EXPECT_EQ(DecodeRfc2231Value(row.pszValue, bsOut, nCodepage, row.bFirst), row.bEncoded);
        EXPECT_EQ(bsOut.view(), row.pszRest);
        EXPECT_EQ(nCodepage, row.nCodepage);
    }
    // A percent sign without two hex digits stays as it is, and so does %00, which would put a
    // zero byte into the text.
    EXPECT_EQ(PercentDecode(bsOut, "a%41%zz%c3%A4%00%-1%4").view(), "aA%zzä%00%-1%4");
}

} // namespace

} // namespace corvane::test
