// A client against a scripted IMAP server, and the pieces that such scripts are made of.
#pragma once

#include "imap4/IMAP4.h"
#include "support/ClientTest.h"

namespace corvane::test
{

inline std::string Tag(int nNumber)
{
    return "CVN" + std::to_string(1'000'000 + nNumber).substr(1);
}

inline Script Hears(int nTag, const std::string& command)
{
    return {Expect(Tag(nTag) + " " + command + "\r\n")};
}

// The untagged lines bring their own line ends.
inline Script Ends(int nTag, const std::string& untagged = "", const std::string& status = "OK done")
{
    return {Say(untagged + Tag(nTag) + " " + status + "\r\n")};
}

inline Script Command(int nTag, const std::string& command, const std::string& untagged = "",
                      const std::string& status = "OK done")
{
    return Hears(nTag, command) + Ends(nTag, untagged, status);
}

inline Script Says(const std::string& lines)
{
    return {Say(lines)};
}

// Real servers name their capabilities at once, and a client that must ask them adds a command.
inline const Script kGreeting = Says("* OK [CAPABILITY IMAP4rev1] ready\r\n");
inline const Script kGoAhead = Says("+ go ahead\r\n");
inline const std::string kLoginCommand = R"(LOGIN "ann" "secret")";
inline const Script kLogin = kGreeting + Command(1, kLoginCommand, "* CAPABILITY IMAP4rev1 IDLE\r\n");

inline Script Logout(int nTag)
{
    return Command(nTag, "LOGOUT", "* BYE\r\n") + kClosed;
}

class Scripted : public ClientTest
{
protected:
    Scripted() : ClientTest(New<CIMAP4>, "IMAP") {}

    // Logs in and selects a mailbox of five messages. The script goes on with tag 3.
    void Open(const Script& script, bool bEvents = false)
    {
        Play(kLogin + Command(2, "SELECT \"INBOX\"", "* 5 EXISTS\r\n* OK [UNSEEN 2] first\r\n") + script);
        ASSERT_TRUE(m_client.Put("EnableEvents", bEvents).Call("Connect"));
        ASSERT_TRUE(m_client.Call("SelectMailbox", "INBOX"));
    }
};

} // namespace corvane::test
