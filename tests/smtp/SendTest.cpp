/*
 * Plays SMTP sessions against a scripted server and checks the bytes the client sends, its errors,
 * its log and its events. A test joins the stretches from ScriptedSmtp.h into one script, hands it
 * to Play, changes settings and then sends, in that order, because Play puts the default
 * addresses. Sending connects by itself if need be. A refused command is followed by RSET on the
 * same connection, while a lost reply, a time-out or a cancelled send closes it.
 */
#include "smtp/ScriptedSmtp.h"

using namespace std::literals;

namespace corvane::test
{

namespace
{

using Sending = Scripted;

const Script kUpToText = kHelo + kMail + kRcpt + kData;
// Error() gives code and text in one string, so a test puts the number in front, as in 122
// followed by this.
const std::string kNegative = " [Error: Negative or void server response]";
const std::string kStillValid = "[Sending failed (but connection is still valid)]";
const std::string kLost = "[Connection closed due to network error or timeout.]";

TEST_F(Sending, ASessionIsLoggedStepByStep)
{
    Play(kUpToText + kAccepted + kQuit);
    EventSink sink(m_client);
    // A server that has not announced them gets no delivery-status parameters.
    EXPECT_TRUE(m_client.Put("MailFromDSN", "RET=HDRS").Put("RcptToDSN", "NOTIFY=NEVER").Call("Send"));
    // Nothing is left here once a message has gone through, while a refused command stays
    // readable, as the refusal tests check.
    EXPECT_EQ(m_client.Call("GetLastDataFromClient"), "");
    EXPECT_TRUE(m_client.Call("Disconnect"));
    // EnableEvents was not put, so this is the one event that fires.
    EXPECT_EQ(sink.Fired(), Lines{"OnSendComplete(True)"});
    // The log is compared whole and in order, so a new or moved entry fails here, and so does a
    // change of the version in the first one.
    EXPECT_EQ(Log(), (Lines{
                         "[Corvane SMTP v9.4.1.274D]",
                         "[Connecting to server " + m_server->Host() + " at port " + std::to_string(m_server->Port()) +
                             " from domain here]",
                         "[Using anonymous SMTP authentication]",
                         "[Sending HELO]",
                         "[Authenticated anonymously, sending to external domains might not work]",
                         "[Preparing message]",
                         "[Sending the message over SMTP]",
                         "[Searching message for sender's and recipients' addresses]",
                         "[Sender: ann@a.test]",
                         "[Recipient: bob@b.test]",
                         "[The recipient was accepted]",
                         "[Sending DATA command: DATA\\r\\n]",
                         "[Sending data chunk]",
                         "[Sending final data chunk]",
                         "[Message data sent]",
                         "[The message has been accepted by the server for delivery]",
                         "[Disconnecting from the server]",
                         "[Connection closed]",
                     }));
}

TEST_F(Sending, NoDotCanEndTheDataEarly)
{
    // Fills the 65,536 bytes that EventsFollowTheTransaction shows as the largest piece, so that
    // the line break and the dot after it fall just behind the boundary between two pieces.
    const std::string slice(0x10000, 'x');
    // Pairs of a file's text and the bytes expected after DATA. A dot at the start of a line is
    // doubled, even after an LF alone, and the lone dot follows at the end, after a CRLF if the
    // text lacks one. So the first text ends in CRLF and gets just the dot line, while the second
    // has three dots doubled and a CRLF added. In the third, the first LF becomes CRLF, both dots
    // are doubled and the last LF still needs a CRLF after it.
    const std::pair<std::string, std::string> cases[] = {
        {"A\r\n.B\r\n", "A\r\n..B\r\n.\r\n"},
        {".\r\n.\r\n.", "..\r\n..\r\n..\r\n.\r\n"},
        // Beside CRLF lines an LF alone ends the headers, as the reader takes it, and the body keeps its bytes.
        {"\n.\nRSET\n.\r\na.\n", "\r\n..\nRSET\n..\r\na.\n\r\n.\r\n"},
        // The signed part of a multipart/signed goes as it came, its header lines too.
        {"Subject: s\nContent-Type: multipart/signed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\n\nline\n\r\n"
         "--b\r\nsig\r\n--b--\r\n",
         "Subject: s\r\nContent-Type: multipart/signed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\n\nline\n\r\n"
         "--b\r\nsig\r\n--b--\r\n.\r\n"},
        // Without a single CRLF, each LF ends a line.
        {".a\n\n.\n..b\nc", "..a\r\n\r\n..\r\n...b\r\nc\r\n.\r\n"},
        {slice + "\r\n." + slice.substr(1) + "\r\n.\r\n", slice + "\r\n.." + slice.substr(1) + "\r\n..\r\n.\r\n"},
        {"", "\r\n.\r\n"},
    };
    for (const auto& [text, sent] : cases)
    {
        Play(kUpToText + Script{Expect(sent), Say("250 ok\r\n")} + kQuit);
        EXPECT_TRUE(Relay(text));
    }
}

TEST_F(Sending, ARefusalKeepsTheConnectionAndSilenceEndsIt)
{
    const struct
    {
        Script before;
        Step heard;
        std::string outOfStep; // positive, but not the answer to this
        int nCode;
        std::string reason = "";
    } cases[] = {
        {{}, ExpectLine("MAIL"), "354", 122, "[Possible error reason: the sender is not allowed by this server]"},
        {kMail, ExpectLine("RCPT"), "354", 123, "[Possible error reason: the recipient is not allowed by this server]"},
        {kMail + kRcpt, ExpectLine("DATA"), "250", 116},
        {kMail + kRcpt + kData, kText[0], "354", 124},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.nCode);
        const auto ending = [&](Step step) { return test.before + Script{test.heard, step}; };
        // One connection serves three tries at the same stage: a plain refusal, a positive reply
        // that belongs to another command, and a hang-up. The first two must be treated alike,
        // with a RSET and the connection kept. For MAIL, a 354 is thus as much a refusal as a 550.
        Play(kHelo + ending(Say("550\r\n")) + kReset + ending(Say(test.outOfStep + "\r\n")) + kReset +
             ending(HangUp()));
        for (const std::string& reply : {"550"s, test.outOfStep})
        {
            EXPECT_FALSE(m_client.Call("Send"));
            EXPECT_EQ(Error(), std::to_string(test.nCode) + kNegative);
            EXPECT_EQ(m_client.Get("ServerResponse"), reply + "\r\n");
            EXPECT_EQ(m_client.Call("GetLastDataFromClient"), m_client.Get("ClientRequest"));
            // A refused sender or recipient is explained by a reason as the last entry but one;
            // DATA and the text have none, so the server's reply stands there.
            EXPECT_EQ(LogTail(2), (Lines{test.reason.empty() ? "[Server responded: " + reply + "\\r\\n]" : test.reason,
                                         kStillValid}));
        }
        EXPECT_FALSE(m_client.Call("Send"));
        // The code is 6 at whatever stage the server hangs up, unlike the codes for a refusal.
        EXPECT_EQ(Error(), "6" + kNegative);
        EXPECT_EQ(LogTail(2), (Lines{"[Server returned no response]", kLost}));
        EXPECT_FALSE(m_client.Get("Connected"));
    }

