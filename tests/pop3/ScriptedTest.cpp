/*
 * Plays scripted POP3 sessions to the client and checks its results, errors, log and events, and
 * what becomes of the connection. Scripts are lists of steps joined with plus, built up from the
 * greeting through the login to an open mailbox, and the server fails the test when the client
 * sends something else. A method that needs the server connects by itself, so a script begins with
 * the opening even where no Connect is called. When a script goes on after AcceptNext, the client
 * has to come back on a new connection.
 */
#include "pop3/POP3.h"
#include "support/ClientTest.h"

using namespace std::literals;

namespace corvane::test
{

namespace
{

// The APOP digests further down are computed over the part in angle brackets and the password, so
// they change with this line.
const Script kGreeting = {Say("+OK ready <1896.697170952@dbc.mtview.ca.us>\r\n")};
const Script kLogin = kGreeting + Command("user ann", "+OK") + Command("pass secret", "+OK");
// Two messages of 120 and 200 bytes, 320 together. Command adds the line end to what is expected
// and to the reply, so the last dot becomes the line that ends the listing.
const Script kOpen = kLogin + Command("STAT", "+OK 2 320") + Command("LIST", "+OK\r\n1 120\r\n2 200\r\n.");
const Script kQuit = Command("QUIT", "+OK") + Script{ExpectClose()};
// The line of two dots is one dot of text, doubled for transit; the single dot after it ends the
// message.
const Script kFirstMessage = Command("RETR 1", "+OK\r\nSubject: one\r\n\r\n..\r\n.");

const std::string kCancelled = "202 [Error: Operation cancelled by user. Connection closed.]";

class Scripted : public ClientTest
{
protected:
    Scripted() : ClientTest(New<CPOP3>, "POP3") {}
};

TEST_F(Scripted, ASessionIsLoggedStepByStep)
{
    Play(kOpen + kFirstMessage + Command("DELE 1", "+OK") + Command("noop", "+OK") + Command("QUIT", "-ERR busy") +
         kClosed);
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 1).Get("BodyText"), ".\r\n");
    EXPECT_TRUE(m_client.Call("DeleteMessage", 1));
    EXPECT_TRUE(m_client.Call("Ping"));

    // The refusal says that the deletion did not happen, though the connection is closed all the same.
    EXPECT_FALSE(m_client.Call("Disconnect"));
    EXPECT_EQ(Error(), "216 [Error: Disconnection failure]");
    EXPECT_EQ(m_client.Get("ServerResponse"), "-ERR busy\r\n");
    EXPECT_FALSE(m_client.Get("Connected"));
    // Answered from the listing taken at the start, as the connection is gone by now.
    EXPECT_EQ(m_client.Call("Size", 2), 200);
    EXPECT_EQ(Log(),
              (Lines{
                  "[Corvane POP3 v9.4.1.274D]",
                  "[Connecting to server " + m_server->Host() + " at port " + std::to_string(m_server->Port()) + "]",
                  "[Using regular POP3 authentication]",
                  "[Sending UserName]",
                  "[Sending Password]",
                  "[Connected to the server, getting statistics]",
                  "[Got stat, 2 message(s) available. Total size is 320 bytes]",
                  "[Getting list]",
                  "[Got list]",
                  "[Sending retr/top command: RETR 1\\r\\n]",
                  "[Message data received, decoding the message]",
                  "[The message is ready]",
                  "[Sending DELE: DELE 1\\r\\n]",
                  "[Sending ping: noop\\r\\n]",
                  "[Disconnecting from the server]",
                  "[Error: Negative or void server response]",
                  "[Server responded: -ERR busy\\r\\n]",
                  "[Error: Disconnection failure]",
                  "[Connection closed]",
              }));
    EXPECT_TRUE(m_client.Call("ClearLog"));
    EXPECT_EQ(Log(), Lines{});
}

