// What the SMTP, POP3 and IMAP4 clients do alike: keep their settings and their last error, write the protocol log,
// open, secure and close the connection, and log in. A client adds its Protocol and a few hooks.
//
// The functions that report a failure return false, so that a caller can return their result.
#pragma once

#include "client/Protocol.h"
#include "net/GenericMailer.h"
#include "security/SSL.h"

#include <optional>

namespace corvane
{

// CRLF as the four characters \r\n, so that a command or a reply stays on one line of the log.
bstring ShowLineBreaks(btext text);

class MailClient
{
protected:
    MailClient(GenericMailer& engine, const Protocol& protocol);
    ~MailClient() = default;

    const char* ProtocolName() const { return m_protocol.pszName; }
    WS2& Socket() const { return m_engine.m_context.socket; }
    bstring& Request() const { return m_engine.m_context.bsRequestBuf; }
    bstring& Reply() const { return m_engine.m_context.bsResponseBuf; }
    // After a failed exchange: the server answered, as opposed to falling silent or hanging up.
    bool HasWholeReply() const { return m_engine.m_bLastComplete; }
    // The same, and no sink stopped the exchange as that answer came in.
    bool WasAnswered() const { return HasWholeReply() && !m_engine.m_bCancelled; }

    // The error triple

    // Empties ErrDesc, the request and the reply.
    void ClearLastExchange();
    bool Succeed();
    // These two also log the text. The first leaves ErrCode alone.
    bool Fail(btext description);
    bool Fail(int nCode, btext description);
    virtual bool FailNotConnected();
    // Closes the connection, whose reply may have been cut anywhere, and frees what it took.
    bool FailOutOfMemory();
    // Why an exchange got no whole reply. Never 0: when the socket is sound, a sink has stopped it.
    int MissingReplyCode() const;
    // True after an abort, which it logs.
    bool IsAborted();

    // The protocol log

    template <class... Pieces>
    void WriteToLog(const Pieces&... pieces)
    {
        if (EnableLogging)
            AppendToLog(Concat(pieces...));
    }

    void LogBanner();
    void LogServerResponse();
    virtual bstring DescribeReply() { return ShowLineBreaks(Reply()); }
    bool TruncateLog();

    // Connecting. A step that fails has closed the socket and set ErrCode.

    // Readies the error triple for a new attempt.
    void BeginConnect();
    // The same for POP3 and IMAP4, which also settle the port and log where they go. False when already connected.
    bool BeginMailboxConnect();
    bool FailAlreadyConnected() { return Fail(SOCKET_ERR_ALREADY_CONNECTED, "[Error: Already connected]"); }
    bool FailToConnect();
    bool IsPublicProvider() const;
    // The TLS settings of this connection: the caller's SSL object or, where the caller has taken it away and the port
    // means TLS, default ones, so that such a port never carries a login in clear text. Null for clear text.
    CSSL* Tls() const { return m_pSSL ? m_pSSL.get() : m_bPortWantsTls ? m_pPortSSL.get() : nullptr; }
    virtual bool PortMeansTls() const { return PortNumber == m_protocol.nTlsPort; }
    bool MayAutosetTls() const { return Tls() && Tls()->m_bAutosetPortAndSSL; }
    bool OpenSocket();
    // Settles from the port when TLS begins, and begins it if that is now.
    bool StartImplicitTls();
    bool WantsStartTLS() const { return Tls() && Tls()->m_bEnabled && Tls()->m_bUseStartTLS; }
    // Asks the server for TLS and makes the handshake. A refusal ends the connection: it never goes on in clear text.
    bool StartTLS();
    virtual bool SendStartTLS() = 0;
    // Logs the step, sends the line and judges the reply.
    bool RunStep(const ConnectStep& step, btext line);
    // The same for a line that holds a secret, which the request and the record of what was sent show as `shown`.
    bool RunSecretStep(const ConnectStep& step, btext line, btext shown);
    bool SendLine(btext line) { return ReadyForLine() && m_engine.SendStringGetResponse(line); }
    bool SendSecretLine(btext line, btext shown);
    // False when the server waits for no line now.
    virtual bool ReadyForLine() { return true; }
    // The server refused the step or did not answer.
    bool FailStep(const ConnectStep& step);
    // We cannot go on, for a reason of our own.
    bool GiveUp(int nCode, btext logLine);

    // Logging in

    // The AUTH command of SMTP and POP3.
    bool RequestMechanism(btext name);
    // The client's side of a SASL mechanism, from the server's first continuation to its verdict.
    bool Authenticate(Mechanism mechanism);
    virtual bool IsContinuation() = 0;
    // Of a positive reply before the last answer: the server waits for the next one. Where it does not, it has ended
    // the login, well or not.
    virtual bool AwaitsAnswer() { return true; }
    virtual bool IsLoginComplete() { return !IsContinuation(); }
    // The decoded text of the last continuation. Without one, the hook has given up the connection.
    virtual std::optional<bstring> ReadChallenge() = 0;
    // The same as the server wrote it, for a mechanism that must tell a challenge from none. Empty without one.
    virtual bstring EncodedChallenge() { return {}; }

    // Closing

    bool DisconnectFromServer();
    virtual bool SendFarewell() = 0;
    // Closes the socket without a word to the server.
    void DropConnection() noexcept;
    // The same after a network failure, which it logs. The caller has set ErrCode.
    void LoseConnection();
    bool CancelByUser();
    // Forgets what held for that connection only.
    virtual void OnDisconnected() noexcept {}

    HRESULT AttachSSL(ISSL* pNewSSL);
    void SwitchEvents(bool bEnable);

    bstring ServerName = "localhost";
    int PortNumber;
    bstring TargetName;
    bstring UserDomain;
    bstring UserName;
    bstring Password; // for XOAUTH2, the access token
    int AuthMethod = 0;

    bool Connected = false;
    bool Busy = false;
    bool EnableEvents = false;
    int m_nOperationState = kStateNotConnected;

    bool IsError = false;
    int ErrCode = 0;
    bstring ErrDesc;

    bool EnableLogging = false;
    wbstring LogFilePath;

    ComPtr<CSSL> m_pSSL = CreateObject<CSSL>();

private:
    void SettleTls();
    void AppendToLog(btext line) const;
    // The public provider serves mailboxes on the TLS port only.
    void MovePublicProviderToTlsPort();
    bool InitSSL();
    bool CloseAfterFarewell();

    // After a positive reply: nothing while the server asks for more, else whether it has completed the login.
    std::optional<bool> LoginEnded(const ConnectStep& step);
    bool Answer(const ConnectStep& step, btext payload);
    bool AnswerLast(const ConnectStep& step, btext payload);
    bool AuthenticateByDigest();
    bool AuthenticateByToken();
    bool AuthenticateBySspi(bool bKerberos);
    bool FailWithoutToken();
    bool DeclineSecurityLayer();

    GenericMailer& m_engine;
    const Protocol& m_protocol;

    // Kept once made: a socket that a connection left may still point into it.
    ComPtr<CSSL> m_pPortSSL;
    bool m_bPortWantsTls = false;
};

} // namespace corvane
