// From the socket to a session that is logged in, and back.
#include "imap4/IMAP4.h"

#include "imap4/Readers.h"

namespace corvane
{

namespace
{

enum LoginMethod
{
    kAuthPassword = 0,
    kAuthCramMd5 = 1,
    kAuthNtlm = 2,
    kAuthMsn = 3,
    kAuthGssapi = 4,
    kAuthKerberos = 5,
    kAuthXOAuth2 = 6,
    kAuthPlain = 7,
    kAuthLogin = 8,
    kAuthNone = 16,
};

constexpr ConnectStep kSspiResponse = {"[Sending encoded NTLM/MSN/GSSAPI Response]", IMAP4_ERR_NO, kReasonWrongLogin};

constexpr LoginSteps kLoginSteps = {
    .plain = {"[Sending encoded PLAIN data]", IMAP4_ERR_NO, kReasonWrongLogin},
    .userName = {"[Sending encoded UserName]", IMAP4_ERR_NO, kReasonWrongLogin},
    .password = {"[Sending encoded Password]", IMAP4_ERR_NO, kReasonWrongLogin},
    .cramMd5 = {nullptr, IMAP4_ERR_NO, kReasonWrongLogin},
    .sspiRequest = {"[Sending encoded NTLM/MSN/GSSAPI Request]", IMAP4_ERR_AUTH_METHOD,
                    "[Possible error reason: NTLM/MSN Authentication is not supported by the server]"},
    .sspiResponse = kSspiResponse,
    .sspiFinal = kSspiResponse,
    .xoauth2 = {nullptr, IMAP4_ERR_NO, kReasonWrongToken},
    .pszNoChallenge = "[Error: Stamp not found]",
    .nNoTokenCode = IMAP4_ERR_CREDENTIALS,
    .nUnsupportedCode = IMAP4_ERR_AUTH_METHOD,
};

constexpr Protocol kImap4 = {
    .pszName = "IMAP4",
    .pszService = "IMAP",
    .pszLogFile = L"imap4_log.txt",
    .nPlainPort = 143,
    .nTlsPort = 993,
    .nCancelledCode = IMAP4_ERR_CANCELLED,
    .bLogsAbort = true,
    .pszNoReply = "[Server did not respond]",
    .pszNoStartTlsReason = "[Possible error reason: STARTTLS not supported]",
    .login = kLoginSteps,
};

} // namespace

CIMAP4::CIMAP4() : MailboxClientObject(kImap4) {}

bool CIMAP4::ConnectInternal()
{
    if (!BeginMailboxConnect())
        return false;
    ForgetMailbox();
    if (!ConnectAndLogin())
        return FailToConnect();

    ParseCapabilities();
    Connected = true;
    WriteToLog(AuthMethod == kAuthNone ? "[Connected without authentication]" : "[Authenticated]");
    return Succeed();
}

bool CIMAP4::ConnectAndLogin()
{
    ResetResponseState(false);
    DropEarlyBytes();
    const bool bNeedsUser = AuthMethod == kAuthPassword || AuthMethod == kAuthCramMd5 || AuthMethod == kAuthXOAuth2;
    if (bNeedsUser && UserName.empty())
        return GiveUp(IMAP4_ERR_NO_USER_NAME, "[Error: Nonempty UserName required]");
    return OpenSocket() && StartImplicitTls() && ReadGreeting() && (!WantsStartTLS() || StartTLS()) && LogIn();
}

bool CIMAP4::ReadGreeting()
{
    return (GetResponse() && !EndedInContinuation()) || FailStep({.nCode = RefusalCode()});
}

// Anyone on the way could have written what came in clear text, so none of it is carried into the secure session.
bool CIMAP4::SendStartTLS()
{
    const bool bAccepted = Exchange(IMAP4Command("STARTTLS"));
    DropEarlyBytes();
    FreeResponses();
    ForgetMailbox();
    return bAccepted;
}

bool CIMAP4::LogIn()
{
    const ConfidentialScope confidential(Socket());
    switch (AuthMethod)
    {
    case kAuthPassword:
        return LogInByPassword();
    case kAuthCramMd5:
        return LogInSecurely("CRAM-MD5", Mechanism::CramMd5);
    case kAuthNtlm:
        return LogInSecurely("NTLM", Mechanism::Ntlm);
    case kAuthMsn:
        return LogInSecurely("MSN", Mechanism::Ntlm);
    case kAuthGssapi:
        return LogInSecurely("GSSAPI", Mechanism::Ntlm);
    case kAuthKerberos:
        return LogInSecurely("GSSAPI", Mechanism::Kerberos);
    case kAuthXOAuth2:
        return LogInSecurely("XOAUTH2", Mechanism::XOAuth2);
    case kAuthPlain:
        return LogInInTheClear("PLAIN", Mechanism::Plain);
    case kAuthLogin:
        return LogInInTheClear("LOGIN", Mechanism::Login);
    case kAuthNone:
        WriteToLog("[No authentication was selected]");
        return true;
    default:
        return GiveUp(IMAP4_ERR_AUTH_METHOD, kWrongAuthMethod);
    }
}

bool CIMAP4::LogInByPassword()
{
    WriteToLog("[Using regular IMAP4 authentication]");
    if (!LearnCapabilitiesBeforeLogin())
        return false;
    if (IsLoginDisabled())
        return GiveUp(IMAP4_ERR_AUTH_METHOD, "[Error: The server does not allow LOGIN on this connection]");
    WriteToLog("[Sending UserName and Password]");
    if (ExchangeSecret(IMAP4Command("LOGIN ", Quoted{UserName}, ' ', Quoted{Password})))
        return true;
    return FailStep({.nCode = EndedInContinuation() ? IMAP4_ERR_NO : RefusalCode(), .pszReason = kReasonWrongLogin});
}

// Some servers tell that they take no password in clear text only when asked, or in a line after the greeting, which
// the answer to CAPABILITY then follows. Under TLS a password may go whatever the server has said.
bool CIMAP4::LearnCapabilitiesBeforeLogin()
{
    if (Socket().IsTlsActive() ||
        std::ranges::any_of(m_vResponses, [](const auto& p) { return ListsCapabilities(*p); }))
        return true;
    // Only LOGINDISABLED is read from the answer: the list that a script gets is asked after the login, which may
    // change it.
    if (Exchange(IMAP4Command("CAPABILITY")))
        return true;
    // A server that will not say is taken to allow LOGIN, as before.
    return (WasAnswered() && !IsOutOfStep()) || FailStep({.nCode = RefusalCode()});
}

// What the greeting, or the answer to CAPABILITY after it, announced; STARTTLS makes what came before it void.
bool CIMAP4::IsLoginDisabled() const
{
    return std::ranges::any_of(m_vResponses,
                               [](const auto& pResponse) { return AnnouncesCapability(*pResponse, "LOGINDISABLED"); });
}

bool CIMAP4::LogInSecurely(btext name, Mechanism mechanism)
{
    WriteToLog("[Using secure authentication]");
    return LogInBySasl(name, mechanism, "[Error: Selected authentication method not supported]");
}

bool CIMAP4::LogInInTheClear(btext name, Mechanism mechanism)
{
    WriteToLog("[Using ", name, " authentication]");
    WriteToLog("[Sending ", name, " Request]");
    return LogInBySasl(name, mechanism, Concat("[Error: ", name, " authentication method not supported]").c_str());
}

bool CIMAP4::LogInBySasl(btext name, Mechanism mechanism, const char* pszUnsupported)
{
    if (ExecuteCommandAsBool(IMAP4Command("AUTHENTICATE ", name), {Needs::Nothing, pszUnsupported}))
        return Authenticate(mechanism);
    if (!WasAnswered())
        return false;
    return GiveUp(IMAP4_ERR_AUTH_METHOD,
                  "[Possible error reason: the selected authentication method is not supported by the server]");
}

std::optional<bstring> CIMAP4::ReadChallenge()
{
    bstring bsChallenge = GetContinuationChallenge(*m_pFinalResponse);
    if (!bsChallenge.empty())
        return bsChallenge;
    GiveUp(IMAP4_ERR_AUTH_METHOD, "[Error: Stamp not found]");
    return std::nullopt;
}

bstring CIMAP4::EncodedChallenge()
{
    return GetEncodedChallenge(*m_pFinalResponse);
}

bool CIMAP4::SendFarewell()
{
    const bool bAnswered = Exchange(IMAP4Command("LOGOUT"));
    ForgetMailbox();
    return bAnswered;
}

void CIMAP4::ForgetMailbox()
{
    ResetCounters();
    QuotaUsage = kNoQuota;
}

void CIMAP4::OnDisconnected() noexcept
{
    Selected = false;
    m_bsvCapabilities.clear();
}

} // namespace corvane
