/*
 * Drives logins by each kind of authentication against scripted servers and checks the commands
 * sent, the error codes, the log and what stays readable afterwards. A script starts with the
 * greeting, and the client's first command takes tag 1, which makes the tags show whether an extra
 * CAPABILITY was sent. For Kerberos, the script computes its replies while it runs:
 * KerberosService accepts the client's ticket first and then signs an offer in the same security
 * context. Tables of rows hold the variants, and a trace gives the index of the row that failed.
 */
#include "imap4/Conversation.h"

#include "mime/codecs/Base64.h"
#include "security/SspiHandle.h"

#include <memory>

namespace corvane::test
{

namespace
{

using Logins = Scripted;
using LoginsSerial = Scripted;

// Lines inside a SASL exchange and the bytes of a literal carry no tag, unlike those that Hears
// expects.
Script Answers(const std::string& line)
{
    return {Expect(line + "\r\n")};
}

// The service's side of GSSAPI, with the keys that the sandbox's servers use.
class KerberosService
{
public:
    KerberosService()
    {
        // Inbound credentials play the server's part. The const_cast is there because the function
        // takes a non-const package name, though it does not write to it.
        CredHandle hCredentials{};
        TimeStamp expiry;
        EXPECT_EQ(AcquireCredentialsHandleA(nullptr, const_cast<char*>("Kerberos"), SECPKG_CRED_INBOUND, nullptr,
                                            nullptr, nullptr, nullptr, &hCredentials, &expiry),
                  SEC_E_OK);
        m_hCredentials.reset(hCredentials);
    }

    // The proof of the service, in answer to the client's ticket.
    bstring Accept(btext ticket)
    {
        std::vector<char> proof(12288);
        SecBuffer input{static_cast<ULONG>(ticket.size()), SECBUFFER_TOKEN, BytePointer(ticket)};
        SecBuffer output{static_cast<ULONG>(proof.size()), SECBUFFER_TOKEN, proof.data()};
        SecBufferDesc inputs{SECBUFFER_VERSION, 1, &input};
        SecBufferDesc outputs{SECBUFFER_VERSION, 1, &output};
        CtxtHandle hContext{};
        ULONG nAttributes = 0;
        TimeStamp expiry;
        // The null context starts a new one, and SEC_E_OK means that a single ticket must complete
        // it. Mutual authentication is what makes SSPI produce a proof to send back.
        EXPECT_EQ(AcceptSecurityContext(m_hCredentials.get(), nullptr, &inputs, ASC_REQ_MUTUAL_AUTH | ASC_REQ_INTEGRITY,
                                        SECURITY_NATIVE_DREP, &hContext, &outputs, &nAttributes, &expiry),
                  SEC_E_OK);
        m_hContext.reset(hContext);
        // SSPI sets cbBuffer to the bytes it wrote, so the rest of the buffer is cut off.
        return bstring(btext(proof.data(), output.cbBuffer));
    }