TEST_F(Scripted, AFailedConnectGivesItsCodeAndClosesTheSocket)
{
    const std::string kNoTimestamp = "[Error: The greeting holds no timestamp, so the server offers no APOP]";
    // Where the script stops shows how far the client may go. With an empty password it does not
    // even connect; the one with a line break ends after the greeting, so its second line cannot
    // reach the server as a command of its own. A timestamp must be nonempty and stand between an
    // opening and a later closing bracket.
    const struct
    {
        int nAuthMethod;
        Script script;
        int nCode;
        std::string reason; // the last line of the log but one
        std::string password = "secret";
    } cases[] = {
        {0, {}, 213, "[Error: Nonempty UserName and Password required]", ""},
        {0, kGreeting + kClosed, 213, "[Possible error reason: incorrect UserName and/or Password]", "x\r\nDELE 1"},
        {0, {Say("-ERR full\r\n"), ExpectClose()}, 216, "[Server responded: -ERR full\\r\\n]"},
        {0, {HangUp()}, 6, "[Server returned no response]"},
        {0, kGreeting + Command("user ann", "-ERR") + kClosed, 213, "[Possible error reason: incorrect UserName]"},
        {1, kGreeting + Command("APOP ann c4c9334bac560ecc979e58001b3e22fb", "-ERR") + kClosed, 213,
         "[Possible error reason: incorrect UserName and/or Password]", "tanstaaf"},
        {1, {Say("+OK ready\r\n"), ExpectClose()}, 211, kNoTimestamp},
        {1, {Say("+OK ready <>\r\n"), ExpectClose()}, 211, kNoTimestamp},
        {1, {Say("+OK ready <1896.697170952@dbc.mtview.ca.us\r\n"), ExpectClose()}, 211, kNoTimestamp},
        {1, {Say("+OK> ready <1896\r\n"), ExpectClose()}, 211, kNoTimestamp},
        {3, kGreeting + Command("AUTH MSN", "-ERR") + kClosed, 211,
         "[Possible error reason: MSN authentication type (auth msn command) is not supported by this server]"},
        {4, kGreeting + Command("AUTH GSSAPI", "+ ") + Script{ExpectLine("TlRMTVNT"), Say("+\r\n"), ExpectClose()}, 212,
         "[Error: Incorrect NTLM/MSN/GSSAPI Challenge]"},
        {6,
         kGreeting + Command("AUTH XOAUTH2", "+ ") + Command("dXNlcj1hbm4BYXV0aD1CZWFyZXIgc2VjcmV0AQE=", "+ e30=") +
             kClosed,
         213,
         "[Possible error reason: incorrect UserName and/or OAuth2 access token (if you decode server reply from "
         "base64, you may get more information)]"},
        {7, kGreeting + kClosed, 211, "[Error: Wrong authentication type]"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.reason);
        Play(test.script);
        EXPECT_FALSE(m_client.Put("AuthMethod", test.nAuthMethod).Put("Password", test.password).Call("Connect"));
        m_server->Finish();
        EXPECT_EQ(Error(), std::to_string(test.nCode) + " [Error: Connection failure]");
        EXPECT_EQ(LogTail(2), (Lines{test.reason, "[Error: Connection failure]"}));
        EXPECT_FALSE(m_client.Get("Connected"));
    }
}

TEST_F(Scripted, AFailedLoginLeavesOnlyItsMaskToBeRead)
{
    // The request is kept for the caller to read, so the secret part is replaced: the argument of
    // pass, the digest but not the name of APOP, and the whole line that carries the token.
    const struct
    {
        int nAuthMethod;
        Script script;
        std::string request;
    } cases[] = {
        {0, kGreeting + Command("user ann", "+OK") + Command("pass secret", "-ERR"), "pass ****\r\n"},
        {1, kGreeting + Command("APOP ann 3f18b52881e44c0cc6067f46e0ced7bc", "-ERR"), "APOP ann ****\r\n"},
        {6, kGreeting + Command("AUTH XOAUTH2", "+ ") + Command("dXNlcj1hbm4BYXV0aD1CZWFyZXIgc2VjcmV0AQE=", "-ERR"),
         "****\r\n"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.nAuthMethod);
        Play(test.script + kClosed);
        EXPECT_FALSE(m_client.Put("AuthMethod", test.nAuthMethod).Call("Connect"));
        EXPECT_EQ(Error(), "213 [Error: Connection failure]");
        EXPECT_EQ(m_client.Get("ClientRequest"), test.request);
    }
}

