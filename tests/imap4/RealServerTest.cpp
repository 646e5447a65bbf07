/*
 * Runs the client against a real Dovecot server and checks that mail, mailbox names, flags and
 * searches survive the whole way there and back. Open starts with a fresh client, applies the
 * chosen kind of security, connects and selects INBOX. Mail gets in through Deliver or
 * AppendMessage, and each test knows the numbers and UIDs it will get from the order in which it
 * adds messages. Reopening inside a test replaces the client but leaves the mailbox as it was.
 */
#include "imap4/IMAP4.h"
#include "mime/Message.h"
#include "support/ClientTest.h"

#include <filesystem>

namespace corvane::test
{

namespace
{

// The numbers are the values of AuthMethod that LoginTest uses too. Methods 3 and 4 are left out,
// being NTLM under other names.
constexpr Login kLogins[] = {{0}, {1}, {2, Login::kNtlm}, {5, Login::kKerberos}, {6, Login::kToken}, {7}, {8}};

// The default rest begins with the empty line that ends the header. A caller that adds header
// fields must bring that line itself, and a subject outside ASCII must come already encoded.
std::string MessageAbout(const std::string& subject, const std::string& rest = "\r\nText\r\n")
{
    return "From: Ann <ann@example.test>\r\nSubject: " + subject + "\r\n" + rest;
}

// Find and MailboxNames work on the connection that Open made. Find returns the matches in the
// order the client gives them, while MailboxNames sorts.
class Dovecot : public ClientTest
{
protected:
    Dovecot() : ClientTest(New<CIMAP4>, "IMAP") {}

    void Open(Security security, bool bEvents = false)
    {
        Restart();
        UseRealServer(security);
        ASSERT_TRUE(m_client.Put("EnableEvents", bEvents).Call("Connect")) << Error();
        ASSERT_TRUE(m_client.Call("SelectMailbox", "INBOX"));
    }

    std::vector<Value> Find(const char* pszCondition, const char* pszOrderBy = "")
    {
        return m_client.Call("Search", true, pszCondition, "", pszOrderBy).Items();
    }