    // The server answers the RSET with 421 as well and closes. The error must still be that of
    // MAIL, and the client must notice that the connection is gone.
    Play(kHelo + Command("MAIL FROM:<ann@a.test>", "421 closing") + Command("RSET", "421 closing") + kClosed);
    EXPECT_FALSE(m_client.Call("Send") || m_client.Get("Connected"));
    EXPECT_EQ(Error(), "122" + kNegative);
}

TEST_F(Sending, AServerThatStopsReadingIsGivenUpAtTheTimeOut)
{
    Play(kUpToText + Script{StopReading()});
    m_client.Put("Timeout", 1);
    // These 32 MiB are far more than socket buffers usually hold, so the client blocks once the
    // server stops reading, and only the time-out can end the send.
    EXPECT_FALSE(Relay(std::string(32 << 20, 'x')));
    EXPECT_EQ(Error(), "5 [Error: Failed to send data]");
    EXPECT_EQ(LogTail(1), Lines{kLost});
    EXPECT_FALSE(m_client.Get("Connected"));
}

TEST_F(Sending, RefusedRecipientsMayBePassedOver)
{
    const auto rcpt = [](const std::string& name, const char* pszReply) {
        return Command("RCPT TO:<" + name + "@b.test> NOTIFY=NEVER", pszReply);
    };
    const Script mail = Command("MAIL FROM:<ann@a.test> RET=HDRS", "250 ok");
    // Three transactions share the connection. In the first, cc is passed over and 251 counts as
    // accepted like 250. In the second, both recipients are refused, one for good and one for now,
    // so RSET takes the place of DATA. In the third, the reply to b never gets its last line, so
    // the client gives up at the time-out and does not go on to c, although refusals are allowed.
    Play(kEhlo + mail + rcpt("bob", "250 ok") + rcpt("cc", "550 no") + rcpt("bcc", "251 ok") + kData + kAccepted +
         mail + rcpt("a", "550 no") + rcpt("b", "450 no") + kReset + mail + rcpt("a", "250 ok") +
         rcpt("b", "250-unfinished") + kClosed);
    m_client.Put("AuthMethod", 16).Put("MailFromDSN", "RET=HDRS").Put("RcptToDSN", "NOTIFY=NEVER");
    m_client.Put("AllowRefusedRecipients", true).Put("CCAddr", "\"C, C\" <cc@b.test>").Put("BCCAddr", "bcc@b.test");
    EXPECT_TRUE(m_client.Call("Send"));
    EXPECT_EQ(m_client.Call("GetAcceptedRecipients"), "bob@b.test, bcc@b.test");
    EXPECT_EQ(m_client.Call("GetRefusedRecipients"), "cc@b.test");

    EXPECT_FALSE(m_client.Call("SendEx", "", "a@b.test, b@b.test, <>"));
    EXPECT_EQ(Error(), "123" + kNegative);
    // A RSET went out after this command, yet the request kept is the one that failed. No command
    // was sent for the empty address at the end of the list.
    EXPECT_EQ(m_client.Get("ClientRequest"), "RCPT TO:<b@b.test> NOTIFY=NEVER\r\n");
    EXPECT_EQ(m_client.Call("GetLastDataFromClient"), "RCPT TO:<b@b.test> NOTIFY=NEVER\r\n");

    EXPECT_FALSE(m_client.Put("Timeout", 2).Call("SendEx", "", "a@b.test, b@b.test, c@b.test"));
    EXPECT_EQ(Error(), "5" + kNegative);
}

TEST_F(Sending, AGroupSendsToItsMembersOnly)
{
    const auto rcpt = [](const std::string& name) { return Command("RCPT TO:<" + name + "@b.test>", "250 ok"); };
    Play(kHelo + kMail + rcpt("ann") + rcpt("bob") + rcpt("cy") + kData + kAccepted + kQuit);
    // Groups without members add nothing, so ann and bob come from the CC and cy from the BCC. The
    // ann here is at b.test and not the sender.
    m_client.Put("ToAddr", "undisclosed-recipients:;").Put("CCAddr", "Team: Ann <ann@b.test>, bob@b.test;");
    EXPECT_TRUE(m_client.Put("BCCAddr", "Hidden:;, cy@b.test").Call("Send"));
    EXPECT_TRUE(m_client.Call("Disconnect"));

    // A name with blanks, an empty element, and comments that nest or hold a colon.
    const auto exact = [](const char* pszAddress) { return Command("RCPT TO:<"s + pszAddress + ">", "250 ok"); };
    Play(kHelo + kMail + exact("a@x.org") + exact("b@y.org") + exact("c@z.org") + exact("d@w.org") + kData + kAccepted +
         kQuit);
    m_client.Put("ToAddr", "undisclosed recipients: ;").Put("CCAddr", "Team: a@x.org, b@y.org ; , c@z.org");
    EXPECT_TRUE(m_client.Put("BCCAddr", "Grp (x:y) : d@w.org (n(e)sted) ;").Call("Send"));
    EXPECT_TRUE(m_client.Call("Disconnect"));
}

// Within a list, a piece without an at sign runs on to the next delimiter, as "Doe, John <j@x.org>" needs; a list's
// last piece must not run on into the next list.
TEST_F(Sending, EachListIsSplitOnItsOwn)
{
    const struct
    {
        const char *pszTo, *pszCC, *pszBCC;
        Lines recipients;
    } cases[] = {
        {"a@x.org", "postmaster", "b@y.org", {"a@x.org", "postmaster", "b@y.org"}},
        {"postmaster", "", "b@y.org", {"postmaster", "b@y.org"}},
        {"a@x.org", "\"Open, Quote <c@z.org>", "b@y.org", {"a@x.org", "c@z.org", "b@y.org"}},
        {"Doe, John <j@x.org>", "Roe, Jane <r@x.org>", "b@y.org", {"j@x.org", "r@x.org", "b@y.org"}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszCC);
        Script script = kHelo + kMail;
        for (const std::string& recipient : test.recipients)
            script = script + Command("RCPT TO:<" + recipient + ">", "250 ok");
        Play(script + kData + kAccepted + kQuit);
        m_client.Put("ToAddr", test.pszTo).Put("CCAddr", test.pszCC).Put("BCCAddr", test.pszBCC);
        EXPECT_TRUE(m_client.Call("Send")) << Error();
        EXPECT_TRUE(m_client.Call("Disconnect"));
    }

    // A refused recipient must not take the blind one after it along.
    Play(kHelo + kMail + Command("RCPT TO:<a@x.org>", "250 ok") + Command("RCPT TO:<postmaster>", "550 no such user") +
         Command("RCPT TO:<b@y.org>", "250 ok") + kData + kAccepted + kQuit);
    m_client.Put("AllowRefusedRecipients", true).Put("ToAddr", "a@x.org").Put("CCAddr", "postmaster");
    EXPECT_TRUE(m_client.Put("BCCAddr", "b@y.org").Call("Send")) << Error();
    EXPECT_EQ(m_client.Call("GetAcceptedRecipients"), "a@x.org, b@y.org");
    EXPECT_EQ(m_client.Call("GetRefusedRecipients"), "postmaster");
    EXPECT_TRUE(m_client.Call("Disconnect"));
}

TEST_F(Sending, ALoadedMessageGoesToItsBlindRecipientsAndShowsThemToNobody)
{
    // Holds blind headers that are folded, repeated and in mixed case. X-Bcc and the body line
    // look like them but must stay.
    const std::string draft = "From: Ann <ann@a.test>\r\nBcc: Hidden\r\n <hidden@example.org>\r\nTo: bob@b.test\r\n"
                              "Resent-Bcc: r@example.org\r\nResent-To: t@example.org\r\nRESENT-bcc: Folded\r\n"
                              "\t<s@example.org>\r\nX-Bcc: kept\r\nbcc: other@b.test\r\nSubject: draft\r\n\r\n"
                              "Bcc: a body line\r\n";
    const std::string unseen = "From: Ann <ann@a.test>\r\nTo: bob@b.test\r\nResent-To: t@example.org\r\nX-Bcc: kept\r\n"
                               "Subject: draft\r\n\r\nBcc: a body line\r\n";
    // Loading, editing and relaying may each build the outgoing text in their own way, and none
    // may show a blind recipient. RelayMessage takes its recipients as an argument, so they are
    // listed there.
    const std::pair<const char*, std::function<Value()>> cases[] = {
        {"unedited", [&] { return m_client.Call("Send"); }},
        {"changed", [&] { return m_client.Put("Subject", "changed").Call("Send"); }},
        {"changed in place",
         [&] {
             m_client.Get("Message").Put("MinimalRebuild", true);
             return m_client.Put("Subject", "changed").Call("Send");
         }},
        {"relayed",
         [&] {
             return m_client.Call("RelayMessage", m_folder.Write("draft.eml", draft), "ann@a.test",
                                  "bob@b.test, hidden@example.org, other@b.test");
         }},
    };
    for (const auto& [pszCase, send] : cases)
    {
        SCOPED_TRACE(pszCase);
        Play(kHelo + kMail + kRcpt + Command("RCPT TO:<hidden@example.org>", "250 ok") +
             Command("RCPT TO:<other@b.test>", "250 ok") + kData + kAccepted + kQuit);
        // Put back to false because one of the cases turns it on.
        m_client.Get("Message").Put("MinimalRebuild", false).Put("RawBody", draft);
        // Both Bcc headers are unfolded and joined. The Resent-Bcc addresses are not taken up, and
        // the script expects no RCPT for them.
        EXPECT_EQ(m_client.Get("BCCAddr"), "Hidden <hidden@example.org>, other@b.test");
        EXPECT_TRUE(send()) << Error();
        EXPECT_TRUE(m_client.Call("Disconnect"));

        const std::string& received = m_server->Received();
        const size_t nData = received.find("DATA\r\n") + 6;
        // The 2 keeps the CRLF of the last line and leaves out the closing dot. No line of the
        // draft begins with a dot, so there is no doubling to undo.
        const std::string data = received.substr(nData, received.find("\r\n.\r\n", nData) + 2 - nData);
        EXPECT_EQ(data.substr(data.find("\r\n\r\n")), "\r\n\r\nBcc: a body line\r\n");
        const std::string headers = data.substr(0, data.find("\r\n\r\n"));
        // Lower case keeps the positions, so the first match in any spelling has to be the one
        // inside X-Bcc, two characters in. A Bcc or Resent-Bcc before it would match earlier; the
        // loop below looks for hidden addresses in the whole header.
        EXPECT_EQ(bstring(btext(headers)).to_lower().find("bcc: "), headers.find("X-Bcc: kept") + 2) << data;
        EXPECT_NE(headers.find("X-Bcc: kept"), headers.npos);
        EXPECT_NE(headers.find("Resent-To: t@example.org"), headers.npos);
        for (const char* pszHidden : {"hidden@", "r@example", "s@example"})
            EXPECT_EQ(headers.find(pszHidden), headers.npos) << pszHidden;
        // The edited messages differ in their Subject, so just the other two can be compared
        // whole.
        if (std::string_view(pszCase) == "unedited" || std::string_view(pszCase) == "relayed")
        {
            EXPECT_EQ(data, unseen);
        }
    }
}

TEST_F(Sending, AnInternationalDomainGoesInItsAsciiFormAndNoOtherAddressIsGuessed)
{
    const std::string notAscii =
        "121 [Error: An address that is not ASCII, its domain aside, needs SMTPUTF8, which this client does not speak]";
    const struct
    {
        const char* pszProperty;
        std::string value;
        std::string recipient; // empty when nothing may be sent
    } cases[] = {
        {"ToAddr", "Plain <plain@bücher.de>", "plain@xn--bcher-kva.de"},
        {"ToAddr", "plain@BÜCHER.de", "plain@xn--bcher-kva.de"},
        // What is ASCII already goes as it is, whether a domain name or not.
        {"ToAddr", "Bob@B.Test", "Bob@B.Test"},
        {"ToAddr", "a@[192.0.2.1]", "a@[192.0.2.1]"},
        {"ToAddr", "a@my_host.test.", "a@my_host.test."},
        {"ToAddr", "a@xn--bcher-kva.de", "a@xn--bcher-kva.de"},
        {"ToAddr", "bob@b.test, иван@пример.рф", ""},
        {"CCAddr", "jörg@b.test", ""},
        {"BCCAddr", "bücher", ""},
        {"FromAddr", "Иван <иван@пример.рф>", ""},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.value);
        // The addresses are checked before MAIL, so one bad address stops the send even for bob,
        // who stands before it in a list.
        if (test.recipient.empty())
            Play(kHelo + kReset + kQuit);
        else
            Play(kHelo + kMail + Command("RCPT TO:<" + test.recipient + ">", "250 ok") + kData + kAccepted + kQuit);
        // Play does not put these two, so a value from an earlier case would otherwise stay. They
        // are cleared before the case puts its own.
        m_client.Put("CCAddr", "").Put("BCCAddr", "");
        const bool bSent = static_cast<bool>(m_client.Put(test.pszProperty, test.value).Call("Send"));
        EXPECT_EQ(bSent, !test.recipient.empty());
        EXPECT_EQ(Error(), bSent ? "" : notAscii);
        EXPECT_TRUE(m_client.Call("Disconnect"));
    }