TEST_F(Scripted, NoPasswordIsSentWhenTlsWasWantedAndNotHad)
{
    // After the refusal the script has no user or pass, so going on in the clear would fail the
    // test.
    Play(kGreeting + Command("stls", "-ERR no") + kClosed);
    WantStartTls();
    EXPECT_FALSE(m_client.Call("Connect"));
    EXPECT_EQ(Error(), "11 [Error: Connection failure]");

    // The suffix s keeps the whole record: as a plain C string it would end at the first zero
    // byte, after three bytes.
    const std::string handshakeFailure = "\x15\x03\x03\x00\x02\x02\x28"s;
    Play(kGreeting + Command("stls", "+OK") + Script{ExpectUntil("\x16\x03"), Say(handshakeFailure), Stall()});
    WantStartTls();
    EXPECT_FALSE(m_client.Call("Connect"));
    EXPECT_EQ(Error(), "12 [Error: Connection failure]");
    EXPECT_EQ(m_server->Received().find("secret"), std::string::npos);
}

TEST_F(Scripted, TheStandardPortsChooseTls)
{
    // Where port 995 cannot be had, Play gives false and the test is skipped. On that port the
    // client opens with a handshake, before any greeting.
    if (!Play({Expect("\x16\x03"), HangUp()}, 995))
        GTEST_SKIP();
    EXPECT_FALSE(m_client.Call("Connect"));

    Play(kGreeting + Command("stls", "-ERR"), 110);
    EXPECT_FALSE(m_client.Put("SSL", New<CSSL>()).Call("Connect"));

    // Without an SSL object too: a plain server there gets a handshake, and no password.
    Play({Say("+OK ready <1.2@host>\r\n"), Expect("\x16\x03"), HangUp()}, 995);
    EXPECT_FALSE(m_client.Put("SSL", nullptr).Call("Connect"));
    EXPECT_EQ(m_server->Received().find("secret"), std::string::npos);

    // Without a password the connect ends before any look-up of the name.
    Restart();
    EXPECT_FALSE(m_client.Call("Connect", "POP." CORVANE_PUBLIC_MAIL_SUFFIX));
    EXPECT_EQ(m_client.Get("PortNumber"), 995);
}

TEST_F(Scripted, ARefusalKeepsTheConnectionAndSilenceEndsIt)
{
    const struct
    {
        const char* pszCommand;
        std::function<void()> call;
        std::string error;
    } cases[] = {
        {"TOP 2 0", [&] { m_client.Call("RetrieveSingleMessageHeaders", 2); }, "message/headers retrieving failed"},
        {"UIDL", [&] { EXPECT_EQ(m_client.Call("GetMessageNumberFromUID", "a"), -1); }, "UIDL failed"},
        {"DELE 2", [&] { m_client.Call("DeleteMessage", 2); }, "message deletion failed"},
        {"noop", [&] { m_client.Call("Ping"); }, "ping failed"},
        {"CAPA", [&] { m_client.Call("SendCommand", "CAPA\r\n", true); }, "Custom command failed"},
    };
    for (const auto& test : cases)
    {
        // The first call meets the refusal, the second sends the same command and meets a closed
        // connection. For UIDL this also shows that a failed listing is not kept as an answer.
        Play(kOpen + Command(test.pszCommand, "-ERR no") + Script{ExpectLine(test.pszCommand), HangUp()});
        test.call();
        EXPECT_EQ(Error(), "216 [Error: " + test.error + "]");
        EXPECT_EQ(m_client.Get("ServerResponse"), "-ERR no\r\n");
        EXPECT_TRUE(m_client.Get("Connected"));

        test.call();
        EXPECT_EQ(Error(), "6 [Error: " + test.error + "]");
        EXPECT_EQ(LogTail(2).front(), "[Connection closed due to network error or timeout.]");
        EXPECT_FALSE(m_client.Get("Connected"));
    }
}

TEST_F(Scripted, MisuseIsRefusedWithoutAWordToTheServer)
{
    // Apart from the opening, QUIT is the one command allowed, so each refused call has to be
    // settled inside the client.
    Play(kOpen + Script{Expect("QUIT\r\n"), HangUp()});
    EXPECT_FALSE(m_client.Call("Disconnect"));
    EXPECT_EQ(Error(), "1 [Error: Not connected]");
    EXPECT_TRUE(m_client.Call("RetrieveHeaders", 0).IsNothing());
    EXPECT_EQ(Error(), "203 [Error: Message index is less than 1]");

    // Index 0 is refused without a connection; index 3 is judged against the count, so this call
    // connects first.
    EXPECT_TRUE(m_client.Call("RetrieveSingleMessage", 3).IsNothing());
    EXPECT_EQ(Error(), "203 [Error: Message index is out of range]");
    EXPECT_FALSE(m_client.Call("DeleteMessage", 0));
    EXPECT_EQ(m_client.Call("GetMessageUID", 3), "");
    EXPECT_EQ(m_client.Call("Size", 3), -1);
    EXPECT_FALSE(m_client.Call("Abort"));
    EXPECT_FALSE(m_client.Call("Connect"));
    EXPECT_EQ(Error(), "2 [Error: Already connected]");
    // Neither the SSL object nor the event switch changes while the client is connected.
    EXPECT_FALSE(m_client.Put("SSL", nullptr).Get("SSL").IsNothing());
    EXPECT_FALSE(m_client.Put("EnableEvents", true).Get("EnableEvents"));

    EXPECT_FALSE(m_client.Call("Disconnect"));
    EXPECT_EQ(Error(), "6 [Error: Disconnection failure]");
}

