#include "imap4/Conversation.h"

namespace corvane::test
{

namespace
{

using Commands = Scripted;

template <class... Arguments>
std::function<Value(const Value&)> Calling(const char* pszName, Arguments... arguments)
{
    return [=](const Value& client) { return client.Call(pszName, arguments...); };
}

constexpr int kHighUid = static_cast<int>(3'000'000'000u);
const std::string kEnvelopeItems = " (FLAGS INTERNALDATE RFC822.SIZE";

TEST_F(Commands, EachMethodSendsItsCommandAndSurvivesARefusal)
{
    const struct
    {
        std::function<Value(const Value&)> call;
        std::string command;
        Value refused = false;
        const char* pszMessageSet = "";
    } rows[] = {
        {Calling("Ping"), "NOOP"},
        {Calling("Subscribe", "Ä\"&"), R"(SUBSCRIBE "&AMQ-\"&-")"},
        {Calling("Unsubscribe", "a"), R"(UNSUBSCRIBE "a")"},
        {Calling("DeleteMailbox", "a"), R"(DELETE "a")"},
        {Calling("RetrieveMailboxes", true), R"(LSUB "" "*")", nullptr},
        {Calling("RetrieveMailboxesEx", "a", true, true, true), R"(XLIST "a" "%")", nullptr},
        {Calling("GetMailboxStatus", "a"), R"(STATUS "a" (MESSAGES RECENT UNSEEN UIDNEXT UIDVALIDITY))", nullptr},
        {Calling("GetMailboxQuota", "a"), R"(GETQUOTAROOT "a")", -1},
        {Calling("GetCapabilities", true), "CAPABILITY", {}},
        {Calling("RetrieveEnvelopes", 1, -1, false), "FETCH 1:*" + kEnvelopeItems + " ENVELOPE UID)", nullptr, "7"},
        {Calling("RetrieveEnvelopesEx", -1, 0, true, true, true, 200),
         "UID FETCH 1,5,7" + kEnvelopeItems + " BODYSTRUCTURE ENVELOPE BODY.PEEK[HEADER] BODY.PEEK[TEXT]<0.200>)",
         nullptr, "1,5,7"},
        {Calling("RetrieveSingleMessage", 3, false), "FETCH 3 (RFC822.SIZE BODY[])", nullptr},
        {Calling("RetrieveSingleMessage", kHighUid, true, false), "UID FETCH 3000000000 (RFC822.SIZE BODY.PEEK[])",
         nullptr},
        {Calling("RetrieveSingleMessageHeaders", 3, false), "FETCH 3 (RFC822.SIZE BODY.PEEK[HEADER])", nullptr},
        {Calling("RetrieveTotalSize"), "FETCH 1:5 (RFC822.SIZE)", 0},
        {Calling("RetrieveMessagesSize", -1, 0, true), "UID FETCH -1:0 (RFC822.SIZE)", 0},
        {Calling("Search", false), "SEARCH ALL", {}},
        {Calling("Search", false, "NEW", "UTF-8"), "SEARCH CHARSET UTF-8 NEW", {}},
        {Calling("Search", true, "UNSEEN", "", "ARRIVAL"), "UID SORT (ARRIVAL) US-ASCII UNSEEN", {}},
        {Calling("SetFlagsForMessage", 5, false, 34, 1), R"(STORE 5 +FLAGS.SILENT (\Deleted \Seen))"},
        {Calling("SetFlagsForMessage", 5, true, 0, 3), "UID STORE 5 FLAGS.SILENT ()"},
        {Calling("SetFlagsForMessage", 5, false, 16 | 32, 3), R"(STORE 5 FLAGS.SILENT (\Seen))"},
        {Calling("SetFlagsForMessageAsString", 5, false, "\\recent  $A", 1), "STORE 5 +FLAGS.SILENT ($A)"},
        {Calling("SetFlagsForMessageAsString", -1, false, "$A", 2), "STORE 2:4 -FLAGS.SILENT ($A)", false, "2:4"},
        {Calling("DeleteMessages", kHighUid, kHighUid, true),
         R"(UID STORE 3000000000:3000000000 +FLAGS.SILENT (\Deleted))", false, "2:4"},
        {Calling("DeleteMessages", 5, kHighUid, true), R"(UID STORE 5:3000000000 +FLAGS.SILENT (\Deleted))"},
        {Calling("DeleteMessages", -2, -1, true), R"(UID STORE -2:* +FLAGS.SILENT (\Deleted))"},
        {Calling("SetFlagsForMessage", kHighUid, true, 0, 3), "UID STORE 3000000000 FLAGS.SILENT ()", false, "2:4"},
        {Calling("CopyMessages", "a", kHighUid, -1, true), R"(UID COPY 3000000000:* "a")"},
        {Calling("MoveMessages", "a", 1, -2, true), R"(UID MOVE 1:* "a")"},
        {Calling("AppendMessage", "a", "text"), R"(APPEND "a" {4})"},
        {Calling("AppendMessage", "a", "", "date", 40), R"(APPEND "a" (\Flagged \Seen) "date" {0})"},
        {Calling("AppendMessage", "a", "", "", 16), R"(APPEND "a" {0})"},
        {Calling("AppendMessage", "a", "", "", "\\Recent"), R"(APPEND "a" {0})"},
        {Calling("Expunge"), "EXPUNGE"},
        {Calling("Idle"), "IDLE"},
        {Calling("ExpungeAndClose"), "CLOSE"},
        {Calling("ExamineMailbox", "a"), R"(EXAMINE "a")"},
    };
    Script script;
    int nTag = 3;
    for (const auto& row : rows)
        script = script + Command(nTag++, row.command, "", "NO never");
    Open(script + Logout(nTag));

    for (const auto& row : rows)
    {
        EXPECT_EQ(row.call(m_client.Put("MessageSet", row.pszMessageSet)), row.refused) << row.command;
        EXPECT_TRUE(Error().starts_with("312 ")) << row.command;
    }
    EXPECT_FALSE(m_client.Get("Selected"));
}

TEST_F(Commands, OnlyAnUnusableReplyClosesTheConnection)
{
    const struct
    {
        Script reply;
        int nCode;
        bool bConnected;
        const char* pszLastLine;
    } rows[] = {
        {Ends(3, "CVN000002 OK late\r\n", "BAD what") + Logout(4), 311, true, "[Server responded: BAD what]"},
        {Ends(3, "", "MAYBE") + Logout(4), 313, true, "[Server responded: MAYBE]"},
        {Ends(3, "* X {99999999999}\r\n") + kClosed, 313, false, "[Server responded: ]"},
        {{Say("* X {2000000000}\r\n"), HangUp()}, 6, false, "[Connection closed due to network error or timeout.]"},
        {{Say(Tag(3) + " OK\r"), Stall()}, 5, false, "[Connection closed due to network error or timeout.]"},
    };
    for (const auto& row : rows)
    {
        Open(Hears(3, "NOOP") + row.reply);
        EXPECT_FALSE(m_client.Put("Timeout", row.nCode == 5 ? 1 : 30).Call("Ping"));
        EXPECT_EQ(Error(), std::to_string(row.nCode) + " ");
        EXPECT_EQ(m_client.Get("Connected"), row.bConnected);
        EXPECT_EQ(m_client.Get("Selected"), row.bConnected);
        EXPECT_EQ(LogTail(1), Lines{row.pszLastLine});
    }
}

// Just past the longest line outside a literal that is taken, in blocks, so that the test holds none of it.
const Script kEndlessLine = {Stream(std::string(1 << 20, 'x'), 129)};
constexpr size_t kLeeway = 32 << 20;

TEST_F(Commands, AnEndlessLineFailsAndGivesBackItsMemory)
{
    const Script open = kLogin + Command(2, "SELECT \"INBOX\"", "* 5 EXISTS\r\n");
    const struct
    {
        Script endless;
        std::function<Value(const Value&)> call;
        std::string error;
        int nNextTag;
    } rows[] = {
        {Says("* OK ") + kEndlessLine, Calling("Connect"), "9 [Error: Connection failure]", 1},
        {open + Hears(3, "NOOP") + Says("* OK ") + kEndlessLine, Calling("Ping"), "9 ", 4},
        {open + Hears(3, "FETCH 1 (RFC822.SIZE BODY[])") + Says("* 1 FETCH (BODY[] ") + kEndlessLine,
         Calling("RetrieveSingleMessage", 1, false), "9 ", 4},
        // Each short word of a line becomes an item of its tree, which must go too.
        {open + Hears(3, "NOOP") + Says("* SEARCH ") + Script{Stream(Repeat("1 ", 1 << 19), 129)}, Calling("Ping"),
         "9 ", 4},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.error);
        Play(row.endless + Script{AcceptNext()} + kGreeting + Command(row.nNextTag, kLoginCommand) +
             Logout(row.nNextTag + 1));
        if (row.nNextTag > 1)
        {
            ASSERT_TRUE(m_client.Call("Connect") && m_client.Call("SelectMailbox", "INBOX"));
        }

        const size_t nBefore = PrivateBytes();
        const Value result = row.call(m_client);
        EXPECT_TRUE(result == false || result.IsNothing());
        EXPECT_EQ(Error(), row.error);
        EXPECT_FALSE(m_client.Get("Connected"));
        EXPECT_LT(PrivateBytes(), nBefore + kLeeway);

        EXPECT_TRUE(m_client.Call("Connect")) << Error();
        EXPECT_TRUE(m_client.Call("Disconnect"));
    }
}

TEST_F(Commands, AFailedSendIsNotAnsweredByTheReplyBefore)
{
    Open(Hears(3, "APPEND \"a\" {32000000}") + kGoAhead + Script{ExpectUntil("x"), Reset()});
    const std::string path = m_folder.Write("large.eml", std::string(32'000'000, 'x'));
    EXPECT_FALSE(m_client.Call("AppendMessage", "a", path, "", 0, 1));
    EXPECT_FALSE(m_client.Get("Connected"));
    EXPECT_EQ(m_client.Get("ServerResponse"), "");
}

TEST_F(Commands, LocalErrorsSendNothing)
{
    Play(kLogin + Command(2, "NOOP") + Logout(3));
    EXPECT_FALSE(m_client.Call("Ping"));
    EXPECT_EQ(Error(), "1 [Error: Not connected]");
    ASSERT_TRUE(m_client.Call("Connect"));
    EXPECT_EQ(m_client.Call("RetrieveEnvelopesEx", 1, 2, false, false, false, 0, true).Get("Count"), 0);
    EXPECT_EQ(Error(), "305 [Error: no mailbox selected]");
    EXPECT_FALSE(m_client.Call("AppendMessage", "a", m_folder / "none", "", 0, 1));
    EXPECT_EQ(Error(), "321 [Error: File \"" + m_folder / "none" + "\" not found]");

    EXPECT_EQ(m_client.Call("GetCapabilities").Items(), (std::vector<Value>{"IMAP4rev1", "IDLE"}));
    EXPECT_EQ(m_client.Call("GetCapabilities", false, "idle").Items(), std::vector<Value>{"idle"});
    EXPECT_EQ(m_client.Call("GetCapabilities", false, "MOVE").Items(), std::vector<Value>{});
    EXPECT_EQ(Error(), "");
    EXPECT_TRUE(m_client.Call("Ping"));
    EXPECT_TRUE(m_client.Get("ErrDesc").Text().ends_with("not found]"));
    EXPECT_EQ(m_client.Call("FromUTF7", m_client.Put("UTF7EncodeMailboxNames", false).Call("ToUTF7", "Да")), "Да");
}

TEST_F(Commands, AnArgumentThatWouldEndTheCommandSendsNothing)
{
    const struct
    {
        std::function<Value(const Value&)> call;
        Value failed;
        std::string messageSet = "";
    } rows[] = {
        {Calling("Search", false, "SUBJECT x\r\nA DELETE \"other\""), {}},
        {Calling("Search", true, "ALL", "UTF-8\n"), {}},
        {Calling("Search", false, "ALL", "", std::string("DATE\0", 5)), {}},
        {Calling("SetFlagsForMessageAsString", 1, false, "\\Seen)\r\nA DELETE \"other\" (", 1), false},
        {Calling("AppendMessage", "a", "text", "", "$A\r"), false},
        {Calling("RetrieveEnvelopes", -1, 0, false), nullptr, "1\nA DELETE \"other\""},
        {Calling("RetrieveMessagesSize", -1, 0, true), 0, "1\r"},
        {Calling("SetFlagsForMessage", -1, false, 2, 1), false, "1\r\n"},
        {Calling("CopyMessages", "a", -1, 0, false), false, std::string("1\0", 2)},
    };
    // The caller's own command is sent as it stands.
    Open(Hears(3, "NOOP\r\nA NOOP") + Ends(3) + Logout(4));
    for (const auto& row : rows)
    {
        SCOPED_TRACE(&row - rows);
        EXPECT_EQ(row.call(m_client.Put("MessageSet", row.messageSet)), row.failed);
        EXPECT_EQ(Error(), "307 [Error: An argument holds CR, LF or NUL]");
        EXPECT_TRUE(m_client.Get("Connected"));
    }
    EXPECT_EQ(m_client.Call("SendCommand", "NOOP\r\nA NOOP"), Tag(3) + " OK done\r\n");
}

TEST_F(Commands, SearchTextIsWrittenInItsCharset)
{
    const struct
    {
        const char* pszCondition;
        const char* pszCharset;
        std::string command; // empty when nothing may be sent
        const char* pszOrderBy = "";
    } rows[] = {
        {"SUBJECT \"Привет\"", "KOI8-R", "SEARCH CHARSET KOI8-R SUBJECT \"\xf0\xd2\xc9\xd7\xc5\xd4\""},
        {"SUBJECT \"Grüße\"", "utf-8",
         "SEARCH CHARSET utf-8 SUBJECT \"Gr\xc3\xbc\xc3\x9f"
         "e\""},
        {"SUBJECT \"Grüße\"", "UTF-8",
         "SORT (DATE) UTF-8 SUBJECT \"Gr\xc3\xbc\xc3\x9f"
         "e\"",
         "DATE"},
        {"SUBJECT \"Grüße\"", "ISO-8859-1",
         "SEARCH CHARSET ISO-8859-1 SUBJECT \"Gr\xfc\xdf"
         "e\""},
        // Without a charset the text goes as it always has, in the system's code page.
        {"SUBJECT \"Grüße\"", "",
         "SEARCH SUBJECT \"Gr\xfc\xdf"
         "e\""},
        {"SUBJECT x", "X-NONE", "SEARCH CHARSET X-NONE SUBJECT x"},
        {"SUBJECT \"Привет\"", "ISO-8859-1", ""},
        // The Western code page that reads this name holds more than the name does.
        {"SUBJECT \"€5\"", "ISO-8859-1", ""},
        {"SUBJECT \"ü\"", "us-ascii", ""},
        {"SUBJECT \"Привет\"", "windows-1252", "", "DATE"},
        {"SUBJECT \"ü\"", "X-NONE", ""},
        {"SUBJECT \"\xf0\x9f\x98\x80\"", "KOI8-R", ""},
    };
    Script script;
    int nTag = 3;
    for (const auto& row : rows)
    {
        if (!row.command.empty())
            script = script + Command(nTag++, row.command, "* SEARCH 1\r\n* SORT 1\r\n");
    }
    Open(script + Logout(nTag));
    for (const auto& row : rows)
    {
        const Value found = m_client.Call("Search", false, row.pszCondition, row.pszCharset, row.pszOrderBy);
        if (row.command.empty())
        {
            EXPECT_TRUE(found.IsEmpty()) << row.pszCondition << " in " << row.pszCharset;
            EXPECT_EQ(Error(), "307 [Error: The search cannot be written in its charset]");
        }
        else
            EXPECT_EQ(found.Items(), std::vector<Value>{1}) << row.command;
    }
}

TEST_F(Commands, AnEmptyMailboxHasNothingToFetch)
{
    Play(kLogin + Command(2, "SELECT \"INBOX\"", "* 0 EXISTS\r\n") +
         Command(3, "FETCH 1:2 (RFC822.SIZE)", "", "BAD no") +
         Command(4, "UID FETCH 1:*" + kEnvelopeItems + " ENVELOPE)") + Logout(5));
    ASSERT_TRUE(m_client.Call("Connect"));
    EXPECT_EQ(m_client.Call("RetrieveEnvelopes", 1, -1, false), nullptr);
    EXPECT_EQ(Error(), "305 [Error: no mailbox selected]");
    EXPECT_TRUE(m_client.Call("SelectMailbox", "INBOX"));
    EXPECT_EQ(m_client.Call("RetrieveMessagesSize", 1, 2, false), 0);
    EXPECT_EQ(m_client.Get("ErrCode"), 311);

    EXPECT_EQ(m_client.Call("RetrieveEnvelopes", 1, -1, false).Get("Count"), 0);
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(LogTail(1), Lines{"[0 envelope(s) retrieved]"});
    EXPECT_EQ(m_client.Call("RetrieveEnvelopesEx", 1, -1, false, true, true, 10).Get("Count"), 0);
    EXPECT_EQ(m_client.Call("RetrieveTotalSize"), 0);
    EXPECT_EQ(m_client.Call("RetrieveMessagesSize", 1, -1, false), 0);
    EXPECT_EQ(Error(), "");
    for (const auto& call : {Calling("DeleteMessages", 1, -1, false), Calling("CopyMessages", "b", 1, -1, false),
                             Calling("MoveMessages", "b", 1, -1, false)})
    {
        EXPECT_TRUE(call(m_client));
        EXPECT_EQ(Error(), "");
    }
    // UIDs are no positions: the server is asked.
    EXPECT_EQ(m_client.Call("RetrieveEnvelopes", 1, -1, true).Get("Count"), 0);
}

TEST_F(Commands, CountersFollowTheServerInOrder)
{
    const std::string lateLine = Tag(3) + " OK\r\n* 9 EXI";
    Open(Hears(3, "NOOP") + Says("* 7 EXISTS\r\n* 1 EXPUNGE\r\n* 1 EXPUNGE\r\n* 2 RECENT\r\n" + lateLine) +
         Command(4, "NOOP", "STS\r\n") + Hears(5, "SELECT \"b\"") +
         Script{Trickle("* OK [UIDVALIDITY 3000000000]\r\n* OK [UIDNEXT 8] x\r\n")} + Ends(5) + Logout(6));
    EXPECT_TRUE(m_client.Call("Ping"));
    EXPECT_EQ(m_client.Get("MessageCount"), 5);
    EXPECT_EQ(m_client.Get("RecentCount"), 2);
    EXPECT_EQ(m_client.Get("Unseen"), 2);
    EXPECT_TRUE(m_client.Call("Ping"));
    EXPECT_EQ(m_client.Get("MessageCount"), 9);

    EXPECT_TRUE(m_client.Call("SelectMailbox", "b"));
    EXPECT_EQ(m_client.Get("UIDValidity"), kHighUid);
    EXPECT_EQ(m_client.Get("UIDNext"), 8);
    EXPECT_EQ(m_client.Get("Unseen"), 0);
}

TEST_F(Commands, AFetchThatWasNotAskedForIsNotTheAnswer)
{
    const std::string unasked = "* 3 FETCH (UID 30 FLAGS (\\Seen))\r\n* 4 FETCH (UID 40 BODY[] \"other\")\r\n";
    const std::string wanted = "* 3 FETCH (BODY[] {10}\r\nSubject: s UID 30)\r\n";
    Open(Command(3, "FETCH 3 (RFC822.SIZE BODY[])", unasked + wanted) +
         Command(4, "UID FETCH 30 (RFC822.SIZE BODY[])", unasked + wanted) +
         Command(5, "UID FETCH 30 (RFC822.SIZE BODY[])", unasked + "* 3 FETCH (UID 30 BODY[] NIL)\r\n") +
         Command(6, "FETCH 1:5" + kEnvelopeItems + " ENVELOPE UID)", unasked) + Logout(7));
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 3, false).Get("RawBody"), "Subject: s");
    EXPECT_EQ(m_client.Call("RetrieveSingleMessage", 30, true).Get("RawBody"), "Subject: s");
    EXPECT_TRUE(m_client.Call("RetrieveSingleMessage", 30, true).IsNothing());
    EXPECT_EQ(Error(), "314 [Error: No message data in response. Possible reason: message index specified is invalid]");
    EXPECT_EQ(m_client.Call("RetrieveEnvelopes", 1, 5, false).Get("Count"), 0);
}

