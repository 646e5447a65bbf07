#include "security/SSL.h"
#include "support/Fixtures.h"
#include "support/ScriptedServer.h"
#include "support/SocketModes.h"

namespace corvane::test
{

namespace
{

constexpr char kAnonymousGreeting[] = "sni=localhost client=-\r\n";

int EchoPort(const std::string& name)
{
    return std::stoi(Setting(("CORVANE_TLS_" + name + "_PORT").c_str()));
}

std::string ClientPfx()
{
    return WindowsPath(Setting("CORVANE_CERT_DIR") + "/client.pfx");
}

class Tls : public InBothModes
{
protected:
    Tls() { m_socket.SetBlockingMode(!EventMode()); }

    int Start(int nPort)
    {
        m_socket.Disconnect();
        EXPECT_EQ(m_socket.Connect("localhost", nPort), 0);
        return m_pSSL->Init(m_socket);
    }

    int Start(const std::string& echoServer) { return Start(EchoPort(echoServer)); }
    Value Ssl() const { return m_pSSL; }

    // Less when the connection ends first.
    std::string Read(size_t nCount)
    {
        std::string bytes(nCount, '\0');
        size_t nHave = 0;
        for (int nRead = 0; nHave < nCount && m_socket.Get(std::span(bytes).subspan(nHave), nRead) == 0;)
            nHave += nRead;
        return bytes.substr(0, nHave);
    }

    std::string ReadLine()
    {
        std::string line;
        for (std::string next; !line.ends_with('\n') && !(next = Read(1)).empty();)
            line += next;
        return line;
    }

    ComPtr<CSSL> m_pSSL = CreateObject<CSSL>();
    WS2 m_socket;
};

INSTANTIATE_IN_BOTH_MODES(Tls);

TEST_P(Tls, AsksForTheHostAndCarriesManyRecordsBothWays)
{
    const std::string data = Repeat(AllBytes(251), 5000);
    for (const char* pszServer : {"GOOD", "CHAINED", "V1_0", "ANY_USE"})
    {
        SCOPED_TRACE(pszServer);
        ASSERT_EQ(Start(pszServer), 0);
        EXPECT_EQ(ReadLine(), kAnonymousGreeting);
        EXPECT_EQ(m_socket.Send(data), 0);
        EXPECT_TRUE(Read(data.size()) == data);
        EXPECT_EQ(m_socket.Disconnect(), 0);
        EXPECT_EQ(Ssl().Get("SSLError"), 0);
        EXPECT_EQ(Ssl().Get("ServerCert").Get("IssuedTo"), "localhost");
    }
}

TEST_P(Tls, SendsNothingToAServerThatFailsTheCheck)
{
    const std::pair<const char*, const char*> servers[] = {
        {"WRONG_HOST", "wrong-host"},         {"EXPIRED", "expired"},   {"UNTRUSTED_ROOT", "untrusted-root"},
        {"UNKNOWN_ISSUER", "unknown-issuer"}, {"MAIL_USE", "mail-use"}, {"CLIENT_USE", "client-use"},
    };
    for (const auto& [pszServer, pszLog] : servers)
    {
        SCOPED_TRACE(pszServer);
        EXPECT_EQ(Start(pszServer), kErrCertRejected);
        EXPECT_EQ(m_socket.m_nError, SOCKET_ERR_OK);
        EXPECT_EQ(Ssl().Get("SSLError"), 22);
        EXPECT_TRUE(Ssl().Get("ServerCert").Get("Exists"));
        EXPECT_EQ(m_socket.Send("password"), -3);
        EXPECT_EQ(m_socket.m_nError, SOCKET_ERR_ENCRYPT);
        m_socket.Disconnect();
        EXPECT_EQ(ReadBytes(WindowsPath(Setting("CORVANE_LOG_DIR") + "/" + pszLog + ".received")), "");
    }
}

TEST_P(Tls, AcceptsAnUnknownServerOnlyWhenToldTo)
{
    EXPECT_EQ(Start("SELF_SIGNED"), kErrCertRejected);
    Ssl().Put("VerifyServerCert", false);
    EXPECT_EQ(Start("SELF_SIGNED"), 0);

    const TempFolder folder;
    const std::string store = folder.Write("servers.sst", "");
    Ssl().Put("VerifyServerCert", true);
    EXPECT_TRUE(Ssl().Call("SelectServerCertStore", store, 1, 128));
    EXPECT_EQ(Start("SELF_SIGNED"), 0);
    EXPECT_NE(ReadBytes(store), "");
    EXPECT_EQ(Start("SELF_SIGNED"), 0);

    EXPECT_TRUE(Ssl().Call("SelectServerCertStore", store, 2));
    EXPECT_EQ(Start("GOOD"), kErrCertStore);
}

TEST_P(Tls, PresentsTheClientCertificateOnEveryConnection)
{
    EXPECT_NE(Start("CLIENT_AUTH"), 0);
    EXPECT_FALSE(Ssl().Get("ServerCert").Get("Exists"));

    ASSERT_TRUE(Ssl().Call("SelectClientCert", ClientPfx(), 2, "", "", "", Setting("CORVANE_PFX_PASSWORD")));
    EXPECT_EQ(Ssl().Get("ClientCert").Get("IssuedTo"), "client");
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(Start("CLIENT_AUTH"), 0);
        EXPECT_EQ(ReadLine(), "sni=localhost client=client\r\n");
    }