TEST_F(Scripted, AnEmptyRangeIsRetrievedWithoutAnError)
{
    Play(kOpen + kQuit);
    // With two messages, 3 to -1 and 5 to 9 start past the end, and 2 to 1 ends before it starts.
    for (const auto& [nFirst, nLast] : {std::pair{3, -1}, {2, 1}, {5, 9}})
    {
        for (const char* pszMethod : {"RetrieveMessages", "RetrieveHeaders"})
        {
            SCOPED_TRACE(testing::Message() << pszMethod << ' ' << nFirst << ' ' << nLast);
            // Leaves an error behind on purpose, so that the empty error below shows that the next
            // call clears it.
            EXPECT_TRUE(m_client.Call("RetrieveSingleMessage", 3).IsNothing());
            EXPECT_EQ(m_client.Call(pszMethod, nFirst, nLast).Get("Count"), 0);
            EXPECT_EQ(Error(), "");
            EXPECT_EQ(m_client.Get("ErrCode"), 0);
        }
    }
    EXPECT_TRUE(m_client.Call("Disconnect"));
}

TEST_F(Scripted, AnnouncedCountsAndSizesAreNotTrusted)
{
    // The last count is 2^32 + 1, which would pass for 1 if it were cut to 32 bits.
    for (const char* pszReply : {"-ERR", "+OK -1 0", "+OK 2000000000 0", "+OK 4294967297 0"})
    {
        Play(kLogin + Command("STAT", pszReply) + kQuit);
        EXPECT_FALSE(m_client.Call("Connect"));
        EXPECT_EQ(Error(), "214 [Error: STAT command failed]");
        EXPECT_EQ(m_client.Get("MessageCount"), 0);
    }

    Play(kLogin + Command("STAT", "+OK 1 1") + Command("LIST", "-ERR") + kQuit);
    EXPECT_FALSE(m_client.Call("Connect"));
    EXPECT_EQ(Error(), "215 [Error: list command failed]");
    // STAT announced one message, but after the refused LIST the client counts none, so even
    // number 1 is out of range.
    EXPECT_TRUE(m_client.Call("RetrieveSingleMessage", 1).IsNothing());
    EXPECT_EQ(Error(), "203 [Error: Message index is out of range]");

    // Entries 0 and 4 lie outside 1 to 3 and are ignored. Message 2 has no entry, so its size is
    // 0, and the oversized figure for message 1 does not stop its retrieval.
    Play(kLogin + Command("STAT", "+OK 3 99999999999") +
         Command("LIST", "+OK\r\n3 30\r\n0 1\r\n4 40\r\n1 99999999999\r\n.") + kFirstMessage + kQuit);
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 1).Get("Subject"), "one");
    EXPECT_EQ(m_client.Call("Size", 2), 0);
    EXPECT_EQ(m_client.Call("Size", 3), 30);
}

TEST_F(Scripted, AnExactIdWinsOverOneThatDiffersInCase)
{
    Play(kOpen + Command("UIDL", "+OK\r\n1 abc\r\n2 ABC\r\n7 xyz\r\n.") + kQuit);
    // aBc matches neither id exactly and gets the first that differs in case alone. xyz stands at
    // number 7, beyond the two messages, so it is not found and gives 0. One UIDL serves the four
    // calls.
    for (const auto& [pszUID, nNumber] : {std::pair{"ABC", 2}, {"abc", 1}, {"aBc", 1}, {"xyz", 0}})
        EXPECT_EQ(m_client.Call("GetMessageNumberFromUID", pszUID), nNumber) << pszUID;
    EXPECT_EQ(Error(), "203 [Error: UID value not found]");
}

