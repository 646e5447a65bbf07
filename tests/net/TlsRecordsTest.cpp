// What the socket does with records, shown with a channel whose records a script can spell. Real servers do not split,
// renegotiate or corrupt on demand.
#include "net/WS2.h"
#include "support/ScriptedServer.h"
#include "support/SocketModes.h"

namespace corvane::test
{

namespace
{

// A record is a letter for its kind, its text, and a semicolon. A renegotiation is the server's "hello;".
class SpelledChannel : public TlsChannel
{
public:
    int EncryptData(btext plaintext, bstring& bsRecords) override
    {
        // One record takes all of the plaintext: go on becomes Dgo on; and nothing is left over.
        AppendAll(bsRecords, 'D', plaintext, ';');
        return plaintext.length();
    }

    // Takes the first record off the front: Dtwo;D gives the text two and leaves D for the next
    // call. The kind is judged only once the semicolon is there, so a cut record is incomplete and
    // not failed. Text and rest point into the caller's buffer.
    DecryptedRecord DecryptData(std::span<char> ciphertext) override
    {
        const btext held(ciphertext.data(), ciphertext.size());
        const size_t nEnd = held.find(';');
        if (nEnd == btext::npos)
            return {DecryptedRecord::kIncomplete};
        if (held[0] != 'D' && held[0] != 'R')
            return {DecryptedRecord::kFailed};
        return {held[0] == 'D' ? DecryptedRecord::kDecrypted : DecryptedRecord::kRenegotiate, held.substr(1, nEnd - 1),
                ciphertext.subspan(nEnd + 1)};
    }

    bool Renegotiate(bstring& bsHeld) override
    {
        const btext hello = "hello;";
        const bool bGreeted = bsHeld.view().starts_with(hello);
        bsHeld.assign(bsHeld.slice(hello.length()));
        return bGreeted;
    }

    void OnDisconnect() noexcept override {}
};

class TlsRecords : public InBothModes
{
protected:
    void Connect(const ScriptedServer& server, btext firstCiphertext = {})
    {
        // Each row reuses the socket, which must be disconnected before it takes a mode or
        // connects again.
        m_socket.Disconnect();
        m_socket.SetBlockingMode(!EventMode());
        ASSERT_EQ(m_socket.Connect(server.Host(), server.Port()), 0);
        m_socket.AttachTls(m_channel, firstCiphertext);
    }

    std::string ReadAll()
    {
        std::string received;
        // At 3 bytes, a plaintext such as three needs at least two reads, and the socket must keep
        // the rest between them.
        char block[3];
        for (int nRead = 0; m_socket.Get(block, nRead) == 0;)
            received.append(block, nRead);
        return received;
    }

    SpelledChannel m_channel;
    WS2 m_socket;
};

INSTANTIATE_IN_BOTH_MODES(TlsRecords);

TEST_P(TlsRecords, LoseNoByteWhateverComesBetweenThem)
{
    // The first column is ciphertext that came with the handshake. In the first row Dt and the
    // server's wo; join to Dtwo;, and the two empty records add nothing. A renegotiation record's
    // text counts as received, and what came before a bad record is still handed out.
    const struct
    {
        const char* pszWithHandshake;
        Step step;
        const char* pszPlaintext;
        int nError;
    } cases[] = {
        {"Done;Dt", Trickle("wo;D;D;Dthree;"), "onetwothree", SOCKET_ERR_CLOSED},
        {"", Say("Done;Rtwo;hello;Dthree;"), "onetwothree", SOCKET_ERR_CLOSED},
        {"", Say("Done;R;goodbye;Dtwo;"), "one", SOCKET_ERR_DECRYPT},
        {"", Say("Done;Xforged;Dtwo;"), "one", SOCKET_ERR_DECRYPT},
        {"", Say("Done;Dcut"), "one", SOCKET_ERR_CLOSED},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.step.description);
        const ScriptedServer server({row.step});
        Connect(server, row.pszWithHandshake);
        EXPECT_EQ(ReadAll(), row.pszPlaintext);
        EXPECT_EQ(m_socket.m_nError, row.nError);
    }
}

TEST_P(TlsRecords, AreReadableOnlyOnceTheyGivePlaintext)
{
    const ScriptedServer server({Say("D;Dhal"), Expect("Dgo on;"), Say("f;")});
    Connect(server);
    // An empty record and half a record give nothing to read, however often that is asked; the f;
    // that follows the client's send completes Dhalf;.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_socket.WaitReadable(10), 0);
    m_socket.Send("go on");
    EXPECT_EQ(ReadAll(), "half");
}

} // namespace

} // namespace corvane::test