    Play(kHelo + kMail + Command("RCPT TO:<plain@xn--bcher-kva.de>", "250 ok") + kData + kAccepted + kReset + kQuit);
    EXPECT_TRUE(
        m_client.Call("RelayMessage", m_folder.Write("stored.eml", "text\r\n"), "ann@a.test", "plain@bücher.de"));
    EXPECT_EQ(m_client.Call("GetAcceptedRecipients"), "plain@xn--bcher-kva.de");
    // The domain alone could be converted, but the local part is not ASCII, so nothing goes to bob
    // either.
    EXPECT_FALSE(m_client.Call("SendEx", "ann@a.test", "bob@b.test, \"Jörg\" <jörg@bücher.de>"));
    EXPECT_EQ(Error(), notAscii);
    EXPECT_TRUE(m_client.Call("Disconnect"));
}

TEST_F(Sending, WithoutSoundAddressesOnlyResetIsSent)
{
    const std::string invalid = "121 [Error: No valid recipients and/or sender found]";
    // A CR or LF inside an address or parameter would end the command and make the rest a command
    // of its own, so the send must fail before MAIL. The s suffix keeps the NUL and what follows
    // it in the string.
    const std::tuple<const char*, std::string, std::string> cases[] = {
        {"FromAddr", "", "121 [Error: No recipients and/or sender found]"},
        {"ToAddr", "", invalid},
        {"ToAddr", "<>", invalid},
        {"FromAddr", "<ann@a.test\r\nRSET>", invalid},
        {"CCAddr", "cc@b.test\nRSET", invalid},
        {"CCAddr", "cc\0@b.test"s, invalid},
        {"MailFromDSN", "RET=HDRS\r\nRSET", invalid},
        {"RcptToDSN", "NOTIFY=NEVER\rRSET", invalid},
    };
    for (const auto& [pszProperty, value, error] : cases)
    {
        // The server announces DSN here, as the client leaves the two parameters out otherwise.
        Play(kEhlo + kReset + kQuit);
        EXPECT_FALSE(m_client.Put("AuthMethod", 16).Put(pszProperty, value).Call("Send"));
        EXPECT_EQ(Error(), error) << value;
    }

    // The client connects before it finds the file missing, but no transaction has begun, so no
    // RSET is due.
    Play(kHelo + kQuit);
    EXPECT_FALSE(m_client.Call("RelayMessage", m_folder / "missing.eml", "ann@a.test", "bob@b.test"));
    EXPECT_EQ(Error(), "133 [Error: Failed to read message file]");
}

