#include "imap4/Flags.h"
#include "imap4/Readers.h"
#include "imap4/Tokenizer.h"
#include "support/Fixtures.h"

#include <random>

using namespace std::literals;

namespace corvane::test
{

namespace
{

// Strings between angle brackets, so that their ends show.
std::string Show(const IR_BRANCH& node)
{
    if (!node.IsList())
        return node.IsString() ? "<" + std::string(node.Text().view()) + ">" : "NIL";
    std::string items;
    for (const IR_BRANCH& item : node.Items())
        items += Show(item);
    return node.nKind == IR_BRANCH::kCodeList ? "[" + items + "]" : "(" + items + ")";
}

class Reply
{
public:
    explicit Reply(std::string_view text, size_t nReadSize = SIZE_MAX, bool bSmartParsing = false)
    {
        m_tokenizer.m_bSmartParsing = bSmartParsing;
        m_tokenizer.m_bTraceTokens = false;
        for (; !text.empty(); text.remove_prefix(std::min(nReadSize, text.size())))
        {
            m_bsText.append(text.substr(0, nReadSize)); // moves the buffer every time
            while (const auto pResponse = m_tokenizer.ReadResponse())
                m_responses.push_back(pResponse);
        }
    }

    const CIMAP4Response& operator*() const { return *m_responses.at(0); }

    int64_t OpenLineLength() const { return m_tokenizer.OpenLineLength(); }