TEST_F(Commands, NumbersAreGatheredFromTheWholeReply)
{
    const std::string quota = "GETQUOTAROOT \"INBOX\"";
    const std::string root = "* QUOTAROOT INBOX \"\"\r\n* QUOTA other (STORAGE 1 2)\r\n";
    Open(Command(3, "UID SEARCH ALL", "* SEARCH 2 7\r\n* 6 EXISTS\r\n* search 3000000000 (MODSEQ 9)\r\n") +
         Command(4, "SEARCH ALL") +
         Command(5, "FETCH 1:6 (RFC822.SIZE)", Repeat("* 1 FETCH (RFC822.SIZE 2000000000)\r\n", 2)) +
         Command(6, quota, root + "* QUOTA \"\" (MESSAGE 5 100 STORAGE 10 512)\r\n") + Command(7, quota, root) +
         Logout(8));
    EXPECT_EQ(m_client.Call("Search", true).Items(), (std::vector<Value>{2, 7, kHighUid}));
    EXPECT_EQ(m_client.Call("Search", false).Items(), std::vector<Value>{});
    EXPECT_EQ(m_client.Call("RetrieveTotalSize"), INT_MAX);
    EXPECT_EQ(m_client.Call("GetMailboxQuota", "INBOX"), 512);
    EXPECT_EQ(m_client.Get("QuotaUsage"), 10);
    EXPECT_EQ(m_client.Call("GetMailboxQuota", "INBOX"), -1);
    EXPECT_EQ(m_client.Get("QuotaUsage"), -1);
    EXPECT_EQ(LogTail(1), Lines{"[Error: Quota storage not found]"});
    EXPECT_EQ(Error(), "");
}