    // A new selection leaves the running connection alone.
    EXPECT_TRUE(Ssl().Call("SelectClientCert", "", 0));
    m_socket.Send("still here\r\n");
    EXPECT_EQ(ReadLine(), "still here\r\n");
}

TEST_P(Tls, KeepsToTheProtocolEvenWhenItIsSetAfterTheCertificate)
{
    EXPECT_TRUE(Ssl().Call("SelectClientCert", "", 0));
    Ssl().Put("Protocol", 6);
    const int nStatus = Start("V1_0");
    EXPECT_LT(nStatus, 0);
    EXPECT_EQ(Ssl().Get("SSLError"), 31);
    EXPECT_EQ(Ssl().Get("SSLSpecificError"), nStatus);
    EXPECT_EQ(Start("GOOD"), 0);

    Ssl().Put("Protocol", 7);
    EXPECT_LT(Start("V1_0"), 0);
}

TEST_P(Tls, KeepsTheRestOfARecordForItsOwnConnectionOnly)
{
    ASSERT_EQ(Start("GOOD"), 0);
    EXPECT_EQ(Read(4), "sni=");
    EXPECT_EQ(m_socket.WaitReadable(0), 1);
    EXPECT_EQ(m_socket.Send("sent in between\r\n"), 0);
    EXPECT_EQ(ReadLine(), "localhost client=-\r\n");
    EXPECT_EQ(Read(4), "sent");

    ASSERT_EQ(Start("GOOD"), 0);
    EXPECT_EQ(ReadLine(), kAnonymousGreeting);
    EXPECT_EQ(m_socket.WaitReadable(1), 0);
}

TEST_P(Tls, DeliversAllBeforeTheCloseNotifyAndThenSendsNothing)
{
    ASSERT_EQ(Start("GOOD"), 0);
    m_socket.Send("CLOSE\r\n");
    EXPECT_EQ(Read(100), kAnonymousGreeting + std::string("CLOSE\r\n"));
    EXPECT_EQ(m_socket.m_nError, SOCKET_ERR_CLOSED);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(m_socket.Send("password"), -3);
        EXPECT_EQ(m_socket.m_nError, SOCKET_ERR_ENCRYPT);
    }
    EXPECT_EQ(m_socket.Disconnect(), 0);
    EXPECT_EQ(Ssl().Get("SSLError"), 0);
}

TEST_P(Tls, EndsABrokenHandshakeWithItsCode)
{
    const Script hello = {ExpectUntil("localhost")};
    ScriptedServer server(hello + Script{HangUp(), AcceptNext()} + hello +
                          Script{Say("220 this is no TLS server\r\n"), HangUp(), AcceptNext(), Stall()});
    EXPECT_EQ(Start(server.Port()), kErrTlsSocket);
    EXPECT_EQ(m_socket.m_nError, SOCKET_ERR_CLOSED);
    EXPECT_NE(Start(server.Port()), 0);
    m_socket.m_tvTimeout.tv_sec = 1;
    EXPECT_EQ(Start(server.Port()), kErrTlsSocket);
    EXPECT_EQ(m_socket.m_nError, SOCKET_ERR_TIMEOUT);

    m_socket.m_tvTimeout.tv_sec = 30;
    EXPECT_EQ(Start("GOOD"), 0);
}

TEST_P(Tls, ServesOneSocketAtATimeAndEitherMayGoFirst)
{
    {
        WS2 first;
        ASSERT_EQ(first.Connect("localhost", EchoPort("GOOD")), 0);
        ASSERT_EQ(m_pSSL->Init(first), 0);
        EXPECT_EQ(m_pSSL->Init(first), kErrTlsActive);
        EXPECT_EQ(Start("GOOD"), kErrTlsActive);
        m_socket.Disconnect();
        EXPECT_EQ(first.Send("still here"), 0);
    }
    ASSERT_EQ(Start("GOOD"), 0);
    m_pSSL.reset();
    EXPECT_EQ(m_socket.Send("password"), -2);
}

TEST(SslObject, ReportsASelectionThatFails)
{
    const Value ssl = New<CSSL>();
    const std::string password = Setting("CORVANE_PFX_PASSWORD");
    const struct
    {
        std::string path;
        int nStoreType;
        std::string issuedTo;
        std::string password;
        int nError;
    } cases[] = {
        {ClientPfx(), 2, "client", password, 0},  {ClientPfx(), 2, "", "wrong", 25},
        {ClientPfx(), 2, "CLIENT", password, 22}, {ClientPfx(), 3, "", password, 21},
        {"C:\\missing.pfx", 2, "", password, 21},
    };
    for (const auto& row : cases)
    {
        EXPECT_EQ(ssl.Call("SelectClientCert", row.path, row.nStoreType, row.issuedTo, "", "", row.password),
                  row.nError == 0);
        EXPECT_EQ(ssl.Get("SSLError"), row.nError);
        EXPECT_EQ(ssl.Get("ClientCert").Get("Exists"), row.nError == 0);
    }
    EXPECT_TRUE(ssl.Call("SelectServerCertStore", "CA", 0));
    EXPECT_FALSE(ssl.Call("SelectServerCertStore", "C:\\missing.sst", 1));
    EXPECT_FALSE(ssl.Call("SelectServerCertStore", "CA", 3));
}

TEST(SslObject, ReadsTheProtocolBackAsAMask)
{
    const Value ssl = New<CSSL>();
    for (const auto& [nNumber, nMask] : {std::pair{1, 0x3}, {4, 0xC0}, {6, 0xC00}, {8, 0}, {7, 0x3000}, {-1, 0}})
        EXPECT_EQ(ssl.Put("Protocol", nNumber).Get("Protocol"), nMask);
}

} // namespace

} // namespace corvane::test
