// From the socket to a session that takes mail, and what becomes of that session after a failure.
#include "smtp/SMTP.h"

#include "core/Chars.h"
#include "mime/codecs/Base64.h"
#include "net/Host.h"

namespace corvane
{

namespace
{

constexpr int kSubmissionPort = 587;
constexpr int kAfterCode = 4; // where the text of a reply begins

constexpr int kAuthAnonymous = 0; // greets with HELO, unless STARTTLS needs EHLO
constexpr int kAuthNone = 16;     // greets with EHLO

struct LoginMethod
{
    int nAuthMethod;
    const char* pszName;
    Mechanism mechanism;

    // SSPI can do without a password: it has the logged-on user's credentials.
    bool UsesSspi() const { return mechanism == Mechanism::Ntlm || mechanism == Mechanism::Kerberos; }
};

constexpr LoginMethod kLoginMethods[] = {
    {1, "PLAIN", Mechanism::Plain},     {2, "LOGIN", Mechanism::Login},     {3, "CRAM-MD5", Mechanism::CramMd5},
    {4, "NTLM", Mechanism::Ntlm},       {5, "MSN", Mechanism::Ntlm},        {6, "GSSAPI", Mechanism::Ntlm},
    {7, "GSSAPI", Mechanism::Kerberos}, {8, "XOAUTH2", Mechanism::XOAuth2},
};

const LoginMethod* FindLoginMethod(int nAuthMethod)
{
    const auto* pMethod = std::ranges::find(kLoginMethods, nAuthMethod, &LoginMethod::nAuthMethod);
    return pMethod == std::end(kLoginMethods) ? nullptr : pMethod;
}

constexpr ConnectStep kHelo = {"[Sending HELO]", CSMTP::kErrRefused};
constexpr ConnectStep kEhlo = {
    "[Sending EHLO]", CSMTP::kErrEhloRefused,
    "[Possible error reason: ESMTP authentication (EHLO command) is not supported by this server]"};

constexpr ConnectStep Credentials(const char* pszLogLine, const char* pszReason = kReasonWrongLogin)
{
    return {pszLogLine, CSMTP::kErrLoginRefused, pszReason};
}

constexpr Protocol kSmtp = {
    .pszName = "SMTP",
    .pszService = "SMTP",
    .pszLogFile = L"smtp_log.txt",
    .nPlainPort = 25,
    .nTlsPort = 465,
    .nCancelledCode = CSMTP::kErrCancelled,
    .bLogsAbort = false,
    .pszNoReply = "[Server returned no response]",
    .pszNoStartTlsReason = "[Possible error reason: STARTTLS not supported]",
    .login =
        {
            .plain = Credentials("[Sending PLAIN Request]"),
            .userName = Credentials("[Sending encoded UserName]", "[Possible error reason: UserName is incorrect]"),
            .password = Credentials("[Sending encoded Password]", "[Possible error reason: Password is incorrect]"),
            .cramMd5 = Credentials("[Sending encoded MD5 Request]"),
            .sspiRequest = {"[Sending encoded NTLM/MSN/GSSAPI Request]", CSMTP::kErrSspi},
            .sspiResponse = Credentials("[Sending encoded NTLM/MSN/GSSAPI Response]"),
            .sspiFinal = Credentials(nullptr),
            .xoauth2 = Credentials("[Sending encoded XOAUTH2 Request]", kReasonWrongToken),
            .nNoTokenCode = CSMTP::kErrSspi,
            .nUnsupportedCode = CSMTP::kErrAuthRefused,
        },
};

} // namespace

CSMTP::CSMTP() : MessageForwarder(kSmtp) {}

STDMETHODIMP CSMTP::put_LogFilePath(BSTR newVal)
{
    m_bBannerWritten = false;
    return Store(LogFilePath, newVal);
}

void CSMTP::LogBannerOnce()
{
    if (!std::exchange(m_bBannerWritten, true))
        LogBanner();
}

STDMETHODIMP CSMTP::Connect(VARIANT_BOOL* pResult)
{
    return Exclusively(pResult, [&] { return ConnectInternal(); });
}

bool CSMTP::ConnectInternal()
{
    BeginConnect();
    m_bsAcceptedRecipients.clear();
    m_bsRefusedRecipients.clear();
    LogBannerOnce();
    if (Connected)
        return FailAlreadyConnected();

    WriteToLog("[Connecting to server ", ServerName, " at port ", PortNumber,
               Domain.empty() ? " using default domain" : " from domain ", ShowLineBreaks(Domain), ']');
    Connected = ConnectSMTP();
    if (!Connected)
        return FailToConnect();

    WriteToLog(AuthMethod == kAuthAnonymous ? "[Authenticated anonymously, sending to external domains might not work]"
                                            : "[Authenticated]");
    return Succeed();
}

bool CSMTP::ConnectSMTP()
{
    if (!OpenSocket())
        return false;
    AutosetStartTls();
    if (!StartImplicitTls())
        return false;
    if (!GetResponse())
        return FailStep({.nCode = kErrRefused});
    if (!SettleDomain())
        return false;

    const bstring bsDomain = Domain; // as it was checked, whatever a sink makes of the property
    return AuthMethod == kAuthAnonymous && !WantsStartTLS() ? SendHelo(bsDomain)
                                                            : OpenExtendedSession(bsDomain) && LogIn();
}

bool CSMTP::IsSubmissionWithLogin() const
{
    return PortNumber == kSubmissionPort && AuthMethod != kAuthAnonymous;
}

bool CSMTP::PortMeansTls() const
{
    return MailClient::PortMeansTls() || IsSubmissionWithLogin();
}

void CSMTP::AutosetStartTls()
{
    const bool bPublicProvider = PortNumber == kSmtp.nPlainPort && IsPublicProvider();
    if (MayAutosetTls() && (IsSubmissionWithLogin() || bPublicProvider))
        Tls()->m_bEnabled = Tls()->m_bUseStartTLS = true;
}

bool CSMTP::SettleDomain()
{
    constexpr char kNoDomain[] = "[Error: Local host name could not be resolved]";
    if (Domain.empty())
    {
        WriteToLog("[Domain not specified, using local host name]");
        const auto hostName = LocalHostName();
        if (!hostName)
            return GiveUp(kErrNoDomain, kNoDomain);
        Domain = *hostName;
    }
    // A line break would smuggle in a command.
    return !BreaksLine(Domain) || GiveUp(kErrNoDomain, kNoDomain);
}

bool CSMTP::SendHelo(const bstring& bsDomain)
{
    WriteToLog("[Using anonymous SMTP authentication]");
    return RunStep(kHelo, Concat("HELO ", bsDomain, "\r\n"));
}

bool CSMTP::OpenExtendedSession(const bstring& bsDomain)
{
    WriteToLog("[Entering ESMTP authentication mode]");
    const LoginMethod* pMethod = FindLoginMethod(AuthMethod);
    if (pMethod && !pMethod->UsesSspi() && (UserName.empty() || Password.empty()))
        return GiveUp(kErrLoginRefused, "[Error: Enhanced authentication requires nonempty UserName and Password]");

    const bstring bsEhlo = Concat("EHLO ", bsDomain, "\r\n");
    if (!RunStep(kEhlo, bsEhlo))
        return false;
    ScanCapabilities();
    if (!WantsStartTLS())
        return true;
    if (!SupportsStartTLS)
        return GiveUp(kErrStartTlsRefused, kSmtp.pszNoStartTlsReason);
    return StartTLS() && RunStep(kEhlo, bsEhlo);
}

void CSMTP::ScanCapabilities()
{
    bstring bsCaps = Reply();
    bsCaps.to_lower().replace('-', ' ');
    SupportsStartTLS = bsCaps.contains(" starttls");
    SupportsDSN = bsCaps.contains(" dsn");
}

bool CSMTP::LogIn()
{
    if (AuthMethod == kAuthAnonymous || AuthMethod == kAuthNone)
        return true;
    const LoginMethod* pMethod = FindLoginMethod(AuthMethod);
    if (!pMethod)
        return GiveUp(kErrAuthRefused, kWrongAuthMethod);

    const ConfidentialScope confidential(Socket());
    WriteToLog("[Using ", pMethod->pszName, pMethod->UsesSspi() ? "" : " ESMTP", " authentication]");
    return RequestMechanism(pMethod->pszName) && Authenticate(pMethod->mechanism);
}

std::optional<bstring> CSMTP::ReadChallenge()
{
    bstring bsStamp;
    return Base64Decode(bsStamp, Reply(), kAfterCode);
}

bstring CSMTP::EncodedChallenge()
{
    btext reply = Reply();
    if (reply.ends_with("\r\n"))
        reply.remove_suffix(2);
    return bstring(reply.substr(std::min<size_t>(kAfterCode, reply.size())));
}

bool CSMTP::SendFarewell()
{
    SupportsStartTLS = SupportsDSN = false;
    return SendLine("QUIT\r\n");
}

void CSMTP::DisconnectOnError()
{
    SupportsStartTLS = SupportsDSN = false;
    LoseConnection();
}

void CSMTP::ResetAfterFailure()
{
    KeepingError([&] {
        // The caller wants to see the command that failed, not this one.
        const bstring bsRequest = Request();
        const bstring bsResponse = Reply();
        if (!SendLine("RSET\r\n"))
            return DisconnectOnError();
        RecordAsSent(bsRequest);
        Reply() = bsResponse;
        WriteToLog("[Sending failed (but connection is still valid)]");
    });
}

// A refusal leaves the connection in step. After anything else it is of no more use.
bool CSMTP::FailCommand(int nCode, const char* pszReason)
{
    Fail(WasAnswered() ? nCode : MissingReplyCode(), kNegativeReply);
    LogServerResponse();
    if (!WasAnswered())
    {
        DisconnectOnError();
        return false;
    }
    if (pszReason)
        WriteToLog(pszReason);
    ResetAfterFailure();
    return false;
}

} // namespace corvane