TEST_F(Commands, AppendSendsItsDataOnlyWhenAskedTo)
{
    const std::string message = Repeat("x", 2 * 0x10000);
    const auto upload = [&](int nTag) {
        return Hears(nTag, "APPEND \"a\" ($A) {131072}") + kGoAhead + Script{Expect(message + "\r\n")} +
               Ends(nTag, "", "OK [APPENDUID 38505 3955] done");
    };
    Open(upload(3) + upload(4) + Command(5, "APPEND \"a\" {8}") + Logout(6));
    for (const bool bSmartParsing : {false, true})
    {
        m_client.Put("SmartParsing", bSmartParsing).Call("ClearLog");
        EXPECT_TRUE(m_client.Call("AppendMessage", "a", message, "", "$A"));
        EXPECT_EQ(m_client.Get("UIDPlusResult"), "38505 3955");
        EXPECT_EQ(std::ranges::count(Log(), "[Sending data chunk]"), bSmartParsing ? 2 : 3);
    }
    EXPECT_FALSE(m_client.Call("AppendMessage", "a", "A LOGOUT"));
    EXPECT_EQ(Error(), "313 ");
}

TEST_F(Commands, SendCommandReturnsTheReplyEvenWhenRefused)
{
    Open(Command(3, "XYZ", "* 1\r\n", "BAD no") + Logout(4));
    EXPECT_EQ(m_client.Call("SendCommand", "XYZ"), "* 1\r\nCVN000003 BAD no\r\n");
    EXPECT_EQ(m_client.Get("ClientRequest"), "CVN000003 XYZ\r\n");
    EXPECT_EQ(Error(), "311 ");
}

TEST(Tags, StartAgainAfterSixDigits)
{
    struct Client : CIMAP4
    {
        using CIMAP4::m_nTagCounter;
        using CIMAP4::NextTag;
    };
    const auto pClient = CreateObject<Client>();
    pClient->m_nTagCounter = 999'998;
    EXPECT_EQ(pClient->NextTag().view(), "CVN999999");
    EXPECT_EQ(pClient->NextTag().view(), "CVN000001");
}

} // namespace

} // namespace corvane::test
