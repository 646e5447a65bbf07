// From the socket to an open mailbox.
#include "pop3/POP3.h"

#include "core/Chars.h"
#include "core/DebugTrace.h"
#include "mime/codecs/Base64.h"
#include "security/Md5.h"

namespace corvane
{

namespace
{

enum LoginMethod
{
    kAuthPassword = 0,
    kAuthApop = 1,
    kAuthNtlm = 2,
    kAuthMsn = 3,
    kAuthGssapi = 4,
    kAuthKerberos = 5,
    kAuthXOAuth2 = 6,
    kAuthNone = 16,
};

// Search makes an array of this length on the server's word alone.
constexpr int kMaxMessageCount = 4'000'000;

constexpr ConnectStep kSspiResponse = {"[Sending NTLM/MSN/GSSAPI Response]", CPOP3::kErrLoginRefused,
                                       kReasonWrongLogin};

constexpr Protocol kPop3 = {
    .pszName = "POP3",
    .pszService = "POP3",
    .pszLogFile = L"pop3_log.txt",
    .nPlainPort = 110,
    .nTlsPort = 995,
    .nCancelledCode = CPOP3::kErrCancelled,
    .bLogsAbort = true,
    .nRefusedFarewellCode = CPOP3::kErrRefused, // the deletions did not happen
    .pszNoReply = "[Server returned no response]",
    .pszNoStartTlsReason = "[Possible error reason: STLS not supported]",
    .login =
        {
            .sspiRequest = {"[Sending NTLM/MSN/GSSAPI Request]", CPOP3::kErrSspi},
            .sspiResponse = kSspiResponse,
            .sspiFinal = kSspiResponse,
            .xoauth2 = {"[Sending XOAUTH2 client response]", CPOP3::kErrLoginRefused, kReasonWrongToken},
            .nNoTokenCode = CPOP3::kErrSspi,
            .nUnsupportedCode = CPOP3::kErrAuthRefused,
        },
};

int NumberAt(const bstring& bsReply, int nWord)
{
    bstring bsWord;
    GetWord(bsWord, bsReply, nWord);
    return bsWord.to_int();
}

} // namespace

CPOP3::CPOP3() : MailboxClientObject(kPop3)
{
    Trace("POP3 Object created");
}

CPOP3::~CPOP3()
{
    Trace("POP3 Object destroyed");
}

bool CPOP3::ConnectPOP3Complete(bool bByCaller)
{
    // Whoever stopped the last call does not want the next to reconnect behind their back. Connect clears the code.
    if (ErrCode == kErrCancelled || ErrCode == SOCKET_ERR_ABORTED)
    {
        IsError = true;
        return false;
    }

    if (!BeginMailboxConnect())
        return false;
    KeepNumbering(bByCaller);
    MessageCount = TotalSize = 0;
    m_vMessageSizes.reset();
    m_bsvUIDs.reset();
    m_bChallengePending = false;
    if (!ConnectPOP3())
        return FailToConnect();

    Connected = true;
    return (AuthMethod == kAuthNone || (ReadStatistics() && ReadSizes())) && Succeed();
}

// A caller who connects takes the numbers afresh. Otherwise the numbers of a lost connection are kept for comparison,
// unless those of an earlier one are still waiting for it.
void CPOP3::KeepNumbering(bool bByCaller)
{
    if (bByCaller)
    {
        m_lostNumbering.reset();
        m_bRenumbered = false;
    }
    else if (m_bNumbered && !m_lostNumbering && !m_bRenumbered)
        m_lostNumbering = Numbering{MessageCount, std::move(m_vMessageSizes), std::move(m_bsvUIDs)};
    m_bNumbered = false;
}

bool CPOP3::ConnectPOP3()
{
    const bool bNeedsPassword = AuthMethod == kAuthPassword || AuthMethod == kAuthApop || AuthMethod == kAuthXOAuth2;
    if (bNeedsPassword && (UserName.empty() || Password.empty()))
        return GiveUp(kErrLoginRefused, "[Error: Nonempty UserName and Password required]");

    Await(Expected::Line, 0);
    if (!OpenSocket() || !StartImplicitTls())
        return false;
    if (!GetResponse())
        return FailStep({.nCode = kErrRefused});

    const bstring bsGreeting = Reply();
    return (!WantsStartTLS() || StartTLS()) && LogIn(bsGreeting);
}

bool CPOP3::LogIn(const bstring& bsGreeting)
{
    const ConfidentialScope confidential(Socket());
    switch (AuthMethod)
    {
    case kAuthPassword:
    case kAuthApop:
        // These two go out unencoded, so a line break would smuggle in a command.
        if (BreaksLine(UserName) || BreaksLine(Password))
            return GiveUp(kErrLoginRefused, kReasonWrongLogin);
        return AuthMethod == kAuthApop ? LogInByApop(bsGreeting) : LogInByPassword();
    case kAuthNtlm:
        return LogInBySasl("NTLM", Mechanism::Ntlm);
    case kAuthMsn:
        return LogInBySasl("MSN", Mechanism::Ntlm);
    case kAuthGssapi:
        return LogInBySasl("GSSAPI", Mechanism::Ntlm);
    case kAuthKerberos:
        return LogInBySasl("GSSAPI", Mechanism::Kerberos);
    case kAuthXOAuth2:
        return LogInBySasl("XOAUTH2", Mechanism::XOAuth2);
    case kAuthNone:
        WriteToLog("[No authentication was selected]");
        return true;
    default:
        return GiveUp(kErrAuthRefused, kWrongAuthMethod);
    }
}

bool CPOP3::LogInByPassword()
{
    const bstring bsUser = Concat("user ", UserName, "\r\n");
    const bstring bsPass = Concat("pass ", Password, "\r\n");
    WriteToLog("[Using regular POP3 authentication]");
    return RunStep({"[Sending UserName]", kErrLoginRefused, "[Possible error reason: incorrect UserName]"}, bsUser) &&
           RunSecretStep({"[Sending Password]", kErrLoginRefused, kReasonWrongLogin}, bsPass,
                         MaskSecrets(bsPass, false));
}

bool CPOP3::LogInByApop(const bstring& bsGreeting)
{
    WriteToLog("[Using APOP authentication]");
    // Without one the server offers no APOP, and a digest of the password alone is as good as the password.
    const bstring bsTimestamp = ExtractApopTimestamp(bsGreeting);
    if (bsTimestamp.empty())
        return GiveUp(kErrAuthRefused, "[Error: The greeting holds no timestamp, so the server offers no APOP]");
    const bstring bsDigest = Md5Hex(Concat(bsTimestamp, Password));
    const bstring bsApop = Concat("APOP ", UserName, ' ', bsDigest, "\r\n");
    return RunSecretStep({"[Sending MD5 Digest]", kErrLoginRefused, kReasonWrongLogin}, bsApop,
                         MaskSecrets(bsApop, false));
}

bool CPOP3::LogInBySasl(btext name, Mechanism mechanism)
{
    if (mechanism != Mechanism::XOAuth2)
        WriteToLog("[Using NTLM/MSN/GSSAPI authentication]");
    WriteToLog("[Sending AUTH ", name, "\\r\\n]");
    return RequestMechanism(name) && Authenticate(mechanism);
}

bool CPOP3::IsContinuation()
{
    return Reply().view().starts_with("+ ");
}

std::optional<bstring> CPOP3::ReadChallenge()
{
    const int nStart = FindSecondWord(Reply());
    if (nStart < 0)
    {
        GiveUp(kErrSspi, "[Error: Incorrect NTLM/MSN/GSSAPI Challenge]");
        return std::nullopt;
    }
    bstring bsChallenge;
    return Base64Decode(bsChallenge, Reply(), nStart, Reply().nSize - 2);
}

bool CPOP3::ReadStatistics()
{
    WriteToLog("[Connected to the server, getting statistics]");
    const int nCount = Exchange("STAT\r\n") ? NumberAt(Reply(), 1) : -1;
    if (nCount < 0 || nCount > kMaxMessageCount)
        return FailCommand(kErrStatRefused, "[Error: STAT command failed]");

    MessageCount = nCount;
    TotalSize = std::max(NumberAt(Reply(), 2), 0);
    m_bNumbered = true;
    WriteToLog("[Got stat, ", MessageCount, " message(s) available. Total size is ", TotalSize, " bytes]");
    return true;
}

bool CPOP3::ReadSizes()
{
    if (MessageCount == 0)
        return true;
    WriteToLog("[Getting list]");
    if (!Exchange("LIST\r\n", Expected::Listing))
        return FailCommand(kErrListRefused, "[Error: list command failed]");
    WriteToLog("[Got list]");
    m_vMessageSizes = ParseListing(Reply(), MessageCount);
    return true;
}

} // namespace corvane