TEST_F(Sending, EventsFollowTheTransaction)
{
    Play(kUpToText + kAccepted + kQuit);
    // Connecting before the sink is attached keeps the events of the greeting and HELO out of the
    // list below.
    ASSERT_TRUE(m_client.Put("EnableEvents", true).Call("Connect"));
    EventSink sink(m_client);
    std::string reported;
    sink.On("OnSendProgress", [&](Event&) { reported += m_client.Call("GetLastDataFromClient").Text(); });
    sink.On("OnSendStart", [&](Event&) { EXPECT_FALSE(m_client.Call("Send") || m_client.Call("Disconnect")); });
    // An abort with nothing left to stop must not hit the next call, which is QUIT.
    sink.On("OnSendComplete", [&](Event&) { EXPECT_TRUE(m_client.Call("Abort")); });

    const std::string text = std::string(0x10000 + 100, 'x') + "\r\n.\r\n";
    EXPECT_TRUE(Relay(text));
    // The pieces handed to the sink are those of the file: 65,641 bytes, while 65,645 go out with
    // the doubled dot and the closing dot line.
    EXPECT_TRUE(reported == text);
    // The numbers are byte counts with the line ends, so MAIL has 24, RCPT 22 and DATA 6, and
    // OnSendProgress carries the running total of the text. After 65,536 and 100 bytes come 4 for
    // the line break and the doubled dot, 2 for the line end and 3 for the closing dot line.
    EXPECT_EQ(sink.Fired(),
              (Lines{"OnMessageReady",    "OnSendData(24)",        "OnReceiveData(8)",  "OnSendData(22)",
                     "OnReceiveData(8)",  "OnSendStart",           "OnSendData(6)",     "OnReceiveData(11)",
                     "OnSendData(65536)", "OnSendProgress(65536)", "OnSendData(100)",   "OnSendProgress(65636)",
                     "OnSendData(4)",     "OnSendProgress(65640)", "OnSendData(2)",     "OnSendProgress(65642)",
                     "OnSendData(3)",     "OnSendProgress(65645)", "OnReceiveData(12)", "OnSendComplete(True)"}));
}

