/*
 * Pins down what WS2 returns and which error it leaves when it sends, receives, waits, times out,
 * is aborted or is closed. The Socket tests run in both modes: a blocking socket simply waits in
 * the call, while an event socket pumps window messages meanwhile. A scripted server plays the
 * other end, and an Outcome pairs the return value with m_nError, because one return value can
 * stand for several errors. The timeout and m_bKeepGoing are public state that a test sets between
 * calls to steer the next one.
 */
#include "net/Host.h"
#include "net/WS2.h"
#include "support/Fixtures.h"
#include "support/ScriptedServer.h"
#include "support/SocketModes.h"

namespace corvane::test
{

namespace
{

// More than the buffers of both ends take.
constexpr int kFlood = 32 << 20;

using Outcome = std::pair<int, int>;

class Socket : public InBothModes
{
protected:
    Socket() { m_socket.SetBlockingMode(!EventMode()); }

    // The argument is evaluated before the body runs, so m_nError is the one that the call in the
    // argument left behind.
    Outcome With(int nResult) const { return {nResult, m_socket.m_nError}; }
    void Connect(const ScriptedServer& server) { ASSERT_EQ(m_socket.Connect(server.Host(), server.Port()), 0); }

    // Reads into `m_received` until that fails.
    Outcome ReadAll()
    {
        std::string block(0x10000, '\0');
        int nResult = 0;
        // Success keeps the loop going, so it needs a script that closes the connection, a timeout
        // or an abort to end it.
        for (int nRead = 0; (nResult = m_socket.Get(block, nRead)) == 0;)
            m_received.append(block, 0, nRead);
        return With(nResult);
    }

