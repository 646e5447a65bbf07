/*
 * Feeds raw mail to the message object and checks the headers, bodies, charsets and attachments
 * that its properties then report. Parse turns LF into CRLF first and ParseParts wraps its parts
 * in a multipart, while the tests about line ends pass exact bytes to ParseBytes. Raw shows the
 * text as the reader kept it. One message serves a whole test: a new parse replaces the earlier
 * text, but options such as AddressDelimiter stay. Large and damaged inputs toward the end check
 * that reading stays linear and that a message can still be rebuilt.
 */
#include "core/Charset.h"
#include "mime/Entity.h"
#include "mime/MessageFixture.h"

#include <random>

using namespace std::literals;

namespace corvane::test
{

namespace
{

using Reader = MessageFixture;

TEST_F(Reader, UnfoldsAndMergesHeaders)
{
    // Holds a fold with no header before it, a name with a blank in it, names that differ in case,
    // a line without a name and a second Content-Type.
    Parse(" stray\nSubject: Hello\n\tWorld\nX Bad: 1\n again\nTo: a@x\nReceived: by\n\tone\nto: b@x\nX-A:  1\nx-a:2\n"
          ": none\nReceived: two\nDate: today\nMessage-Id: <id>\nReturn-Path: <r>\n"
          "Content-Type:\n text/html;\n\tCharset=\"koi8-r\"; flag; empty=\nContent-Type: image/png\n\n");
    // "X Bad" is no header name, so its line is dropped, but the fold after it still joins the
    // last good header, Subject.
    EXPECT_EQ(Text("Subject"), "Hello\tWorld again");
    EXPECT_EQ(Text("ToAddr"), "a@x, b@x");
    // Repeated headers are joined with CRLF, unlike the address lists, which take a comma. Of the
    // two blanks after the colon one is removed.
    EXPECT_EQ(m_message.Call("GetHeader", "X-a"), " 1\r\n2");
    EXPECT_EQ(Text("Received"), "by\tone\r\ntwo");
    // Received has its own property, and GetHeader does not return it.
    EXPECT_EQ(m_message.Call("GetHeader", "Received"), "");
    EXPECT_EQ(Text("Date") + Text("MessageId") + Text("ReturnPath") + Text("XMailer"), "today<id><r>");
    // The first Content-Type holds: text/html gives format 1, and the later image/png changes
    // nothing.
    EXPECT_EQ(m_message.Get("BodyFormat"), 1);
    EXPECT_EQ(Text("Charset"), "koi8-r");
}

TEST_F(Reader, ListsAddressesAndNames)
{
    // The encoded word hides an "@" and a comma. The list must be split before such words are
    // decoded, or the name would break into false addresses. The quoted comma in Cc must not split
    // either.
    Parse("From: F <f@x>\nReply-To: r@x (R)\nTo: =?utf-8?Q?a=40b=2C_J=C3=B6rg?= <j@x>,\n k@x\nCc: \"L, M\" <l@x>, "
          "n@x\n\n");
    EXPECT_EQ(Text("PureFromAddr") + Text("PureReplyToAddr"), "f@xr@x");
    EXPECT_EQ(Text("FromFriendlyName") + Text("ReplyToFriendlyName"), "FR");
    EXPECT_EQ(Text("PureToAddr"), "j@x, k@x");
    m_message.Put("AddressDelimiter", "|");
    EXPECT_EQ(Text("PureCCAddr") + " " + Text("CCFriendlyName"), "l@x|n@x L, M|n@x");
    // This list was already read before the delimiter changed and keeps its comma. Cc was first
    // read afterwards and has the new one.
    EXPECT_EQ(Text("PureToAddr"), "j@x, k@x");
    // A newly put list is split again, at ";" as well, and joined with the current delimiter.
    m_message.Put("ToAddr", "A <a@x>; b@x");
    EXPECT_EQ(Text("PureToAddr") + " " + Text("ToFriendlyName"), "a@x|b@x A|b@x");
}

TEST_F(Reader, TakesBlindRecipientsAsItTakesTheOthers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Bcc: Hidden <hidden@example.org>\n\n", "Hidden <hidden@example.org>"},
        {"bcc: a@x,\n b@x\nTo: t@x\nBCC: =?utf-8?Q?J=C3=B6rg?= <j@x>\n\nBcc: body@x\n", "a@x, b@x, Jörg <j@x>"},
        {"To: t@x\n\n", ""},
    };
    for (const auto& [text, blind] : cases)
    {
        // Shows that a parse replaces blind recipients, also in the last case, where the text has
        // no Bcc at all. In the second case the Bcc line after the blank line is body text and
        // does not count.
        m_message.Put("BCCAddr", "earlier@x");
        Parse(text);
        EXPECT_EQ(m_message.Get("BCCAddr").Text(), blind) << text;
    }

