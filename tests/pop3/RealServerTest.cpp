/*
 * Runs the POP3 client against a real mail server: messages are delivered to a mailbox, fetched
 * through the client's methods, and compared with what was put in. A test calls UseRealServer
 * before the client's first call, and Restart where it needs a new client, which also ends the old
 * session. The client connects by itself when a method needs the server, so a retrieval can come
 * without a Connect.
 */
#include "pop3/POP3.h"
#include "support/ClientTest.h"

namespace corvane::test
{

namespace
{

constexpr Login kLogins[] = {{0}, {1}, {2, Login::kNtlm}, {5, Login::kKerberos}, {6, Login::kToken}};

std::string MessageAbout(const std::string& subject, const std::string& body = "Text\r\n")
{
    return "From: ann@example.test\r\nSubject: " + subject + "\r\n\r\n" + body;
}

class Dovecot : public ClientTest
{
protected:
    Dovecot() : ClientTest(New<CPOP3>, "POP3") {}
};

using DovecotSerial = Dovecot;

TEST_F(Dovecot, MessagesComeBackByteForByte)
{
    // Lines that begin with dots are changed in transit by the protocol and must be restored; the
    // byte above 127 and the empty lines must pass as they are.
    const std::string message = MessageAbout("dots", Repeat(".\r\n..two\r\n.one \xe4\r\n\r\n", 20'000));
    Deliver(message);
    for (const Security security : kEverySecurity)
    {
        for (const bool bEvents : {false, true})
        {
            Restart();
            UseRealServer(security);
            const Value received = m_client.Put("EnableEvents", bEvents).Call("RetrieveSingleMessage", 1);
            ASSERT_EQ(Error(), "");
            EXPECT_EQ(m_client.Get("SSL").Get("ServerCert").Get("Exists"), security != Security::Clear);
            EXPECT_TRUE(received.Call("SaveMessage", m_folder / "received.eml"));
            EXPECT_TRUE(ReadBytes(m_folder / "received.eml") == message);
            EXPECT_TRUE(m_client.Call("Disconnect"));
        }
    }
}

TEST_F(DovecotSerial, EachLoginWorksAndKeepsItsSecret)
{
    ExpectEachLoginToWork(kLogins, 213, 212);
}

TEST_F(Dovecot, NoLoginGoesToAServerWhoseCertificateIsForAnotherUse)
{
    for (const char* pszServer : {"MAIL_USE", "CLIENT_USE"})
    {
        SCOPED_TRACE(pszServer);
        Restart();
        UseRealServer(Security::ImplicitTls);
        m_client.Put("PortNumber", std::stoi(Setting(("CORVANE_TLS_" + std::string(pszServer) + "_PORT").c_str())));
        EXPECT_FALSE(m_client.Call("Connect"));
        EXPECT_EQ(Error(), "12 [Error: Connection failure]");
        EXPECT_EQ(m_client.Get("SSL").Get("SSLError"), 22);
        // Nothing was sent as a command, so the certificate was turned down before any login.
        EXPECT_EQ(m_client.Get("ClientRequest"), "");
    }
}

TEST_F(Dovecot, HeadersComeWithTheServersSize)
{
    const std::string message = MessageAbout("first", "one\r\ntwo\r\n");
    Deliver(message);
    Deliver(MessageAbout("second"));
    UseRealServer(Security::Clear);

    const std::vector<Value> headers = m_client.Call("RetrieveHeaders").Items();
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[1].Get("Subject"), "second");
    EXPECT_EQ(headers[0].Get("BodyText"), "");
    // The body is left out here, so this size has to come from the server and not from the text
    // received.
    EXPECT_EQ(headers[0].Get("Size").Int(), std::ssize(message));
    EXPECT_EQ(m_client.Call("Size", 1).Int(), std::ssize(message));
    // The second 1 asks for one line of the body after the headers.
    EXPECT_EQ(m_client.Call("RetrieveSingleMessageHeaders", 1, 1).Get("BodyText"), "one\r\n");
    // A last number past the end is cut to the mailbox, which leaves message 2.
    EXPECT_EQ(m_client.Call("RetrieveMessages", 2, 99).Get("Count"), 1);
}

TEST_F(Dovecot, IdsKeepTheirNumbersAfterADeletion)
{
    for (const char* pszSubject : {"first", "second", "third"})
        Deliver(MessageAbout(pszSubject));
    UseRealServer(Security::StartTls);
    ASSERT_TRUE(m_client.Call("DeleteMessage", 1));

    const std::vector<Value> ids = m_client.Call("Search").Items();
    ASSERT_EQ(ids.size(), 3u);
    // The deleted message keeps its place with an empty id, so the ids after it do not move up.
    EXPECT_EQ(ids[0], "");
    EXPECT_EQ(m_client.Call("GetMessageUID", 3), ids[2]);
    EXPECT_EQ(m_client.Call("GetMessageNumberFromUID", ids[2]), 3);

    // The deletion takes effect with QUIT, which dropping the client must send too.
    Restart();
    UseRealServer(Security::Clear);
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 2).Get("Subject"), "third");
    EXPECT_EQ(m_client.Call("GetMessageNumberFromUID", ids[2]), 2);
}

TEST_F(Dovecot, RunningOutOfMemoryLeavesTheClientUsable)
{
    Deliver(MessageAbout("only"));
    UseRealServer(Security::Clear);
    const auto pClient = Query<IPOP3>(m_client.Put("EnableLogging", false).Object());
    const auto retrieve = [&] { EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 1).Get("Subject"), "only"); };
    retrieve();
    // A call that runs out of memory fails as any other does, with a code and a text.
    const auto check = [&] {
        if (m_client.Get("IsError"))
        {
            EXPECT_EQ(Error(), "10 [Error: Out of memory. Connection closed.]");
        }
        retrieve();
    };
    FailEachAllocation(
        [&] {
            // The call itself reports S_OK even when memory runs out; the failure is read from the
            // client afterwards, and the retrieval in check shows that it can connect and work
            // again.
            const HRESULT hr = pClient->RetrieveSingleMessage(1, ComPtr<IMessage>().put());
            EXPECT_EQ(hr, S_OK) << "no COM error";
            return hr;
        },
        check);
}

} // namespace

} // namespace corvane::test
