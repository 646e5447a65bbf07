// The settings, the error triple and the protocol log.
#include "client/MailClient.h"

#include "core/Files.h"
#include "core/LogFile.h"

namespace corvane
{

namespace
{

constexpr char kVersion[] = "v9.4.1.274D";

} // namespace

bstring ShowLineBreaks(btext text)
{
    bstring bsShown;
    bstring::borrow(text).replace_into(bsShown, "\r\n", "\\r\\n");
    return bsShown;
}

MailClient::MailClient(GenericMailer& engine, const Protocol& protocol)
    : PortNumber(protocol.nPlainPort), LogFilePath(protocol.pszLogFile), m_engine(engine), m_protocol(protocol)
{
    m_pSSL->m_bEnabled = false;
}

// A call that is still connecting uses the SSL object and the socket's mode just as a connection does.

HRESULT MailClient::AttachSSL(ISSL* pNewSSL)
{
    if (Connected || Busy)
        return S_OK;
    ComPtr<CSSL> pSSL = ObjectFrom<CSSL>(pNewSSL);
    if (pNewSSL && !pSSL)
        return E_INVALIDARG;
    m_pSSL = std::move(pSSL);
    return S_OK;
}

void MailClient::SwitchEvents(bool bEnable)
{
    if (!Connected && !Busy && Socket().SetBlockingMode(!bEnable))
        EnableEvents = bEnable;
}

void MailClient::ClearLastExchange()
{
    ErrDesc.clear();
    Request().clear();
    Reply().clear();
}

bool MailClient::Succeed()
{
    m_nOperationState = Connected ? kStateReady : kStateNotConnected;
    IsError = false;
    ErrCode = 0;
    return true;
}

bool MailClient::Fail(btext description)
{
    IsError = true;
    WriteToLog(ErrDesc.assign(description));
    return false;
}

bool MailClient::Fail(int nCode, btext description)
{
    ErrCode = nCode;
    return Fail(description);
}

bool MailClient::FailNotConnected()
{
    return Fail(SOCKET_ERR_NOT_CONNECTED, "[Error: Not connected]");
}

bool MailClient::FailOutOfMemory()
{
    DropConnection();
    return Fail(kErrOutOfMemory, "[Error: Out of memory. Connection closed.]");
}

int MailClient::MissingReplyCode() const
{
    return Socket().m_nError != SOCKET_ERR_OK ? Socket().m_nError : m_protocol.nCancelledCode;
}

bool MailClient::IsAborted()
{
    if (!m_protocol.bLogsAbort || ErrCode != SOCKET_ERR_ABORTED)
        return false;
    WriteToLog("[Operation aborted. Connection closed.]");
    return true;
}

void MailClient::AppendToLog(btext line) const
{
    WriteLogLine(LogFilePath, line);
}

void MailClient::LogBanner()
{
    WriteToLog("[Corvane ", m_protocol.pszName, ' ', kVersion, ']');
}

void MailClient::LogServerResponse()
{
    if (Reply().nSize < 2)
        WriteToLog(m_protocol.pszNoReply);
    else if (EnableLogging)
        WriteToLog("[Server responded: ", DescribeReply(), ']');
}

bool MailClient::TruncateLog()
{
    IsError = false;
    ErrDesc.clear();
    if (!EnableLogging)
        return false;
    IsError = !TruncateFile(LogFilePath);
    if (IsError)
        ErrDesc = Concat("[Error: log file \"", ToBytes(LogFilePath), "\" not available]");
    return !IsError;
}

} // namespace corvane
