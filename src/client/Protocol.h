// What tells one protocol client from another, as data: its ports, its codes and its texts.
#pragma once

namespace corvane
{

// The error codes that all clients share, beside those of the socket.
constexpr int kErrOutOfMemory = 10;
constexpr int kErrStartTlsRefused = 11;
constexpr int kErrTlsFailed = 12;

// The operation states that all clients share. Each numbers its own from 4 on.
constexpr int kStateNotConnected = 0;
constexpr int kStateConnecting = 1;
constexpr int kStateReady = 2;
constexpr int kStateDisconnecting = 3;

constexpr char kNegativeReply[] = "[Error: Negative or void server response]";
constexpr char kWrongAuthMethod[] = "[Error: Wrong authentication type]";
constexpr char kReasonWrongLogin[] = "[Possible error reason: incorrect UserName and/or Password]";
constexpr char kReasonWrongToken[] = "[Possible error reason: incorrect UserName and/or OAuth2 access token]";
// What the log shows in place of a secret, and what the request keeps of a line that is all secret.
constexpr char kMask[] = "****";
constexpr char kMaskedLine[] = "****\r\n";

// One exchange on the way to a session. Either text may be null.
struct ConnectStep
{
    const char* pszLogLine = nullptr;
    int nCode = 0;                   // when the server refuses it
    const char* pszReason = nullptr; // logged after the server's refusal
};

enum class Mechanism
{
    Plain,
    Login,
    CramMd5,
    Ntlm, // also under the names MSN and GSSAPI
    Kerberos,
    XOAuth2,
};

// The client's answers in each mechanism. A protocol leaves out those that it does not speak.
struct LoginSteps
{
    ConnectStep plain = {};
    ConnectStep userName = {};
    ConnectStep password = {};
    ConnectStep cramMd5 = {};
    ConnectStep sspiRequest = {};
    ConnectStep sspiResponse = {};
    ConnectStep sspiFinal = {};
    ConnectStep xoauth2 = {};
    const char* pszNoChallenge = "[Error: The server sent no challenge]"; // for CRAM-MD5
    int nNoTokenCode = 0;                                                 // SSPI could not make a token
    int nUnsupportedCode = 0; // the server does not take the mechanism, or not as we speak it
};

struct Protocol
{
    const char* pszName;    // in the log's banner
    const char* pszService; // in a Kerberos principal
    const wchar_t* pszLogFile;
    int nPlainPort;
    int nTlsPort;
    int nCancelledCode;
    bool bLogsAbort;              // an abort gets a line of its own, in place of those that explain a failure
    int nRefusedFarewellCode = 0; // when the farewell ends the session's work, its refusal fails Disconnect with this
    const char* pszNoReply;
    const char* pszNoStartTlsReason;
    LoginSteps login;
};

} // namespace corvane
