// Opening, securing and closing the connection.
#include "client/MailClient.h"

namespace corvane
{

void MailClient::BeginConnect()
{
    IsError = true;
    ClearLastExchange();
    SettleTls();
}

// As the client's own SSL object does while it is not enabled, the port rules turn TLS on.
void MailClient::SettleTls()
{
    m_bPortWantsTls = !m_pSSL && PortMeansTls();
    if (!m_bPortWantsTls || m_pPortSSL)
        return;
    m_pPortSSL = CreateObject<CSSL>();
    m_pPortSSL->m_bEnabled = false;
}

bool MailClient::BeginMailboxConnect()
{
    BeginConnect();
    LogBanner();
    if (Connected)
        return FailAlreadyConnected();

    m_nOperationState = kStateConnecting;
    MovePublicProviderToTlsPort();
    WriteToLog("[Connecting to server ", ServerName, " at port ", PortNumber, ']');
    return true;
}

bool MailClient::FailToConnect()
{
    m_nOperationState = kStateNotConnected;
    return Fail("[Error: Connection failure]");
}

bool MailClient::IsPublicProvider() const
{
    return ServerName.contains(CORVANE_PUBLIC_MAIL_SUFFIX);
}

void MailClient::MovePublicProviderToTlsPort()
{
    if (!MayAutosetTls() || PortNumber != m_protocol.nPlainPort)
        return;
    ServerName.to_lower();
    if (IsPublicProvider())
        PortNumber = m_protocol.nTlsPort;
}

bool MailClient::OpenSocket()
{
    const int nResult = Socket().Connect(ServerName, PortNumber);
    if (nResult == 0)
        return true;
    ErrCode = Socket().m_nError;
    WriteToLog("[Error: Socket.Connect returned code ", nResult, ']');
    return false;
}

bool MailClient::StartImplicitTls()
{
    CSSL* pTls = Tls();
    if (MayAutosetTls() && PortNumber == m_protocol.nTlsPort)
    {
        pTls->m_bEnabled = true;
        pTls->m_bUseStartTLS = false;
    }
    else if (MayAutosetTls() && PortNumber == m_protocol.nPlainPort && pTls->m_bEnabled)
        pTls->m_bUseStartTLS = true;

    return !pTls || !pTls->m_bEnabled || pTls->m_bUseStartTLS || InitSSL();
}

bool MailClient::StartTLS()
{
    WriteToLog("[Switching to SSL over regular port mode]");
    if (!SendStartTLS())
        return FailStep({.nCode = kErrStartTlsRefused, .pszReason = m_protocol.pszNoStartTlsReason});
    return InitSSL();
}

bool MailClient::InitSSL()
{
    WriteToLog("[Initiating SSL Connection]");
    if (Tls()->Init(Socket()) == 0)
        return true;
    return GiveUp(Socket().m_nError != SOCKET_ERR_OK ? Socket().m_nError : kErrTlsFailed, "[Error: SSL Init Failed]");
}

bool MailClient::RunStep(const ConnectStep& step, btext line)
{
    if (step.pszLogLine)
        WriteToLog(step.pszLogLine);
    return SendLine(line) || FailStep(step);
}

bool MailClient::RunSecretStep(const ConnectStep& step, btext line, btext shown)
{
    if (step.pszLogLine)
        WriteToLog(step.pszLogLine);
    return SendSecretLine(line, shown) || FailStep(step);
}

bool MailClient::SendSecretLine(btext line, btext shown)
{
    if (!ReadyForLine())
        return false;
    Request().assign(line);
    return m_engine.SendConcealedGetResponse(shown);
}

bool MailClient::FailStep(const ConnectStep& step)
{
    ErrCode = WasAnswered() ? step.nCode : MissingReplyCode();
    Socket().Disconnect();
    if (IsAborted())
        return false;
    WriteToLog(kNegativeReply);
    LogServerResponse();
    if (step.pszReason && Reply().nSize > 2)
        WriteToLog(step.pszReason);
    return false;
}

bool MailClient::GiveUp(int nCode, btext logLine)
{
    ErrCode = nCode;
    Socket().Disconnect();
    WriteToLog(logLine);
    return false;
}

bool MailClient::DisconnectFromServer()
{
    ClearLastExchange();
    if (!Connected)
    {
        m_nOperationState = kStateNotConnected;
        return FailNotConnected();
    }

    IsError = true;
    m_nOperationState = kStateDisconnecting;
    WriteToLog("[Disconnecting from the server]");
    // A server that refuses the farewell has still heard it, but a sink that cancels has left nothing to close. Where
    // the farewell commits the session, a refusal says that its work was not done.
    const bool bSaid = SendFarewell();
    const bool bHeard = bSaid || (HasWholeReply() && Connected);
    const bool bDone = bSaid || m_protocol.nRefusedFarewellCode == 0;
    const bool bClosed = bHeard && bDone ? CloseAfterFarewell() : FailStep({.nCode = m_protocol.nRefusedFarewellCode});
    DropConnection();
    if (bClosed)
        Succeed();
    else
        Fail("[Error: Disconnection failure]");
    WriteToLog("[Connection closed]");
    return bClosed;
}

bool MailClient::CloseAfterFarewell()
{
    const int nResult = Socket().Disconnect();
    if (nResult == 0)
        return true;
    ErrCode = Socket().m_nError;
    WriteToLog("[Error: Socket.Disconnect returned code ", nResult, ']');
    return false;
}

void MailClient::DropConnection() noexcept
{
    m_nOperationState = kStateDisconnecting;
    if (Socket().IsConnected())
        Socket().Disconnect();
    Connected = false;
    m_engine.ReleaseReply();
    OnDisconnected();
    m_nOperationState = kStateNotConnected;
}

void MailClient::LoseConnection()
{
    DropConnection();
    if (!IsAborted())
        WriteToLog("[Connection closed due to network error or timeout.]");
}

bool MailClient::CancelByUser()
{
    // While connecting, the step that was cancelled closes the socket itself.
    if (Connected)
        DropConnection();
    return Fail(m_protocol.nCancelledCode, "[Error: Operation cancelled by user. Connection closed.]");
}

} // namespace corvane
