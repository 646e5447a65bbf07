// The base of the three clients' tests: a client that keeps a protocol log, and the two kinds of server to point it at.
#pragma once

#include "support/EventSink.h"
#include "support/Fixtures.h"
#include "support/ScriptedServer.h"

#include <optional>
#include <span>

namespace corvane::test
{

using Lines = std::vector<std::string>;

enum class Security
{
    Clear,
    StartTls,
    ImplicitTls,
};

constexpr Security kEverySecurity[] = {Security::Clear, Security::StartTls, Security::ImplicitTls};

// How to log in to the real servers by one of a client's AuthMethod numbers.
struct Login
{
    enum Secret
    {
        kPassword,
        kToken,
        kNtlm,
        kKerberos,
    };

    int nAuthMethod;
    Secret secret = kPassword;
};

// The client sends this line and gets that reply; both are given without their last CRLF.
Script Command(const std::string& command, const std::string& reply);
// From the client's first token to its second. The challenge comes after the protocol's mark of a continuation.
Script ExchangeNtlmTokens(const std::string& continuation);
inline const Script kClosed = {ExpectClose()};

class ClientTest : public testing::Test
{
protected:
    // `pszService` is "SUBMISSION", "POP3" or "IMAP", as in the names of the sandbox's port settings.
    ClientTest(Value (*create)(), const char* pszService);
    ~ClientTest() override;

    // Finishes with the client and its scripted server, and begins again with a new client and an empty log.
    void Restart();
    // With a fixed port, false when this user may not listen on it.
    bool Serve(Script script, int nPort = kFreePort);
    // Restarts and serves, for the user "ann" with the password "secret".
    bool Play(Script script, int nPort = kFreePort);
    // As m_user, unless the login is by Kerberos.
    void UseRealServer(Security security, Login login = {0});
    void WantStartTls();

    // Puts a message into m_user's mailbox on the real server. Messages are numbered in the order of these calls.
    void Deliver(std::string_view message);

    // IsError, ErrCode and ErrDesc, as in "114 [Error: Connection failure]"; empty when IsError is false.
    std::string Error() const;
    Lines Log() const { return ReadLog(m_folder / "log.txt"); }
    Lines LogTail(size_t nLines) const;
    // Neither the log nor the trace holds any of these, or an NTLM token.
    void ExpectUnwritten(const TraceCapture& trace, Lines secrets) const;
    // Against the real server, over each kind of connection, with no secret in log or trace. A wrong password gives the
    // first code, or the second with Kerberos, where it never reaches the server. Only for a serial suite.
    void ExpectEachLoginToWork(std::span<const Login> logins, int nRefusedCode, int nNoTicketCode);

    TempFolder m_folder;
    const std::string m_user; // this test's own
    std::optional<ScriptedServer> m_server;
    Value m_client;

private:
    Value (*m_create)();
    std::string m_service;
    int m_nDelivered = 0;
};

} // namespace corvane::test
