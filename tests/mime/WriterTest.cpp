/*
 * Sets properties on a mail message object, has it build its raw MIME text, and compares that text
 * with the expected lines or reads it back through a parse or a clone. Put and Call only change
 * the message; reading Raw(), RawBody or Size brings the text up to date, so changes must come
 * before the read that checks them. GoogleTest makes a new fixture for every test, but within a
 * test the one m_message keeps its fields, headers and attachments from step to step and from one
 * loop round to the next. Two tests create their own message per round instead.
 */
#include "core/Charset.h"
#include "mime/Entity.h"
#include "mime/MessageFixture.h"

#include <regex>

namespace corvane::test
{

namespace
{

// Both helpers are const and still change the message: Outline leaves Date and MessageId set, and
// Attach adds one more attachment on top of those already there.
class Writer : public MessageFixture
{
protected:
    // The raw text with a fixed Date and Message-ID, and "B1" to "B3" for the boundaries.
    std::string Outline() const
    {
        // These come before Raw(), so the build takes them up. They are put anew on every call
        // because a given id serves for one build only, as
        // RebuildsOnlyAfterAChangeAndKeepsAGivenIdOnce shows.
        m_message.Put("Date", "today").Put("MessageId", "<id>");
        // The one captured digit is the number of the boundary: "----=_NextPart_001_..." becomes
        // "B1". The hexadecimal groups after it vary and are dropped.
        static const std::regex kBoundary(R"(----=_NextPart_00(\d)_[0-9A-F]{4}_[0-9A-F]{8}\.[0-9A-F]{8})");
        return std::regex_replace(Raw(), kBoundary, "B$1");
    }