TEST_F(Scripted, NumbersOfALostConnectionAreComparedBeforeTheyServeAgain)
{
    // The server hangs up on noop, then accepts a second connection up to the login; the row
    // supplies its STAT and LIST.
    const Script kLost = Script{ExpectLine("noop"), HangUp(), AcceptNext()} + kLogin;
    const auto counted = [](const std::string& stat, const std::string& list) {
        return Command("STAT", "+OK " + stat) + Command("LIST", "+OK\r\n" + list + ".");
    };
    // If the client had read ids, it asks for them again and compares them; otherwise it has the
    // sizes to go by. The second row keeps both sizes, and the id x in place of b gives the change
    // away. Messages added after the known ones do no harm, since the old numbers still hold.
    const struct
    {
        const char* pszCase;
        bool bIdsKnown;
        Script reopened;
        bool bSame;
    } cases[] = {
        {"an id moved", true, counted("1 200", "1 200\r\n") + Command("UIDL", "+OK\r\n1 b\r\n."), false},
        {"another message of the same size", true,
         counted("2 320", "1 120\r\n2 200\r\n") + Command("UIDL", "+OK\r\n1 a\r\n2 x\r\n."), false},
        {"new mail after the known ids", true,
         counted("3 370", "1 120\r\n2 200\r\n3 50\r\n") + Command("UIDL", "+OK\r\n1 a\r\n2 b\r\n3 c\r\n."), true},
        {"a size moved", false, counted("1 200", "1 200\r\n"), false},
        {"one message fewer", false, counted("1 120", "1 120\r\n"), false},
        {"new mail after the known sizes", false, counted("3 370", "1 120\r\n2 200\r\n3 50\r\n"), true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszCase);
        const Script ids = test.bIdsKnown ? Command("UIDL", "+OK\r\n1 a\r\n2 b\r\n.") : Script{};
        // DELE is scripted only where the numbers still hold, so a deletion sent in another case
        // fails the test.
        Play(kOpen + ids + kLost + test.reopened + (test.bSame ? Command("DELE 2", "+OK") : Script{}) + kQuit);
        EXPECT_TRUE(m_client.Call("Connect"));
        if (test.bIdsKnown)
        {
            EXPECT_EQ(m_client.Call("GetMessageUID", 2), "b");
        }
        EXPECT_FALSE(m_client.Call("Ping"));
        EXPECT_FALSE(m_client.Get("Connected"));

        // Ping ended the connection, and this call opens the next one by itself, which is when the
        // comparison is made.
        EXPECT_EQ(m_client.Call("DeleteMessage", 2), Value(test.bSame));
        if (!test.bSame)
        {
            // However the caller goes on, no number of the new connection is taken for one of the old.
            const std::string renumbered = "203 [Error: Message numbers changed while the connection was lost]";
            EXPECT_EQ(Error(), renumbered);
            EXPECT_FALSE(m_client.Call("DeleteMessage", 1));
            EXPECT_TRUE(m_client.Call("RetrieveSingleMessage", 1).IsNothing());
            if (test.bIdsKnown)
            {
                EXPECT_EQ(m_client.Call("GetMessageUID", 1), "");
            }
            EXPECT_EQ(Error(), renumbered);
        }
        EXPECT_TRUE(m_client.Call("Disconnect"));
    }
}

TEST_F(Scripted, NumbersAreTakenAfreshOnAConnectionThatTheCallerMakesOrAfterADisconnect)
{
    const Script kOneLeft = kLogin + Command("STAT", "+OK 1 200") + Command("LIST", "+OK\r\n1 200\r\n.");
    Play(kOpen + Command("UIDL", "+OK\r\n1 a\r\n2 b\r\n.") + Script{ExpectLine("noop"), HangUp(), AcceptNext()} +
         kOneLeft + Command("DELE 1", "+OK") + kQuit + Script{AcceptNext()} + kOneLeft +
         Command("RETR 1", "+OK\r\nSubject: b\r\n\r\n.") + kQuit);
    EXPECT_TRUE(m_client.Call("Connect"));
    EXPECT_EQ(m_client.Call("GetMessageUID", 2), "b");
    EXPECT_FALSE(m_client.Call("Ping"));
    // By calling Connect the caller accepts new numbers: nothing is compared, no UIDL is sent, and
    // number 1 now means the message that was number 2.
    EXPECT_TRUE(m_client.Call("Connect"));
    EXPECT_TRUE(m_client.Call("DeleteMessage", 1));
    EXPECT_TRUE(m_client.Call("Disconnect"));
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 1).Get("Subject"), "b");
    EXPECT_TRUE(m_client.Call("Disconnect"));
}

