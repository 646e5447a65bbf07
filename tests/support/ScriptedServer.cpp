/*
 * Plays a list of steps against a TCP client. The functions that make steps capture their texts,
 * and each step acts on a Conversation, which lives on the server's thread for the length of Play
 * and owns the accepted socket. What is read goes into one string that the ScriptedServer keeps,
 * and an offset marks how much of it the steps have taken. A step fails by throwing; Play turns
 * that into a text, and Finish, on the test's thread, shortens the waits, joins the thread and
 * only then reports it.
 */
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane::test
{

namespace
{

// All in milliseconds.
constexpr ULONGLONG kPatience = 20'000;
constexpr ULONGLONG kPatienceWhenFinishing = 2'000; // for bytes that are still on their way
constexpr int kPollInterval = 5;
constexpr int kSplitPause = 20;
constexpr int kTricklePause = 1;

constexpr size_t kBlockSize = 256 * 1024;

std::string Quoted(std::string_view bytes)
{
    constexpr size_t kMaxShown = 400;
    return testing::PrintToString(std::string(bytes.substr(0, kMaxShown))) + (bytes.size() > kMaxShown ? "..." : "");
}

} // namespace

// The server's end of the connections. What cannot be done throws.
class Conversation
{
public:
    Conversation(const SocketHandle& hListener, const std::atomic<bool>& bFinishing, std::string& received)
        : m_hListener(hListener), m_bFinishing(bFinishing), m_received(received)
    {}

    // The grace counts only once the test has begun to finish; until then a client has the full 20
    // seconds.
    bool TryAccept(ULONGLONG nGrace)
    {
        if (!WaitUntil([&] { return SelectReadable(m_hListener, kPollInterval) != 0; }, nGrace))
            return false;
        m_hPeer.reset(accept(m_hListener.get(), nullptr, nullptr));
        // Bytes that an earlier client sent and no step took are skipped, so the next expectation
        // begins with this connection's own.
        m_nTaken = m_received.size();
        u_long bOn = TRUE;
        // Without this, a send to a client that does not read could block for good, out of reach
        // of any deadline.
        ioctlsocket(m_hPeer.get(), FIONBIO, &bOn);
        // Otherwise small pieces, as from Split and Trickle, could be held back and sent together.
        SetOption(IPPROTO_TCP, TCP_NODELAY, bOn);
        return true;
    }

    void Accept()
    {
        if (!TryAccept(kPatienceWhenFinishing))
            throw std::runtime_error("no client connected");
    }

    // A client may leave in mid-reply; whether it should have is for the next expectation to say. False when it has.
    bool Say(std::string_view bytes)
    {
        while (!bytes.empty() && WaitUntil([&] { return IsWritable(); }, 0))
        {
            const int nSent =
                send(m_hPeer.get(), bytes.data(), static_cast<int>(std::min(bytes.size(), kBlockSize)), 0);
            if (nSent == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK)
                return false;
            // After WSAEWOULDBLOCK nSent is -1, which counts as nothing sent, and the loop waits
            // again.
            bytes.remove_prefix(std::max(nSent, 0));
        }
        return bytes.empty();
    }

    void ExpectAhead(std::string_view bytes)
    {
        // Reads on only while what has come is a beginning of the expected bytes. For "QUIT", a
        // pending "QU" waits for more, while "QX" fails at once instead of after a timeout.
        // Nothing is taken here.
        while (Pending().size() < bytes.size() && bytes.starts_with(Pending()))
            ReceiveMore();
        if (!Pending().starts_with(bytes))
            Fail("the client sent something else");
    }

    void Take(size_t nCount)
    {
        m_lastTaken = Pending().substr(0, nCount);
        m_nTaken += nCount;
    }

    void TakeUntil(std::string_view terminator)
    {
        size_t nFrom = 0;
        while (Pending().find(terminator, nFrom) == std::string_view::npos)
        {
            // Steps back by the terminator's length, so that one split over two reads is still
            // found. With "abc\r" pending, the search for CR LF goes on from 2 and finds it at 3
            // when the line feed comes.
            nFrom = Pending().size() - std::min(Pending().size(), terminator.size());
            ReceiveMore();
        }
        Take(Pending().find(terminator, nFrom) + terminator.size());
    }

    const std::string& LastTaken() const { return m_lastTaken; }

    void ExpectClose()
    {
        if (Pending().empty() && Receive(kPatienceWhenFinishing) == Read::Silence)
            Fail("the client stayed connected");
        if (!Pending().empty())
            Fail("the client sent more");
    }

    void Drain()
    {
        // Moves the mark past all that arrives, though m_received keeps it for the test. Ends when
        // the client closes, falls silent for the whole wait, or has nothing more to read once the
        // test is finishing.
        while (Receive(0) == Read::Bytes)
            m_nTaken = m_received.size();
    }

    void AwaitFinish()
    {
        // The poll never succeeds, so only the deadline ends this wait.
        WaitUntil([] { return Sleep(kPollInterval), false; }, 0);
    }

    // Closing with bytes unread would reset the connection, and the client could lose the end of what was said.
    void HangUp()
    {
        if (!m_hPeer)
            return;
        shutdown(m_hPeer.get(), SD_SEND);
        Drain();
        m_hPeer.reset();
    }

    void Reset()
    {
        // Lingering for zero seconds makes the close abort the connection instead of ending it in
        // good order.
        SetOption(SOL_SOCKET, SO_LINGER, linger{1, 0});
        m_hPeer.reset();
    }

private:
    enum class Read
    {
        Bytes,
        Closed,
        Silence,
    };

    // The view is good only until the next read, which may move the string, so callers ask for it
    // again after each one.
    std::string_view Pending() const { return std::string_view(m_received).substr(m_nTaken); }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error(what + "; it has sent " + Quoted(Pending()));
    }

    template <class Value>
    void SetOption(int nLevel, int nOption, const Value& value)
    {
        setsockopt(m_hPeer.get(), nLevel, nOption, reinterpret_cast<const char*>(&value), sizeof value);
    }

    bool IsWritable() const
    {
        fd_set sockets{1, {m_hPeer.get()}};
        timeval wait{0, kPollInterval * 1000};
        return select(0, nullptr, &sockets, nullptr, &wait) != 0;
    }

    // Gives up `nGrace` after the test has begun to finish, but never without one more look.
    bool WaitUntil(const std::function<bool()>& poll, ULONGLONG nGrace) const
    {
        ULONGLONG tDeadline = GetTickCount64() + kPatience;
        for (bool bLastLook = false; !bLastLook;)
        {
            // The minimum keeps the deadline from the first round that sees the flag, as later
            // rounds only offer later times. If the test finishes 3 seconds into a wait with a
            // grace of 2, the wait ends at 5 seconds, not 20.
            if (m_bFinishing)
                tDeadline = std::min(tDeadline, GetTickCount64() + nGrace);
            bLastLook = GetTickCount64() >= tDeadline;
            if (poll())
                return true;
        }
        return false;
    }

    Read Receive(ULONGLONG nGrace)
    {
        if (!WaitUntil([&] { return SelectReadable(m_hPeer, kPollInterval) != 0; }, nGrace))
            return Read::Silence;
        const int nRead = recv(m_hPeer.get(), m_block.data(), static_cast<int>(m_block.size()), 0);
        m_received.append(m_block.data(), std::max(nRead, 0));
        // recv gives 0 for an orderly close and -1 for an error such as a reset; both count as
        // closed.
        return nRead > 0 ? Read::Bytes : Read::Closed;
    }

    void ReceiveMore()
    {
        if (const Read read = Receive(kPatienceWhenFinishing); read != Read::Bytes)
            Fail(read == Read::Closed ? "the client closed the connection" : "the client fell silent");
    }

    // These three belong to the ScriptedServer. The string has no lock, so the test may read it
    // only after the thread is joined.
    const SocketHandle& m_hListener;
    const std::atomic<bool>& m_bFinishing;
    std::string& m_received;
    size_t m_nTaken = 0;
    std::string m_lastTaken;
    std::string m_block = std::string(kBlockSize, '\0');
    SocketHandle m_hPeer;
};