TEST_F(Sending, ASinkCanStopItAtAnyPoint)
{
    const std::string cancelled = "102 [Error: Operation cancelled by user. Connection closed.]";
    const Script someText = kMail + kRcpt + kData + Script{Expect("text")};
    const struct
    {
        const char* pszEvent;
        // Counts from when the sink is attached, after HELO: the fourth OnSendData is the text,
        // behind MAIL, RCPT and DATA.
        int nTime;
        Script script;
        std::string error;
        bool bAbort = false;
    } cases[] = {
        {"OnMessageReady", 1, {}, cancelled},
        {"OnSendStart", 1, kMail + kRcpt, cancelled},
        {"OnSendProgress", 1, someText, cancelled},
        {"OnSendData", 1, {ExpectLine("MAIL")}, "102" + kNegative},
        {"OnSendData", 4, someText, "102 [Error: Failed to send data]"},
        {"OnReceiveData", 2, kMail + Command("RCPT TO:<bob@b.test>", "550 no"), "102" + kNegative},
        {"OnMessageReady", 1, {}, "7" + kNegative, true},
        {"OnSendProgress", 1, someText, "7 [Error: Failed to send data]", true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszEvent + test.error);
        // The client must close after the stop, and the same client must then deliver over a
        // second connection.
        Play(kHelo + test.script + Script{ExpectClose(), AcceptNext()} + kUpToText + kAccepted + kQuit);
        ASSERT_TRUE(m_client.Put("EnableEvents", true).Put("AllowRefusedRecipients", true).Call("Connect"));
        EventSink sink(m_client);
        // A row without bAbort cancels by the event's own flag. With it, Abort returns true and
        // the event proceeds, so the abort alone has to stop the send, which shows as code 7 and
        // not 102. The count passes nTime just once, so the second Relay runs undisturbed through
        // the same sink.
        sink.On(test.pszEvent, [&, nSeen = 0](Event& event) mutable {
            if (++nSeen == test.nTime)
                event.bProceed = test.bAbort && m_client.Call("Abort");
        });
        EXPECT_FALSE(Relay("text"));
        EXPECT_EQ(Error(), test.error);
        EXPECT_FALSE(m_client.Get("Connected"));
        EXPECT_TRUE(Relay("text"));
    }
}