// What the docs give as the way out of 203.
TEST_F(Scripted, AfterTheNumbersChangedADisconnectLetsTheMailboxBeReadAgain)
{
    const Script kOneLeft = kLogin + Command("STAT", "+OK 1 200") + Command("LIST", "+OK\r\n1 200\r\n.");
    const Script kRetrieved = kOneLeft + Command("RETR 1", "+OK\r\nSubject: b\r\n\r\n.") + kQuit;
    // Four connections: the opening one, the one the client makes by itself and on which it sends
    // nothing but QUIT after the listing, and two that each retrieve message 1.
    Play(kOpen + Script{ExpectLine("noop"), HangUp(), AcceptNext()} + kOneLeft + kQuit + Script{AcceptNext()} +
         kRetrieved + Script{AcceptNext()} + kRetrieved);
    EXPECT_TRUE(m_client.Call("Connect"));
    EXPECT_FALSE(m_client.Call("Ping"));
    EXPECT_TRUE(m_client.Call("RetrieveSingleMessage", 1).IsNothing());
    const std::string renumbered = "203 [Error: Message numbers changed while the connection was lost]";
    EXPECT_EQ(Error(), renumbered);

    // The client connected again by itself, so Connect cannot end it.
    EXPECT_FALSE(m_client.Call("Connect"));
    EXPECT_EQ(Error(), "2 [Error: Already connected]");
    EXPECT_TRUE(m_client.Call("RetrieveSingleMessage", 1).IsNothing());
    EXPECT_EQ(Error(), renumbered);

    // After Disconnect, the next call or Connect takes the new numbers.
    EXPECT_TRUE(m_client.Call("Disconnect"));
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 1).Get("Subject"), "b");
    EXPECT_EQ(m_client.Get("MessageCount"), 1);
    EXPECT_TRUE(m_client.Call("Disconnect"));
    EXPECT_TRUE(m_client.Call("Connect"));
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 1).Get("Subject"), "b");
    EXPECT_TRUE(m_client.Call("Disconnect"));
}

TEST_F(Scripted, ALostConnectionKeepsTheMessagesBeforeIt)
{
    Play(kOpen + kFirstMessage + Script{Expect("RETR 2\r\n"), Say("+OK\r\nSubject: two\r\n\r\nhal"), HangUp()});
    const std::vector<Value> messages = m_client.Call("RetrieveMessages").Items();
    // The call still returns what it had finished; the message cut off at hal is dropped, and the
    // error tells that the list is incomplete.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Get("Subject"), "one");
    EXPECT_EQ(Error(), "6 [Error: message/headers retrieving failed]");
}

