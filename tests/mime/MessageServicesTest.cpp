/*
 * Checks the message object's conversions of text, charsets, dates and addresses, its MD5 digests
 * and its decoding of TNEF attachments, mostly by comparing the result of one call with a literal.
 * The Tnef fixture assembles streams from attributes or reads sample files, attaches them as
 * winmail.dat and then looks at the attachment list that decoding leaves behind. gtest builds a
 * fresh message for each test, but inside a test options and attachments stay until they are
 * replaced. The address test also runs a DNS responder on this machine, so that lookups get known
 * answers.
 */
#include "mime/MessageFixture.h"
#include "support/DnsResponder.h"

using namespace std::literals;

namespace corvane::test
{

namespace
{

using MessageServices = MessageFixture;

TEST_F(MessageServices, ConvertTexts)
{
    const Value& m = m_message;
    EXPECT_EQ(m.Call("EncodeHeaderText", "Subject", "é", "utf-8", 3), "=?utf-8?B?w6k=?=");
    // The option stays set on the message. With it the link's target follows its text in angle
    // brackets.
    EXPECT_EQ(m.Put("AltBodyOptions", 4).Call("GetPlainFromHtml", "<a href=x>y</a>"), "y <x> ");
    EXPECT_EQ(m.Call("GetHtmlFromPlain", "<", "", true), "<pre>\r\n&lt;\r\n</pre>");
    EXPECT_EQ(m.Call("GetPureAddr", "A <a@x>, b@x"), "a@x, b@x");
    // An address without a name stands in for its own name.
    EXPECT_EQ(m.Call("GetFriendlyName", "Я <a@x>, b@x", "|"), "Я|b@x");

    EXPECT_EQ(m.Call("ToUTF8", "é"), "Ã©");
    // "Á" is byte C1, which koi8-r reads as Cyrillic "а". Its UTF-8 bytes D0 B0 come back as the
    // two characters "Ð°".
    EXPECT_EQ(m.Call("ToUTF8", "Á", "koi8-r"), "Ð°");
    EXPECT_EQ(m.Call("ConvertCharset", "Á", "koi8-r", "windows-1251"), "à");
    EXPECT_EQ(m.Call("ConvertCharset", "Á", "koi8-r", ""), "а");
    EXPECT_EQ(m.Call("ConvertCharset", "а", "", "koi8-r"), "Á");
    EXPECT_EQ(m.Call("ConvertCharset", "а", "", ""), "а");
    // To UTF-16 as to any other charset: its bytes, each read as one character.
    EXPECT_EQ(m.Call("ConvertCharset", "äö", "", "unicode"), "ä\0ö\0"s);
    // Cyrillic "а" is U+0430, in little-endian order the bytes 30 04, and 30 is the digit "0".
    EXPECT_EQ(m.Call("ConvertCharset", "Á", "koi8-r", "unicode"), "0\x04"s);
    EXPECT_EQ(m.Call("GetCodepageFromCharset", "unknown"), -1);

    EXPECT_EQ(m.Call("GetMD5Digest", "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(m.Call("GetMD5Digest", "é"), m.Call("GetMD5DigestOfArray", Value::ByteArray("é")));
    // The code page picks the bytes that are hashed: E9 under 1252, but C3 A9 in the line above,
    // where none is given.
    EXPECT_EQ(m.Call("GetMD5Digest", "é", 1252), m.Call("GetMD5DigestOfArray", Value::ByteArray("\xe9")));
    EXPECT_EQ(m.Call("GetMD5Digest", "abc", 1200), m.Call("GetMD5Digest", "abc"));
    EXPECT_EQ(m.Call("GetMD5DigestOfArray", "no array"), "");
}

// Western charsets and UTF-16 convert like any other. Bytes travel as their reading in the ANSI code page.
TEST_F(MessageServices, ConvertFromEveryCharset)
{
    // The length is passed because of the NUL inside. These five UTF-8 bytes are four characters,
    // whose ANSI bytes C4 00 3B 01 are U+00C4 and U+013B.
    const std::string utf16("\xC3\x84\0;\x01", 5); // "ÄĻ" in little-endian UTF-16
    // Each row holds source, charset from, charset to and result. "Š" is byte 8A in windows-1252
    // and A9 in iso-8859-2, and A9 reads back as "©". The rows from iso-8859-1 and us-ascii show
    // that 8A means "Š" there too.
    const std::string cases[][4] = {
        {"Š", "windows-1252", "iso-8859-2", "©"},
        {"Š", "iso-8859-1", "iso-8859-2", "©"},
        {"Š", "us-ascii", "iso-8859-2", "©"},
        {"Š", "windows-1252", "iso-8859-13", "Ð"},
        {utf16, "unicode", "", "ÄĻ"},
        {"ÿþ" + utf16, "unicode", "", "ÄĻ"},
        {utf16, "unicode", "utf-8", "Ã„Ä»"},
    };
    for (const auto& [source, from, to, result] : cases)
        EXPECT_EQ(m_message.Call("ConvertCharset", source, from, to), result) << from << " to " << to;
}

TEST_F(MessageServices, ReadDates)
{
    // 13:00 at +0100 is noon in UTC, half a day after day 36526 of the OLE calendar. The false
    // asks for UTC instead of local time.
    EXPECT_DOUBLE_EQ(m_message.Call("GetDateFromString", "Sat, 1 Jan 2000 13:00:00 +0100", false).Raw().date, 36526.5);
    EXPECT_DOUBLE_EQ(m_message.Call("GetDateFromString", "Sat, 1 Jan 2000 13:00:00 +01:00", false).Raw().date, 36526.5);
    // The empty date, in local time too, for a text that is no date.
    for (const bool bLocal : {false, true})
        EXPECT_EQ(m_message.Call("GetDateFromString", "Mi, 11 Dez 2024 09:04:07 +0100", bLocal).Raw().date, 0.0);

    // Asked for its effect, since the value is dropped. Keep it ahead of the reads of Date, whose
    // text both conversions need.
    m_message.Get("Size");
    const DATE local = m_message.Call("GetDateFromString", Text("Date")).Raw().date;
    const DATE utc = m_message.Call("GetDateFromString", Text("Date"), false).Raw().date;
    // The offset is UTC minus local time in minutes, so one hour east of Greenwich gives -60. The
    // tolerance absorbs the rounding of fractional days.
    EXPECT_NEAR((utc - local) * 24 * 60, m_message.Call("GetLocalTimeZoneOffset").Int(), 0.01);
}

TEST_F(MessageServices, LeaveARefusedDomainAlone)
{
    // A label over the 63 characters that DNS allows, an empty label, a NUL inside and a domain
    // far too long as a whole. The s suffix keeps the NUL and gives the list one element type.
    for (const std::string& address : {"a@ü" + Repeat("x", 70), "a@ü..x"s, "a@ü\0.x"s, "a@" + Repeat("ü.", 1000)})
        EXPECT_EQ(m_message.Call("EscapeIdnDomain", address), address);
}

TEST_F(MessageServices, ValidateAddresses)
{
    EXPECT_TRUE(m_message.Call("ValidateEmailAddress", "a@example.test"));
    EXPECT_FALSE(m_message.Call("ValidateEmailAddress", "a@@example.test"));
    EXPECT_FALSE(m_message.Call("ValidateEmailAddress", "a@[300.0.0.1]", 1));
    EXPECT_TRUE(m_message.Call("ValidateEmailAddress", "a@[127.0.0.1]", 1));

    // With option 1 the answer decides, and a server that stays silent is asked four times before
    // the address is refused. Option 3 accepts an answer without records. Option 2 sends no query,
    // so even a missing domain passes.
    const struct
    {
        DnsAnswer answer;
        int nOptions;
        bool bValid;
        size_t nQueries;
    } cases[] = {
        {MxAnswer({{10, "mx.example.test"}}), 1, true, 1},
        {MxAnswer({}), 1, false, 1},
        {MxAnswer({}), 3, true, 1},
        {NoSuchDomain(), 1, false, 1},
        {NoSuchDomain(), 2, true, 0},
        {NoAnswer(), 1, false, 4},
    };
    for (const auto& [answer, nOptions, bValid, nQueries] : cases)
    {
        // Made anew for each case and gone at the end of the round, which frees the port for the
        // next one and keeps the query counts apart.
        DnsResponder dns(answer);
        if (!dns.IsListening())
            GTEST_SKIP() << "port 53 is not ours to take";
        EXPECT_EQ(m_message.Call("ValidateEmailAddress", "a@localhost", nOptions, dns.Host()), bValid);
        EXPECT_EQ(dns.Queries().size(), nQueries);
    }
}

class Tnef : public MessageFixture
{
protected:
    static std::string Sample(const std::string& name)
    {
        return ReadBytes(WindowsPath(CORVANE_TNEF_SAMPLES "/" + name));
    }
    // Copies the low bytes of n as they lie in memory, little-endian on Windows: Number(0x69002)
    // is 02 90 06 00. nBytes must not exceed the size of size_t.
    static std::string Number(size_t n, int nBytes = 4)
    {
        return std::string(reinterpret_cast<const char*>(&n), nBytes);
    }

    // Lays out a level byte, the id, the length, the value and a 16-bit sum of the value's bytes.
    // The value "1" ends as 31 31 00: the byte itself, then its sum. The bytes are summed
    // unsigned, as those from 80 up would otherwise subtract.
    static std::string Attribute(unsigned nId, const std::string& value)
    {
        size_t nSum = 0;
        for (const unsigned char c : value)
            nSum += c;
        return "\2" + Number(nId) + Number(value.size()) + value + Number(nSum, 2);
    }

    static std::string File(const std::string& title, const std::string& content)
    {
        return Attribute(0x69002, std::string(14, '\0')) + Attribute(0x18010, title + '\0') +
               Attribute(0x6800F, content);
    }

    // The name's length must be a multiple of four.
    static std::string LongName(unsigned nType, const std::string& name)
    {
        // One property: a count, a tag with the type in its low half, the number of values, a
        // length and the bytes. Nothing is padded here, hence the rule for the length.
        return Attribute(0x69005, Number(1) + Number(0x37070000 + nType) + Number(1) + Number(name.size()) + name);
    }

    // Empties the list first, so that what is attached afterwards stems from this stream alone.
    // Returns the number of files added, or -1 for a stream that is refused.
    int Decode(const std::string& stream) const
    {
        m_message.Get("Attachments").Call("RemoveAll");
        m_message.Call("AddMemoryAttachment", Value::ByteArray(stream), "winmail.dat", "application/ms-tnef");
        return m_message.Call("DecodeMstnef").Int();
    }

    std::string Names() const
    {
        std::string names;
        for (const Value& attachment : m_message.Get("Attachments").Items())
            names += attachment.Get("Filename").Text() + " ";
        return names;
    }

    const std::string m_start = "\x78\x9f\x3e\x22\1\1";
};

TEST_F(Tnef, ExpandsRealFiles)
{
    EXPECT_EQ(m_message.Call("DecodeMstnef"), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"one-file.tnef", "AUTHORS "},
        {"long-filename.tnef", "allproductsmar2000.dat "},
        {"missing-filenames.tnef", "generpts.src TechlibDEC99.doc TechlibDEC99-JAN00.doc TechlibNOV99.doc "},
        {"multi-value-attribute.tnef", "208225 (5 seconds) Voice Mail.mp3 "},
        {"winmail.dat", "zappa_av1.jpg bookmark.htm "},
        {"rtf.tnef", ""},
    };
    for (const auto& [pszSample, pszNames] : cases)
    {
        const int nAdded = Decode(Sample(pszSample));
        // The container itself must be gone, even for rtf.tnef, which yields no file.
        EXPECT_EQ(nAdded, AttachmentCount());
        EXPECT_EQ(Names(), pszNames);
        for (const Value& file : m_message.Get("Attachments").Items())
        {
            // The library's own tool saved the expected files, with underscores for blanks.
            std::string name = file.Get("Filename").Text();
            std::ranges::replace(name, ' ', '_');
            // Compared as a bool, so that a mismatch prints the name and not the whole file.
            EXPECT_TRUE(file.Get("ContentAsArray").Bytes() == Sample("results/" + name)) << name;
        }
    }
}

TEST_F(Tnef, CleansNamesAndTakesEmptyFiles)
{
    // Four files go in and three come out, as the one with an empty title is dropped. A long name
    // replaces the title, and "\", ":" and "/" each turn into an underscore.
    EXPECT_EQ(Decode(m_start + File("a", "1") + LongName(0x1E, "..\\c:/d.pdf\0"s) + File("empty", "") +
                     File("", "unnamed") + File("u", "2") + LongName(0x1F, "\x2f\4x\0"s) + "\r\n"),
              3);
    EXPECT_EQ(Names(), ".._c__d.pdf empty Яx ");
    EXPECT_EQ(Attachment(1).Get("ContentType"), "application/pdf");
    EXPECT_EQ(Decode(m_start + Repeat(File("a", "1"), 100000)), 100000);
    // The counterpart of the sizes refused in the next test: four bytes of version and fourteen of
    // date are accepted.
    EXPECT_EQ(
        Decode(m_start + Attribute(0x89006, Number(0x10000)) + File("a", "1") + Attribute(0x38013, Repeat("\1", 14))),
        1);
}

TEST_F(Tnef, ADamagedOneStaysAttachedAndPrintsNothing)
{
    const std::string sound = Sample("one-file.tnef");
    std::string flipped = sound;
    flipped[sound.size() / 2] ^= 1;
    // Claims 48 MiB of content, but two bytes follow.
    const std::string hugeClaim = m_start + "\2" + Number(0x6800F) + Number(48 << 20) + "\0\0"s;
    // Announces five properties and holds none. The sound file ahead of it must not be attached
    // either: a stream is taken whole or not at all.
    const std::string badProperties = m_start + File("a", "1") + Attribute(0x69005, Number(5));
    // The version of a stream, and the dates of a file, have a fixed size.
    const std::string badVersion = m_start + Attribute(0x89006, Number(1, 2)) + File("a", "1");
    const std::string badDate = m_start + File("a", "1") + Attribute(0x38013, Number(1));

    testing::internal::CaptureStdout();
    for (const std::string& stream :
         {""s, "not a TNEF stream"s, sound.substr(0, 10), sound.substr(0, sound.size() - 1), flipped, hugeClaim,
          badProperties, Sample("ytnef-oob-TNEFVersion-SwapWord"), badVersion, badDate})
    {
        EXPECT_EQ(Decode(stream), -1);
        EXPECT_EQ(Names(), "winmail.dat ");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace

} // namespace corvane::test