    // Signed, as RFC 4752 has the offer of security layers sent.
    bstring Wrap(bstring bsData)
    {
        // The sizes belong to the context, so Accept must have run before this.
        SecPkgContext_Sizes sizes{};
        EXPECT_EQ(QueryContextAttributesA(m_hContext.get(), SECPKG_ATTR_SIZES, &sizes), SEC_E_OK);
        std::vector<char> trailer(sizes.cbSecurityTrailer), padding(sizes.cbBlockSize);
        // The message is signed in place, and the buffers stand in the order in which they go on
        // the wire: token, data, padding.
        SecBuffer buffers[] = {{static_cast<ULONG>(trailer.size()), SECBUFFER_TOKEN, trailer.data()},
                               {static_cast<ULONG>(bsData.nSize), SECBUFFER_DATA, bsData.pData},
                               {static_cast<ULONG>(padding.size()), SECBUFFER_PADDING, padding.data()}};
        SecBufferDesc message{SECBUFFER_VERSION, std::size(buffers), buffers};
        EXPECT_EQ(Platform().EncryptMessage(m_hContext.get(), SECQOP_WRAP_NO_ENCRYPT, &message, 0), SEC_E_OK);
        // The call may use less than the room it was given, so the lengths come from the buffers
        // and not from the vectors.
        return Concat(btext(trailer.data(), buffers[0].cbBuffer), btext(bsData.pData, buffers[1].cbBuffer),
                      btext(padding.data(), buffers[2].cbBuffer));
    }

private:
    // Members are destroyed in reverse order, so the context goes before the credentials it was
    // made with.
    SspiCredentials m_hCredentials;
    SspiContext m_hContext;
};

std::string Continuation(btext bytes)
{
    bstring bsLine;
    return Concat("+ ", Base64EncodeBString(bsLine, bytes), "\r\n").c_str();
}

// From the client's ticket to the offer of the security layers in `layers`, with no limit on their size.
Script ExchangeKerberosTokens(char layers)
{
    // Both answers run long after this function has returned. Their copies of the pointer keep the
    // service alive and let Wrap use the context that Accept made.
    const auto pService = std::make_shared<KerberosService>();
    // The steps are ticket, proof, an empty line from the client, and then the signed offer of
    // four bytes: the mask of layers and a 24-bit size limit, here the largest.
    return {ExpectLine(), Answer([=](const std::string& taken) {
                bstring bsTicket;
                return Continuation(pService->Accept(Base64Decode(bsTicket, taken)));
            }),
            Expect("\r\n"),
            Answer([=](const std::string&) { return Continuation(pService->Wrap(Concat(layers, "\xFF\xFF\xFF"))); })};
}

TEST(NewClient, HasTheDefaultsOfItsProtocol)
{
    const Value client = New<CIMAP4>();
    const std::pair<const char*, Value> defaults[] = {
        {"PortNumber", 143},   {"LogFilePath", "imap4_log.txt"}, {"QuotaUsage", -1},
        {"AltBodyOptions", 1}, {"UTF7EncodeMailboxNames", true}, {"SmartParsing", false},
    };
    for (const auto& [pszName, value] : defaults)
        EXPECT_EQ(client.Get(pszName), value) << pszName;
}

TEST_F(Logins, ASessionIsLoggedStepByStep)
{
    Open(Command(3, "CREATE \"x\"", "", "NO [ALREADYEXISTS] it exists") + Logout(4));
    EXPECT_FALSE(m_client.Call("CreateMailbox", "x"));
    // The response code in brackets is left out of the status, and the log shows the same
    // shortened text.
    EXPECT_EQ(m_client.Get("ServerStatusResponse"), "NO it exists");
    EXPECT_TRUE(m_client.Call("Disconnect"));
    EXPECT_EQ(m_client.Get("MessageCount"), 0);
    // The login is logged in words and not as a command. Commands that are logged show their line
    // end as the four characters \r\n.
    EXPECT_EQ(Log(),
              (Lines{
                  "[Corvane IMAP4 v9.4.1.274D]",
                  "[Connecting to server " + m_server->Host() + " at port " + std::to_string(m_server->Port()) + "]",
                  "[Using regular IMAP4 authentication]",
                  "[Sending UserName and Password]",
                  "[Authenticated]",
                  R"([Sending command: CVN000002 SELECT "INBOX"\r\n])",
                  "[Mailbox selected]",
                  R"([Sending command: CVN000003 CREATE "x"\r\n])",
                  "[Error: Failed to create mailbox]",
                  "[Server responded: NO it exists]",
                  "[Disconnecting from the server]",
                  "[Connection closed]",
              }));
}

TEST_F(Logins, EachFailureHasItsCodeAndClosesTheConnection)
{
    const Script login = kGreeting + Hears(1, kLoginCommand);
    const auto sasl = [](const std::string& name) { return kGreeting + Hears(1, "AUTHENTICATE " + name); };
    const Script plain = sasl("PLAIN") + kGoAhead + Answers("AGFubgBzZWNyZXQ=");
    const Script anyLine = {ExpectLine()};
    // Each row is a server that fails the login at another step. The same NO gives 312 for a plain
    // login but 304 for a SASL mechanism such as MSN, where it means that the method is not
    // supported.
    const struct
    {
        int nAuthMethod;
        Script script;
        int nCode;
        std::string lastWords;
    } rows[] = {
        {0, Says("* BYE busy\r\n"), 313, "[Server responded: BYE busy]"},
        {0, Says("* PREAUTH\r\n"), 313, "[Server responded: PREAUTH]"},
        {0, kGoAhead, 313, "[Server responded: go ahead]"},
        {0, login + Ends(1, "", "NO"), 312, "incorrect UserName and/or Password]"},
        {0, login + Ends(1, "", "BAD"), 311, "incorrect UserName and/or Password]"},
        {0, login + kGoAhead, 312, "incorrect UserName and/or Password]"},
        {1, sasl("CRAM-MD5") + Says("+ \r\n"), 304, "[Error: Stamp not found]"},
        {1, sasl("CRAM-MD5") + kGoAhead, 304, "[Error: Stamp not found]"},
        // A challenge that is not base64 is none, and gets no answer.
        {1, sasl("CRAM-MD5") + Says("+ PDEy-NH4+\r\n"), 304, "[Error: Stamp not found]"},
        {1, sasl("CRAM-MD5") + Says("+ ====\r\n"), 304, "[Error: Stamp not found]"},
        {3, sasl("MSN") + Ends(1, "", "NO"), 304, "method is not supported by the server]"},
        {2, sasl("NTLM") + kGoAhead + anyLine + Ends(1, "", "NO"), 304, "is not supported by the server]"},
        {2, sasl("NTLM") + kGoAhead + anyLine + Says("+ YWJj\r\n"), 306, "domain name, username or password]"},
        {6, sasl("XOAUTH2") + kGoAhead + anyLine + Says("+ e30=\r\n"), 312, "you may get more information)]"},
        {7, plain + Ends(1, "", "NO"), 312, "incorrect UserName and/or Password]"},
        {7, plain + kGoAhead, 312, "incorrect UserName and/or Password]"},
        // The password is not sent once the server has stopped asking.
        {8, sasl("LOGIN") + kGoAhead + Answers("YW5u") + Ends(1), 312, "incorrect UserName and/or Password]"},
        {12, kGreeting, 304, "[Error: Wrong authentication type]"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(&row - rows);
        Play(row.script + kClosed);
        // Connect itself reports one general text for all rows, so the number and the log line
        // tell the causes apart.
        EXPECT_FALSE(m_client.Put("AuthMethod", row.nAuthMethod).Call("Connect"));
        EXPECT_EQ(Error(), std::to_string(row.nCode) + " [Error: Connection failure]");
        // The last line of the log tells of the closing, so the reason is the one before it. Some
        // rows give only its end.
        EXPECT_TRUE(LogTail(2).at(0).ends_with(row.lastWords)) << LogTail(2).at(0);
        EXPECT_FALSE(m_client.Get("Connected"));
        m_server->Finish();
    }

    // An empty script: without a user name the client must fail before the server has said or
    // heard anything.
    Play({});
    EXPECT_FALSE(m_client.Put("UserName", "").Call("Connect"));
    EXPECT_EQ(Error(), "303 [Error: Connection failure]");
}

TEST_F(Logins, NoPasswordGoesWhereTheServerHasDisabledLogin)
{
    const Script asked = Hears(1, "CAPABILITY");
    const struct
    {
        Script told;   // all that the server says before the client decides
        int nLoginTag; // 0 where no login may follow
    } rows[] = {
        {Says("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n"), 0},
        {Says("* OK [capability imap4rev1 logindisabled auth=plain] ready\r\n"), 0},
        {Says("* OK hi\r\n") + asked + Ends(1, "* CAPABILITY IMAP4rev1 LOGINDISABLED\r\n"), 0},
        {Says("* OK hi\r\n* CAPABILITY IMAP4rev1 LOGINDISABLED\r\n") + asked + Ends(1), 0},
        {Says("* OK hi\r\n") + Script{Split()} + Says("* CAPABILITY IMAP4rev1 LOGINDISABLED\r\n") + asked +
             Ends(1, "* CAPABILITY IMAP4rev1 LOGINDISABLED\r\n"),
         0},
        {Says("* OK [CAPABILITY IMAP4rev1 STARTTLS] LOGINDISABLED\r\n"), 1},
        {Says("* OK [ALERT] LOGINDISABLED soon\r\n") + asked + Ends(1, "* CAPABILITY IMAP4rev1 IDLE\r\n"), 2},
        // A server that will not tell is taken to allow it.
        {Says("* OK hi\r\n") + asked + Ends(1, "", "BAD unknown"), 2},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(&row - rows);
        const int nTag = row.nLoginTag;
        // Tag 1 for the login means that the greeting already named the capabilities, and tag 2
        // that the client had to ask. A refused login ends in a closed connection without LOGOUT.
        Play(row.told + (nTag ? Command(nTag, kLoginCommand) + Logout(nTag + 1) : kClosed));
        EXPECT_EQ(m_client.Call("Connect"), nTag != 0);
        if (nTag)
            continue;
        EXPECT_EQ(Error(), "304 [Error: Connection failure]");
        EXPECT_EQ(LogTail(2).at(0), "[Error: The server does not allow LOGIN on this connection]");
        // The user name must not go out either, so the command is looked for and not only the
        // password.
        EXPECT_EQ(m_server->Received().find("LOGIN"), std::string::npos);
    }
}

TEST_F(Logins, ValuesAreQuotedOrSentAsLiterals)
{
    // Quotes and backslashes can be escaped inside a quoted string, but CR and LF cannot, so such
    // a value goes as a literal. The password has 1 + 2 + 6 = 9 bytes, hence {9}.
    Play(kGreeting + Hears(1, R"(LOGIN "a\"n\\n" {9})") + kGoAhead + Answers("a\r\nA NOOP") + Ends(1) +
         Hears(2, "RENAME {2}") + kGoAhead + Answers("a\n {2}") + Ends(2, "", "NO too long") + Logout(3));
    EXPECT_TRUE(m_client.Call("Connect", "", 0, "a\"n\\n", "a\r\nA NOOP"));
    // The last thing sent in the login was the literal with the password, so the mask stands for
    // all of it.
    EXPECT_EQ(m_client.Get("ClientRequest"), "****\r\n");
    // The server takes the first name and then answers NO to the announced second one, so "b\r" is
    // never sent.
    EXPECT_FALSE(m_client.Put("UTF7EncodeMailboxNames", false).Call("RenameMailbox", "a\n", "b\r"));
    EXPECT_EQ(Error(), "312 ");
}

TEST_F(Logins, AfterALoginOnlyItsMaskCanBeRead)
{
    const auto sasl = [](const std::string& name) { return kGreeting + Hears(1, "AUTHENTICATE " + name); };
    // A LOGIN command keeps its tag and user name and hides only the password. In a SASL exchange
    // the last line is hidden whole.
    const struct
    {
        int nAuthMethod;
        Script script;
        std::string request;
    } rows[] = {
        {0, kGreeting + Command(1, kLoginCommand) + Logout(2), Tag(1) + R"( LOGIN "ann" ****)" + "\r\n"},
        {0, kGreeting + Command(1, kLoginCommand, "", "NO wrong") + kClosed, Tag(1) + R"( LOGIN "ann" ****)" + "\r\n"},
        {1, sasl("CRAM-MD5") + Says("+ PDEyMzQ+\r\n") + Script{ExpectLine("YW5uI")} + Ends(1) + Logout(2), "****\r\n"},
        {7, sasl("PLAIN") + kGoAhead + Answers("AGFubgBzZWNyZXQ=") + Ends(1) + Logout(2), "****\r\n"},
        {8, sasl("LOGIN") + kGoAhead + Answers("YW5u") + kGoAhead + Answers("c2VjcmV0") + Ends(1) + Logout(2),
         "****\r\n"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(&row - rows);
        Play(row.script);
        // The result is not checked, because the second row is a login that fails and its request
        // must be masked just the same.
        m_client.Put("AuthMethod", row.nAuthMethod).Call("Connect");
        EXPECT_EQ(m_client.Get("ClientRequest"), row.request);
        m_client.Call("Disconnect");
        m_server->Finish();
    }
}

TEST_F(Logins, WithoutTlsNothingFollowsStartTls)
{
    // The explicit length is needed: the text holds a zero byte, at which the constructor for
    // plain C strings would stop.
    const std::string fatalAlert("\x15\x03\x03\x00\x02\x02\x28", 7);
    const Script asked = kGreeting + Hears(1, "STARTTLS");
    // A refusal, or a go-ahead in place of the tagged OK, gives 11. Once the OK has come and the
    // handshake itself breaks down, the code is 12.
    const std::pair<Script, int> rows[] = {
        {asked + Ends(1, "", "BAD") + kClosed, 11},
        {asked + kGoAhead + kClosed, 11},
        {asked + Ends(1) + Script{ExpectUntil("\x16\x03"), Say(fatalAlert), Stall()}, 12},
    };
    for (const auto& [script, nCode] : rows)
    {
        Play(script);
        WantStartTls();
        EXPECT_FALSE(m_client.Call("Connect"));
        EXPECT_EQ(m_client.Get("ErrCode"), nCode);
        EXPECT_EQ(m_server->Received().find("secret"), std::string::npos);
    }
}

TEST_F(Logins, TheStandardPortsChooseTls)
{
    // Port 993 may be taken on this machine, and then the test cannot run. The two expected bytes
    // begin a TLS handshake record.
    if (!Play({Expect("\x16\x03"), HangUp()}, 993))
        GTEST_SKIP();
    EXPECT_FALSE(m_client.Call("Connect"));

    // Without an SSL object too: a plain server there gets a handshake, and no password.
    Play({Say("* OK ready\r\n"), Expect("\x16\x03"), HangUp()}, 993);
    EXPECT_FALSE(m_client.Put("SSL", nullptr).Call("Connect"));
    EXPECT_EQ(m_server->Received().find("secret"), std::string::npos);

    // On port 143 an SSL object makes the client ask for STARTTLS, and a NO must end the connect
    // instead of letting it go on in clear text.
    Play(kGreeting + Command(1, "STARTTLS", "", "NO") + kClosed, 143);
    EXPECT_FALSE(m_client.Put("SSL", New<CSSL>()).Call("Connect"));

    // Without a user name the connect ends before any look-up of the server's.
    Restart();
    // The host name alone, whatever its case, must have set the port to 993 by the time the call
    // fails.
    EXPECT_FALSE(m_client.Call("Connect", "IMAP." CORVANE_PUBLIC_MAIL_SUFFIX));
    EXPECT_EQ(m_client.Get("PortNumber"), 993);
}

TEST_F(Logins, NtlmAlsoGoesByTwoOtherNames)
{
    // Method 4 names GSSAPI on the wire but exchanges NTLM tokens; the Kerberos test below uses
    // method 5 for the same name.
    for (const auto& [nAuthMethod, name] : {std::pair(3, std::string("MSN")), {4, "GSSAPI"}})
    {
        Play(kGreeting + Hears(1, "AUTHENTICATE " + name) + kGoAhead + ExchangeNtlmTokens("+ ") + Ends(1) + Logout(2));
        EXPECT_TRUE(m_client.Put("AuthMethod", nAuthMethod).Put("UserDomain", "EXAMPLE").Call("Connect")) << name;
    }
}

// We wrap no traffic, so the credentials pass and the mechanism fails.
TEST_F(Logins, KerberosDeclinesAServerThatInsistsOnASecurityLayer)
{
    const Script gssapi = kGreeting + Hears(1, "AUTHENTICATE GSSAPI") + Says("+ \r\n");
    // In the mask, 1 stands for no layer, 2 for integrity and 4 for confidentiality. Neither 2 nor
    // 6 = 2 + 4 contains the 1.
    for (const char layers : {'\x02', '\x06'})
    {
        Play(gssapi + ExchangeKerberosTokens(layers) + kClosed);
        EXPECT_FALSE(m_client.Put("AuthMethod", 5).Put("UserName", "").Call("Connect"));
        EXPECT_EQ(Error(), "304 [Error: Connection failure]");
        EXPECT_EQ(LogTail(2).at(0), "[Error: The server requires a security layer]");
    }

    // 7 = 1 + 2 + 4 allows going without a layer, so the client sends its choice in one more line.
    // No user name is needed, as the ticket names the user.
    Play(gssapi + ExchangeKerberosTokens('\x07') + Script{ExpectLine()} + Ends(1) + Logout(2));
    EXPECT_TRUE(m_client.Put("AuthMethod", 5).Put("UserName", "").Call("Connect"));
}

// What a server offers before the login may differ from what it offers after, so the first answer is not kept.
TEST_F(Logins, CapabilitiesAskedBeforeTheLoginAreAskedAgainAfterIt)
{
    // Connect sends tags 1 and 2. GetCapabilities then has to send tag 3, and its result must not
    // contain AUTH=PLAIN from the first answer.
    Play(Says("* OK hi\r\n") + Command(1, "CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n") +
         Command(2, kLoginCommand) + Command(3, "CAPABILITY", "* CAPABILITY IMAP4rev1 MOVE\r\n") + Logout(4));
    ASSERT_TRUE(m_client.Call("Connect")) << Error();
    EXPECT_EQ(m_client.Call("GetCapabilities").Items(), (std::vector<Value>{"IMAP4rev1", "MOVE"}));
    EXPECT_TRUE(m_client.Call("Disconnect"));
}

TEST_F(Logins, ANewConnectionForgetsWhatTheLastLeftBehind)
{
    // The BYE comes after the tagged OK and must not be taken for the greeting of the second
    // connection. Tags run on across connections, so the second session's LOGOUT has tag 3.
    Play(kLogin + Hears(2, "LOGOUT") + Says(Tag(2) + " OK\r\n* BYE\r\n") + kClosed + Script{AcceptNext()} + kGreeting +
         Logout(3));
    EXPECT_TRUE(m_client.Call("Connect"));
    // The refused second call must leave the session as it was, down to the status of the login.
    EXPECT_FALSE(m_client.Call("Connect"));
    EXPECT_EQ(Error(), "2 [Error: Already connected]");
    EXPECT_EQ(m_client.Get("ServerStatusResponse"), "OK done");
    EXPECT_TRUE(m_client.Call("Disconnect"));
    // The first session's capabilities went with it; an old answer here would hide that there is
    // no connection.
    EXPECT_TRUE(m_client.Call("GetCapabilities").IsEmpty());
    EXPECT_EQ(Error(), "1 [Error: CAPABILITY failed]");

    EXPECT_TRUE(m_client.Put("AuthMethod", 16).Call("Connect"));
    EXPECT_EQ(LogTail(1), Lines{"[Connected without authentication]"});
}

TEST_F(LoginsSerial, NoSecretReachesTheLogOrTheTrace)
{
    // Each pair is a command typed by the caller and its form in the log. The word is hidden in
    // lower case, after an escaped quote, in an unfinished string, behind a literal and on a
    // second line.
    const std::pair<std::string, std::string> rows[] = {
        {"login ann secret", "login ann ****"},
        {R"(LOGIN  "a \" n" "secret too")", R"(LOGIN  "a \" n" ****)"},
        {"LOGIN \"ann secret", "LOGIN \"ann ****"},
        {"LOGIN {3+}\r\nann secret", "LOGIN {3+} ****"},
        {"NOOP\r\nA LOGIN ann secret", "NOOP\\r\\nA LOGIN ann ****"},
        {"AUTHENTICATE PLAIN secret", "AUTHENTICATE PLAIN ****"},
    };
    Script script = kGreeting + Command(1, kLoginCommand, "", "OK secret accepted");
    int nTag = 1;
    // The six rows take tags 2 to 7, which is why the script goes on with 8.
    for (const auto& row : rows)
        script = script + Command(++nTag, row.first);
    // The server repeats the word in its own replies, so these need masking as well. The NOOP
    // comes after the exchange, and its reply may be shown again.
    Play(script + Hears(8, "AUTHENTICATE PLAIN") + Says("+ secret\r\n") + Command(9, "secret", "", "OK secret") +
         Command(10, "NOOP") + Logout(11));

    const TraceCapture trace;
    ASSERT_TRUE(m_client.Call("Connect"));
    nTag = 1;
    for (const auto& [command, shown] : rows)
    {
        m_client.Call("SendCommand", command);
        EXPECT_EQ(LogTail(1), Lines{"[Sending command: " + Tag(++nTag) + " " + shown + "\\r\\n]"});
    }
    m_client.Call("SendCommand", "AUTHENTICATE PLAIN");
    m_client.Call("SendCommand", "secret");
    m_client.Call("SendCommand", "NOOP");
    EXPECT_EQ((ReadBytes(m_folder / "log.txt") + trace.Text()).find("secret"), std::string::npos);
    // Shows that the trace was really captured; with an empty one the check above would hold for
    // no reason.
    EXPECT_NE(trace.Text().find("IMAP4 token at 10 [OK done"), std::string::npos);
}

} // namespace

} // namespace corvane::test