TEST_F(Scripted, OnlyAMessageOrTheListingOfALargeMailboxMayBeLongerThanAMegabyte)
{
    const std::string lines = Repeat(std::string(98, 'x') + "\r\n", 20'000);
    const std::string line(lines.size(), 'x');
    std::string uids;
    // Each entry takes 113 bytes and the digits of its number, which comes to 1,168,894 bytes
    // against the 1,048,576 of a megabyte. The STAT below announces 10,000 messages, so a listing
    // of that length is allowed.
    for (int nNumber = 1; nNumber <= 10'000; ++nNumber)
        uids += std::to_string(nNumber) + ' ' + std::string(110, 'u') + "\r\n";
    Play(kLogin + Command("STAT", "+OK 10000 320") + Command("LIST", "+OK\r\n1 120\r\n.") +
         Command("RETR 1", "+OK\r\nSubject: long\r\n\r\n" + lines + ".") + Command("UIDL", "+OK\r\n" + uids + ".") +
         Command("noop", "+OK " + line) + kClosed);
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 1).Get("BodyText").Text().size(), lines.size());
    ASSERT_GT(uids.size(), 1u << 20);
    EXPECT_EQ(m_client.Call("GetMessageUID", 10'000).Text().size(), 110u);
    EXPECT_FALSE(m_client.Call("Ping"));
    EXPECT_EQ(Error(), "9 [Error: ping failed]");
    EXPECT_FALSE(m_client.Get("Connected"));

    // The length allowed to a message does not extend to the status line before it: 2,000,000
    // bytes without a line end are refused.
    Play(kOpen + Script{Expect("RETR 1\r\n"), Say("+OK " + line), Stall()});
    EXPECT_TRUE(m_client.Call("RetrieveSingleMessage", 1).IsNothing());
    EXPECT_EQ(Error(), "9 [Error: message/headers retrieving failed]");
}

// Two messages cannot need a megabyte of lines. The listing runs on in blocks, so that the test holds none of it.
TEST_F(Scripted, AListingLongerThanTheMailboxCouldNeedFails)
{
    // A block is 7,000 bytes, and 160 of them make 1,120,000, a little more than a megabyte.
    const Script endless = {Stream(Repeat("1 120\r\n", 1000), 160)};
    const struct
    {
        Script listing;
        std::function<Value(const Value&)> call;
        std::string error;
    } rows[] = {
        {kLogin + Command("STAT", "+OK 2 320") + Script{Expect("LIST\r\n"), Say("+OK\r\n")} + endless,
         [](const Value& client) { return client.Call("Connect"); }, "9 [Error: list command failed]"},
        {kOpen + Script{Expect("UIDL\r\n"), Say("+OK\r\n")} + endless,
         [](const Value& client) { return client.Call("Search"); }, "9 [Error: UIDL failed]"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.error);
        Play(row.listing + Script{AcceptNext()} + kOpen + kQuit);
        const Value result = row.call(m_client);
        EXPECT_TRUE(result == false || result.IsEmpty());
        EXPECT_EQ(Error(), row.error);
        EXPECT_FALSE(m_client.Get("Connected"));
        // Its beginning is kept, to tell what came.
        const std::string kept = m_client.Get("ServerResponse").Text();
        EXPECT_TRUE(kept.starts_with("+OK\r\n1 120\r\n")) << kept.substr(0, 20);
        EXPECT_LE(kept.size(), 1u << 16);

        EXPECT_TRUE(m_client.Call("Connect")) << Error();
        EXPECT_EQ(m_client.Call("Size", 2), 200);
        EXPECT_TRUE(m_client.Call("Disconnect"));
    }
}

TEST_F(Scripted, SecretsInACallersCommandAreMasked)
{
    Play(kGreeting + Command("AUTH PLAIN", "+ ") + Command("c2VjcmV0", "+OK") + Command("STAT", "+OK 0 0") + kQuit);
    // The script has no user or pass: with this method the client leaves the login to the caller's
    // commands.
    m_client.Put("AuthMethod", 16);
    for (const char* pszCommand : {"AUTH PLAIN\r\n", "c2VjcmV0\r\n", "STAT\r\n"})
        m_client.Call("SendCommand", pszCommand);
    // Whether a command is masked depends on the one before: the line after AUTH is a secret, and
    // once the server has said +OK, STAT is shown in full.
    EXPECT_EQ(LogTail(3), (Lines{"[Sending custom command: AUTH PLAIN\\r\\n]", "[Sending custom command: ****\\r\\n]",
                                 "[Sending custom command: STAT\\r\\n]"}));

    // Separators and line ends survive the masking, as do the commands themselves, even with a
    // space in front. A password runs to the end of its line, so its second word is hidden too.
    const std::pair<const char*, const char*> cases[] = {
        {"USER ann\r\n pass two words\r\n", "USER ann\r\n pass ****\r\n"},
        {"APOP ann\tdigest", "APOP ann\t****"},
        {"AUTH LOGIN YW5u\nc2VjcmV0\n", "AUTH LOGIN ****\n****\n"},
    };
    for (const auto& [pszCommand, pszShown] : cases)
        EXPECT_EQ(MaskSecrets(pszCommand, false).view(), pszShown);
}

TEST_F(Scripted, EventsFollowARetrieval)
{
    Play(kOpen + Script{Expect("RETR 2\r\n"), Trickle("+OK\r\nA: b\r\n.\r\n")} + kQuit);
    EventSink sink(m_client.Put("EnableEvents", true));
    sink.On("OnReceiveStart", [&](Event&) {
        EXPECT_TRUE(m_client.Get("Busy"));
        // Calls from inside an event are refused while the retrieval runs, and the script would
        // not accept a noop.
        EXPECT_FALSE(m_client.Call("Ping") || m_client.Call("Disconnect"));
    });
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 2).Call("GetHeader", "A"), "b");
    // Progress events are left out here, as their number depends on how the bytes arrive. The last
    // one, third from the end, gives the size of the whole reply: 5 + 6 + 3 = 14.
    EXPECT_EQ(sink.Fired({"OnReceiveProgress"}),
              (Lines{"OnReceiveStart(2)", "OnReceiveComplete(2)", "OnMessageComplete(2)"}));
    EXPECT_EQ(sink.Fired().end()[-3], "OnReceiveProgress(2, 14)");
}