TEST_F(Sending, TheTextGoesOutWholeWhateverASinkDoes)
{
    const std::function<void()> mischiefs[] = {
        [&] { m_client.Put("BodyText", Repeat("other ", 50'000)).Get("Message").Get("RawBody"); },
        [&] { m_client.Call("ResetMessage"); },
        [&] { m_client.Put("Message", nullptr); },
        [&] { EXPECT_TRUE(m_client.Put("Subject", "changed").Call("SendToQueue", m_folder.Path())); },
        [&] { m_client = Value(); },
    };
    for (const auto& mischief : mischiefs)
    {
        Play(kUpToText + kAccepted + kQuit);
        m_client.Put("EnableEvents", true).Put("BodyText", Repeat("some text\r\n", 30'000));
        // Taken before the send, since most of the mischiefs replace or drop the message.
        const std::string text = m_client.Get("Message").Get("RawBody").Text();
        EventSink sink(m_client);
        sink.ReleaseSource();
        sink.On("OnSendProgress", [&, bDone = false](Event&) mutable {
            if (!std::exchange(bDone, true))
                mischief();
        });

        // A bare pointer without a reference of its own: in the last case the sink lets go of the
        // client in the middle of Send, which must keep the object alive until it returns. A smart
        // pointer held here would hide a failure to do so.
        ISMTP* pClient = Query<ISMTP>(m_client.Object()).get();
        VARIANT_BOOL varbSent = VARIANT_FALSE;
        EXPECT_EQ(pClient->Send(&varbSent), S_OK);
        EXPECT_EQ(varbSent, VARIANT_TRUE);
        m_client = Value();
        EXPECT_NE(m_server->Received().find("DATA\r\n" + text), std::string::npos);
    }
}

TEST_F(Sending, QueueingFromASinkDisturbsNeitherTheExchangeNorItsError)
{
    Play(kUpToText + kText + Script{Trickle("552 full\r\n")} + kReset + kQuit);
    EventSink sink(m_client.Put("EnableEvents", true));
    // Queueing succeeds inside the running exchange, yet the error and the server's reply checked
    // below must still be those of the refused text.
    for (const char* pszEvent : {"OnSendStart", "OnReceiveData", "OnSendComplete"})
        sink.On(pszEvent, [&](Event&) { EXPECT_TRUE(m_client.Call("SendToQueue", m_folder.Path())); });
    EXPECT_FALSE(m_client.Call("Send"));
    EXPECT_EQ(Error(), "124" + kNegative);
    EXPECT_EQ(m_client.Get("ServerResponse"), "552 full\r\n");
    // No event may come after this one, not even from the RSET.
    EXPECT_EQ(sink.Fired().back(), "OnSendComplete(False)");
}

} // namespace

} // namespace corvane::test