    Lines MailboxNames(bool bSubscribedOnly)
    {
        Lines names;
        for (const Value& mailbox : m_client.Call("RetrieveMailboxes", bSubscribedOnly).Items())
            names.push_back(mailbox.Get("Name").Text());
        // Sorting by bytes makes the result independent of the order in which the server lists
        // them; "INBOX" comes before "[old]" that way.
        std::ranges::sort(names);
        return names;
    }
};

using DovecotSerial = Dovecot;

TEST_F(DovecotSerial, EachLoginWorksAndKeepsItsSecret)
{
    // The two codes are those that LoginTest expects for a refused login: 312 in general and 306
    // where NTLM fails.
    ExpectEachLoginToWork(kLogins, 312, 306);
}

TEST_F(Dovecot, MailboxNamesSurviveTheRoundTrip)
{
    // Mixes what each layer has to escape: letters outside ASCII and the ampersand for modified
    // UTF-7, quotes and the backslash for the quoted string.
    const std::string name = "Entwürfe \"Да\" & \\co";
    Open(Security::StartTls);
    EXPECT_TRUE(m_client.Call("CreateMailbox", "[old]"));
    EXPECT_TRUE(m_client.Call("CreateMailbox", "[old]/inner"));
    EXPECT_EQ(MailboxNames(false), (Lines{"INBOX", "[old]", "[old]/inner"}));
    // Renaming a mailbox takes its children along, so "[old]/inner" is looked for under the new
    // name below.
    EXPECT_TRUE(m_client.Call("RenameMailbox", "[old]", name));
    EXPECT_TRUE(m_client.Call("Subscribe", name));
    EXPECT_EQ(MailboxNames(true), Lines{name});
    EXPECT_EQ(m_client.Call("GetMailboxStatus", name).Get("Name"), name);
    EXPECT_EQ(m_client.Call("GetMailboxQuota", name), 1048576);

    const Value inner = m_client.Call("RetrieveMailboxesEx", name + "/", false, true).Call("Item", 1);
    EXPECT_EQ(inner.Get("Delimiter"), "/");
    EXPECT_EQ(inner.Get("Flags").Int() & 0x6000, 0x4000);
    EXPECT_TRUE(m_client.Call("DeleteMailbox", inner.Get("Name")));
    EXPECT_TRUE(m_client.Call("Unsubscribe", name));
    // Subscriptions are a list of their own: the name has left it, yet the mailbox itself still
    // exists.
    EXPECT_EQ(MailboxNames(true), Lines{});
    EXPECT_EQ(MailboxNames(false), (Lines{name, "INBOX"}));
}

// The server refuses to create such a name, so the mailbox is made before the login, as another program could have.
TEST_F(Dovecot, AControlCharacterInAMailboxNameTravelsShifted)
{
    // The directory bears the name as it goes over the wire, and the three folders below it make
    // it a maildir that the server will list.
    const std::string folder = WindowsPath(Setting("CORVANE_MAIL_ROOT")) + "\\" + m_user + "\\tab&AAk-here\\";
    for (const char* pszPart : {"cur", "new", "tmp"})
        std::filesystem::create_directories(folder + pszPart);
    Open(Security::Clear);
    // A tab is U+0009. Its 16 bits, filled up to 18, make the base64 digits 0, 0 and 36, which are
    // "AAk" between the shifts & and -.
    EXPECT_EQ(m_client.Call("ToUTF7", "tab\there"), "tab&AAk-here");
    EXPECT_EQ(m_client.Call("FromUTF7", "tab&AAk-here"), "tab\there");
    EXPECT_EQ(MailboxNames(false), (Lines{"INBOX", "tab\there"}));
    EXPECT_TRUE(m_client.Call("SelectMailbox", "tab\there")) << Error();
    EXPECT_EQ(m_client.Call("GetMailboxStatus", "tab\there").Get("OriginalName"), "tab&AAk-here");

    // Refused for what the name holds, which the server has read, and not as a malformed one.
    EXPECT_FALSE(m_client.Call("CreateMailbox", "line\r\nbreak"));
    EXPECT_NE(m_client.Get("ServerStatusResponse").Text().find("Control characters"), std::string::npos);
}

TEST_F(Dovecot, AMailboxThatMayBeEmptyCanBeCleared)
{
    Open(Security::Clear);
    ASSERT_EQ(m_client.Get("MessageCount"), 0);
    EXPECT_TRUE(m_client.Call("CreateMailbox", "old"));
    // The range from 1 to the last message fits nothing here, and each call must count that as
    // success without leaving an error.
    EXPECT_TRUE(m_client.Call("DeleteMessages", 1, -1, false));
    EXPECT_EQ(Error(), "");
    EXPECT_TRUE(m_client.Call("CopyMessages", "old", 1, -1, false));
    EXPECT_EQ(Error(), "");
    EXPECT_TRUE(m_client.Call("MoveMessages", "old", 1, -1, false));
    EXPECT_EQ(Error(), "");
    EXPECT_TRUE(m_client.Call("Expunge"));
}

TEST_F(Dovecot, MessagesComeBackByteForByte)
{
    // The body imitates protocol text: a tagged OK, a closing bracket with a literal's length, a
    // lone quote and a byte that is not UTF-8. Only a client that counts the literal's bytes gets
    // past it.
    const std::string message = MessageAbout("raw", "\r\n" + Repeat("CVN000004 OK\r\n) {5}\r\n\"\xe4\\\r\n", 100'000));
    const std::string path = m_folder.Write("sent.eml", message);
    // Declared outside the loops because the mailbox is kept from one Open to the next and its
    // UIDs run on from 1 to 6.
    int nUid = 0;
    for (const Security security : kEverySecurity)
    {
        for (const bool bEvents : {false, true})
        {
            Open(security, bEvents);
            ASSERT_TRUE(m_client.Call("AppendMessage", "INBOX", path, "", 0, 1));
            // UIDVALIDITY is an unsigned 32-bit number, so the cast undoes a negative sign that a
            // large value would have.
            EXPECT_EQ(m_client.Get("UIDPlusResult"),
                      std::to_string(uint32_t(m_client.Get("UIDValidity").Int())) + " " + std::to_string(++nUid));
            const Value received = m_client.Call("RetrieveSingleMessage", nUid, true, bEvents);
            EXPECT_TRUE(received.Call("SaveMessage", m_folder / "received.eml"));
            // EXPECT_TRUE rather than EXPECT_EQ, since a failure would otherwise print two texts
            // of 2.6 MB each.
            EXPECT_TRUE(ReadBytes(m_folder / "received.eml") == message);
        }
    }
    // The even UIDs are those fetched with the third argument set, which lets the server mark them
    // as seen; the others must stay unseen.
    EXPECT_EQ(Find("SEEN"), (std::vector<Value>{2, 4, 6}));
    EXPECT_EQ(m_client.Call("RetrieveTotalSize").Int(), 6 * std::ssize(message));
    EXPECT_EQ(m_client.Call("GetMailboxQuota", "INBOX"), 1048576);
    // Usage is counted in units of 1024 bytes, and rounding may put it off by one.
    EXPECT_NEAR(m_client.Get("QuotaUsage").Int(), 6 * message.size() / 1024, 1);
}

TEST_F(Dovecot, ALargeMessageAndItsReplyShareTheirBytesAndOutliveEachOther)
{
    const std::string message = MessageAbout("large", "\r\n" + Repeat("0123456789abcd\r\n", 200'000));
    Deliver(message);
    Open(Security::Clear);

    // Changing the message must not reach into the reply, which still has to hold the original 3.2
    // MB.
    m_client.Call("RetrieveSingleMessage", 1, false).Put("RawBody", "Subject: other");
    EXPECT_NE(m_client.Get("ServerResponse").Text().find(message), std::string::npos);

    const Value received = m_client.Call("RetrieveSingleMessage", 1, false);
    // Borrowed means that the message uses bytes held elsewhere instead of a copy of its own. The
    // next command and the Restart then put that to the test: the body must stay whole after the
    // client has moved on and gone.
    EXPECT_TRUE(ObjectFrom<CMessage>(received.Object())->m_bsRawBody.is_borrowed());
    EXPECT_EQ(m_client.Call("RetrieveEnvelopes", 1, 1, false).Get("Count"), 1);
    Restart();
    EXPECT_TRUE(received.Get("RawBody").Text() == message);
}

TEST_F(Dovecot, AnEnvelopeBringsStructureAndPreview)
{
    const std::string message = MessageAbout(
        "=?utf-8?b?0JTQsA==?= \"a\\b\"",
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nFirst words\r\n--b\r\nContent-Type: image/png\r\n"
        "Content-Disposition: attachment; filename=a.png\r\n\r\n12345\r\n--b--\r\n");
    Open(Security::ImplicitTls);
    ASSERT_TRUE(m_client.Call("AppendMessage", "INBOX", message, "17-Jul-1996 12:00:00 +0000", "\\Flagged $Mine"));

    const Value envelope = m_client.Call("RetrieveEnvelopesEx", 1, -1, false, true, true, 12).Call("Item", 1);
    EXPECT_EQ(envelope.Get("Subject"), "Да \"a\\b\"");
    EXPECT_EQ(envelope.Get("FromAddr"), "Ann <ann@example.test>");
    // 8 is \Flagged, given at the append, and 16 is \Recent, which the server adds by itself. The
    // keyword $Mine has no bit here.
    EXPECT_EQ(envelope.Get("Flags"), 8 | 16);
    EXPECT_EQ(envelope.Get("UID"), 1);
    // The day is not compared, as the server may give the same instant in another time zone.
    EXPECT_NE(envelope.Get("Date").Text().find("-Jul-1996"), std::string::npos);
    const Value picture = envelope.Get("BodyStructure").Get("SubParts").Call("Item", 2);
    EXPECT_EQ(picture.Get("Filename"), "a.png");
    EXPECT_EQ(picture.Get("Size"), 5);
    // The preview is the header and 12 bytes of the body: 5 for the boundary line, 2 for the empty
    // line and 5 for "First".
    EXPECT_EQ(envelope.Get("MessagePreview").Get("RawBody"), message.substr(0, message.find(" words")));
    EXPECT_EQ(m_client.Call("RetrieveSingleMessageHeaders", 1, false).Get("Size").Int(), std::ssize(message));
}

TEST_F(Dovecot, MessagesAreFoundFlaggedCopiedMovedAndExpunged)
{
    for (const char* pszSubject : {"cherry", "apple", "damson", "banana"})
        Deliver(MessageAbout(pszSubject));
    Open(Security::Clear);
    // By subject the order is apple, banana, cherry, damson, which were delivered as 2, 4, 1 and
    // 3.
    EXPECT_EQ(Find("ALL", "SUBJECT"), (std::vector<Value>{2, 4, 1, 3}));
    // With -1 as the number the flags go to the messages named in MessageSet. Action 1 adds them
    // and action 2, in the next call, removes, so \Flagged is left on 3 alone.
    EXPECT_TRUE(m_client.Put("MessageSet", "1,3").Call("SetFlagsForMessage", -1, true, 8 | 32, 1));
    EXPECT_TRUE(m_client.Call("SetFlagsForMessageAsString", 1, true, "\\Flagged", 2));
    EXPECT_EQ(Find("FLAGGED"), std::vector<Value>{3});

    EXPECT_TRUE(m_client.Call("CreateMailbox", "Körbe"));
    // The last argument says that the numbers are UIDs. The result ends with the UIDs that the
    // copies got in the new mailbox.
    EXPECT_TRUE(m_client.Call("CopyMessages", "Körbe", 1, 2, true));
    EXPECT_TRUE(m_client.Get("UIDPlusResult").Text().ends_with(" 1:2"));
    EXPECT_TRUE(m_client.Call("MoveMessages", "Körbe", 4, -1, false));
    // Message 4 has been moved away and 2 is deleted now, which leaves 1 and 3, the count of 2
    // expected below.
    EXPECT_TRUE(m_client.Call("DeleteMessages", 2, 2, true));
    EXPECT_TRUE(m_client.Call("Expunge"));
    EXPECT_EQ(m_client.Get("MessageCount"), 2);
    EXPECT_TRUE(m_client.Call("DeleteMessages", 1, 1, false));
    EXPECT_TRUE(m_client.Call("ExpungeAndClose"));
    EXPECT_FALSE(m_client.Get("Selected"));

    EXPECT_EQ(m_client.Call("GetMailboxStatus", "INBOX").Get("MessageCount"), 1);
    const Value status = m_client.Call("GetMailboxStatus", "Körbe");
    // Three messages arrived, copies of 1 and 2 and then message 4, so the next UID is 4. The copy
    // of 1 kept the flag 32, \Seen, which leaves two unseen.
    EXPECT_EQ(status.Get("UnseenCount"), 2);
    EXPECT_EQ(status.Get("UIDNext"), 4);
    EXPECT_EQ(m_client.Call("GetCapabilities", false, "move").Items().size(), 1u);
}

TEST_F(Dovecot, TextFromAUserStaysOneArgumentInItsCharset)
{
    Deliver(MessageAbout("=?utf-8?b?0J/RgNC40LLQtdGC?="));
    Deliver(MessageAbout("=?iso-8859-1?q?Gr=FC=DFe?="));
    Open(Security::Clear);
    ASSERT_TRUE(m_client.Call("CreateMailbox", "keep"));
    // Sent as it stands, the text after the line end would be a command of its own. It must be
    // refused before sending, so "keep" still has to be there.
    EXPECT_TRUE(m_client.Call("Search", true, "SUBJECT \"x\"\r\nCVN000099 DELETE \"keep\"").IsEmpty());
    EXPECT_EQ(Error(), "307 [Error: An argument holds CR, LF or NUL]");
    EXPECT_EQ(MailboxNames(false), (Lines{"INBOX", "keep"}));

    // The subjects were delivered in UTF-8 and ISO-8859-1. A search in another charset, or in
    // other letter case, must find the same message.
    const struct
    {
        const char* pszSubject;
        const char* pszCharset;
        int nFound;
    } rows[] = {
        {"Привет", "UTF-8", 1},
        {"привет", "KOI8-R", 1},
        {"Grüße", "utf-8", 2},
        {"Grüße", "ISO-8859-1", 2},
    };
    for (const auto& row : rows)
    {
        const std::string condition = "SUBJECT \"" + std::string(row.pszSubject) + "\"";
        const std::vector<Value> found{row.nFound};
        EXPECT_EQ(m_client.Call("Search", true, condition, row.pszCharset).Items(), found) << Error();
        EXPECT_EQ(m_client.Call("Search", true, condition, row.pszCharset, "ARRIVAL").Items(), found) << Error();
    }
    // Cyrillic letters do not exist in this charset, so the call must fail rather than search for
    // something else.
    EXPECT_TRUE(m_client.Call("Search", true, "SUBJECT \"Привет\"", "ISO-8859-1").IsEmpty());
    EXPECT_EQ(Error(), "307 [Error: The search cannot be written in its charset]");
}

TEST_F(Dovecot, EnvelopesGiveTheMembersOfGroupsAndNamesInPieces)
{
    Deliver(MessageAbout("parts",
                         "To: undisclosed-recipients:;\r\nCc: friends: a@example.test, Bo <b@example.test>;\r\n"
                         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nText\r\n--b\r\n"
                         "Content-Disposition: attachment; filename*=utf-8''%D0%94%D0%B0.txt\r\n\r\nx\r\n--b\r\n"
                         "Content-Type: application/pdf; name*0*=iso-8859-1''%E4; name*1=.pdf\r\n\r\ny\r\n--b--\r\n"));
    Open(Security::Clear);
    const Value envelope = m_client.Call("RetrieveEnvelopesEx", 1, -1, false, true).Call("Item", 1);
    // The group in To has no members and gives an empty text; from the one in Cc only the members
    // are taken, without the group's name.
    EXPECT_EQ(envelope.Get("ToAddr"), "");
    EXPECT_EQ(envelope.Get("CCAddr"), "a@example.test, Bo <b@example.test>");
    EXPECT_EQ(envelope.Get("FromAddr"), "Ann <ann@example.test>");
    const Value parts = envelope.Get("BodyStructure").Get("SubParts");
    EXPECT_EQ(parts.Call("Item", 2).Get("Filename"), "Да.txt");
    // The third part has no Content-Disposition, so the name comes from its Content-Type. It is
    // put together from two pieces, and %E4 is read as ISO-8859-1.
    EXPECT_EQ(parts.Call("Item", 3).Get("Filename"), "ä.pdf");
}

TEST_F(Dovecot, FlagsThatAnEnvelopeReportsCanBeStoredAndAppended)
{
    Deliver(MessageAbout("new"));
    Open(Security::Clear);
    const Value envelope = m_client.Call("RetrieveEnvelopes", 1, -1, false).Call("Item", 1);
    // A newly delivered message has only \Recent, 16. A client may not set that flag, so the calls
    // below have to leave it out of what they send and still succeed.
    ASSERT_EQ(envelope.Get("Flags"), 16);
    EXPECT_TRUE(m_client.Call("SetFlagsForMessage", 1, false, envelope.Get("Flags").Int() | 8, 3)) << Error();
    EXPECT_TRUE(m_client.Call("SetFlagsForMessageAsString", 1, false, envelope.Get("FlagsAsString"), 1)) << Error();
    EXPECT_TRUE(m_client.Call("AppendMessage", "INBOX", MessageAbout("again"), "", envelope.Get("Flags"))) << Error();
    EXPECT_TRUE(m_client.Call("AppendMessage", "INBOX", MessageAbout("again"), "", "\\Seen \\Recent")) << Error();
    EXPECT_EQ(Find("FLAGGED"), std::vector<Value>{1});
    // Message 2 was appended with \Recent alone, and only 3 was given \Seen.
    EXPECT_EQ(Find("SEEN"), std::vector<Value>{3});
}

TEST_F(Dovecot, AnEmptyMailboxGivesEmptyResults)
{
    Open(Security::Clear);
    EXPECT_EQ(m_client.Call("RetrieveEnvelopes", 1, -1, false).Get("Count"), 0);
    EXPECT_EQ(m_client.Call("RetrieveEnvelopesEx", 1, -1, false, true).Get("Count"), 0);
    EXPECT_EQ(m_client.Call("RetrieveTotalSize"), 0);
    // Tells an empty result from a failed call.
    EXPECT_EQ(Error(), "");
}

TEST_F(Dovecot, RunningOutOfMemoryFailsTheCallAndLeavesTheClientUsable)
{
    Deliver(MessageAbout("only"));
    Open(Security::Clear);
    // The interface is fetched beforehand, so that the calls with failing allocations consist of
    // the method alone.
    const auto pClient = Query<IIMAP4>(m_client.Put("EnableLogging", false).Object());
    const auto retrieve = [&] {
        if (!m_client.Get("Connected"))
        {
            ASSERT_TRUE(m_client.Call("Connect")) << Error();
            ASSERT_TRUE(m_client.Call("SelectMailbox", "INBOX")) << Error();
        }
        EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 1, false).Get("Subject"), "only");
    };
    // A failure may show only as error 10 with the connection closed. Whether or not the call
    // failed, the same client must then fetch the message, after connecting again if need be.
    const auto check = [&] {
        if (m_client.Get("IsError"))
        {
            EXPECT_EQ(Error(), "10 [Error: Out of memory. Connection closed.]");
            EXPECT_FALSE(m_client.Get("Connected"));
        }
        retrieve();
    };
    FailEachAllocation(
        [&] {
            // The temporary pointer lives until the end of the statement, so a message that did
            // arrive is released at once. Lack of memory shows in IsError, while the result stays
            // S_OK.
            const HRESULT hr =
                pClient->RetrieveSingleMessage(1, VARIANT_FALSE, VARIANT_FALSE, ComPtr<IMessage>().put());
            EXPECT_EQ(hr, S_OK) << "no COM error";
            return hr;
        },
        check);
}

TEST_F(Dovecot, IdleOverTlsSeesMailFromAnotherConnection)
{
    Open(Security::Clear);
    // Keeps the first client alive and connected, since the next Open puts a new one into
    // m_client.
    const Value other = m_client;
    Open(Security::ImplicitTls, true);
    EventSink sink(m_client);
    bool bAppended = false;
    sink.On("OnIdle", [&](Event& event) {
        // Once the append has succeeded it is not repeated. If it fails, bProceed becomes false
        // and the idle ends instead of waiting for mail that will not come.
        bAppended = bAppended || other.Call("AppendMessage", "INBOX", MessageAbout("news"));
        event.bProceed = bAppended && m_client.Get("MessageCount") == 0;
    });
    EXPECT_TRUE(m_client.Call("Idle"));
    // The new message is reported as EXISTS with a count of 1, and that must come before any other
    // change.
    EXPECT_EQ(sink.Fired({"OnIdle", "OnReceiveData"}).at(0), "OnStatusChange(3, 0, 1)");
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 1, false).Get("Subject"), "news");
}

} // namespace

} // namespace corvane::test
