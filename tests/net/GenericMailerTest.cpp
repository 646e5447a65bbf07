/*
 * Checks how GenericMailer sends a command, gathers its reply and reports both, in blocking and in
 * event mode. The fixture is itself the mailer under test: it fills in the hooks with a small line
 * protocol, and its flags decide what the sending and receiving hooks return. Each test scripts a
 * server, connects to it, and then compares results, buffers and error codes. Commands must follow
 * the order of the script, since the server fails the test when they stray.
 */
#include "net/GenericMailer.h"
#include "support/Fixtures.h"
#include "support/ScriptedServer.h"
#include "support/SocketModes.h"

#include <cstring>

namespace corvane::test
{

namespace
{

// A reply is one line, and positive when it begins with a plus.
class Mailer : public InBothModes, public GenericMailer
{
protected:
    void Connect(const ScriptedServer& server)
    {
        // The mode has to be chosen first, because a connected socket refuses to change it.
        m_context.socket.SetBlockingMode(!EventMode());
        ASSERT_EQ(m_context.socket.Connect(server.Host(), server.Port()), 0);
    }

    // A view into the response buffer, so it must not be kept across the next command, which
    // clears or refills that buffer.
    std::string_view Reply() const { return m_context.bsResponseBuf; }

    bool IsResponseOk() override { return Reply().starts_with('+'); }
    bool IsResponseReceived() override { return Reply().ends_with("\r\n"); }
    bool OnDataSent(btext) override
    {
        if (m_onSent)
            m_onSent();
        return m_bProceedSending;
    }
    bool IsDataPastReplyLimit() override { return m_bCarriesData; }

    bool OnDataReceived(int) override
    {
        m_chunks += LastChunk();
        return m_bProceedReceiving;
    }