    // Read again, our own text, which never holds them, keeps them.
    m_message.Put("BCCAddr", "kept@x").Put("Subject", "s");
    // Must come before the parse: it brings the raw text up to date with the two Put calls, so
    // that the message reads its own output.
    m_pMessage->EnsureRawBody();
    m_pMessage->ParseRawBody(false, 0);
    EXPECT_EQ(Text("BCCAddr") + Text("Subject"), "kept@xs");
}

TEST_F(Reader, ReadsUnencodedUtf8InHeadersAndGroupsAsTheirMembers)
{
    // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
    // and the "c" of "cher" is one.
    ParseBytes(Crlf("From: J\xC3\xB6rg <j\xC3\xB6rg@b\xC3\xBC"
                    "cher.example>\nSubject: caf\xE9\n"
                    "To: undisclosed-recipients:;\nCc: Team: \xC3\xA4@x, b@x;, c@x\n"
                    "Content-Type: text/plain; charset=iso-8859-1\n\n\xE9"));
    // Each header is judged alone: From is valid UTF-8 and read as such, while the lone E9 in
    // Subject is not and falls to the charset of the body.
    EXPECT_EQ(Text("FromAddr") + "|" + Text("Subject") + "|" + Text("BodyText"), "Jörg <jörg@bücher.example>|café|é");
    // A group without members adds nothing, and the members of Team stand in the list like any
    // other address.
    EXPECT_EQ(Text("PureFromAddr") + "|" + Text("PureToAddr") + "|" + Text("PureCCAddr"),
              "jörg@bücher.example||ä@x, b@x, c@x");
}

TEST(SplitMultipart, FindsDelimiters)
{
    // A part starts with the line end of its delimiter line and stops before the line end ahead of
    // the next delimiter. So "--b", CRLF, "--b--" holds one empty part. A delimiter must begin a
    // line, may have blanks after it and, as "----b" shows, dashes before it. Text before the
    // first and after the closing one is dropped, and a part that is never closed runs to the end.
    const struct
    {
        const char* pszBody;
        const char* pszBoundary;
        std::vector<std::string> parts;
    } cases[] = {
        {"pre\r\n--b\r\n1\r\n--b \t\r\n2\r\n--b--\r\npost", "b", {"\r\n1", "\r\n2"}},
        {"--b\r\n1 --b\r\n--bb\r\n----b\r\nopen", "b", {"\r\n1 --b\r\n--bb", "\r\nopen"}},
        {"--b\r\n--b--", "b", {""}},
        {"--b\n1\n--b--\n", "b", {"\n1"}},
        {"x--b\r\n1\r\n--b\n\n2\n--b--", "b", {"\n\n2"}},
        {"--b\r\n\r\n--b\r\n--b\n\n--b--", "b", {"\r\n", "", "\n"}},
        {"---\r\n1\r\nx----\r\n-----\r\n2", "-", {"\r\n1\r\nx----", "\r\n2"}},
        {"--b--", "b", {}},
        {"--\r\n1", "", {}},
    };
    for (const auto& [pszBody, pszBoundary, expected] : cases)
    {
        const bstring bsBody = pszBody;
        std::vector<std::string> parts;
        for (const bstring& bsPart : SplitMultipart(bsBody, pszBoundary))
            parts.emplace_back(bsPart.view());
        EXPECT_EQ(parts, expected) << pszBody;
    }
}

TEST_F(Reader, ReadsEveryLineFeedWithoutACarriageReturnAsALineEnd)
{
    // The base64 text is broken in the middle of a group: "YW" and "Jj" must be joined to decode
    // to "abc".
    const std::string multipart =
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nline 1\nline 2\n"
        "--b\nContent-Type: x/y; name=f\nContent-Transfer-Encoding: base64\n\nYW\nJj\n--b--\n";
    ParseBytes(multipart);
    EXPECT_EQ(Text("Subject") + "|" + Text("BodyText"), "s|line 1\r\nline 2");
    EXPECT_EQ(Attachment(1).Get("Content"), "abc");
    EXPECT_EQ(Raw(), Crlf(multipart));
    EXPECT_EQ(Text("RawBody"), Crlf(multipart));

    // A part copied whole with CRLF into a text of LF lines, as a signing tool does.
    // Its headers and delimiter lines are read with CRLF, and its bodies keep their bytes.
    const struct
    {
        // What goes in, the raw text after the parse, and the body text. In the first case the LF
        // lines that end the headers gain a CR, while the one between "body" and "end" does not.
        std::string text, read, body;
    } mixed[] = {
        {"Subject: s\r\nX: 1\n\nbody\nend", "Subject: s\r\nX: 1\r\n\r\nbody\nend", "body\nend"},
        {"Subject: s\nX: 1\n\nbody\r\n", "Subject: s\r\nX: 1\r\n\r\nbody\r\n", "body\r\n"},
        {"Subject: s\nContent-Type: multipart/mixed; boundary=b\n\npre\n--b\n\nbody\r\n--b\n"
         "Content-Type: x/y\n\n\x01\n\n--b--\npost\n",
         "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\npre\r\n--b\r\n\r\nbody\r\n--b\r\n"
         "Content-Type: x/y\r\n\r\n\x01\n\r\n--b--\r\npost\n",
         "body"},
    };
    for (const auto& [text, read, body] : mixed)
    {
        ParseBytes(text);
        EXPECT_EQ(Raw(), read);
        EXPECT_EQ(Text("Subject") + "|" + Text("BodyText"), "s|" + body);
    }
    // Still the last case of the loop. Of the two LFs after the 01 byte the second belongs to the
    // delimiter, so one stays in the content.
    EXPECT_EQ(Attachment(1).Get("Content"), "\x01\n");

    // Where every LF follows a CR, the text stays byte for byte, a lone CR included.
    for (const std::string crlf : {"Subject: a\rb\r\n\r\nbody\r\n", "Subject: s\r\n\r\n\rbody\r\r\n"})
    {
        ParseBytes(crlf);
        EXPECT_EQ(Raw(), crlf);
    }
}

TEST_F(Reader, AMultipartWithoutDelimitersKeepsItsText)
{
    // The first body looks like a multipart, but with the delimiter "--c" where the header names
    // "b", so it must not be taken apart.
    for (const std::string body : {"--c\nContent-Type: text/plain\n\none\n--c--\n", "first\r\n\r\nsecond"})
    {
        ParseBytes("Content-Type: multipart/mixed; boundary=b\r\n\r\n" + body);
        EXPECT_EQ(Text("BodyText"), body);
    }
}

TEST_F(Reader, JoinsTextPartsAndChoosesTheBodies)
{
    ParseParts({"\none", "Content-Type: text/html\n\n<b>1</b>", "Content-Type: TEXT/plain\n\ntwo",
                "Content-Type: text/calendar; method=x\n\nBEGIN", "Content-Type: text/html\n\n2"});
    // Parts of the same type are joined in their order, HTML with a rule between them and plain
    // text with an empty line. The upper-case TEXT counts as plain, and the calendar part goes to
    // the special body.
    EXPECT_EQ(Text("BodyText"), "<b>1</b>\r\n<hr/><!-- NEXT BODY PART -->\r\n2");
    EXPECT_EQ(Text("AltBodyText"), "one\r\n\r\ntwo");
    EXPECT_EQ(Text("SpecialBodyText") + Text("SpecialBodyContentType"), "BEGINtext/calendar; method=x");

    // Indexed by AltBodyOptions: the alternative text when a plain part exists, a bar, and the
    // text when there is HTML alone. Option 1 derives it from the HTML if it is missing, option 2
    // even if a plain part exists, and 3 acts like 0.
    const char* withAndWithoutPlain[] = {"plain|", "plain|html", "html|html", "plain|"};
    for (int nOptions = 0; nOptions < 4; ++nOptions)
    {
        m_message.Put("AltBodyOptions", nOptions);
        ParseParts({"\nplain", "Content-Type: text/html\n\n<b>html</b>"});
        const std::string withPlain = Text("AltBodyText");
        Parse("Content-Type: text/html\n\n<b>html</b>");
        EXPECT_EQ(withPlain + "|" + Text("AltBodyText"), withAndWithoutPlain[nOptions]);
    }

    Parse("Content-Type: text/xml\n\n<x/>");
    EXPECT_EQ(Text("BodyText"), "<x/>");
    // A single part that is not text becomes an attachment and leaves the bodies and the charset
    // empty.
    Parse("Content-Type: image/png\n\nPNG");
    EXPECT_EQ(Text("BodyText") + Text("SpecialBodyText") + Text("Charset"), "");
    EXPECT_TRUE(m_message.Get("HasAttachments"));
}

TEST_F(Reader, PartsAndHeadersInheritTheCharset)
{
    // The bytes E0 to E3 are the first four Hebrew letters in windows-1255, one each for the
    // subject, two texts and a file name. Just the first part names that charset; the rest must
    // inherit it, also where "unknown" is named. The boundary is folded and stands for "b und".
    Parse("Subject: \xe0\nContent-Type: multipart/mixed; boundary=\"b\n und\"\n\n"
          "--b und\nContent-Type: text/plain; charset=windows-1255\nContent-Transfer-Encoding: BASE64 \n\n4Q==\n"
          "--b und\nContent-Type: text/plain; charset=unknown\nContent-Transfer-Encoding: quoted-printable\n\n=E2_\n"
          "--b und\nContent-Type: x/y; name=\xe3\n\n\n--b und--");
    EXPECT_EQ(Text("Subject"), "\u05d0");
    // The underscore stays, since it means a blank in the encoded words of headers, not in a
    // quoted-printable body.
    EXPECT_EQ(Text("BodyText"), "\u05d1\r\n\r\n\u05d2_");
    EXPECT_EQ(Attachment(1).Get("Filename"), "\u05d3");
    EXPECT_EQ(m_message.Get("CodepageOriginal"), 1255);
    EXPECT_EQ(Text("CharsetOriginal"), "windows-1255");
    EXPECT_TRUE(m_message.Get("IsRtlBody"));
}

TEST_F(Reader, ReadsATextWithoutAUsableCharsetAsUtf8WhenItIsThat)
{
    const struct
    {
        const char* pszHeaders;
        const char* pszBody;
        const char* pszText;
        // The code page reported afterwards. It is kNoCodepage where no charset is named and the
        // bytes are not valid UTF-8; one stray E9 is enough to have the whole text read as
        // Western.
        int nCodepage;
    } cases[] = {
        {"Content-Type: text/plain; charset=X-UNKNOWN\n", "Envoy\xC3\xA9", "Envoyé", CP_UTF8},
        {"", "Envoy\xC3\xA9", "Envoyé", CP_UTF8},
        {"Content-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n", "<p>Envoy=C3=A9</p>",
         "<p>Envoyé</p>", CP_UTF8},
        {"Content-Type: text/plain\n", "caf\xE9", "café", kNoCodepage},
        {"Content-Type: text/plain\n", "Envoy\xC3\xA9 caf\xE9", "EnvoyÃ© café", kNoCodepage},
        // A charset that the text names holds, even where the bytes would read as UTF-8.
        {"Content-Type: text/plain; charset=iso-8859-1\n", "Envoy\xC3\xA9", "EnvoyÃ©", kWesternCodepage},
        // us-ascii names no 8-bit byte at all.
        {"Content-Type: text/plain; charset=us-ascii\n", "Envoy\xC3\xA9", "Envoyé", CP_UTF8},
        {"Content-Type: text/plain; charset=ASCII\n", "caf\xE9", "café", kWesternCodepage},
    };
    for (const auto& [pszHeaders, pszBody, pszText, nCodepage] : cases)
    {
        SCOPED_TRACE(pszBody);
        // An 8-bit header without encoded words is read as the body is.
        Parse("Subject: caf\xE9\n"s + pszHeaders + "\n" + pszBody);
        EXPECT_EQ(Text("BodyText"), pszText);
        // E9 alone is not valid UTF-8, so the subject reads the same even where the body turns out
        // to be UTF-8.
        EXPECT_EQ(Text("Subject"), "café");
        EXPECT_EQ(m_message.Get("CodepageOriginal"), nCodepage);
    }

    // A part without a charset inherits the one before it, unless it is UTF-8.
    ParseParts({"Content-Type: text/plain; charset=windows-1255\n\n\xE0", "\nEnvoy\xC3\xA9", "\n\xE1"});
    // The last part still reads E1 as Hebrew: the UTF-8 part in between does not become the
    // charset that later parts inherit.
    EXPECT_EQ(Text("BodyText"), "\u05d0\r\n\r\nEnvoyé\r\n\r\n\u05d1");
}

TEST_F(Reader, FindsAndCleansFileNames)
{
    std::string pieces = "Content-Disposition: inline";
    // The pieces are written from 11 down to 0, so the reader has to sort them, and by number:
    // sorted as text, 10 would come before 2.
    for (int i = 11; i >= 0; --i)
        pieces += "; filename*" + std::to_string(i) + "=" + char('a' + i);
    // A usable filename wins over name, and name* over name. Numbered pieces may arrive out of
    // order or with gaps, and the charset is taken from the first by number. Characters unfit for
    // a file name, a NUL among them, become underscores. Without a name the Content-Location
    // serves, and failing that "att", a number from 0 and an extension by type.
    const std::pair<std::string, const char*> cases[] = {
        {"Content-Type: text/plain; name=second\nContent-Disposition: inline; filename=\"a;b\"", "a;b"},
        {"Content-Type: x/y; name=\"=?utf-8?Q?=C3=A4?=\n =?utf-8?Q?=00b?=\"", "ä_b"},
        {"Content-Type: x/y; name=\"..\\c:/d\"", ".._c__d"},
        {"Content-Type: x/y; name=\"a\\\"b;c\\\\d\"; x=1", "a\"b;c_d"},
        {"Content-Type: x/y; name=\"report\\\"; x=1", "report_"},
        {"Content-Type: x/y; name=plain; name*=iso-8859-1'en'%E4", "ä"},
        {"Content-Type: x/y; name*1*=%A4'n'b; name*0*=utf-8''%C3", "ä'n'b"},
        {"Content-Type: x/y; name*10=!; name*0=\"rock'n'roll\"", "rock'n'roll!"},
        {"Content-Type: x/y; name*1*=utf-8''%C3; name*2*=%A4", "ä"},
        {"Content-Type: x/y; name=second\nContent-Disposition: inline; filename=\"\"", "second"},
        {pieces, "abcdefghijkl"},
        {"Content-Type: x/y\nContent-Location: http://h/a%20b", "http___h_a b"},
        {"Content-Type: image/png; name=pic", "pic.png"},
        {"Content-Type: application/pdf", "att0.dat"},
        {"Content-Type: text/html\nContent-Disposition: Attachment", "att0.html"},
    };
    for (const auto& [headers, pszName] : cases)
    {
        Parse(headers + "\n\ndata");
        EXPECT_EQ(Attachment(1).Get("Filename"), pszName) << headers;
    }
}

TEST_F(Reader, DescribesAttachments)
{
    ParseParts({"Content-Type: Image/PNG; x=1\nContent-ID: <pic>\nContent-Location: here\n\nPNG",
                "Content-Type: message/rfc822\nContent-Disposition: attachment; x=1\n\nSubject: s\n\ninner"});
    const Value picture = Attachment(1);
    EXPECT_EQ(picture.Get("ContentType"), "image/png");
    EXPECT_EQ(picture.Get("ContentID"), "<pic>");
    EXPECT_EQ(picture.Get("PureContentID"), "pic");
    EXPECT_EQ(picture.Get("ContentLocation"), "here");
    EXPECT_TRUE(picture.Get("IsInline"));
    EXPECT_FALSE(picture.Get("IsMessage"));

    const Value inner = Attachment(2);
    // A second parse while the Value is still held: the attachment must own its data and not point
    // into the replaced text.
    Parse("\n\nthe attachments outlive the text that they came from");
    // The number is the part's place counted from 0, while Item counts from 1.
    EXPECT_EQ(inner.Get("Filename"), "att1.eml");
    EXPECT_EQ(inner.Get("ContentDisposition"), "attachment; x=1");
    // The attached message is kept as text, and its Subject is not read as a header of the part.
    EXPECT_EQ(inner.Get("Content"), "Subject: s\r\n\r\ninner");
    EXPECT_FALSE(inner.Get("IsInline"));
    EXPECT_TRUE(inner.Get("IsMessage"));
}

TEST_F(Reader, CutsUuencodedFilesOutOfAMessageWithoutType)
{
    // "#" gives a length of three, and "0V%T" decodes to "Cat". The first "begin" is not at the
    // start of a line and the last has no "end", so both stay text. The second file lacks the "`"
    // line and still counts. The s suffix keeps the NUL in the first file's name.
    const std::string body =
        "\nwe begin 644 here\nbegin 644 ..\\a\0b\n#0V%T\n`\nend\nmid\nbegin 600 c\n#0V%T\nend\n"s + "begin 644 open\n";
    Parse("Subject: s\n" + body);
    EXPECT_EQ(Text("BodyText"), Crlf("we begin 644 here\n\nmid\nbegin 644 open\n"));
    ASSERT_EQ(AttachmentCount(), 2);
    EXPECT_EQ(Attachment(1).Get("Filename"), ".._a_b");
    EXPECT_EQ(Attachment(2).Get("Content"), "Cat");
    // The same body under a declared type keeps its files as text.
    Parse("Content-Type: text/plain\n" + body);
    EXPECT_EQ(AttachmentCount(), 0);
}

TEST_F(Reader, HeadersOnlyReportsTheServersView)
{
    for (const std::string subtype : {"mixed", "alternative"})
    {
        // Set directly, as a server would hand over headers without a body. The true in the next
        // call says so, and 5000 is the size that the server reports.
        m_pMessage->m_bsRawBody.assign("Content-Type: multipart/" + subtype + "; boundary=b\r\n\r\n");
        m_pMessage->ParseRawBody(true, 5000);
        EXPECT_EQ(m_message.Get("Size"), 5000);
        // Without any parts to look at, the subtype decides: mixed counts as having attachments,
        // alternative does not.
        EXPECT_EQ(m_message.Get("HasAttachments"), subtype == "mixed");
    }
    // A change ends the server's view, and the size is then that of the rebuilt text.
    const Value size = m_message.Put("Subject", "s").Get("Size");
    EXPECT_EQ(size, static_cast<int>(Raw().size()));
}

TEST_F(Reader, KeepsTooDeepAMultipartWhole)
{
    // Opens nLevels multiparts inside one another, with boundaries b0, b1 and so on, and closes
    // none of them.
    const auto parseNested = [&](int nLevels) {
        std::string text;
        for (int i = 0; i < nLevels; ++i)
            text +=
                "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
        Parse(text + "\ncore");
    };
    parseNested(100);
    EXPECT_EQ(Text("BodyText"), "core");
    parseNested(101);
    // Boundaries count from 0, so b100 is the 101st level. It is no longer taken apart and becomes
    // an attachment with its delimiter line inside.
    EXPECT_EQ(Attachment(1).Get("Content"), "--b100\r\n\r\ncore");
    parseNested(20000);
    EXPECT_EQ(AttachmentCount(), 1);
}

// At these sizes a quadratic step would not finish.
TEST_F(Reader, TakesVeryManyOfEverything)
{
    constexpr int kMany = 200000;
    std::string headers;
    for (int i = 0; i < kMany; ++i)
        headers += "X-" + std::to_string(i) + ": v\nTo: a@x\n more\nReceived: r\n";
    Parse(headers + "\n" + Repeat("text\nbegin 644 a\n#0V%T\nend\n", kMany));
    EXPECT_EQ(AttachmentCount(), kMany);
    // Each "r" takes three characters with its CRLF, and the last has no CRLF after it.
    EXPECT_EQ(Text("Received").size(), kMany * 3u - 2);
    EXPECT_GT(m_message.Put("Subject", "rebuilt").Get("Size").Int(), kMany * 100);

    ParseParts(std::vector<std::string>(kMany, "\ntext"));
    // Four letters and an empty line of four characters for each part, less the separator that the
    // last one lacks.
    EXPECT_EQ(Text("BodyText").size(), kMany * 8u - 4);
    // The delimiter here is "---", so millions of places in this line look like one, but none
    // starts a line. The "x" and the dashes are the text; the empty lines before them are not
    // counted.
    Parse("Content-Type: multipart/mixed; boundary=-\n\n\n\nx" + Repeat("-", kMany * 20));
    EXPECT_EQ(Text("BodyText").size(), kMany * 20u + 1);
}

// An LF alone in a text of CRLF lines, or LF lines throughout: every family is read in one pass, and reads as it
// should.
TEST_F(Reader, TakesVeryManyShortLinesPartsAndFoldsWhateverTheirLineEnds)
{
    constexpr int kMany = 128000;
    // Empty parts in a row, and a single LF alone in the epilogue.
    const std::string parts = "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" +
                              Repeat("--b\r\n", kMany) + "--b\r\n\r\nlast\r\n--b--\r\nend\n";
    ParseBytes(parts);
    EXPECT_EQ(Text("Subject") + "|" + Text("BodyText").substr(Text("BodyText").size() - 4), "s|last");
    // The single LF in the epilogue stays alone: it gets no CR in a text that otherwise has CRLF
    // lines.
    EXPECT_EQ(Raw(), parts);

    // Short LF lines, as a reply quotes them.
    ParseBytes("Subject: re\n\n" + Repeat(">\n> ok\n\n--\n", kMany));
    EXPECT_EQ(Text("BodyText"), Crlf(Repeat(">\n> ok\n\n--\n", kMany)));
    ParseBytes("Subject: e\n\n" + std::string(kMany, '\n') + "x");
    EXPECT_EQ(Text("BodyText"), Repeat("\r\n", kMany) + "x");

    // Folds in LF alone, in a CRLF text and in an LF one.
    for (const char* pszEnd : {"\r\n", "\n"})
    {
        // The folds are LF alone in both rounds, while pszEnd ends the headers themselves. Each
        // "\n b" must read as " b" either way.
        ParseBytes("Subject: a" + Repeat("\n b", kMany) + pszEnd + "To: t@x" + pszEnd + pszEnd + "body");
        EXPECT_EQ(Text("Subject"), "a" + Repeat(" b", kMany));
        EXPECT_EQ(Text("ToAddr") + Text("BodyText"), "t@xbody");
    }
}

TEST_F(Reader, KeepsTheTextOfAHeaderLineThatAnLfAloneBreaks)
{
    ParseBytes("Subject: first\nsecond\r\nTo: t@x\r\n\r\nbody");
    // What follows the LF has no blank in front, so it is no fold, and no colon, so it is no
    // header. It stays in the value along with the LF.
    EXPECT_EQ(Text("Subject") + "|" + Text("ToAddr"), "first\nsecond|t@x");
    EXPECT_EQ(Raw(), "Subject: first\nsecond\r\nTo: t@x\r\n\r\nbody");

    // Text in a double-byte charset, whose second bytes may be "@" or a backslash, stays in the value too.
    const struct
    {
        const char* pszCharset;
        std::string bytes;
        std::string utf8;
    } texts[] = {
        {"shift_jis", "\x95\x5c\x81\x40@/", "表　@/"}, // 表 95 5C, the ideographic space 81 40
        {"big5", "\xa4\x40\xa5\x5c@/", "一功@/"},      // 一 A4 40, 功 A5 5C
        {"utf-8", "\xc3\xa9\\@/", "é\\@/"},
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE(text.pszCharset);
        // The charset is named after Subject, so the value can be decoded only when all headers
        // have been read.
        const std::string bytes = "Subject: first\n" + text.bytes +
                                  "\r\nContent-Type: text/plain; charset=" + text.pszCharset +
                                  "\r\nTo: t@x\r\n\r\nbody";
        ParseBytes(bytes);
        EXPECT_EQ(Text("Subject") + "|" + Text("ToAddr"), "first\n" + text.utf8 + "|t@x");
        EXPECT_EQ(Raw(), bytes);
    }

    // The blanks of a fold before the first word of a value separate nothing.
    Parse("Subject:\n\tHello there\nFrom:\n  F <f@x>\nTo:\n\tt@x\nDate:\n\tMon, 1 Jan 2024 00:00:00 +0000\n"
          "Comments: a\n\tb\n\n");
    EXPECT_EQ(Text("Subject") + "|" + Text("FromAddr") + "|" + Text("ToAddr") + "|" + Text("Date"),
              "Hello there|F <f@x>|t@x|Mon, 1 Jan 2024 00:00:00 +0000");
    EXPECT_EQ(m_message.Call("GetHeader", "Comments"), "a\tb");
}

TEST_F(Reader, AnyDamageStillParsesAndRebuilds)
{
    const std::string sound = Crlf("To: =?utf-8?B?w6Q=?= <a@x>\nContent-Type: multipart/mixed;\n\tboundary=\"-b\"\n\n"
                                   "---b\nContent-Type: text/html; charset=utf-8\n\n<a href='x'>&amp;</a>\n"
                                   "---b\nContent-Disposition: x; filename*0*=utf-8''%C3; filename*1=a\n"
                                   "Content-Transfer-Encoding: uue\n\nbegin 644 a\n#0V%T\nend\n---b--\n");
    // Characters that steer the parser: line ends, blanks, and the marks of parameters, quotes and
    // encodings, with a NUL and a byte that UTF-8 does not allow.
    const std::string alphabet = "\r\n\t -=?;:\"'*%<\0\xff"s;
    // Seeded with the default, so a text that fails comes up again in the next run.
    std::minstd_rand random;
    for (int i = 0; i < 3000; ++i)
    {
        std::string text = sound;
        // Replaces up to seven bytes with up to two copies of one character. The position is below
        // the size, as replace throws beyond the end, and four such edits cannot empty the text.
        for (int nEdits = 0; nEdits < 4; ++nEdits)
            text.replace(random() % text.size(), random() % 8, random() % 3, alphabet[random() % alphabet.size()]);
        // Cuts the tail off in odd rounds and leaves even ones whole. At least one byte remains.
        text.resize(text.size() - random() % text.size() * (i % 2));
        ParseBytes(text);
        // At most a CR goes before an LF alone; without any CRLF, before each.
        const std::string raw = Raw();
        // Both sides are brought to LF and then to CRLF, so that they may differ in line ends but
        // in nothing else.
        ASSERT_EQ(Crlf(bstring::borrow(raw).replace("\r\n", "\n").view()),
                  Crlf(bstring::borrow(text).replace("\r\n", "\n").view()));
        if (!Contains(text, "\r\n"))
        {
            ASSERT_EQ(raw, Crlf(text));
        }
        // The Put forces a rebuild from the parsed pieces, and the clone shows that the result can
        // be used.
        ASSERT_EQ(m_message.Put("XMailer", "x").Call("Clone").Get("XMailer"), "x") << text;
    }
}

} // namespace

} // namespace corvane::test