    std::string Trees() const
    {
        std::string trees;
        for (const auto& pResponse : m_responses)
            trees += Show(pResponse->Root());
        return trees + (m_tokenizer.IsInvalid() ? "invalid" : "");
    }

private:
    bstring m_bsText;
    IMAP4Tokenizer m_tokenizer{m_bsText};
    std::vector<ComPtr<CIMAP4Response>> m_responses;
};

Value EnvelopeOf(const std::string& items)
{
    return ParseFetchEnvelope(*Reply("* 1 FETCH (" + items + ")\r\n"), 1);
}

const std::string kEmptyEnvelope = "ENVELOPE (NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL)";

Value StructureOf(const std::string& structure)
{
    return EnvelopeOf("BODYSTRUCTURE " + structure + " " + kEmptyEnvelope).Get("BodyStructure");
}

std::string Properties(const Value& object, std::initializer_list<const char*> names)
{
    std::string values;
    for (const char* pszName : names)
    {
        const Value value = object.Get(pszName);
        values += (value.Raw().vt == VT_BSTR ? value.Text() : std::to_string(value.Int())) + "|";
    }
    return values;
}

TEST(Tokenizer, TheTreeIsTheSameHoweverTheReplyIsCut)
{
    const struct
    {
        std::string reply, trees;
        bool bSmartParsing = false;
    } rows[] = {
        {"A1 OK [READ-WRITE] done (\"{3}\r\n", "(<A1><OK>[<READ-WRITE>]<done (\"{3}>)"},
        {"* OK [PERMANENTFLAGS (\\Seen \\*)] [x\r\n", "(<*><OK>[<PERMANENTFLAGS>(<\\Seen><\\*>)]<[x>)"},
        {"* NO [UNCLOSED (code\r\nA1 OK\r\n", "(<*><NO>[<UNCLOSED>(<code>)])(<A1><OK>)"},
        {"+\r\n\r\n+ YWJj \r\n", "(<+>)()(<+><YWJj>)"},
        {"* 5 FETCH (BODY[] {11}\r\n)\r\nA1 OK\r\n\0)\r\n"s, "(<*><5><FETCH>(<BODY[]><)\r\nA1 OK\r\n\0>))"s},
        {"* X {0}\r\n {3}\r\nNIL nil \"NIL\" \"\" ()\r\n", "(<*><X><><NIL>NIL<NIL><>())"},
        {"* X (BODY[HEADER.FIELDS (To)] \"a\"(b)(c) BODY[TEXT]<0>)\r\n",
         "(<*><X>(<BODY[HEADER.FIELDS>(<To>)<a>(<b>)(<c>)<BODY[TEXT]<0>>))"},
        {"* LIST () \"/\" [Archive]/a]b\r\n", "(<*><LIST>()</><[Archive]/a]b>)"},
        {R"-(* X "a\"b" "\d" "\\" "\\(" "\(\)")-"
         "\r\n",
         R"-((<*><X><a"b><\d><\><\(><()>))-"},
        {"* X (\"5\"x\" \"b\")\r\n", "(<*><X>(<5\"x><b>))", true},
        {"* X (\"5\"x b)\r\n", "(<*><X>(<5><b>))"},
        {"* X " + Repeat("(", 300) + Repeat(")", 300) + "\r\n", "(<*><X>" + Repeat("(", 300) + Repeat(")", 301)},
        // Not yet whole.
        {"A1 OK done\r", ""},
        {"* X \"a\\", ""},
        {"* X {2000000000}\r\nabc", ""},
        // Invalid, and nothing after it counts.
        {"* OK\r\n* X \"a\r\nb\"\r\nA1 OK\r\n", "(<*><OK>)invalid"},
        {"* X " + Repeat("(", 301), "invalid"},
        {"* X {abc}\r\n", "invalid"},
        {"* X {-1}\r\n", "invalid"},
        {"* X {1} \r\n", "invalid"},
        {"* X {2147483647}\r\n", "invalid"},
        {"* X {4294967297}\r\na\r\n", "invalid"},
    };
    for (const auto& row : rows)
    {
        for (const size_t nReadSize : {SIZE_MAX, size_t{1}, size_t{2}, size_t{7}})
            EXPECT_EQ(Reply(row.reply, nReadSize, row.bSmartParsing).Trees(), row.trees) << "reads of " << nReadSize;
    }
}

TEST(Tokenizer, AnOpenLineCountsNoLiteralData)
{
    const std::pair<std::string, int> rows[] = {
        {"* OK hel", 8},
        {"* OK done\r\n", 0},
        {"* OK done\r\n* 2 EX", 6},
        {"* 1 FETCH (BODY[] {5}\r\nabc", 0},
        {"* 1 FETCH (BODY[] {5}\r\nabcde UID 4", 6},
        {"* 1 FETCH (BODY[] {2}\r\nab BODY[TEXT] {1}\r\nc)", 1},
    };
    for (const auto& [text, nLength] : rows)
    {
        EXPECT_EQ(Reply(text).OpenLineLength(), nLength) << text;
        EXPECT_EQ(Reply(text, 1).OpenLineLength(), nLength) << text;
    }
}

TEST(Tokenizer, NoiseGivesOneTreeAndHarmsNoReader)
{
    const std::string pieces[] = {" ",  " ",      "(",    "(",       ")",    ")",  "[",         "]",
                                  "\"", "\"a\" ", "\\",   "{2}\r\n", "\r\n", "\r", "NIL ",      "OK ",
                                  "7 ", "* ",     "UID ", "BODY[] ", "{",    "}",  "ENVELOPE ", "BODYSTRUCTURE "};
    std::minstd_rand random;
    for (int nRound = 0; nRound < 3000; ++nRound)
    {
        std::string text = nRound % 3 == 0 ? "* " : "* 1 FETCH (" + kEmptyEnvelope + " BODYSTRUCTURE (";
        for (int i = 0; i < 16; ++i)
            text += pieces[random() % std::size(pieces)];
        text += "))))))\r\n";

        const bool bSmartParsing = nRound % 2 == 0;
        const Reply whole(text, SIZE_MAX, bSmartParsing);
        ASSERT_EQ(Reply(text, 1, bSmartParsing).Trees(), whole.Trees()) << text;
        if (!whole.Trees().starts_with("("))
            continue;
        ParseFetchEnvelope(*whole, 1);
        ParseListResponse(*whole);
        ParseStatusResponse(*whole);
    }
}

TEST(Envelope, ItemsFillItInAnyOrder)
{
    const Value envelope = EnvelopeOf(
        R"(UID 4294967294 MODSEQ (12) ENVELOPE ("Mon, 7 Feb 1994" "=?utf-8?q?Gr=C3=BC=C3=9Fe?=" )"
        R"((("Ann" NIL "ann" "x")(NIL NIL "bob" "y")("odd")) (("Sender" NIL "s" "x")) ((NIL NIL "reply" "x")) )"
        R"((("=?iso-8859-1?q?J=F6rg?=" NIL "j" "x")) (("Cy" NIL "cy" "x")) ((NIL NIL "bcc" "x")) "<r@x>" "<id@x>") )"
        R"(flags (\seen \Answered $Forwarded) RFC822.SIZE 99999999999 INTERNALDATE "17-Jul-1996 02:44:25 -0700")");
    EXPECT_EQ(Properties(envelope, {"UID", "Size", "Flags", "FlagsAsString", "Date"}),
              "-2|2147483647|33|\\seen \\Answered $Forwarded|17-Jul-1996 02:44:25 -0700|");
    EXPECT_EQ(Properties(envelope, {"RFC822Date", "Subject", "MessageId", "ReplyToAddr", "BCCAddr"}),
              "Mon, 7 Feb 1994|Grüße|id@x|reply@x|bcc@x|");
    EXPECT_EQ(Properties(envelope, {"FromAddr", "FromFriendlyName", "PureFromAddr"}),
              "Ann <ann@x>, bob@y|Ann, |ann@x, bob@y|");
    EXPECT_EQ(
        Properties(envelope, {"ToAddr", "ToFriendlyName", "PureToAddr", "CCAddr", "CCFriendlyName", "PureCCAddr"}),
        "Jörg <j@x>|Jörg|j@x|Cy <cy@x>|Cy|cy@x|");
    EXPECT_TRUE(envelope.Get("BodyStructure").IsNothing());
    EXPECT_TRUE(envelope.Get("MessagePreview").IsNothing());
    EXPECT_EQ(envelope.Put("AddressDelimiter", "; ").Get("PureFromAddr"), "ann@x; bob@y");
}

TEST(Envelope, AGroupGivesItsMembersAndNoAddressOfItsOwn)
{
    const Value envelope = EnvelopeOf(
        R"(ENVELOPE (NIL NIL ((NIL NIL "undisclosed-recipients" NIL)(NIL NIL NIL NIL)) NIL NIL )"
        R"(((NIL NIL "friends" NIL)("Ann" NIL "ann" "x")(NIL NIL "bob" "y")(NIL NIL NIL NIL)("Cy" NIL "cy" "z")) )"
        R"(((NIL NIL "empty" NIL)(NIL NIL NIL NIL)) NIL NIL NIL))");
    EXPECT_EQ(Properties(envelope, {"FromAddr", "PureFromAddr", "FromFriendlyName", "CCAddr"}), "||||");
    EXPECT_EQ(Properties(envelope, {"ToAddr", "PureToAddr", "ToFriendlyName"}),
              "Ann <ann@x>, bob@y, Cy <cy@z>|ann@x, bob@y, cy@z|Ann, , Cy|");
}

TEST(Envelope, ThePreviewJoinsHeaderAndTextAndSharesTheDelimiter)
{
    const Value envelope =
        EnvelopeOf(kEmptyEnvelope + " BODY[TEXT]<0> \"abc\" RFC822.SIZE 500 BODY[HEADER] {14}\r\nSubject: s\r\n\r\n");
    envelope.Put("AddressDelimiter", "; ");
    EXPECT_EQ(Properties(envelope.Get("MessagePreview"), {"RawBody", "Size", "AddressDelimiter"}),
              "Subject: s\r\n\r\nabc|500|; |");
}

TEST(Envelope, RawTextIsReadInTheCharsetOfTheFirstPart)
{
    const Value envelope =
        EnvelopeOf("BODYSTRUCTURE (((TEXT PLAIN (name charset CHARSET koi8-r) NIL NIL 8BIT 1 1) ALTERNATIVE) MIXED) "
                   "ENVELOPE (NIL \"\xe4\xc1\" NIL NIL NIL NIL NIL NIL NIL NIL)");
    EXPECT_EQ(envelope.Get("Subject"), "Да");
}

TEST(BodyStructure, EachKindOfPartHasItsOwnLayout)
{
    const Value root = StructureOf(
        R"(((TEXT PLAIN NIL "<id>" "about" 7BIT 2279 48 NIL (inline NIL)) (short))"
        R"((application pdf NIL NIL NIL base64 10 NIL (attachment (size 7 FILENAME "=?utf-8?q?c:=5Cd/=C3=A4.pdf?="))))"
        R"((message rfc822 NIL NIL NIL 7bit 20 (NIL) ((a b)(c d) mixed) 5 NIL (attachment (filename "..\\m.eml"))))"
        R"( MIXED (boundary b) (inline NIL) en "location" 7 8))");
    const auto describe = [](const Value& part) {
        return Properties(part, {"ContentCommonType", "ContentSubType", "ContentID", "Description", "Size", "LineCount",
                                 "Disposition", "Filename"});
    };
    EXPECT_EQ(describe(root), "multipart|MIXED|||0|0|inline||");
    EXPECT_TRUE(root.Get("IsMultipart"));

    const std::vector<Value> parts = root.Get("SubParts").Items();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(describe(parts[0]), "TEXT|PLAIN|<id>|about|2279|48|inline||");
    EXPECT_EQ(describe(parts[1]), "application|pdf|||10|0|attachment|ä.pdf|");
    EXPECT_EQ(describe(parts[2]), "message|rfc822|||20|5|attachment|m.eml|");
    EXPECT_FALSE(parts[2].Get("IsMultipart"));
    EXPECT_TRUE(parts[2].Get("SubParts").IsNothing());

    EXPECT_TRUE(StructureOf("(TEXT)").IsNothing());
    EXPECT_TRUE(StructureOf(Repeat("(", 299) + "a b" + Repeat(") mixed", 298) + ")").Get("IsMultipart"));
}

TEST(BodyStructure, FileNamesAreReadAsInAMessage)
{
    const struct
    {
        std::string parameters, disposition, filename;
    } rows[] = {
        {"NIL", R"((attachment ("filename*" "utf-8''%D0%94%D0%B0.txt")))", "Да.txt"},
        {"NIL", R"((attachment ("FILENAME*0*" "iso-8859-1'de'%E4" "filename*1" ".txt")))", "ä.txt"},
        {"NIL", R"((attachment ("filename*1" "b.txt" "filename*0*" "utf-8''c%3A%5Cdir%2Fa%20")))", "a b.txt"},
        {R"(("name*0*" "utf-8''%C3%A4" "name*1" ".pdf"))", "NIL", "ä.pdf"},
        {R"(("name" "type.pdf"))", R"((attachment ("filename" "=?utf-8?q?=C3=A4?=.pdf")))", "ä.pdf"},
        {R"(("name" "type.pdf"))", R"((attachment ("filename*" "utf-8''%C3%B6.pdf" "filename" "a.pdf")))", "ö.pdf"},
        {R"(("name" "c:\\dir\\type.pdf"))", "(inline NIL)", "type.pdf"},
        {"(\"charset\" \"koi8-r\" \"name\" \"\xe4\xc1\")", "NIL", "Да"},
        {R"(("charset" "utf-8"))", R"((inline ("size" "3")))", ""},
    };
    for (const auto& row : rows)
    {
        const std::string part =
            "(application pdf " + row.parameters + " NIL NIL base64 10 NIL " + row.disposition + ")";
        EXPECT_EQ(StructureOf(part).Get("Filename"), row.filename) << part;
    }
}

TEST(Mailbox, ListAndStatusLinesFillTheirObjects)
{
    const auto listed = [](const std::string& line) {
        return Properties(ParseListResponse(*Reply(line + "\r\n")), {"Flags", "Delimiter", "Name", "OriginalName"});
    };
    EXPECT_EQ(listed(R"(* LIST (\HasNoChildren \junk \Other) "\\" Entw&APw-rfe)"), "16512|\\|Entwürfe|Entw&APw-rfe|");
    EXPECT_EQ(listed("* XLIST (\\All \\AllMail) NIL {3}\r\na b"), "4096||a b|a b|");
    EXPECT_EQ(listed("* LIST () INBOX"), "0||||");

    const Reply status("* STATUS \"a b\" (SIZE 9 uidnext 5 MESSAGES 1 RECENT 2 UNSEEN 3 UIDVALIDITY 3000000000)\r\n");
    EXPECT_EQ(Properties(ParseStatusResponse(*status),
                         {"Name", "MessageCount", "RecentCount", "UnseenCount", "UIDNext", "UIDValidity"}),
              "a b|1|2|3|5|-1294967296|");
    EXPECT_EQ(MessageFlagsToString(0xFF).view(), R"(\Answered \Deleted \Draft \Flagged \Recent \Seen)");
}

} // namespace

} // namespace corvane::test