    // The content is "abc", which shows up as YWJj in base64. With an empty type the writer finds
    // one from the name, so "p.png" goes out as image/png. An id sends the attachment to the
    // related level.
    void Attach(const char* pszName, const char* pszType = "", const char* pszId = "") const
    {
        m_message.Call("AddStringAttachment", "abc", true, pszName, pszType, pszId);
    }
};

TEST_F(Writer, WritesASinglePartWithItsHeadersInOrder)
{
    m_message.Call("AddHeader", "X-Note", "first");
    // The name differs from the first only in case, so this replaces the value instead of adding a
    // line. The output has a single X-Note, in the first spelling, with é as =C3=A9.
    m_message.Call("AddHeader", "x-note", "é");
    // The fields are put roughly in the reverse of the expected order, so the order in the text
    // must come from the writer and not from the calls. BCCAddr is put as well and has no line in
    // the result. The blank line inside ReturnPath must not end the header: the value becomes two
    // Return-Path lines.
    m_message.Put("Subject", "Grüße").Put("BCCAddr", "b@x").Put("CCAddr", "c@x").Put("ToAddr", "t@x");
    m_message.Put("ReplyToAddr", "r@x").Put("FromAddr", "f@x").Put("ReturnPath", "<a>\r\n\r\n<b>").Put("BodyText", "ü");
    EXPECT_EQ(Outline(), Crlf(R"(Return-Path: <a>
Return-Path: <b>
MIME-Version: 1.0
From: f@x
Reply-To: r@x
To: t@x
CC: c@x
Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=
Content-Type: text/plain; charset="utf-8"
Content-Transfer-Encoding: quoted-printable
X-Mailer: Corvane Objects (ActiveX) 9.4
Date: today
Message-ID: <id>
X-Note: =?utf-8?Q?=C3=A9?=

=C3=BC)"));
}

TEST_F(Writer, NestsAlternativeInRelatedInMixed)
{
    // An empty XMailer drops the X-Mailer line. BodyFormat 1 makes the body HTML, which is what
    // brings the plain alternative into the text.
    m_message.Put("XMailer", "").Put("BodyFormat", 1).Put("BodyText", "<p>").Put("AltBodyText", "plain");
    // With Enable8bitEncoding on, encoding 1 is labelled 8bit even for the pure ASCII "<p>" and
    // "BEGIN". LabelsEncodingOneByTheBytesOfEachBody leaves the flag alone and gets 7bit for such
    // text. AltBodyEncoding 0 writes no transfer encoding line at all.
    m_message.Put("BodyEncoding", 1).Put("Enable8bitEncoding", true).Put("AltBodyEncoding", 0);
    m_message.Put("SpecialBodyText", "BEGIN").Put("SpecialBodyContentType", "text/calendar");
    m_message.Put("SpecialBodyHeaders", "X-A: 1\r\n");
    // The three attachments take three routes. The first has no id and lands in the mixed level,
    // with its quote escaped in both name and filename. The second has an id and lands in the
    // related level, without a disposition. The third, named "<NONE>", gets neither a name nor an
    // encoding.
    Attach("a\"b.pdf");
    Attach("p.png", "", "<pic>");
    Attach("<NONE>", "message/rfc822");
    // The boundaries are numbered from the outside in: B1 is mixed, B2 related and B3 alternative.
    // A level closes with its "--" line before the next part of the level around it begins.
    EXPECT_EQ(Outline(), Crlf("MIME-Version: 1.0\nContent-Type: multipart/mixed;\n\tboundary=\"B1\"\n"
                              "Date: today\nMessage-ID: <id>\n\n"
                              "--B1\nContent-Type: multipart/related;\n\ttype=\"multipart/alternative\";\n"
                              "\tboundary=\"B2\"\n\n"
                              "--B2\nContent-Type: multipart/alternative;\n\tboundary=\"B3\"\n\n"
                              "--B3\nContent-Type: text/plain; charset=\"utf-8\"\n\nplain\n"
                              "--B3\nContent-Type: text/html; charset=\"utf-8\"\n"
                              "Content-Transfer-Encoding: 8bit\n\n<p>\n"
                              "--B3\nContent-Type: text/calendar\nX-A: 1\nContent-Transfer-Encoding: 8bit\n\nBEGIN\n"
                              "--B3--\n"
                              "--B2\nContent-Type: image/png;\n\tname=\"p.png\"\n"
                              "Content-Transfer-Encoding: base64\nContent-ID: <pic>\n\nYWJj\n"
                              "--B2--\n"
                              "--B1\nContent-Type: application/pdf;\n\tname=\"a\\\"b.pdf\"\n"
                              "Content-Transfer-Encoding: base64\n"
                              "Content-Disposition: attachment;\n\tfilename=\"a\\\"b.pdf\"\n\nYWJj\n"
                              "--B1\nContent-Type: message/rfc822\n\nabc\n"
                              "--B1--"));
}

TEST_F(Writer, KeepsALevelOnceNeededAndTakesAForcedType)
{
    // The picture has an id, so even a plain text body is wrapped in a related level, whose type
    // parameter names the text part.
    Attach("p.png", "", "pic");
    EXPECT_PRED2(Contains, Outline(), "multipart/related;\r\n\ttype=\"text/plain\";\r\n\tboundary=\"B1\"");
    m_message.Call("SetMultipartContentType", "multipart/report", "report-type=x");
    // With the picture gone the text alone would need no multipart, yet the level stays: the type
    // parameter still follows the forced type and its own parameter.
    m_message.Get("Attachments").Call("RemoveAll");
    EXPECT_FALSE(Contains(Raw(), "p.png"));
    EXPECT_PRED2(Contains, Raw(), "Content-Type: multipart/report;\r\n\treport-type=x;\r\n\ttype=");
}

TEST_F(Writer, RebuildsOnlyAfterAChangeAndKeepsAGivenIdOnce)
{
    // The two properties differ. A given MessageId is used by the next build, while MessageDate is
    // overwritten with the date of the build.
    m_message.Put("MessageId", "<mine>").Put("MessageDate", "not kept");
    const std::string first = Raw();
    EXPECT_PRED2(Contains, first, "Message-ID: <mine>");
    EXPECT_NE(Text("Date"), "not kept");

    // None of these may cause a build. If one did, "<mine>" would give way to a generated id, as
    // it does after the Subject change below, and the texts would differ.
    m_message.Put("BCCAddr", "b@x").Put("AltBodyOptions", 2).Put("BodyFormat", 4).Put("BodyEncoding", -1);
    EXPECT_EQ(Raw(), first);
    // Reading Size is enough to make the build happen. The given id was used up by the first
    // build, so this one generates its own, digits before the @.
    m_message.Put("Subject", "s").Get("Size");
    EXPECT_TRUE(std::regex_match(Text("MessageId"), std::regex(R"(<\d+-?\d+@.+>)")));
}

TEST_F(Writer, NoValueStartsAHeaderOfItsOwn)
{
    // The value holds all three kinds of line break, CRLF, a lone LF and a lone CR, and also ends
    // in one.
    const std::string evil = "a\r\nEvil: 1\nEvil: 2\rEvil: 3\r\n";
    // Encoding alone could hide the breaks, so the values are tried with it off as well, where the
    // text is otherwise written as it is.
    for (const bool bEncode : {true, false})
    {
        m_message.Put("AutoEncodeHeaders", bEncode);
        for (const char* pszName : {"FromAddr", "ReplyToAddr", "ToAddr", "CCAddr", "Subject", "XMailer", "Date",
                                    "MessageId", "Charset", "SpecialBodyContentType"})
            m_message.Put(pszName, evil);
        m_message.Put("SpecialBodyText", "x").Put("ReturnPath", "a\nEvil: 4").Call("AddHeader", "X-A", evil);
        m_message.Call("SetMultipartContentType", evil, evil);
        Attach(evil.c_str(), evil.c_str());
        Attach("a", "", evil.c_str());
        // The search looks for a break directly followed by "Evil". The word itself may stay in
        // the text, as long as it does not begin a line.
        EXPECT_FALSE(std::regex_search(Raw(), std::regex("[\r\n]Evil"))) << Raw();
        // The header must still be there with the start of its value; dropping it whole would pass
        // the search above.
        EXPECT_PRED2(Contains, Text("RawHeader"), "X-A: a");
    }
    // A break followed by a tab is regular folding and does not start a new header, so it is kept
    // as given. AutoEncodeHeaders is still off from the last round.
    m_message.Put("Subject", "folded\r\n\tproperly");
    EXPECT_PRED2(Contains, Raw(), "Subject: folded\r\n\tproperly\r\n");

    // A name is printable ASCII without a colon, whatever the ANSI code page would make of it.
    for (const char* pszName : {"", "A:B", "A B", "A\r\nB", "A\x7f", "Subject", "X-Ünï", "X-日本", "\tX", "X\u00a0"})
        EXPECT_FALSE(m_message.Call("AddHeader", pszName, "v")) << pszName;
    // The punctuation that ASCII allows in a name is accepted and written unchanged, including the
    // quote and the braces.
    EXPECT_TRUE(m_message.Call("AddHeader", "X-!#$%&'*+.^_`|~{}\"", "v"));
    EXPECT_PRED2(Contains, Raw(), "\r\nX-!#$%&'*+.^_`|~{}\": v\r\n");
    EXPECT_FALSE(Contains(Raw(), "X-?"));
}

TEST_F(Writer, MinimalRebuildChangesHeadersAndKeepsTheBody)
{
    Parse("Subject: old\nX-Gone: 1\nReceived: one\nX-Folded: a\n\tb\nReceived: two\nBcc: seen@x\n\nbody =\xff\n");
    // Subject belongs to a property, so outside MinimalRebuild it can be neither removed nor added
    // as a free header. Once the mode is on, the same name is accepted by both calls.
    EXPECT_FALSE(m_message.Call("RemoveHeader", "Subject"));
    m_message.Put("MinimalRebuild", true).Put("ToAddr", "t@x");
    EXPECT_TRUE(m_message.Call("AddHeader", "Subject", "new"));
    EXPECT_TRUE(m_message.Call("RemoveHeader", "x-gone"));
    EXPECT_FALSE(m_message.Call("RemoveHeader", "x-gone"));
    // The Received lines move to the front in their old order, Subject is replaced where it stood,
    // and To, which had no line before, is added at the end. The folded line and the loaded Bcc
    // line stay as they were, and so does the body with its byte FF, which a full build would have
    // to encode.
    EXPECT_EQ(
        Raw(),
        Crlf("Received: one\nReceived: two\nSubject: new\nX-Folded: a\n\tb\nBcc: seen@x\nTo: t@x\n\nbody =\xff\n"));
    // One call takes away both Received lines, so the text now begins with Subject.
    EXPECT_TRUE(m_message.Call("RemoveHeader", "RECEIVED"));
    EXPECT_TRUE(Raw().starts_with("Subject"));
}

TEST_F(Writer, ARemovedHeaderStaysAwayUntilItsFieldIsPutOrTheMessageIsBuiltInFull)
{
    Parse("To: t@x\nSubject: s\nX-A: 1\n\nbody");
    m_message.Put("MinimalRebuild", true);
    // In this mode a removal takes the line out of the text but leaves the property alone, which
    // is why PureToAddr below still gives the address.
    EXPECT_TRUE(m_message.Call("RemoveHeader", "SUBJECT") && m_message.Call("RemoveHeader", "to"));
    EXPECT_EQ(Raw(), Crlf("X-A: 1\n\nbody"));
    EXPECT_EQ(Text("PureToAddr"), "t@x");
    // Putting Subject brings back that line only, now at the end of the header. To stays away
    // because its field was not put again.
    EXPECT_EQ(m_message.Put("Subject", "new").Get("RawBody"), Crlf("X-A: 1\nSubject: new\n\nbody"));
    // A full build writes the header from the fields and no longer from the loaded lines, so the
    // removed To returns.
    EXPECT_PRED2(Contains, m_message.Put("MinimalRebuild", false).Put("XMailer", "").Get("RawBody").Text(), "To: t@x");
}

TEST_F(Writer, ACharsetThatTheSystemCannotWriteLosesNoText)
{
    // No system writes UTF-16 as a code page; whether it writes the other depends on the system.
    for (const auto& [pszCharset, pszBody] : {std::pair{"unicode", "abc"}, {"iso-2022-jp", "日本"}})
    {
        m_message.Put("Charset", pszCharset).Put("ToAddr", "t@x").Put("Subject", "日本").Put("BodyText", pszBody);
        m_message.Call("AddHeader", "X-A", "a");
        // The id is given without angle brackets and is expected back with them, as "<pic>".
        Attach("日本.png", "", "pic");
        const Value copy = m_message.Call("Clone");
        // Item counts from 1. The second round adds a further attachment with the same name and
        // id, so the first one serves for both rounds.
        const Value picture = copy.Get("Attachments").Call("Item", 1);
        EXPECT_EQ(copy.Get("BodyText"), pszBody);
        // The copy may name another charset than the one that was put, but the texts read from it
        // must be the same.
        EXPECT_NE(copy.Get("Charset"), "unicode");
        EXPECT_EQ(copy.Get("ToAddr").Text() + copy.Get("Subject").Text() + copy.Call("GetHeader", "X-A").Text(),
                  "t@x日本a");
        EXPECT_EQ(picture.Get("Filename").Text() + picture.Get("ContentID").Text(), "日本.png<pic>");
    }
}

TEST_F(Writer, WritesUtf8WhereTheCharsetIsMissingUnknownOrTooSmall)
{
    // Six Cyrillic letters of two UTF-8 bytes each, in quoted-printable: D0 9F is the first
    // letter, П. The same run serves for header and body.
    const std::string privet = "=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82";
    const std::string utf8 = "text/plain; charset=\"utf-8\"";
    // The rule behind the table: the given charset is kept while it can hold the text, and
    // otherwise header and body go over to utf-8 together. ASCII text under an empty charset gets
    // no charset parameter, while Cyrillic text gets utf-8. For "café" the charset iso-8859-1
    // suffices, so é is the single byte E9; with Привет added, the same é becomes C3 A9.
    const struct
    {
        const char* pszCharset;
        const char* pszText;
        std::string header, type, body;
    } cases[] = {
        {"", "Re: hi", "Re: hi", "text/plain", "Re: hi"},
        {"", "Привет", "=?utf-8?Q?" + privet + "?=", utf8, privet},
        {"x-unknown", "hi", "hi", "text/plain; charset=\"x-unknown\"", "hi"},
        {"x-unknown", "Привет", "=?utf-8?Q?" + privet + "?=", utf8, privet},
        {"iso-8859-1", "café", "=?iso-8859-1?Q?caf=E9?=", "text/plain; charset=\"iso-8859-1\"", "caf=E9"},
        {"iso-8859-1", "café Привет", "=?utf-8?Q?caf=C3=A9_" + privet + "?=", utf8, "caf=C3=A9 " + privet},
        // The Western code page that reads these names holds more than they do.
        {"iso-8859-1", "€ Grüße", "=?utf-8?Q?=E2=82=AC_Gr=C3=BC=C3=9Fe?=", utf8, "=E2=82=AC Gr=C3=BC=C3=9Fe"},
        {"Latin1", "Grüße", "=?Latin1?Q?Gr=FC=DFe?=", "text/plain; charset=\"Latin1\"", "Gr=FC=DFe"},
        {"us-ascii", "Grüße", "=?utf-8?Q?Gr=C3=BC=C3=9Fe?=", utf8, "Gr=C3=BC=C3=9Fe"},
        {"ascii", "hi", "hi", "text/plain; charset=\"ascii\"", "hi"},
        // In UTF-7 even ASCII punctuation is lost to a reader of headers; the body keeps the charset.
        {"utf-7", "Grüße <a@x>", "=?utf-8?Q?Gr=C3=BC=C3=9Fe_<a@x>?=", "text/plain; charset=\"utf-7\"",
         "Gr+APwA3w-e +ADw-a+AEA-x+AD4-"},
        {"utf-7", "a@x", "a@x", "text/plain; charset=\"utf-7\"", "a+AEA-x"},
    };
    for (const auto& [pszCharset, pszText, header, type, body] : cases)
    {
        SCOPED_TRACE(std::string(pszCharset) + " " + pszText);
        // One text goes into the subject, a free header and the body, so the three are checked for
        // the same decision. AddHeader replaces the X-A of the round before.
        m_message.Put("Charset", pszCharset).Put("Subject", pszText).Put("BodyText", pszText);
        m_message.Call("AddHeader", "X-A", pszText);
        const std::string raw = Raw();
        EXPECT_PRED2(Contains, raw, "\r\nSubject: " + header + "\r\n");
        EXPECT_PRED2(Contains, raw, "\r\nX-A: " + header + "\r\n");
        // The line break right after the type makes this an exact match: "text/plain" passes only
        // if no charset parameter follows.
        EXPECT_PRED2(Contains, raw, "\r\nContent-Type: " + type + "\r\n");
        EXPECT_TRUE(raw.ends_with("\r\n\r\n" + body)) << raw;
    }
    // With encoding off, the header carries the bare UTF-8 bytes even though no charset is set.
    m_message.Put("Charset", "").Put("AutoEncodeHeaders", false).Put("Subject", "Привет");
    EXPECT_PRED2(Contains, Raw(), "\r\nSubject: Привет\r\n");
}

TEST_F(Writer, FoldsALongAsciiHeaderWithOrWithoutACharset)
{
    // Each value is longer than one line may be: 2000 characters of subject, 1200 of added header
    // and 1092 of addresses. The first two end in a space, which must survive folding and reading
    // back as well.
    const std::string subject = Repeat("word ", 400), added = Repeat("val ", 300),
                      to = Repeat("user@x.de, ", 99) + "a@b";
    for (const char* pszCharset : {"", "utf-8", "iso-8859-1"})
    {
        SCOPED_TRACE(pszCharset);
        m_message.Put("Charset", pszCharset).Put("Subject", subject).Put("ToAddr", to).Put("BodyText", "hi");
        m_message.Call("RemoveHeader", "X-Long");
        m_message.Call("AddHeader", "X-Long", added);
        const std::string raw = Raw();
        const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
        bstring::Vector lines;
        bstring::borrow(head).split(lines, "\r\n", true, false);
        EXPECT_GT(lines.size(), 12);
        // RFC 5322 allows 998 characters in a line, not counting its CRLF.
        for (const bstring& bsLine : lines)
            EXPECT_LE(bsLine.nSize, 998);
        EXPECT_PRED2(Contains, raw, "\r\nSubject: word word ");
        const Value copy = m_message.Call("Clone");
        // Unfolding must give back the exact text: no space lost at a fold and none added.
        EXPECT_EQ(copy.Get("Subject").Text() + copy.Call("GetHeader", "X-Long").Text(), subject + added);
        EXPECT_EQ(copy.Get("PureToAddr"), m_message.Get("PureToAddr"));
    }
    // Whoever turns encoding off gets the text as it is.
    m_message.Put("AutoEncodeHeaders", false).Put("Subject", "").Put("Subject", subject);
    EXPECT_PRED2(Contains, Raw(), "\r\nSubject: " + subject + "\r\n");
}

TEST_F(Writer, PureAddressesAreTheSameBeforeAndAfterABuildAndAParse)
{
    // The first list mixes commas and semicolons, a comma inside a quoted name, and a group.
    // Names, comments and the group name "Team" fall away, and the addresses are joined with a
    // comma and a space.
    const char* const lists[][2] = {
        {"Jörg <jörg@bücher.example>, \"Ann, Б\" <ann@пример.испытание>; c@x, Team: é@x.example, d@x;",
         "jörg@bücher.example, ann@пример.испытание, c@x, é@x.example, d@x"},
        {"é@x.example (É), d@x", "é@x.example, d@x"},
    };
    const char* const fields[][2] = {
        {"FromAddr", "PureFromAddr"},
        {"ReplyToAddr", "PureReplyToAddr"},
        {"ToAddr", "PureToAddr"},
        {"CCAddr", "PureCCAddr"},
    };
    for (const auto& [pszList, pszPure] : lists)
    {
        // Neither iso-8859-1 nor an empty charset can hold the Cyrillic address, and the result
        // must still be the same.
        for (const char* pszCharset : {"utf-8", "iso-8859-1", ""})
        {
            for (const auto& [pszField, pszPureField] : fields)
            {
                SCOPED_TRACE(std::string(pszList) + " " + pszCharset + " " + pszField);
                m_message.Put("Charset", pszCharset).Put(pszField, pszList);
                // The addresses are read at three points: straight after the Put, after Size has
                // built the text, and from a clone.
                EXPECT_EQ(Text(pszPureField), pszPure);
                m_message.Put(pszField, pszList).Get("Size");
                EXPECT_EQ(Text(pszPureField), pszPure);
                EXPECT_EQ(m_message.Call("Clone").Get(pszPureField), pszPure);
            }
        }
    }
}

// Unencoded header text is read as UTF-8, so an address is never written in a legacy charset.
TEST_F(Writer, WritesANonAsciiAddressInUtf8WhateverTheCharset)
{
    // The first case mixes two charsets in one line: the comment É is an encoded word with the
    // iso-8859-1 byte C9, while é in the address stays UTF-8. In Shift_JIS the characters 表 (95
    // 5C) and ソ (83 5C) end in the byte of a backslash, which would act as an escape in an
    // address; their UTF-8 bytes contain none.
    const struct
    {
        const char* pszCharset;
        const char* pszList;
        const char* pszWritten;
        const char* pszPure;
    } cases[] = {
        {"iso-8859-1", "é@x.example (É)", "\r\nTo: é@x.example (=?iso-8859-1?Q?=C9?=)\r\n", "é@x.example"},
        {"iso-8859-1", "Jörg <jörg@bücher.example>", "?=<jörg@bücher.example>\r\n", "jörg@bücher.example"},
        {"shift_jis", "表@x.example, A <ソ@x.example>", "\r\nTo: 表@x.example, A <ソ@x.example>\r\n",
         "表@x.example, ソ@x.example"},
    };
    for (const auto& [pszCharset, pszList, pszWritten, pszPure] : cases)
    {
        SCOPED_TRACE(pszList);
        m_message.Put("Charset", pszCharset).Put("ToAddr", pszList);
        const std::string raw = Raw();
        EXPECT_PRED2(Contains, raw, pszWritten);
        EXPECT_EQ(Text("PureToAddr"), pszPure);
        ParseBytes(raw);
        EXPECT_EQ(Text("PureToAddr"), pszPure);
    }
}

// The special body goes out in the code page of the others (this system reads iso-8859-1 as windows-1252, which
// holds €, not Ω); an alternative that is never written counts for nothing.
TEST(BodyCharset, IsChosenOnTheTextsThatAreWritten)
{
    // The type column is the label of the main body, the end column the close of a body somewhere
    // in the text. Format 0 does not write the alternative, so Привет leaves iso-8859-1 in place;
    // format 1 writes it and moves the HTML part to utf-8 too. €Ω in the special body does the
    // same, while é fits and goes out as E9.
    const struct
    {
        int nBodyFormat;
        const char* pszAltBody;
        const char* pszSpecialBody;
        const char* pszType;
        const char* pszEnd;
    } cases[] = {
        {0, "Привет", "", "text/plain; charset=\"iso-8859-1\"", "\r\n\r\nplain"},
        {1, "Привет", "", "text/html; charset=\"utf-8\"", "\r\n\r\nplain\r\n"},
        {0, "", "€Ω", "text/plain; charset=\"utf-8\"", "\r\n\r\n=E2=82=AC=CE=A9\r\n"},
        {0, "", "é", "text/plain; charset=\"iso-8859-1\"", "\r\n\r\n=E9\r\n"},
    };
    for (const auto& [nBodyFormat, pszAltBody, pszSpecialBody, pszType, pszEnd] : cases)
    {
        SCOPED_TRACE(std::string(pszAltBody) + pszSpecialBody);
        // A new message per case keeps the alternative and special bodies of one case out of the
        // next.
        const auto pMessage = CreateObject<CMessage>();
        Value(pMessage).Put("Charset", "iso-8859-1").Put("BodyFormat", nBodyFormat).Put("BodyText", "plain");
        Value(pMessage).Put("AltBodyText", pszAltBody).Put("SpecialBodyText", pszSpecialBody);
        // The text is copied while the temporary pin still holds it; a bare view would outlast the
        // pin.
        const std::string raw(pMessage->PinRawBody()->view());
        EXPECT_PRED2(Contains, raw, "Content-Type: " + std::string(pszType) + "\r\n");
        EXPECT_PRED2(Contains, raw, pszEnd);
    }
}

TEST_F(Writer, PassesOnABodyInASevenBitCharset)
{
    // The escape sequences switch to the Japanese set and back to ASCII, so all bytes of the body
    // lie below 0x80 although the text is not ASCII. The changed subject forces a build, which
    // must hand these bytes on as they are.
    Parse("Content-Type: text/plain; charset=iso-2022-jp\n\n\x1b$BF|\x1b(B");
    m_message.Put("BodyEncoding", 1).Put("Subject", "changed");
    EXPECT_PRED2(Contains, Raw(), "charset=\"iso-2022-jp\"");
    EXPECT_TRUE(Raw().ends_with("\r\n\r\n\x1b$BF|\x1b(B"));
}

TEST_F(Writer, LabelsEncodingOneByTheBytesOfEachBody)
{
    struct Case
    {
        const char* pszCharset;
        const char* pszBody;
        const char* pszLabel;
    };
    // UTF-7 writes every character in ASCII.
    for (const auto& [pszCharset, pszBody, pszLabel] : {Case{"utf-8", "plain", "7bit"},
                                                        {"utf-8", "ü", "8bit"},
                                                        {"iso-8859-1", "ü", "8bit"},
                                                        {"koi8-r", "привет", "8bit"},
                                                        {"utf-7", "ü", "7bit"}})
    {
        // The label follows the bytes after conversion, not the characters: ü is C3 BC in utf-8
        // and FC in iso-8859-1, both 8bit, but "+APw-" in utf-7, which is 7bit.
        m_message.Put("Charset", pszCharset).Put("BodyEncoding", 1).Put("BodyText", pszBody);
        EXPECT_PRED2(Contains, Raw(), std::string("\r\nContent-Transfer-Encoding: ") + pszLabel + "\r\n") << pszCharset;
    }

    // Three bodies in one message get their labels independently: the 8bit neighbours do not
    // change the 7bit of "<p>". Without attachments the alternative is the outermost level, hence
    // B1.
    m_message.Put("Charset", "utf-8").Put("BodyFormat", 1).Put("BodyText", "<p>").Put("AltBodyText", "ü");
    m_message.Put("AltBodyEncoding", 1).Put("SpecialBodyText", "é").Put("SpecialBodyContentType", "text/calendar");
    EXPECT_PRED2(Contains, Outline(),
                 Crlf("--B1\nContent-Type: text/plain; charset=\"utf-8\"\nContent-Transfer-Encoding: 8bit\n\nü\n"
                      "--B1\nContent-Type: text/html; charset=\"utf-8\"\nContent-Transfer-Encoding: 7bit\n\n<p>\n"
                      "--B1\nContent-Type: text/calendar\nContent-Transfer-Encoding: 8bit\n\né\n"));
}

TEST_F(Writer, NeverRevealsBlindRecipients)
{
    // Goes through minimal, full and minimal builds again and joins the texts, so that one search
    // covers them all, including the changes from one mode to the other.
    const auto rebuildBothWays = [](const Value& message) {
        std::string texts;
        for (const bool bMinimal : {true, false, true})
            texts += message.Put("MinimalRebuild", bMinimal).Put("Charset", "utf-8").Get("RawBody").Text();
        return texts;
    };
    m_message.Put("BCCAddr", "secret@x");
    EXPECT_FALSE(Contains(rebuildBothWays(m_message), "secret"));

    const auto pCopy = CreateObject<CMessage>();
    // The copied recipient can be read from the copy as a header, yet it must stay out of the text
    // just like the property.
    m_pMessage->CopyHeaderTo("bcc", *pCopy);
    EXPECT_EQ(Value(pCopy).Call("GetHeader", "bcc"), "secret@x");
    EXPECT_FALSE(Contains(rebuildBothWays(pCopy), "secret"));

    // A BCC header added by name is a different matter: the caller asked for that line, so it is
    // written.
    m_message.Call("AddHeader", "BCC", "open@x");
    EXPECT_PRED2(Contains, Raw(), "BCC: open@x");

    // A loaded Bcc line that a build encodes anew never takes an earlier value of the property.
    for (const char* pszText : {"Bcc:\n\n", "Bcc: \xe9 <e@x>\n\n"})
    {
        Parse(pszText);
        EXPECT_FALSE(Contains(rebuildBothWays(m_message), "secret"));
    }
}

TEST_F(Writer, PresetTypeCarriesEveryByte)
{
    // The body text is a whole entity with its own Content-Type and all byte values, so any
    // conversion or encoding on the way would show.
    const std::string entity = "Content-Type: x/y\r\n\r\n" + AllBytes();
    m_pMessage->m_bPresetContentType = true;
    m_pMessage->m_bsPresetContentType = "multipart/signed\r\nX-More: 1";
    // The body is held as wide text, so the bytes are widened through the Western code page and
    // must come back from it unchanged.
    m_pMessage->m_wbsBodyText = ToWide(entity, kWesternCodepage);
    EXPECT_PRED2(Contains, Raw(), "Content-Type: multipart/signed\r\nX-More: 1\r\n");
    EXPECT_TRUE(Raw().ends_with("\r\n\r\n" + entity));

    m_pMessage->m_bsPresetContentType = "multipart/signed";
    // The attachment forces a multipart around the entity, which must then be the first part, byte
    // for byte, with the attachment as the second.
    Attach("smime.p7s");
    const auto pText = m_pMessage->PinRawBody();
    const MimeEntity whole(*pText);
    const auto parts = SplitMultipart(whole.bsBody, whole.Boundary());
    // An assertion and not an expectation, because parts[0] is read next.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].view(), "\r\n" + entity);
}

TEST_F(Writer, QuotesFileNamesSoThatTheyReadBack)
{
    // Quotes and backslashes get a backslash in front when written. On reading, a quote comes back
    // as it was, but a backslash becomes an underscore: "report\" is read as "report_". Names that
    // need a charset and contain a quote or a backslash byte are expected in base64, whose
    // alphabet has neither. ア.txt, with the bytes 83 41, goes out as =83A instead.
    const struct
    {
        const char* pszCharset;
        const char* pszName;
        const char* pszQuoted;
        const char* pszReadBack;
    } cases[] = {
        {"utf-8", "a\"b.pdf", "\"a\\\"b.pdf\"", "a\"b.pdf"},
        {"utf-8", "report\\", "\"report\\\\\"", "report_"},
        {"utf-8", "\\\"\\", "\"\\\\\\\"\\\\\"", "_\"_"},
        {"utf-8", "Gr\u00fc\u00dfe \"\\\".txt", "\"=?utf-8?B?R3LDvMOfZSAiXCIudHh0?=\"", "Gr\u00fc\u00dfe \"_\".txt"},
        // The second bytes of these characters are backslashes.
        {"shift_jis", "表.txt", "\"=?shift_jis?B?lVwudHh0?=\"", "表.txt"},
        {"big5", "許.txt", "\"=?big5?B?s1wudHh0?=\"", "許.txt"},
        {"shift_jis", "ア.txt", "\"=?shift_jis?Q?=83A.txt?=\"", "ア.txt"},
    };
    for (const auto& [pszCharset, pszName, pszQuoted, pszReadBack] : cases)
    {
        // Removing the attachments of the round before makes Attachment(1) below the one of this
        // case.
        m_message.Put("Charset", pszCharset).Get("Attachments").Call("RemoveAll");
        Attach(pszName);
        const std::string raw = Raw();
        for (const char* pszParam : {"\tname=", "\tfilename="})
            EXPECT_PRED2(Contains, raw, pszParam + std::string(pszQuoted)) << pszName;
        ParseBytes(raw);
        EXPECT_EQ(Attachment(1).Get("Filename"), pszReadBack);
    }
}

TEST_F(Writer, ForwardsAMessageUnencodedWhenMailCanCarryIt)
{
    const std::string longest(998, 'x');
    // Unencoded forwarding needs CRLF line ends, lines of at most 998 bytes and no NUL. ASCII is
    // then 7bit and other bytes 8bit. A line of 999 bytes, a lone LF, a lone CR or a NUL leads to
    // base64. The last content is given its length, 17, because a plain C string would end at the
    // NUL after 15 bytes.
    const std::pair<std::string, const char*> cases[] = {
        {"Subject: s\r\n\r\nbody\r\n", "7bit"},
        {"Subject: \xC3\xA4\r\n\r\n" + longest, "8bit"},
        {"Subject: s\r\n\r\n" + longest + "\r\n" + longest + "\r\n", "7bit"},
        {"Subject: s\r\n\r\n" + longest + "x", "base64"},
        {"Subject: s\n\nbody", "base64"},
        {"Subject: s\r\n\r\na\rb", "base64"},
        {std::string("Subject: s\r\n\r\na\0b", 17), "base64"},
    };
    for (const auto& [content, pszEncoding] : cases)
    {
        m_message.Get("Attachments").Call("RemoveAll");
        // The same content is attached twice, with and without a name. The different spelling of
        // the type lets the check below find the second one.
        m_message.Call("AddMemoryAttachment", Value::ByteArray(content), "fwd.eml", "message/rfc822");
        m_message.Call("AddMemoryAttachment", Value::ByteArray(content), "", "Message/RFC822");
        const std::string raw = Raw();
        EXPECT_PRED2(Contains, raw, "fwd.eml\"\r\nContent-Transfer-Encoding: " + std::string(pszEncoding) + "\r\n")
            << content.substr(0, 20);
        // Without a name it stays as it always was: the bytes, without an encoding.
        EXPECT_PRED2(Contains, raw, "Content-Type: Message/RFC822\r\n\r\n" + content + "\r\n--");
        ParseBytes(raw);
        // Whatever encoding was chosen, the named attachment must come back byte for byte.
        EXPECT_EQ(Attachment(1).Get("ContentAsArray").Bytes(), content);
    }
}

TEST_F(Writer, NamesACharsetForAFileNameWhenTheMessageHasNone)
{
    // An encoded word has to name a charset, so with none set on the message the writer must
    // choose one that holds Cyrillic.
    m_message.Put("Charset", "");
    Attach("Привет.txt");
    ParseBytes(Raw());
    EXPECT_EQ(Attachment(1).Get("Filename"), "Привет.txt");
}

TEST(RawBodyPin, OutlivesRebuildParseAndMessageWithoutACopy)
{
    // The four ways in which a message can let go of its text here: a full build, a minimal one,
    // loading other text twice, and the release of the message itself.
    const std::function<void(ComPtr<CMessage>&)> changes[] = {
        [](auto& pMessage) { Value(pMessage).Put("Subject", "other").Get("Size"); },
        [](auto& pMessage) { Value(pMessage).Put("MinimalRebuild", true).Put("Subject", "other").Get("Size"); },
        [](auto& pMessage) { Value(pMessage).Put("RawBody", "a").Put("RawBody", "b"); },
        [](auto& pMessage) { pMessage.reset(); },
    };
    for (const auto& change : changes)
    {
        auto pMessage = CreateObject<CMessage>();
        const auto pText = pMessage->PinRawBody();
        const std::string before(pText->view());
        // The address is noted before the change. If the pin still points to it afterwards, the
        // text was kept alive and not copied.
        const char* pBuffer = pMessage->m_bsRawBody.pData;
        change(pMessage);
        EXPECT_FALSE(pText->is_borrowed());
        EXPECT_EQ(static_cast<const void*>(pText->pData), pBuffer);
        EXPECT_EQ(pText->view(), before);
    }
}

TEST_F(Writer, SurvivesRunningOutOfMemory)
{
    // The subject needs encoding, the two bodies need an alternative level and the attachment a
    // mixed one, so the clone passes through many allocations.
    m_message.Put("Subject", "é").Put("BodyFormat", 1).Put("BodyText", "<p>").Put("AltBodyText", "p");
    Attach("a.txt");
    ComPtr<IMessage> pClone;
    FailEachAllocation([&] { return m_pMessage->Clone(pClone.put()); });
    // After the failed attempts the clone must be complete, and the original must still give the
    // same text.
    EXPECT_EQ(Value(pClone).Get("Subject"), "é");
    EXPECT_EQ(Value(pClone).Get("RawBody"), Text("RawBody"));
}

} // namespace

} // namespace corvane::test