TEST_F(Scripted, AnyEventCanCancelAndOnlyConnectRecovers)
{
    for (const std::string name : {"OnReceiveStart", "OnReceiveProgress", "OnReceiveComplete", "OnMessageComplete"})
    {
        SCOPED_TRACE(name);
        // OnReceiveStart comes before the command, so a cancellation there leaves RETR unsent; the
        // other events come after it.
        Play(kOpen + (name == "OnReceiveStart" ? Script{} : kFirstMessage) + Script{ExpectClose(), AcceptNext()} +
             kOpen + kQuit);
        EventSink sink(m_client.Put("EnableEvents", true));
        sink.On(name, [](Event& event) { event.bProceed = false; });
        EXPECT_TRUE(m_client.Call("RetrieveSingleMessage", 1).IsNothing());
        EXPECT_EQ(Error(), kCancelled);

        // After a cancellation the client does not connect again by itself, unlike after a lost
        // connection.
        EXPECT_TRUE(m_client.Call("RetrieveSingleMessage", 1).IsNothing());
        EXPECT_TRUE(m_client.Get("IsError"));
        EXPECT_TRUE(m_client.Call("Connect"));
    }
}

TEST_F(Scripted, AbortStopsAStalledRetrieval)
{
    Play(kOpen + Script{Expect("RETR 1\r\n"), Say("+OK\r\n"), Stall()});
    EventSink sink(m_client.Put("EnableEvents", true));
    // Abort gives true here because a call is running; on an idle client it gives false.
    sink.On("OnReceiveProgress", [&](Event&) { EXPECT_TRUE(m_client.Call("Abort")); });
    EXPECT_TRUE(m_client.Call("RetrieveSingleMessage", 1).IsNothing());
    EXPECT_EQ(Error(), kCancelled);
    EXPECT_EQ(LogTail(2).front(), "[Operation aborted. Connection closed.]");
}

TEST_F(Scripted, AnAbortThatComesTooLateSparesTheNextCall)
{
    Play(kOpen + kFirstMessage + kQuit);
    EventSink sink(m_client.Put("EnableEvents", true));
    // By this event the message is complete, so the abort changes nothing, and it must not be
    // remembered and stop the Disconnect.
    sink.On("OnMessageComplete", [&](Event&) { m_client.Call("Abort"); });
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 1).Get("Subject"), "one");
    EXPECT_TRUE(m_client.Call("Disconnect"));
}

TEST_F(Scripted, ASinkMayDropTheLastReference)
{
    Play(kOpen + kFirstMessage + kQuit);
    EventSink sink(m_client.Put("EnableEvents", true));
    // The sink gives up its own reference, so that m_client holds the last one.
    sink.ReleaseSource();
    sink.On("OnReceiveProgress", [&](Event&) { m_client = Value(); });

    // The temporary from Query lets go at the end of this line, which leaves a bare pointer. The
    // client then has to keep itself alive until RetrieveSingleMessage returns, and pClient may
    // not be used after that.
    IPOP3* pClient = Query<IPOP3>(m_client.Object()).get();
    ComPtr<IMessage> pMessage;
    EXPECT_EQ(pClient->RetrieveSingleMessage(1, pMessage.put()), S_OK);
    EXPECT_EQ(Value(pMessage).Get("Subject"), "one");
}

TEST_F(Scripted, AForeignSslObjectIsRefused)
{
    // Even a class derived from the component's own one is turned down, and the old object stays
    // in place.
    struct Foreign : CSSL
    {};
    const Value own = m_client.Get("SSL");
    EXPECT_EQ(m_client.TryPut("SSL", New<Foreign>()), E_INVALIDARG);
    EXPECT_EQ(m_client.Get("SSL"), own);
}

} // namespace

} // namespace corvane::test