    WS2 m_socket;
    std::string m_received;
};

INSTANTIATE_IN_BOTH_MODES(Socket);

// Handles are small multiples of four, and sockets are among them.
int CountOpenHandles()
{
    int nCount = 0;
    DWORD dwFlags;
    // Looks at the 511 values from 4 to 2044; GetHandleInformation fails for one that is not an
    // open handle.
    for (intptr_t n = 4; n < 2048; n += 4)
        nCount += GetHandleInformation(reinterpret_cast<HANDLE>(n), &dwFlags) ? 1 : 0;
    return nCount;
}

constexpr size_t kMaxQueued = 16;

// Connects to a listener that accepts nothing, until a connect gets no answer because its queue is full. Empty when
// that does not happen.
std::vector<SocketHandle> FillQueue(const LoopbackSocket& listener)
{
    sockaddr_in address{};
    int nSize = sizeof address;
    getsockname(listener.m_hSocket.get(), reinterpret_cast<sockaddr*>(&address), &nSize);

    std::vector<SocketHandle> queued;
    while (queued.size() < kMaxQueued)
    {
        const SocketHandle& hSocket = queued.emplace_back(socket(AF_INET, SOCK_STREAM, 0));
        u_long nNonBlocking = 1;
        ioctlsocket(hSocket.get(), FIONBIO, &nNonBlocking);
        connect(hSocket.get(), reinterpret_cast<const sockaddr*>(&address), nSize);
        // A connect that succeeds makes the socket writable. With no sign of that in 200,000
        // microseconds, the queue counts as full; the handles go to the caller, who must hold them
        // to keep it so.
        fd_set writable{1, {hSocket.get()}};
        timeval wait{0, 200'000};
        if (select(0, nullptr, &writable, nullptr, &wait) == 0)
            return queued;
    }
    return {};
}

TEST_P(Socket, CarriesMoreThanItsBuffersHoldAndDeliversAllBeforeTheClose)
{
    // 251 is prime, so a lost or doubled block of 2^n bytes shifts the pattern and shows in the
    // comparison. The count is 133,682 repeats, or 33,554,182 bytes.
    const std::string data = Repeat(AllBytes(251), kFlood / 251);
    ScriptedServer server({Split(), Expect(data), Say(data), HangUp()});
    Connect(server);
    EXPECT_EQ(m_socket.Send(""), 0);
    EXPECT_EQ(m_socket.Send(data), 0);
    EXPECT_EQ(ReadAll(), Outcome(-3, SOCKET_ERR_CLOSED));
    EXPECT_TRUE(m_received == data);
    EXPECT_EQ(With(m_socket.Disconnect()), Outcome(0, SOCKET_ERR_OK));
}

TEST_P(Socket, KeepsWhatArrivedWhileItWaitedToSend)
{
    ScriptedServer server({Say("early"), Split(), HangUp()});
    Connect(server);
    EXPECT_EQ(m_socket.Send(std::string(kFlood, 'x')), 0);
    EXPECT_EQ(m_socket.WaitReadable(0), 1);
    EXPECT_EQ(ReadAll(), Outcome(-3, SOCKET_ERR_CLOSED));
    EXPECT_EQ(m_received, "early");
    // An event socket remembers the close and reports it as an error, while a blocking one counts
    // as readable because a read would return at once.
    EXPECT_EQ(With(m_socket.WaitReadable(0)), EventMode() ? Outcome(-1, SOCKET_ERR_CLOSED) : Outcome(1, 0));
}

TEST_P(Socket, RefusesCallsInTheWrongState)
{
    EXPECT_EQ(With(m_socket.Send("x")), Outcome(-2, SOCKET_ERR_NOT_CONNECTED));
    EXPECT_EQ(ReadAll(), Outcome(-2, SOCKET_ERR_NOT_CONNECTED));
    EXPECT_EQ(With(m_socket.Disconnect()), Outcome(-2, SOCKET_ERR_NOT_CONNECTED));

    ScriptedServer server({ExpectClose()});
    Connect(server);
    EXPECT_EQ(With(m_socket.Connect(server.Host(), server.Port())), Outcome(-2, SOCKET_ERR_ALREADY_CONNECTED));
    EXPECT_FALSE(m_socket.SetBlockingMode(EventMode()));
    m_socket.Disconnect();
}

TEST_P(Socket, EndsEachFailureWithItsCodeAndLeaksNoHandle)
{
    const auto failInEveryWay = [&] {
        EXPECT_EQ(With(m_socket.Connect("127.0.0.1", kClosedPort)), Outcome(EventMode() ? -6 : -5, SOCKET_ERR_CONNECT));

        // One server serves three connections in turn: one that stays silent, one that is reset
        // after a byte, and one for the calls after an abort.
        ScriptedServer server({Stall(), AcceptNext(), Expect("x"), Reset(), AcceptNext(), Stall()});
        Connect(server);
        EXPECT_EQ(m_socket.WaitReadable(1), 0);
        // Zero and negative timeouts end the wait with a timeout; the INT_MAX below has to last
        // until the reset arrives.
        for (const int nTimeout : {0, -1, INT_MIN})
        {
            m_socket.m_tvTimeout.tv_sec = nTimeout;
            EXPECT_EQ(ReadAll(), Outcome(-5, SOCKET_ERR_TIMEOUT));
        }
        m_socket.Disconnect();

        m_socket.m_tvTimeout.tv_sec = INT_MAX;
        Connect(server);
        m_socket.Send("x");
        EXPECT_EQ(ReadAll(), Outcome(-3, SOCKET_ERR_CLOSED));
        EXPECT_EQ(m_socket.Send("x"), -3);
        // Here the error is the Winsock code itself, which lies above WSABASEERR.
        EXPECT_GT(m_socket.m_nError, WSABASEERR);
        EXPECT_EQ(m_socket.Disconnect(), 0);

        Connect(server);
        m_socket.m_bKeepGoing = false;
        EXPECT_EQ(With(m_socket.Send("x")), Outcome(-6, SOCKET_ERR_ABORTED));
        EXPECT_EQ(ReadAll(), Outcome(-6, SOCKET_ERR_ABORTED));
        EXPECT_EQ(With(m_socket.WaitReadable(0)), Outcome(-6, SOCKET_ERR_ABORTED));
        m_socket.Disconnect();
        EXPECT_EQ(With(m_socket.Connect(server.Host(), server.Port())), Outcome(-8, SOCKET_ERR_ABORTED));
        m_socket.m_bKeepGoing = true;
    };

    failInEveryWay(); // the platform opens some handles of its own on first use
    const int nHandles = CountOpenHandles();
    // The server lives inside the lambda, so a second run has to end with as many open handles as
    // the first.
    failInEveryWay();
    EXPECT_EQ(CountOpenHandles(), nHandles);
}

TEST_P(Socket, PumpsMessagesOnlyInEventModeWhereOneCanAbortTheWait)
{
    const PumpedAction abort([&] { m_socket.m_bKeepGoing = false; });
    // Posted once x has arrived, for the client's wait in Get. The action runs only if that wait
    // pumps messages, so the event socket ends long before its 30 seconds and the blocking one
    // after its 1 second.
    ScriptedServer server({Expect("x"), Split(), Answer([&](auto&) { return abort.Post(), ""; }), Stall()});
    Connect(server);
    m_socket.m_tvTimeout.tv_sec = EventMode() ? 30 : 1;
    m_socket.Send("x");
    EXPECT_EQ(ReadAll(), EventMode() ? Outcome(-6, SOCKET_ERR_ABORTED) : Outcome(-5, SOCKET_ERR_TIMEOUT));
}

TEST_P(Socket, TurnsToIpv6ForAHostWithoutAnIpv4Address)
{
    const SocketHandle hListener(socket(AF_INET6, SOCK_STREAM, 0));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr.s6_addr[15] = 1;
    auto* pAddress = reinterpret_cast<sockaddr*>(&address);
    int nSize = sizeof address;
    if (bind(hListener.get(), pAddress, nSize) != 0 || listen(hListener.get(), 1) != 0)
        GTEST_SKIP() << "no IPv6 on loopback";
    getsockname(hListener.get(), pAddress, &nSize);
    EXPECT_EQ(m_socket.Connect("::1", ntohs(address.sin6_port)), 0);
}

TEST_P(Socket, GivesUpASendThatIsStuck)
{
    ScriptedServer server({StopReading()});
    Connect(server);
    const std::string flood(kFlood, 'x');

    m_socket.m_tvTimeout.tv_sec = 1;
    EXPECT_EQ(With(m_socket.Send(flood)), Outcome(-5, SOCKET_ERR_TIMEOUT));
    if (!EventMode())
        return;

    // Runs inside the next Send, whose wait pumps it, so Disconnect comes in the middle of a send
    // on the same socket. The timeout before left the connection open.
    const PumpedAction disconnect([&] { m_socket.Disconnect(); });
    disconnect.Post();
    EXPECT_EQ(With(m_socket.Send(flood)), Outcome(-6, SOCKET_ERR_ABORTED));
}

TEST_P(Socket, GivesUpAConnectThatIsNotAnswered)
{
    LoopbackSocket listener(SOCK_STREAM, kFreePort);
    ASSERT_EQ(listen(listener.m_hSocket.get(), 0), 0);
    const std::vector<SocketHandle> queued = FillQueue(listener);
    if (queued.empty())
        GTEST_SKIP() << "the listener's queue does not fill";

    m_socket.m_tvTimeout.tv_sec = 1;
    EXPECT_EQ(With(m_socket.Connect(listener.m_host, listener.m_nPort)), Outcome(-7, SOCKET_ERR_TIMEOUT));
    EXPECT_FALSE(m_socket.IsConnected());
}

TEST(EventSocket, LeavesAQuitForTheHostsLoop)
{
    bool bHandled = false;
    const PumpedAction quit([&] {
        bHandled = true;
        PostQuitMessage(42);
    });
    ScriptedServer server({Expect("x"), Answer([&](auto&) { return quit.Post(), ""; }), Split(), Say("after")});
    WS2 socket;
    socket.SetBlockingMode(false);
    ASSERT_EQ(socket.Connect(server.Host(), server.Port()), 0);
    socket.Send("x");
    char buffer[16];
    int nRead = 0;
    EXPECT_EQ(socket.Get(buffer, nRead), 0);
    EXPECT_EQ(std::string_view(buffer, nRead), "after");
    EXPECT_TRUE(bHandled);

    // The quit was met while Get waited, and Get still brought the data. The message must be back
    // in the queue once, with its exit code, and is removed here so that no later loop sees it.
    MSG message{};
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 42u);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(Host, ResolvesOnEitherThread)
{
    WS2 socket;
    EXPECT_EQ(socket.ResolveHostAsync("localhost").value().view(), "127.0.0.1");
    EXPECT_EQ(ResolveHost("127.200.3.255").value().view(), "127.200.3.255");
    EXPECT_FALSE(LocalHostName().value().empty());
}

TEST(SocketSerial, TracesWhatItReceivesExceptInConfidence)
{
    const TraceCapture trace;
    ScriptedServer server({Say("greeting"), Expect("password"), Say("challenge"), Expect("more"), Say("farewell")});
    WS2 socket;
    ASSERT_EQ(socket.Connect(server.Host(), server.Port()), 0);
    char buffer[64];
    int nRead = 0;
    socket.Get(buffer, nRead);
    {
        // Covers the send and the reply to it; when the block ends, tracing resumes, so farewell
        // shows and challenge does not.
        const ConfidentialScope login(socket);
        socket.Send("password");
        socket.Get(buffer, nRead);
    }
    socket.Send("more");
    socket.Get(buffer, nRead);

    const bstring bsTrace(trace.Text());
    EXPECT_TRUE(bsTrace.contains("First 2000 bytes: [greeting]"));
    EXPECT_TRUE(bsTrace.contains("Last 2000 bytes: farewell]"));
    EXPECT_FALSE(bsTrace.contains("password"));
    EXPECT_FALSE(bsTrace.contains("challenge"));
}

} // namespace

} // namespace corvane::test
