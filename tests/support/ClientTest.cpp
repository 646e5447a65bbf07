#include "support/ClientTest.h"

#include "core/Files.h"

#include <filesystem>

namespace corvane::test
{

namespace
{

std::string NewUserName()
{
    wbstring wbsGuid;
    return "u" + Utf8(CreateGuidString(wbsGuid).slice(0, 13));
}

} // namespace

Script Command(const std::string& command, const std::string& reply)
{
    return {Expect(command + "\r\n"), Say(reply + "\r\n")};
}

Script ExchangeNtlmTokens(const std::string& continuation)
{
    const std::string challenge =
        "TlRMTVNTUAACAAAABAAEADgAAAA1goliMTIzNDU2NzgAAAAAAAAAAAwADAA8AAAABgEAAAAAAA9FAFgAAgAEAEUAWAAAAAAA";
    return {ExpectLine("TlRMTVNTUAAB"), Say(continuation + challenge + "\r\n"), ExpectLine("TlRMTVNTUAAD")};
}

ClientTest::ClientTest(Value (*create)(), const char* pszService)
    : m_user(NewUserName()), m_create(create), m_service(pszService)
{
    Restart();
}

ClientTest::~ClientTest()
{
    m_client = Value();
    m_server.reset();
}

void ClientTest::Restart()
{
    m_client = m_create();
    m_server.reset();
    m_client.Put("LogFilePath", m_folder.Write("log.txt", "")).Put("EnableLogging", true);
}

bool ClientTest::Serve(Script script, int nPort)
{
    m_server.emplace(std::move(script), nPort);
    m_client.Put("ServerName", m_server->Host()).Put("PortNumber", m_server->Port());
    return m_server->IsListening();
}

bool ClientTest::Play(Script script, int nPort)
{
    Restart();
    m_client.Put("UserName", "ann").Put("Password", "secret");
    return Serve(std::move(script), nPort);
}

void ClientTest::UseRealServer(Security security, Login login)
{
    const std::string port = "CORVANE_" + m_service + (security == Security::ImplicitTls ? "S_PORT" : "_PORT");
    m_client.Put("ServerName", Setting("CORVANE_HOST")).Put("PortNumber", std::stoi(Setting(port.c_str())));
    m_client.Get("SSL").Put("Enabled", security != Security::Clear).Put("UseStartTLS", security == Security::StartTls);

    const bool bKerberos = login.secret == Login::kKerberos;
    m_client.Put("AuthMethod", login.nAuthMethod)
        .Put("UserName", bKerberos ? Setting("CORVANE_KRB5_USER") : m_user)
        .Put("Password", Setting(login.secret == Login::kToken ? "CORVANE_OAUTH_TOKEN" : "CORVANE_PASSWORD"))
        .Put("UserDomain", Setting(bKerberos ? "CORVANE_KRB5_REALM" : "CORVANE_NTLM_DOMAIN"));
}

void ClientTest::WantStartTls()
{
    m_client.Get("SSL").Put("Enabled", true).Put("UseStartTLS", true);
}

void ClientTest::Deliver(std::string_view message)
{
    const std::string folder = WindowsPath(Setting("CORVANE_MAIL_ROOT")) + "\\" + m_user + "\\new";
    std::filesystem::create_directories(folder);
    // A Maildir is ordered by the time with which each name begins.
    WriteBytes(folder + "\\" + std::to_string(1'000'000'000 + ++m_nDelivered) + ".test", message);
}

std::string ClientTest::Error() const
{
    if (!m_client.Get("IsError"))
        return "";
    return std::to_string(m_client.Get("ErrCode").Int()) + " " + m_client.Get("ErrDesc").Text();
}

Lines ClientTest::LogTail(size_t nLines) const
{
    const Lines lines = Log();
    return Lines(lines.end() - std::min(nLines, lines.size()), lines.end());
}

void ClientTest::ExpectEachLoginToWork(std::span<const Login> logins, int nRefusedCode, int nNoTicketCode)
{
    const TraceCapture trace;
    for (const Login& login : logins)
    {
        SCOPED_TRACE(login.nAuthMethod);
        Restart();
        Lines secrets;
        for (const Security security : kEverySecurity)
        {
            UseRealServer(security, login);
            EXPECT_TRUE(m_client.Call("Connect")) << testing::PrintToString(Log());
            EXPECT_EQ(m_client.Get("SSL").Get("ServerCert").Get("Exists"), security != Security::Clear);
            secrets = {m_client.Get("Password").Text(), m_client.Get("ClientRequest").Text().substr(0, 12)};
            EXPECT_EQ(m_client.Get("ClientRequest").Text().find(secrets[0]), std::string::npos);
            EXPECT_TRUE(m_client.Call("Disconnect"));
            ExpectUnwritten(trace, secrets);
        }

        EXPECT_FALSE(m_client.Put("Password", "wrong").Call("Connect"));
        const int nCode = login.secret == Login::kKerberos ? nNoTicketCode : nRefusedCode;
        EXPECT_EQ(Error(), std::to_string(nCode) + " [Error: Connection failure]");
        ExpectUnwritten(trace, secrets);
    }
}

void ClientTest::ExpectUnwritten(const TraceCapture& trace, Lines secrets) const
{
    const std::string written = ReadBytes(m_folder / "log.txt") + trace.Text();
    secrets.push_back("TlRMTVNT");
    for (const std::string& secret : secrets)
        EXPECT_EQ(written.find(secret), written.npos) << secret;
}

} // namespace corvane::test