    std::string m_chunks;
    std::function<void()> m_onSent; // what a sink reads while a command goes out
    bool m_bProceedSending = true;
    bool m_bProceedReceiving = true;
    bool m_bCarriesData = false; // such as a message, which the limit of a reply does not bound
};

INSTANTIATE_IN_BOTH_MODES(Mailer);

TEST_P(Mailer, GathersRepliesHoweverTheyArrive)
{
    const std::string large = "+" + Repeat("0123456789", 300'000) + "\r\n";
    ScriptedServer server({Trickle("+hi\r\n"), Expect("A\r\n"), Say(large), Expect("B\r\n"), Say("-no\r\n"),
                           Expect("QUIT\r\n"), Say("+bye\r\n"), HangUp()});
    Connect(server);
    EXPECT_TRUE(GetResponse());
    m_bCarriesData = true;
    EXPECT_TRUE(SendStringGetResponse("A\r\n"));
    EXPECT_TRUE(Reply() == large);
    // A refusal also gives false, but it is a complete reply, and m_bLastComplete tells it from
    // silence or a cut connection.
    EXPECT_FALSE(SendStringGetResponse("B\r\n"));
    EXPECT_TRUE(m_bLastComplete);
    EXPECT_TRUE(SendStringGetResponse("QUIT\r\n"));
    EXPECT_TRUE(m_chunks == "+hi\r\n" + large + "-no\r\n+bye\r\n");
    EXPECT_EQ(m_context.socket.Disconnect(), 0);
}

TEST_P(Mailer, BoundsWhatTheServerSaysOfItsOwn)
{
    // nSize counts the whole reply: 10 with a line end gives the plus, 7 fillers and 2 bytes of
    // CRLF.
    const auto reply = [](int nSize, const char* pszEnd) {
        return "+" + std::string(nSize - 1 - std::strlen(pszEnd), 'x') + pszEnd;
    };
    const struct
    {
        std::string reply;
        bool bCarriesData;
        bool bTaken;
    } cases[] = {
        {reply(kMaxReplySize, "\r\n"), false, true},
        {reply(kMaxReplySize + 1, "\r\n"), false, false},
        {reply(kMaxReplySize + 1, "\r\n"), true, true},
        {reply(4 * kMaxReplySize, ""), false, false}, // and no end in sight
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.reply.size());
        // The server stays connected after its reply, so a failure here comes from the limit and
        // not from a close.
        ScriptedServer server({Expect("A\r\n"), Say(test.reply), Stall()});
        Connect(server);
        m_bCarriesData = test.bCarriesData;
        EXPECT_EQ(SendStringGetResponse("A\r\n"), test.bTaken);
        EXPECT_EQ(m_bLastComplete, test.bTaken);
        EXPECT_FALSE(m_bCancelled);
        EXPECT_EQ(m_context.socket.m_nError, test.bTaken ? SOCKET_ERR_OK : SOCKET_ERR_REPLY_TOO_LONG);
        EXPECT_LT(Reply().size(), 2u * kMaxReplySize);
        m_context.socket.Disconnect();
    }
}

TEST_P(Mailer, TellsACancellationFromABrokenConnection)
{
    ScriptedServer server({Say("+one\r\n"), ExpectLine(), Say("+tw"), HangUp()});
    Connect(server);
    m_bProceedReceiving = false;
    EXPECT_FALSE(GetResponse());
    EXPECT_TRUE(m_bCancelled);

    m_bProceedReceiving = true;
    EXPECT_FALSE(SendStringGetResponse("A\r\n"));
    EXPECT_FALSE(m_bCancelled);
    EXPECT_FALSE(m_bLastComplete);
    EXPECT_EQ(Reply(), "+tw");
    EXPECT_EQ(m_context.socket.m_nError, SOCKET_ERR_CLOSED);
}

TEST_P(Mailer, NeverLeavesTheOldReplyForACommandThatFailedToGoOut)
{
    ScriptedServer server({Say("+one\r\n"), Expect("A\r\n"), Say("+two\r\n"), ExpectClose()});
    Connect(server);
    // In the first round the command does go out and OnDataSent then says stop, so the server's
    // +two waits for GetResponse in the second round. There the socket refuses to send, which
    // counts as a cancellation, while a false from OnDataSent does not.
    for (bool* pbProceed : {&m_bProceedSending, &m_context.socket.m_bKeepGoing})
    {
        EXPECT_TRUE(GetResponse());
        *pbProceed = false;
        EXPECT_FALSE(SendStringGetResponse("A\r\n"));
        EXPECT_EQ(m_bCancelled, !m_context.socket.m_bKeepGoing);
        EXPECT_FALSE(m_bLastComplete);
        EXPECT_EQ(Reply(), "");
    }
    m_context.socket.Disconnect();
}

TEST_P(Mailer, HandsOutEachByteOfTheTrafficOnce)
{
    ScriptedServer server({Expect("DATA\r\n"), Say("+go\r\n"), Expect("body.\r\n")});
    Connect(server);
    SendStringGetResponse("DATA\r\n");
    EXPECT_EQ(TakeUnreportedSent(), btext("DATA\r\n"));
    EXPECT_EQ(TakeUnreportedReply(), btext("+go\r\n"));
    EXPECT_TRUE(TakeUnreportedReply().empty());

    const bstring bsBody = "body";
    // Only the 4 bytes of bsBody are reported as sent: of the later chunk, dy is handed out
    // without the dot and line end after it.
    RecordSentFrom(bsBody);
    SendData("bo");
    EXPECT_EQ(TakeUnreportedSent(), btext("bo"));
    SendData("dy.\r\n");
    EXPECT_EQ(TakeUnreportedSent(), btext("dy"));
    EXPECT_TRUE(TakeUnreportedSent().empty());
}

TEST_P(Mailer, ShowsOnlyTheStandInOfASecretCommand)
{
    ScriptedServer server({Expect("pass secret\r\n"), Say("+ok\r\n"), Expect("RSET\r\n"), Say("+ok\r\n")});
    Connect(server);
    std::vector<std::string> seen;
    // The hook reads while the command goes out, so the mask must be in place by then, though the
    // server still gets the true password.
    m_onSent = [&] { seen.emplace_back(Concat(TakeUnreportedSent(), '|', m_context.bsRequestBuf).view()); };
    m_context.bsRequestBuf.assign("pass secret\r\n");
    EXPECT_TRUE(SendConcealedGetResponse("pass ****\r\n"));
    EXPECT_EQ(m_context.bsRequestBuf.view(), "pass ****\r\n");
    EXPECT_TRUE(TakeUnreportedSent().empty());

    // A command put back after another counts as sent whole.
    EXPECT_TRUE(SendStringGetResponse("RSET\r\n"));
    RecordAsSent("RCPT TO:<a@b.test>\r\n");
    EXPECT_EQ(TakeUnreportedSent(), btext("RCPT TO:<a@b.test>\r\n"));
    EXPECT_EQ(seen, (std::vector<std::string>{"pass ****\r\n|pass ****\r\n", "RSET\r\n|RSET\r\n"}));
}

} // namespace

} // namespace corvane::test