Script operator+(Script first, const Script& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Step Say(std::string bytes)
{
    // The description must come first: a braced list is evaluated from left to right, and the move
    // empties `bytes`.
    return {"Say " + Quoted(bytes), [bytes = std::move(bytes)](Conversation& peer) { peer.Say(bytes); }};
}

Step Split()
{
    return {"Split", [](Conversation&) { Sleep(kSplitPause); }};
}

Step Trickle(std::string bytes)
{
    const auto play = [bytes](Conversation& peer) {
        for (const char& c : bytes)
        {
            peer.Say({&c, 1});
            Sleep(kTricklePause);
        }
    };
    return {"Trickle " + Quoted(bytes), play};
}

Step Stream(std::string block, int nTimes)
{
    const auto play = [block, nTimes](Conversation& peer) {
        for (int i = 0; i < nTimes && peer.Say(block); ++i)
        {}
    };
    return {"Stream " + std::to_string(nTimes) + " times " + Quoted(block), play};
}

Step Answer(std::function<std::string(const std::string&)> answer)
{
    return {"Answer", [answer](Conversation& peer) { peer.Say(answer(peer.LastTaken())); }};
}

Step Expect(std::string bytes)
{
    const auto play = [bytes](Conversation& peer) {
        peer.ExpectAhead(bytes);
        peer.Take(bytes.size());
    };
    return {"Expect " + Quoted(bytes), play};
}

Step ExpectLine(std::string prefix)
{
    const auto play = [prefix](Conversation& peer) {
        peer.ExpectAhead(prefix);
        // The prefix has only been looked at, so the whole line, prefix and CR LF included,
        // becomes what Answer gets.
        peer.TakeUntil("\r\n");
    };
    return {"ExpectLine " + Quoted(prefix), play};
}

Step ExpectUntil(std::string terminator)
{
    return {"ExpectUntil " + Quoted(terminator), [terminator](Conversation& peer) { peer.TakeUntil(terminator); }};
}

Step ExpectClose()
{
    return {"ExpectClose", &Conversation::ExpectClose};
}

Step Stall()
{
    return {"Stall", &Conversation::Drain};
}

Step StopReading()
{
    return {"StopReading", &Conversation::AwaitFinish};
}

Step HangUp()
{
    return {"HangUp", &Conversation::HangUp};
}

Step Reset()
{
    return {"Reset", &Conversation::Reset};
}

Step AcceptNext()
{
    const auto play = [](Conversation& peer) {
        // Waits for the old client to close its end. After a HangUp or Reset step there is no peer
        // left, and this returns at once.
        peer.HangUp();
        peer.Accept();
    };
    return {"AcceptNext", play};
}

// Whether it listens is noted before the thread starts, because Play closes the listener when the
// script ends.
ScriptedServer::ScriptedServer(Script script, int nPort)
    : m_listener(SOCK_STREAM, nPort), m_bListening(m_listener.m_hSocket)
{
    if (m_bListening)
        m_thread = std::thread(&ScriptedServer::Play, this, std::move(script));
}

void ScriptedServer::Play(const Script& script)
{
    Conversation peer(m_listener.m_hSocket, m_bFinishing, m_received);
    // Declared outside the try so that the handler can name the step. If no client connects at
    // all, it is still 0 and step 1 is named.
    size_t i = 0;
    try
    {
        if (!script.empty())
            peer.Accept();
        else if (peer.TryAccept(0))
            m_failure = "a client connected, though none was expected";
        for (; i < script.size(); ++i)
            script[i].play(peer);
    }
    catch (const std::exception& error)
    {
        m_failure = "step " + std::to_string(i + 1) + " of " + std::to_string(script.size()) + ", " +
                    script[i].description + ": " + error.what();
    }
    // The listener goes first, so that a client that reconnects during the hang-up is refused.
    m_listener.m_hSocket.reset();
    peer.HangUp();
}

void ScriptedServer::Finish()
{
    // True also after an earlier Finish, so a failure is reported once, however often Received and
    // the destructor call this.
    if (!m_thread.joinable())
        return;
    m_bFinishing = true;
    m_thread.join();
    if (!m_failure.empty())
        ADD_FAILURE() << "Scripted server: " << m_failure;
}

const std::string& ScriptedServer::Received()
{
    Finish();
    return m_received;
}

} // namespace corvane::test
