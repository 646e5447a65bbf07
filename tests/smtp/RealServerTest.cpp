/*
 * Sends mail through a real submission server and compares what lands in the recipients' mailbox
 * folders with what the client was given. Most tests call Prepare for a server, a sender and a
 * recipient, add settings of their own and send. Those that read a mailbox disconnect first and
 * take the message out with Collect, so that a loop finds the folder empty on its next pass. The
 * others cover the login methods and failing allocations.
 */
#include "smtp/SMTP.h"
#include "support/ClientTest.h"

#include <filesystem>

namespace corvane::test
{

namespace
{

constexpr Login kLogins[] = {{1}, {2}, {3}, {4, Login::kNtlm}, {7, Login::kKerberos}, {8, Login::kToken}};

class Submission : public ClientTest
{
protected:
    Submission() : ClientTest(New<CSMTP>, "SUBMISSION") {}

    // The user's name is both the local part of the recipient and the name of the mailbox folder,
    // which is how Collect finds the message. A test's own addresses must follow this call, since
    // it puts both anew.
    void Prepare(Security security)
    {
        Restart();
        UseRealServer(security, {1});
        m_client.Put("FromAddr", "Ann <ann@example.test>").Put("ToAddr", m_user + "@example.test");
    }

    // Takes the one message out of the user's mailbox.
    std::string Collect(const std::string& user) const
    {
        const std::string folder = WindowsPath(Setting("CORVANE_MAIL_ROOT")) + "\\" + user + "\\new";
        // The folder must exist, or the iterator throws, and must hold exactly one message: the
        // first entry is taken without a look at others, in an order the library leaves open.
        const std::filesystem::path file = *std::filesystem::directory_iterator(folder);
        const std::string message = ReadBytes(file.string());
        std::filesystem::remove(file);
        return message;
    }

