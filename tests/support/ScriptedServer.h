// A TCP server on a thread of the test program that plays a script. Scripts are data, so they can stand in table rows
// and be joined with `+`:
//
//     const Script greeting = {Say("220 ready\r\n"), ExpectLine("HELO "), Say("250 hello\r\n")};
//     ScriptedServer server(greeting + Script{Expect("QUIT\r\n"), Say("221 b"), Split(), Say("ye\r\n"),
//     ExpectClose()}); smtp.Put("ServerName", server.Host()).Put("PortNumber", server.Port());
//
// The script starts when a client connects. After its last step, or one that fails, the server hangs up and refuses
// further connections; no step waits longer than 20 seconds. So a client is never left waiting. A step that fails or
// is never reached fails the test, in Finish or else in the destructor. An empty script expects no connection.
#pragma once

#include "support/Loopback.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace corvane::test
{

class Conversation;

struct Step
{
    std::string description;
    std::function<void(Conversation&)> play;
};

using Script = std::vector<Step>;

Script operator+(Script first, const Script& second);

Step Say(std::string bytes);
// A pause, so that what is said before and after it arrives in separate reads (unless the client is slow to read).
Step Split();
// Says it with a split after each byte.
Step Trickle(std::string bytes);
// Says the block that many times, and stops early when the client has gone.
Step Stream(std::string block, int nTimes);
// Says what the function makes of the bytes that the last expectation took. It runs on the server's thread, so it
// may also check them, or signal the test and return nothing.
Step Answer(std::function<std::string(const std::string& taken)> answer);

// Exactly these bytes come next.
Step Expect(std::string bytes);
// A line with CRLF that begins with the prefix.
Step ExpectLine(std::string prefix = "");
// Anything, up to and including the terminator.
Step ExpectUntil(std::string terminator);
// The client closes without sending more.
Step ExpectClose();

// Says nothing, and takes whatever comes, until the client gives up and closes.
Step Stall();
// Does not even read until Finish, so that a large send gets stuck.
Step StopReading();
// Closes in good order: the client still gets all that was said.
Step HangUp();
// Tears the connection down: the client's next read or write fails.
Step Reset();
// Hangs up, unless that has happened, and goes on with the next connection.
Step AcceptNext();

class ScriptedServer
{
public:
    // With a fixed port, such as 465, begin with `if (!server.IsListening()) GTEST_SKIP();`.
    explicit ScriptedServer(Script script, int nPort = kFreePort);
    ~ScriptedServer() { Finish(); }

    bool IsListening() const { return m_bListening; }
    const std::string& Host() const { return m_listener.m_host; }
    int Port() const { return m_listener.m_nPort; }

    // Says that the client has done its part: waits for the script to end, and reports what went wrong.
    void Finish();
    // Finishes. Everything that was read, on all connections.
    const std::string& Received();

private:
    void Play(const Script& script);

    LoopbackSocket m_listener;
    const bool m_bListening;
    std::atomic<bool> m_bFinishing = false;
    std::string m_received;
    std::string m_failure;
    std::thread m_thread;
};

} // namespace corvane::test
