/*
 * Lets an SMTP client talk to a scripted server and checks the return values, error text, log and
 * connection state that follow. A test gives Play the dialogue as a sequence of expected and
 * spoken lines, then sets the client's properties and calls it. The order of the script is part of
 * the check: a command too many, too few or out of turn does not fit it. The cases run from
 * refused logins through event sinks, TLS and overlong replies to single commands sent by the
 * caller.
 */
#include "smtp/ScriptedSmtp.h"

using namespace std::literals;

namespace corvane::test
{

namespace
{

using Connecting = Scripted;
using ConnectingSerial = Scripted;

// Log lines that suggest a cause have this frame, so Reason("x") gives "[Possible error reason:
// x]". Lines that begin with "[Error:" or "[Server responded:" are written out in the tests.
std::string Reason(const std::string& text)
{
    return "[Possible error reason: " + text + "]";
}

TEST_F(Connecting, AFailureGivesItsCodeAndClosesTheSocket)
{
    const std::string wrongLogin = Reason("incorrect UserName and/or Password");
    // These three scripts stop just before the credentials; the rows append the client's answer
    // and the reply under test.
    const Script plain = kEhlo + Command("AUTH PLAIN", "334 ");
    const Script login = kEhlo + Command("AUTH LOGIN", "334 VXNlcm5hbWU6");
    const Script xoauth2 = kEhlo + Command("AUTH XOAUTH2", "334");
    const std::string token = "dXNlcj1hbm4BYXV0aD1CZWFyZXIgc2VjcmV0AQE=";
    const struct
    {
        int nAuthMethod;
        Script script;
        int nCode;
        std::string reason; // the last line of the log but one
        // One property to change for the row; without an entry the password is "secret". The
        // Domain row holds a line break and a second command: its script ends after the greeting,
        // so the client must give up with 115 before it sends anything.
        std::pair<const char*, const char*> setting = {"Password", "secret"};
    } cases[] = {
        {0, {Say("554 go away\r\n")}, 116, "[Server responded: 554 go away\\r\\n]"},
        {0, kGreeting + Command("HELO here", "501 no"), 116, "[Server responded: 501 no\\r\\n]"},
        {0, kGreeting, 115, "[Error: Local host name could not be resolved]", {"Domain", "here\r\nRSET"}},
        {16, kGreeting + Command("EHLO here", "502 no"), 111,
         Reason("ESMTP authentication (EHLO command) is not supported by this server")},
        {1,
         kGreeting,
         114,
         "[Error: Enhanced authentication requires nonempty UserName and Password]",
         {"Password", ""}},
        {9, kEhlo, 112, "[Error: Wrong authentication type]"},
        {4,
         kEhlo + Command("AUTH NTLM", "504 no"),
         112,
         Reason("NTLM authentication type (auth ntlm command) is not supported by this server"),
         {"Password", ""}},
        {1, plain + Command("AGFubgBzZWNyZXQ=", "535 no"), 114, wrongLogin},
        {1, plain + Command("AGFubgBzZWNyZXQ=", "334 more"), 114, wrongLogin},
        {1, plain + Command("AGFubgBzZWNyZXQ=", "150 wait"), 114, wrongLogin},
        // Only 235 completes a login.
        {1, plain + Command("AGFubgBzZWNyZXQ=", "250 ok"), 114, wrongLogin},
        {1, kEhlo + Command("AUTH PLAIN", "250 ok"), 112, "[Server responded: 250 ok\\r\\n]"},
        {2, login + Command("YW5u", "250 ok"), 114, Reason("UserName is incorrect")},
        {2, login + Command("YW5u", "334 ") + Command("c2VjcmV0", "250 ok"), 114, Reason("Password is incorrect")},
        {2, login + Command("YW5u", "535 no"), 114, Reason("UserName is incorrect")},
        {2, login + Command("YW5u", "334 ") + Command("c2VjcmV0", "535 no"), 114, Reason("Password is incorrect")},
        {3, kEhlo + Command("AUTH CRAM-MD5", "334 PDEyMzQ+") + Script{ExpectLine("YW5uI"), Say("535 no\r\n")}, 114,
         wrongLogin},
        // Without a challenge in base64 there is nothing to answer.
        {3, kEhlo + Command("AUTH CRAM-MD5", "334"), 112, "[Error: The server sent no challenge]"},
        {3, kEhlo + Command("AUTH CRAM-MD5", "334 "), 112, "[Error: The server sent no challenge]"},
        {3, kEhlo + Command("AUTH CRAM-MD5", "334 <1234@here>"), 112, "[Error: The server sent no challenge]"},
        {3, kEhlo + Command("AUTH CRAM-MD5", "334 PDEy MzQ+"), 112, "[Error: The server sent no challenge]"},
        {6, kEhlo + Command("AUTH GSSAPI", "334 ") + Script{ExpectLine("TlRMTVNT"), Say("535 no\r\n")}, 113,
         "[Server responded: 535 no\\r\\n]"},
        {8, xoauth2 + Command(token, "535 no"), 114, Reason("incorrect UserName and/or OAuth2 access token")},
        {8, xoauth2 + Command(token, "334 e30="), 114,
         Reason("incorrect UserName and/or OAuth2 access token (if you decode server reply from base64, you may get "
                "more information)")},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.reason);
        Play(test.script + kClosed);
        // Send is called without Connect, so it has to open the connection itself and report the
        // failure as one of connecting.
        EXPECT_FALSE(
            m_client.Put("AuthMethod", test.nAuthMethod).Put(test.setting.first, test.setting.second).Call("Send"));
        m_server->Finish();
        // The error text joins the code and the general message, such as "114 [Error: Connection
        // failure]". The specific cause is in the log, one line before that message.
        EXPECT_EQ(Error(), std::to_string(test.nCode) + " [Error: Connection failure]");
        EXPECT_EQ(LogTail(2), (Lines{test.reason, "[Error: Connection failure]"}));
        EXPECT_FALSE(m_client.Get("Connected"));
    }
}

TEST_F(Connecting, ALoginEndsAtTheFirst235)
{
    // The server accepts earlier than the full exchange would: for method 1 before the
    // credentials, for method 2 after the user name. The client has to stop there and keep the
    // password to itself.
    const std::pair<int, Script> cases[] = {
        {1, Command("AUTH PLAIN", "235 ok")},
        {2, Command("AUTH LOGIN", "334 VXNlcm5hbWU6") + Command("YW5u", "235 ok")},
        {3, Command("AUTH CRAM-MD5", "235 ok")},
        {6, Command("AUTH GSSAPI", "334 ") + Script{ExpectLine("TlRMTVNT"), Say("235 ok\r\n")}},
    };
    for (const auto& [nAuthMethod, login] : cases)
    {
        SCOPED_TRACE(nAuthMethod);
        // Anything more than QUIT, a password above all, breaks the script.
        Play(kEhlo + login + kQuit);
        EXPECT_TRUE(m_client.Put("AuthMethod", nAuthMethod).Call("Connect")) << Error();
        EXPECT_TRUE(m_client.Call("Disconnect"));
    }
}

TEST_F(Connecting, ASilentOrAbsentServerGivesTheSocketsCode)
{
    // The hyphen after 220 promises another line, which does not come. The client must wait for it
    // and run into the timeout, code 5, not take the greeting as complete.
    Play({Say("220-more to come\r\n"), Stall()});
    EXPECT_FALSE(m_client.Put("Timeout", 1).Call("Connect"));
    EXPECT_EQ(Error(), "5 [Error: Connection failure]");
    // Nothing listens on this port, which gives 4 and so can be told from a server that is merely
    // silent.
    EXPECT_FALSE(m_client.Put("PortNumber", kClosedPort).Call("Connect"));
    EXPECT_EQ(Error(), "4 [Error: Connection failure]");
}

TEST_F(Connecting, ASinkThatStopsALoginIsNotAWrongPassword)
{
    Play(kEhlo + Command("AUTH PLAIN", "334 ") + Command("AGFubgBzZWNyZXQ=", "235 ok") + kClosed);
    EventSink sink(m_client.Put("EnableEvents", true).Put("AuthMethod", 1));
    // Lets the login run until the server has accepted it, then stops at that very reply. The code
    // has to be 102 for the cancelled operation, not 114 for bad credentials.
    sink.On("OnReceiveData", [&](Event& event) { event.bProceed = m_client.Get("ServerResponse") != "235 ok\r\n"; });
    EXPECT_FALSE(m_client.Call("Connect"));
    EXPECT_EQ(Error(), "102 [Error: Connection failure]");
}

TEST_F(Connecting, AfterALoginOnlyItsMaskCanBeRead)
{
    const std::pair<int, Script> cases[] = {
        {1, Command("AUTH PLAIN", "334 ") + Command("AGFubgBzZWNyZXQ=", "235 ok")},
        {2, Command("AUTH LOGIN", "334 VXNlcm5hbWU6") + Command("YW5u", "334 UGFzc3dvcmQ6") +
                Command("c2VjcmV0", "235 ok")},
        {3, Command("AUTH CRAM-MD5", "334 PDEyMzQ+") + Script{ExpectLine("YW5uI"), Say("235 ok\r\n")}},
        {8, Command("AUTH XOAUTH2", "334 ") + Command("dXNlcj1hbm4BYXV0aD1CZWFyZXIgc2VjcmV0AQE=", "235 ok")},
    };
    for (const auto& [nAuthMethod, login] : cases)
    {
        // Both runs are needed, since the sinks get their chance to read in the middle of the
        // login and a caller without events just afterwards.
        for (const bool bEvents : {false, true})
        {
            SCOPED_TRACE(testing::Message() << nAuthMethod << (bEvents ? " with events" : ""));
            Play(kEhlo + login + kQuit);
            EventSink sink(m_client.Put("EnableEvents", bEvents).Put("AuthMethod", nAuthMethod));
            std::string read; // by sinks, while the login goes on
            for (const char* pszEvent : {"OnSendData", "OnReceiveData"})
            {
                // Reads through both ways of access whenever data goes out or comes in. What they
                // return is gathered and searched for the credentials later.
                sink.On(pszEvent, [&](Event&) {
                    read += m_client.Get("ClientRequest").Text() + m_client.Call("GetLastDataFromClient").Text();
                });
            }
            ASSERT_TRUE(m_client.Call("Connect"));
            EXPECT_EQ(m_client.Get("ClientRequest"), "****\r\n");
            // GetLastDataFromClient hands its data out once. With events the sinks have already
            // taken it, so nothing is left here; without them the mask is still waiting.
            EXPECT_EQ(m_client.Call("GetLastDataFromClient"), bEvents ? "" : "****\r\n");
            // The mask must turn up when there were events, which proves that the sinks really
            // ran; without events nothing was read.
            EXPECT_EQ(read.find("****\r\n") != read.npos, bEvents);
            // These are the beginnings of the encoded credentials in the scripts above; a part of
            // one must not show either.
            for (const char* pszSecret : {"AGFubg", "YW5u", "c2VjcmV0", "dXNlcj1hbm4"})
                EXPECT_EQ(read.find(pszSecret), read.npos) << pszSecret;
            EXPECT_TRUE(m_client.Call("Disconnect"));
        }
    }
}

TEST_F(Connecting, ASinkThatStopsACommandGivesTheCancelCode)
{
    for (const char* pszEvent : {"OnSendData", "OnReceiveData"})
    {
        SCOPED_TRACE(pszEvent);
        Play(kHelo + Command("NOOP", "250 ok") + kClosed);
        EventSink sink(m_client.Put("EnableEvents", true));
        ASSERT_TRUE(m_client.Call("Connect"));
        // The sink is set after Connect, as it would otherwise stop the greeting or the login
        // instead of the NOOP.
        sink.On(pszEvent, [](Event& event) { event.bProceed = false; });
        EXPECT_FALSE(m_client.Call("ExecuteCommand", "NOOP\r\n"));
        EXPECT_EQ(Error(), "102 [Error: Negative or void server response]");
        EXPECT_FALSE(m_client.Get("Connected"));
    }
}

TEST_F(Connecting, MsnIsNtlmUnderAnotherName)
{
    // The command and the log say MSN, while the tokens that follow are exchanged as for NTLM.
    Play(kEhlo + Command("AUTH MSN", "334 ") + ExchangeNtlmTokens("334 ") + Script{Say("235 ok\r\n")} + kQuit);
    EXPECT_TRUE(m_client.Put("AuthMethod", 5).Put("UserDomain", "EXAMPLE").Call("Connect"));
    EXPECT_EQ(LogTail(6), (Lines{"[Entering ESMTP authentication mode]", "[Sending EHLO]", "[Using MSN authentication]",
                                 "[Sending encoded NTLM/MSN/GSSAPI Request]",
                                 "[Sending encoded NTLM/MSN/GSSAPI Response]", "[Authenticated]"}));
}

TEST_F(Connecting, NothingGoesOutInClearTextWhenTlsWasWanted)
{
    // The first server does not offer STARTTLS, the second one refuses it when asked. Both scripts
    // end there, so neither a login nor a mail may follow in clear text, and method 0 shows that
    // this holds without a password too.
    for (const Script& script : {kGreeting + Command("EHLO here", "250 hello"), kEhlo + Command("starttls", "454 no")})
    {
        for (const int nAuthMethod : {0, 1})
        {
            Play(script + kClosed);
            WantStartTls();
            EXPECT_FALSE(m_client.Put("AuthMethod", nAuthMethod).Call("Send"));
            EXPECT_EQ(Error(), "11 [Error: Connection failure]");
            EXPECT_EQ(LogTail(2).front(), Reason("STARTTLS not supported"));
        }
    }
}

TEST_F(Connecting, TheStandardPortsChooseTls)
{
    const Script asksForTls = kEhlo + Command("starttls", "454 no") + kClosed;
    // Where port 465 cannot be had, the test is skipped. Otherwise the handshake has to be the
    // first thing the client sends, before it reads any greeting.
    if (!Play({Expect("\x16\x03"), HangUp()}, 465))
        GTEST_SKIP();
    EXPECT_FALSE(m_client.Call("Connect"));
    // Without an SSL object too: a plain server there gets a handshake, or STARTTLS, and no password.
    Play({Say("220 ready\r\n"), Expect("\x16\x03"), HangUp()}, 465);
    EXPECT_FALSE(m_client.Put("SSL", nullptr).Put("AuthMethod", 1).Call("Connect"));
    EXPECT_EQ(m_server->Received().find("secret"), std::string::npos);

    // On port 587 a login asks for STARTTLS whether or not the caller supplied an SSL object, and
    // a refusal ends the connection with 11.
    for (const bool bOwnSsl : {true, false})
    {
        Play(asksForTls, 587);
        if (!bOwnSsl)
            m_client.Put("SSL", nullptr);
        EXPECT_FALSE(m_client.Put("AuthMethod", 1).Call("Connect"));
        EXPECT_EQ(Error(), "11 [Error: Connection failure]");
    }
    // With neither an SSL object nor a login there is nothing to protect, so port 587 accepts a
    // plain session.
    Play(kHelo + kQuit, 587);
    EXPECT_TRUE(m_client.Put("SSL", nullptr).Call("Connect"));

    // Port 25 does not call for TLS by itself here; assigning an SSL object is what makes the
    // client ask for it.
    Play(asksForTls, 25);
    EXPECT_FALSE(m_client.Put("SSL", New<CSSL>()).Call("Connect"));
}

TEST_F(Connecting, RepliesEndWithTheirLastLine)
{
    // A reply ends at the line without a hyphen after its code, even if that is a bare "220". The
    // 500 in answer to QUIT is a refusal, yet Disconnect still returns true.
    Play({Trickle("220-a\r\n220\r\n"), ExpectLine("EHLO "), Trickle("250-dsn\r\n250 b\r\n"), Expect("QUIT\r\n"),
          Say("500\r\n"), ExpectClose()});
    // An empty Domain makes the client choose a name of its own, which it stores in the property
    // and sends with EHLO.
    EXPECT_TRUE(m_client.Put("Domain", "").Put("AuthMethod", 16).Call("Connect"));
    EXPECT_EQ(m_client.Call("GetLastDataFromClient"), "EHLO " + m_client.Get("Domain").Text() + "\r\n");
    EXPECT_NE(m_client.Get("Domain"), "");
    // Like the client's data, the server's data is handed out once: the second call gives an empty
    // text.
    EXPECT_EQ(m_client.Call("GetLastDataFromServer"), "250-dsn\r\n250 b\r\n");
    EXPECT_EQ(m_client.Call("GetLastDataFromServer"), "");
    // The server wrote "dsn" in small letters, and it still counts. What a server supports is
    // forgotten on Disconnect.
    EXPECT_TRUE(m_client.Get("SupportsDSN"));
    EXPECT_FALSE(m_client.Get("SupportsStartTLS"));

    EXPECT_TRUE(m_client.Call("Disconnect"));
    EXPECT_FALSE(m_client.Get("SupportsDSN"));
}

TEST_F(Connecting, AnEndlessReplyEndsTheConnection)
{
    // Each line has 4 + 96 + 2 = 102 bytes, so 30,000 of them make 3,060,000 bytes, and none is a
    // last line. The client must stop by itself with 9, whether this comes as the greeting or in
    // answer to EHLO.
    const std::string endless = Repeat("250-" + std::string(96, 'x') + "\r\n", 30'000);
    for (const auto& [greeting, ehlo] :
         {std::pair{endless, Script{}}, {"220 ready\r\n"s, Command("EHLO here", endless)}})
    {
        Play(Script{Say(greeting)} + ehlo + Script{Stall()});
        EXPECT_FALSE(m_client.Put("AuthMethod", 16).Call("Connect"));
        EXPECT_EQ(Error(), "9 [Error: Connection failure]");
        EXPECT_FALSE(m_client.Get("Connected"));
    }
}

TEST_F(Connecting, MisuseIsReportedAndEachLogGetsOneBanner)
{
    Play(kHelo + kQuit);
    EXPECT_TRUE(m_client.Call("Connect"));
    m_client.Put("LogFilePath", m_folder.Write("log.txt", ""));
    // The first call returns false, so || makes the second one too. The log therefore shows the
    // error twice but the banner once.
    EXPECT_FALSE(m_client.Call("Connect") || m_client.Call("Connect"));
    EXPECT_EQ(Error(), "2 [Error: Already connected]");
    EXPECT_EQ(Log(), (Lines{"[Corvane SMTP v9.4.1.274D]", "[Error: Already connected]", "[Error: Already connected]"}));

    EXPECT_TRUE(m_client.Call("Disconnect"));
    // Without a connection both calls fail; the code is 0 here, so the message is what tells the
    // failure.
    EXPECT_FALSE(m_client.Call("Disconnect") || m_client.Call("ExecuteCommand", "NOOP\r\n"));
    EXPECT_EQ(Error(), "0 [Error: Not connected]");
}

TEST_F(ConnectingSerial, ACallersCommandsGoOutRawAndUnquoted)
{
    // Capturing starts before the dialogue, so that a login typed in by the caller would be caught
    // if it were written out.
    const TraceCapture trace;
    Play(kHelo + Command("AUTH LOGIN YW5u", "334 Y2hhbGxlbmdl") + Command("c2VjcmV0", "535 no") + kReset +
         Script{Expect("NOOP\r\n"), HangUp()});
    ASSERT_TRUE(m_client.Call("Connect"));
    // A 334 asks for more and counts as success, so the error text stays empty; the 535 that
    // follows is a failure with 116.
    EXPECT_TRUE(m_client.Call("ExecuteCommand", "AUTH LOGIN YW5u\r\n"));
    EXPECT_EQ(Error(), "");
    EXPECT_FALSE(m_client.Call("ExecuteCommand", "c2VjcmV0\r\n"));
    EXPECT_EQ(Error(), "116 [Error: Negative or void server response]");
    EXPECT_EQ(m_client.Get("ServerResponse"), "535 no\r\n");

    // The connection outlived the 535, as the NOOP still reaches the server. It is the server
    // hanging up that clears Connected.
    EXPECT_FALSE(m_client.Call("ExecuteCommand", "NOOP\r\n"));
    EXPECT_FALSE(m_client.Get("Connected"));
    // Covers both directions: what the caller sent and the server's challenge.
    ExpectUnwritten(trace, {"YW5u", "Y2hhbGxlbmdl", "c2VjcmV0"});
}

} // namespace

} // namespace corvane::test
