/*
 * Runs scripted IMAP sessions and compares the events that reach a sink with the results, error
 * codes and log lines that the client leaves. Tests on a mailbox start with Open, which uses up
 * tags 1 and 2, so the command under test carries tag 3. The connect, login and logout tests write
 * their whole script themselves. In each test the sink is attached after the script is set, and
 * its handlers steer the running command through bProceed or by calling back into the client.
 */
#include "imap4/Conversation.h"

namespace corvane::test
{

namespace
{

using Events = Scripted;

// Of the ten envelope fields only the subject is given, so "s" is enough to know this message by.
// With its CRLF the line has 64 bytes, the size that OnEnvelopeDownloaded must report.
const std::string kEnvelope = "* 2 FETCH (ENVELOPE (NIL \"s\" NIL NIL NIL NIL NIL NIL NIL NIL))\r\n";
// The order matters to the tests: EXISTS raises an event before any envelope is there, and EXPUNGE
// takes the count of 6 back to 5.
const std::string kNews = "* 6 EXISTS\r\n" + kEnvelope + "* 1 RECENT\r\n* OK [ALERT] disk full\r\n* 4 EXPUNGE\r\n";
const Script kFetch = Hears(3, "FETCH 1:* (FLAGS INTERNALDATE RFC822.SIZE ENVELOPE UID)");
const Script kIdle = Hears(3, "IDLE");
const Script kDone = {Expect("DONE\r\n")};
const std::string kCancelled = "302 [Error: Operation cancelled by user. Connection closed.]";

constexpr const char* kReplyEvents[] = {"OnStatusChange", "OnEnvelopeDownloaded", "OnAlert", "OnReceiveData"};

Value FetchWhatComes(const Value& client)
{
    // The end -1 means the last message and goes out as the * in kFetch.
    return client.Call("RetrieveEnvelopesEx", 1, -1, false, false, false, 0, true);
}

TEST_F(Events, FollowTheResponsesHoweverTheyAreCut)
{
    const std::string reply = kNews + Tag(3) + " OK\r\n";
    for (const Step& say : {Say(reply), Trickle(reply)})
    {
        Open(kFetch + Script{say} + Logout(4), true);
        EventSink sink(m_client);
        std::string received;
        sink.On("OnReceiveData", [&](Event&) { received += m_client.Call("GetLastReceivedDataChunk").Text(); });
        const Value envelope = FetchWhatComes(m_client).Call("Item", 1);

        Lines fired = sink.Fired({"OnReceiveData"});
        ASSERT_EQ(fired.size(), 5u);
        // The second event is OnEnvelopeDownloaded. One of its arguments is an object, so it is
        // taken out here and compared by value below.
        fired.erase(fired.begin() + 1);
        EXPECT_EQ(fired, (Lines{"OnStatusChange(3, 0, 6)", "OnStatusChange(4, 0, 1)", "OnAlert(\"disk full\")",
                                "OnStatusChange(1, 4, 0)"}));
        const auto downloaded = std::ranges::find(sink.Events(), "OnEnvelopeDownloaded", &Event::name);
        EXPECT_EQ(downloaded->arguments, (std::vector<Value>{int(kEnvelope.size()), envelope, 2}));
        EXPECT_EQ(sink.Events().back().name, "OnReceiveData");
        EXPECT_EQ(received, reply);
    }
}

TEST_F(Events, AreSilentUnlessEnabled)
{
    Open(kFetch + Ends(3, kNews) + Logout(4));
    const EventSink sink(m_client);
    // Events are switched on only now, with the connection already open, and nothing may fire even
    // so.
    EXPECT_EQ(FetchWhatComes(m_client.Put("EnableEvents", true)).Get("Count"), 1);
    EXPECT_EQ(sink.Fired(), Lines{});
}

TEST_F(Events, CancellingOrAbortingStopsAtOnceAndKeepsWhatCameBefore)
{
    for (const std::string name : kReplyEvents)
    {
        for (const bool bAbort : {false, true})
        {
            SCOPED_TRACE(name);
            Open(kFetch + Ends(3, kNews) + kClosed, true);
            EventSink sink(m_client);
            // Without bAbort the handler sets bProceed to false and never calls Abort; with it,
            // Abort runs and its result becomes bProceed.
            sink.On(name, [&](Event& event) { event.bProceed = bAbort && m_client.Call("Abort"); });
            // The first OnStatusChange comes from "* 6 EXISTS", ahead of the envelope, so nothing
            // has been collected yet. The other events come once the envelope is in.
            EXPECT_EQ(FetchWhatComes(m_client).Get("Count"), name == "OnStatusChange" ? 0 : 1);
            EXPECT_EQ(Error(), bAbort ? "7 " : kCancelled);
            EXPECT_EQ(LogTail(2).at(0), bAbort ? "[Operation aborted. Connection closed.]" : kCancelled.substr(4));
            // The first event of this name must also be the last event of all.
            EXPECT_EQ(std::ranges::find(sink.Events(), name, &Event::name), sink.Events().end() - 1);
            EXPECT_FALSE(m_client.Get("Connected"));
        }
    }
}

TEST_F(Events, ACancelledConnectCanBeRepeated)
{
    Play(kGreeting + kClosed + Script{AcceptNext()} + kLogin + Logout(2));
    EventSink sink(m_client.Put("EnableEvents", true));
    // At the greeting of the first connection at most one event is recorded, so it is cancelled;
    // later ones find more and go on.
    sink.On("OnReceiveData", [&](Event& event) { event.bProceed = sink.Events().size() > 1; });
    EXPECT_FALSE(m_client.Call("Connect"));
    EXPECT_EQ(Error(), "302 [Error: Connection failure]");
    EXPECT_TRUE(m_client.Call("Connect"));
}

TEST_F(Events, CancellingALoginOrALogoutHasOneCodeHoweverTheReplyIsCut)
{
    for (const std::string rest : {"", "\r\n"})
    {
        for (const bool bLoggedIn : {false, true})
        {
            const Script start = bLoggedIn ? kLogin + Hears(2, "LOGOUT") : kGreeting + Hears(1, "AUTHENTICATE PLAIN");
            // The server stops either in the middle of a line or after a whole one, and both must
            // end in the same code.
            Play(start + Says((bLoggedIn ? Tag(2) + " OK" : "+") + " stop" + rest) + kClosed);
            EventSink sink(m_client.Put("EnableEvents", true).Put("AuthMethod", bLoggedIn ? 0 : 7));
            sink.On("OnReceiveData", [&](Event& event) {
                event.bProceed = m_client.Get("ServerResponse").Text().find("stop") == std::string::npos;
            });
            // Connect fails while logging in, which skips Disconnect; with the login done,
            // Disconnect is the call that fails.
            EXPECT_FALSE(m_client.Call("Connect") && m_client.Call("Disconnect"));
            EXPECT_EQ(m_client.Get("ErrCode"), 302);
        }
    }
}

TEST_F(Events, ASinkMayCallBackWithoutDisturbingTheCommand)
{
    Open(kFetch + Ends(3, kNews) + Logout(4), true);
    EventSink sink(m_client);
    for (const char* pszName : kReplyEvents)
    {
        // Calls that would need the server are refused while the fetch runs, since the script has
        // no room for another command. What is already known stays readable, such as the two
        // capabilities from the login.
        sink.On(pszName, [&](Event&) {
            EXPECT_FALSE(m_client.Call("Disconnect"));
            EXPECT_FALSE(m_client.Call("SelectMailbox", "a"));
            EXPECT_EQ(m_client.Call("GetMailboxQuota", "a"), -1);
            EXPECT_TRUE(m_client.Call("RetrieveEnvelopes", 1, 1, false).IsNothing());
            EXPECT_EQ(m_client.Call("GetCapabilities").Items().size(), 2u);
            EXPECT_TRUE(m_client.Get("ServerResponse").Text().starts_with("* 6 EXISTS"));
        });
    }
    EXPECT_EQ(FetchWhatComes(m_client).Get("Count"), 1);
    EXPECT_EQ(m_client.Get("MessageCount"), 5);
    EXPECT_EQ(sink.Events().back().name, "OnReceiveData");
}

TEST_F(Events, ASinkMayDropTheLastReference)
{
    Open(kFetch + Ends(3, kNews) + Logout(4), true);
    EventSink sink(m_client);
    sink.ReleaseSource();
    sink.On("OnStatusChange", [&](Event&) { m_client = Value(); });

    ComPtr<IEnvelopes> pEnvelopes;
    // The raw pointer holds no reference and the sink has given up its own, so the handler drops
    // the last one in mid-call. The object must last until the method has returned its envelopes.
    IIMAP4* const pClient = Query<IIMAP4>(m_client.Object()).get();
    EXPECT_EQ(pClient->RetrieveEnvelopes(1, -1, VARIANT_FALSE, pEnvelopes.put()), S_OK);
    EXPECT_EQ(Value(pEnvelopes).Call("Item", 1).Get("Subject"), "s");
    EXPECT_EQ(LogTail(1), Lines{"[Connection closed]"});
}

TEST_F(Events, IdleReportsWhatCameWithItsContinuation)
{
    // All four lines come in one piece. The untagged ones must be reported before OnIdle, the
    // second "+" raises nothing, and the count goes from 7 to 6.
    Open(kIdle + Says("+ idling\r\n* 7 EXISTS\r\n+ still\r\n* 1 EXPUNGE\r\n") + kDone + Ends(3) + Logout(4), true);
    EventSink sink(m_client);
    sink.On("OnIdle", [](Event& event) { event.bProceed = false; });
    EXPECT_TRUE(m_client.Call("Idle"));
    EXPECT_EQ(sink.Fired({"OnReceiveData"}), (Lines{"OnStatusChange(3, 0, 7)", "OnStatusChange(1, 1, 0)", "OnIdle"}));
    EXPECT_EQ(m_client.Get("MessageCount"), 6);
    EXPECT_EQ(LogTail(2), (Lines{"[Entered IDLE state]", "[IDLE done]"}));
}

TEST_F(Events, TheServerMayEndAnIdle)
{
    const Script idling = kIdle + kGoAhead + Script{Split()};
    const std::pair<Script, std::string> rows[] = {
        {idling + Ends(3) + Logout(4), ""},
        {kIdle + Ends(3) + Logout(4), ""},
        {idling + Ends(3, "", "NO enough") + Logout(4), "312 "},
        {idling + Script{Say("* BYE\r\n"), HangUp()}, "6 "},
    };
    for (const auto& [script, error] : rows)
    {
        for (const bool bEvents : {false, true})
        {
            Open(script, bEvents);
            // An empty error marks the rows where Idle succeeds. No row expects a DONE, because
            // the server speaks first.
            EXPECT_EQ(m_client.Call("Idle"), error.empty());
            EXPECT_EQ(Error(), error);
        }
    }
}

TEST_F(Events, IdleOutlastsTheTimeoutAndCanBeAborted)
{
    Open(kIdle + kGoAhead + kClosed, true);
    EventSink sink(m_client);
    // The server is silent after its go-ahead, so OnIdle must keep coming past a Timeout of 1
    // until 2500 ms are over. The error must then be that of the abort.
    sink.On("OnIdle", [&, tEnd = GetTickCount64() + 2500](Event&) {
        if (GetTickCount64() > tEnd)
            m_client.Call("Abort");
    });
    sink.On("OnReceiveData", [&](Event&) { m_client.Put("Timeout", 1); });
    EXPECT_FALSE(m_client.Call("Idle"));
    EXPECT_EQ(Error(), "7 ");
}

} // namespace

} // namespace corvane::test
