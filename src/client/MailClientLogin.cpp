// The SASL mechanisms. Their payloads are built here and nowhere else, and only a step's name reaches the log.
#include "client/MailClient.h"

#include "mime/codecs/Base64.h"
#include "security/Md5.h"
#include "security/Negotiate.h"

namespace corvane
{

namespace
{

// RFC 4616. A user name that holds a NUL brings its own authorization identity.
bstring PlainPayload(const bstring& bsUser, const bstring& bsPassword)
{
    return bsUser.find('\0') < 0 ? Concat('\0', bsUser, '\0', bsPassword) : Concat(bsUser, '\0', bsPassword);
}

// RFC 2195.
bstring CramMd5Payload(const bstring& bsUser, const bstring& bsPassword, const bstring& bsChallenge)
{
    return Concat(bsUser, ' ', HmacMd5Hex(bsChallenge, bsPassword));
}

bstring XOAuth2Payload(const bstring& bsUser, const bstring& bsToken)
{
    return Concat("user=", bsUser, '\1', "auth=Bearer ", bsToken, "\1\1");
}

} // namespace

bool MailClient::RequestMechanism(btext name)
{
    bstring bsReason = Concat("[Possible error reason: ", name, " authentication type (auth ", bstring(name).to_lower(),
                              " command) is not supported by this server]");
    return RunStep({.nCode = m_protocol.login.nUnsupportedCode, .pszReason = bsReason.c_str()},
                   Concat("AUTH ", name, "\r\n"));
}

bool MailClient::Authenticate(Mechanism mechanism)
{
    const LoginSteps& steps = m_protocol.login;
    if (const auto ended = LoginEnded({.nCode = steps.nUnsupportedCode}))
        return *ended;
    switch (mechanism)
    {
    case Mechanism::Plain:
        return AnswerLast(steps.plain, PlainPayload(UserName, Password));
    case Mechanism::Login:
    {
        if (!Answer(steps.userName, UserName))
            return false;
        const auto ended = LoginEnded(steps.userName);
        return ended ? *ended : AnswerLast(steps.password, Password);
    }
    case Mechanism::CramMd5:
        return AuthenticateByDigest();
    case Mechanism::XOAuth2:
        return AuthenticateByToken();
    case Mechanism::Ntlm:
    case Mechanism::Kerberos:
        break;
    }
    return AuthenticateBySspi(mechanism == Mechanism::Kerberos);
}

// A server may complete the login before it has asked for every answer; then it must get no more of them, or it would
// take the next secret for a command.
std::optional<bool> MailClient::LoginEnded(const ConnectStep& step)
{
    if (AwaitsAnswer())
        return std::nullopt;
    return IsLoginComplete() || FailStep(step);
}

bool MailClient::Answer(const ConnectStep& step, btext payload)
{
    bstring bsLine;
    return RunSecretStep(step, Base64EncodeBString(bsLine, payload).append("\r\n"), kMaskedLine);
}

bool MailClient::AnswerLast(const ConnectStep& step, btext payload)
{
    return Answer(step, payload) && (IsLoginComplete() || FailStep(step));
}

// RFC 2195: the challenge is base64, and never empty. A server that sends anything else offers no such login, and gets
// no answer: one to a text of our own making would give away the digest of the password.
bool MailClient::AuthenticateByDigest()
{
    const LoginSteps& steps = m_protocol.login;
    const auto challenge = Base64DecodeExactly(EncodedChallenge());
    if (!challenge || challenge->empty())
        return GiveUp(steps.nUnsupportedCode, steps.pszNoChallenge);
    return AnswerLast(steps.cramMd5, CramMd5Payload(UserName, Password, *challenge));
}

bool MailClient::AuthenticateByToken()
{
    const ConnectStep& step = m_protocol.login.xoauth2;
    if (!Answer(step, XOAuth2Payload(UserName, Password)))
        return false;
    // A server refuses a token by a continuation that holds its complaint.
    if (IsContinuation())
    {
        return FailStep({.nCode = step.nCode,
                         .pszReason = "[Possible error reason: incorrect UserName and/or OAuth2 access token (if you "
                                      "decode server reply from base64, you may get more information)]"});
    }
    return IsLoginComplete() || FailStep(step);
}

bool MailClient::AuthenticateBySspi(bool bKerberos)
{
    CNegotiate negotiate;
    negotiate.m_bKerberos = bKerberos;
    negotiate.m_bsHost = ServerName;
    negotiate.m_bsService = m_protocol.pszService;
    negotiate.m_bsTargetName = TargetName;
    negotiate.m_bsDomain = UserDomain;
    negotiate.m_bsUser = UserName;
    negotiate.m_bsPassword = Password;

    bstring bsToken;
    const auto meetChallenge = [&](auto createToken) {
        const auto challenge = ReadChallenge();
        if (!challenge)
            return false;
        const SECURITY_STATUS nStatus = (negotiate.*createToken)(bsToken, *challenge);
        if (createToken == &CNegotiate::CreateFinalResponse && nStatus == CNegotiate::kLayerRequired)
            return DeclineSecurityLayer();
        return nStatus >= 0 || FailWithoutToken();
    };

    const LoginSteps& steps = m_protocol.login;
    if (negotiate.CreateRequest(bsToken) < 0)
        return FailWithoutToken();
    if (!Answer(steps.sspiRequest, bsToken))
        return false;
    if (const auto ended = LoginEnded(steps.sspiRequest))
        return *ended;
    if (!meetChallenge(&CNegotiate::CreateResponse) || !Answer(steps.sspiResponse, bsToken))
        return false;
    if (!IsContinuation())
        return IsLoginComplete() || FailStep(steps.sspiResponse);
    // GSSAPI goes on to offer its security layers.
    return meetChallenge(&CNegotiate::CreateFinalResponse) && AnswerLast(steps.sspiFinal, bsToken);
}

bool MailClient::FailWithoutToken()
{
    GiveUp(m_protocol.login.nNoTokenCode, "[Error: Incorrect credentials]");
    LogServerResponse();
    WriteToLog("[Possible error reason: incorrect domain name, username or password]");
    return false;
}

// We wrap no traffic, so a server that will take GSSAPI only with a layer refuses the mechanism as we speak it. The
// credentials have already passed.
bool MailClient::DeclineSecurityLayer()
{
    return GiveUp(m_protocol.login.nUnsupportedCode, "[Error: The server requires a security layer]");
}

} // namespace corvane