    std::string Collect() const { return Collect(m_user); }
};

using SubmissionSerial = Submission;

TEST_F(Submission, AMessageArrivesByteForByte)
{
    const std::string attachment = m_folder.Write("data.bin", AllBytes(300'000));
    for (const Security security : kEverySecurity)
    {
        for (const bool bEvents : {false, true})
        {
            Prepare(security);
            // SMTP ends the data at a lone dot, so the client has to double the dots that begin
            // these lines and the server to strip them again. The search in RawBody below shows
            // that the dots were not encoded away.
            m_client.Put("EnableEvents", bEvents)
                .Put("BodyEncoding", 1)
                .Put("BodyText", Repeat(".\r\n..2\r\n.1\r\n", 9));
            m_client.Call("AddAttachment", attachment);
            ASSERT_TRUE(m_client.Call("Send")) << testing::PrintToString(Log());
            EXPECT_EQ(m_client.Get("SSL").Get("ServerCert").Get("Exists"), security != Security::Clear);
            EXPECT_TRUE(m_client.Call("Disconnect"));

            // The server puts a Received header first, and the transfer ends the last line.
            const std::string sent = m_client.Get("Message").Get("RawBody").Text();
            EXPECT_NE(sent.find("\r\n.\r\n..2\r\n"), sent.npos);
            // Base64 makes 400,000 characters of 300,000 bytes, before line breaks.
            EXPECT_GT(sent.size(), 400'000u);
            EXPECT_TRUE(Collect().ends_with(sent + "\r\n"));
        }
    }
}

TEST_F(Submission, ALoadedDraftReachesItsBlindRecipientWhoStaysHidden)
{
    Prepare(Security::StartTls);
    const std::string hidden = m_user + "-hidden";
    const std::string text = "From: Ann <ann@example.test>\r\nTo: " + m_user + "@example.test\r\nBcc: Hidden <" +
                             hidden + "@example.test>\r\nResent-Bcc: Hidden too <" + hidden +
                             "-resent@example.test>\r\nSubject: draft\r\n\r\nbody\r\n";
    m_client.Get("Message").Put("RawBody", text);
    EXPECT_TRUE(m_client.Call("Send")) << Error();
    EXPECT_TRUE(m_client.Call("Disconnect"));
    for (const std::string& user : {m_user, hidden})
    {
        const std::string stored = Collect(user);
        // The recipient's domain comes right before Subject here, so both blind headers that stood
        // between them must have gone whole.
        EXPECT_TRUE(stored.ends_with("@example.test\r\nSubject: draft\r\n\r\nbody\r\n")) << stored;
        EXPECT_EQ(stored.find("Hidden"), stored.npos) << stored;
    }
}

// A server refuses a recipient that holds a group's name, an empty element or a piece of a comment, and its
// members would lose their copy.
TEST_F(Submission, EachMemberOfAGroupGetsItsCopy)
{
    Prepare(Security::StartTls);
    const auto user = [&](const char* pszSuffix) { return m_user + "-" + pszSuffix; };
    const auto address = [&](const char* pszSuffix) { return user(pszSuffix) + "@example.test"; };
    // Four recipients should come out of this: Team holds a and b, the empty element after it
    // counts for nothing, c stands outside the group, the CC group has no member, and d sits
    // between comments.
    m_client.Put("ToAddr", "Team: " + address("a") + ", " + address("b") + " ; , " + address("c"))
        .Put("CCAddr", "undisclosed recipients: ;")
        .Put("BCCAddr", "Grp (x:y) : " + address("d") + " (n(e)sted) ;")
        .Put("Subject", "group");
    EXPECT_TRUE(m_client.Call("Send")) << Error();
    EXPECT_TRUE(m_client.Call("Disconnect"));
    for (const char* pszSuffix : {"a", "b", "c", "d"})
    {
        const std::string folder = WindowsPath(Setting("CORVANE_MAIL_ROOT")) + "\\" + user(pszSuffix) + "\\new";
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << pszSuffix;
        EXPECT_NE(Collect(user(pszSuffix)).find("\r\nSubject: group\r\n"), std::string::npos) << pszSuffix;
    }
}

// A CC without a domain, which the server may refuse, must not take the BCC after it along.
TEST_F(Submission, TheBlindRecipientAfterAnAddressWithoutDomainGetsItsCopy)
{
    Prepare(Security::StartTls);
    const std::string blind = m_user + "-blind";
    // Lets Send succeed whether or not the server takes the CC, whose mailbox is therefore not
    // looked at below.
    m_client.Put("AllowRefusedRecipients", true)
        .Put("CCAddr", m_user + "-cc")
        .Put("BCCAddr", blind + "@example.test")
        .Put("Subject", "lists");
    EXPECT_TRUE(m_client.Call("Send")) << Error();
    EXPECT_TRUE(m_client.Call("Disconnect"));
    EXPECT_NE(m_client.Call("GetAcceptedRecipients").Text().find(blind), std::string::npos);
    for (const std::string& user : {m_user, blind})
    {
        const std::string folder = WindowsPath(Setting("CORVANE_MAIL_ROOT")) + "\\" + user + "\\new";
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << user;
        EXPECT_NE(Collect(user).find("\r\nSubject: lists\r\n"), std::string::npos) << user;
    }
}

TEST_F(Submission, AFileWithLineFeedsAloneArrivesInItsCrlfForm)
{
    const std::string file =
        "From: ann@example.test\nTo: " + m_user + "@example.test\nSubject: lf\n\n.dot\n..two\n\nend";
    std::string crlf;
    for (const char c : file)
        crlf += c == '\n' ? "\r\n" : std::string(1, c);
    // Submission, and the plain server behind it, which keeps every byte as it comes.
    for (const bool bDirect : {false, true})
    {
        SCOPED_TRACE(bDirect);
        Prepare(Security::Clear);
        if (bDirect)
            m_client.Put("PortNumber", std::stoi(Setting("CORVANE_SMTP_PORT"))).Put("AuthMethod", 0);
        EXPECT_TRUE(m_client.Call("RelayMessage", m_folder.Write("unix.eml", file), "ann@example.test",
                                  m_user + "@example.test"))
            << Error();
        EXPECT_TRUE(m_client.Call("Disconnect"));
        // Submission puts a Received header first, and the transfer ends the last line.
        const std::string stored = Collect();
        EXPECT_TRUE(stored.ends_with(crlf + "\r\n")) << stored;
        // The plain server must store the text and nothing else. For the other, a line break has
        // to stand right before the text, so that the added headers do not run into it.
        EXPECT_TRUE(bDirect ? stored == crlf + "\r\n" : stored.ends_with("\r\n" + crlf + "\r\n"));
    }
}

TEST_F(Submission, AQuitDuringASendIsLeftForTheHost)
{
    Prepare(Security::StartTls);
    EventSink sink(m_client.Put("EnableEvents", true));
    sink.On("OnSendStart", [](Event&) { PostQuitMessage(3); });
    EXPECT_TRUE(m_client.Call("Send")) << Error();
    EXPECT_TRUE(m_client.Call("Disconnect"));
    Collect();

    MSG message{};
    // Takes the quit message out of the thread's queue, where it would otherwise end a later
    // message loop. The 3 in wParam shows that it is the one posted during the send.
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(SubmissionSerial, EachLoginWorksAndKeepsItsSecret)
{
    ExpectEachLoginToWork(kLogins, 114, 113);
}

TEST_F(Submission, RunningOutOfMemoryLeavesTheClientUsable)
{
    Prepare(Security::Clear);
    const auto pClient = Query<ISMTP>(m_client.Put("EnableLogging", false).Object());
    const auto send = [&] { EXPECT_TRUE(m_client.Call("Send")) << Error(); };
    send();
    // A send that runs out of memory fails as any other does, with a code and a text.
    const auto check = [&] {
        // A run may get by without the failed allocation, so the error is checked only if there is
        // one. Either way the next send must work, which after a closed connection means
        // connecting again.
        if (m_client.Get("IsError"))
        {
            EXPECT_EQ(Error(), "10 [Error: Out of memory. Connection closed.]");
        }
        send();
    };
    VARIANT_BOOL varbSent;
    FailEachAllocation(
        [&] {
            // Even a failed send returns S_OK here, as failure is told by IsError and the error
            // text.
            const HRESULT hr = pClient->Send(&varbSent);
            EXPECT_EQ(hr, S_OK) << "no COM error";
            return hr;
        },
        check);
}

} // namespace

} // namespace corvane::test
