// The protocol tests are only as strict as this server.
#include "support/ScriptedServer.h"
#include "net/WS2.h"

#include <gtest/gtest-spi.h>

namespace corvane::test
{

namespace
{

void Play(const Script& script, btext sent)
{
    // Declared before the socket, so that the socket is destroyed and closed first, and
    // ExpectClose is met without a Disconnect.
    ScriptedServer server(script);
    WS2 socket;
    socket.Connect(server.Host(), server.Port());
    socket.Send(sent);
}

TEST(ScriptedServer, FailsTheTestWhenTheClientStraysFromTheScript)
{
    // This script is met in full and must pass; each later one is broken, and the expected failure
    // has to carry the text given.
    Play({ExpectLine("A"), ExpectUntil(".."), Expect("c"), ExpectClose()}, "Aa\r\nb..c");
    EXPECT_NONFATAL_FAILURE(Play({Expect("A\r\n")}, "B\r\n"), "something else");
    EXPECT_NONFATAL_FAILURE(Play({ExpectLine("A")}, "BA\r\n"), "something else");
    EXPECT_NONFATAL_FAILURE(Play({ExpectLine(), ExpectLine()}, "A\r\nB"), "step 2 of 2");
    EXPECT_NONFATAL_FAILURE(Play({Expect("A"), ExpectClose()}, "AB"), "sent more");
    EXPECT_NONFATAL_FAILURE(Play({}, ""), "none was expected");
}

} // namespace

} // namespace corvane::test
