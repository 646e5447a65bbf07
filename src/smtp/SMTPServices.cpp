// Beside sending: the pickup folder, the two look-ups and a caller's own command.
#include "smtp/SMTP.h"

#include "core/DebugTrace.h"
#include "core/Files.h"
#include "mime/codecs/Addresses.h"
#include "net/Dns.h"
#include "net/Host.h"

namespace corvane
{

namespace
{

constexpr int kDefaultDnsTimeoutSeconds = 3;

bstring PickupText(const MailEnvelope& envelope, const bstring& bsRawMessage, bool bDoubleDots)
{
    const bstring bsMessage = TextForRecipients(bsRawMessage);
    bstring bsText = Concat("x-sender: <", envelope.bsSender, ">\r\n");
    for (const bstring& bsAddress : envelope.bsvRecips)
        AppendAll(bsText, "x-receiver: <", bsAddress, ">\r\n");
    if (bDoubleDots)
        bsMessage.replace_into(bsText, "\n.", "\n..", true);
    else
        bsText.append(bsMessage);
    return bsText;
}

bool WritePickupFile(wbtext directory, btext text)
{
    wbstring wbsName;
    wbstring wbsPath = JoinPath(directory, CreateGuidString(wbsName).append(L".eml"));
    if (WriteBStringToFile(wbsPath, text))
        return true;
    // The server would deliver whatever part of the message has been written.
    DeleteFileW(wbsPath.c_str());
    return false;
}

// The first two of a list like "192.0.2.1;192.0.2.2", or else the machine's own.
std::optional<DnsServers> ChooseDnsServers(const bstring& bsList)
{
    bstring::Vector bsvDNSes;
    bsList.split(bsvDNSes, ';', true);
    if (bsvDNSes.empty())
        return MachineDnsServers();
    bsvDNSes.resize(2);
    return DnsServers{bsvDNSes[0], bsvDNSes[1]};
}

bstring FindRelayServer(btext address, const bstring& bsDnsServers, const MXOptions& options)
{
    bstring bsDomain;
    if (CheckEmailSyntax(address) == kEmailInvalid || !GetAddressDomain(bsDomain, address))
        return {};
    const auto servers = ChooseDnsServers(bsDnsServers);
    if (!servers)
        return {};

    Trace("GetRelayServerFromEmailAddress: asking ", servers->bsPrimary, " and ", servers->bsSecondary);
    const MXResult result = MainMXLookup(bsDomain, *servers, options);
    if (result.list && !result.list->empty())
        return result.list->front().bsExchanger;
    // A domain that names no exchanger takes its mail itself.
    return result.list || result.bFound ? bsDomain : bstring();
}

} // namespace

STDMETHODIMP CSMTP::SendToQueue(BSTR DirPath, VARIANT_BOOL* pResult)
{
    return SendToQueueEx(DirPath, nullptr, nullptr, pResult);
}

STDMETHODIMP CSMTP::SendToQueueEx(BSTR DirPath, BSTR FromAddr, BSTR Recips, VARIANT_BOOL* pResult)
{
    return Return(pResult, [&] {
        const OperationScope scope;
        IsError = true;
        // A sink may call this in the middle of a send, whose request and reply must then stay as they are.
        if (Busy)
            ErrDesc.clear();
        else
            ClearLastExchange();
        LogBannerOnce();
        if (!m_pMessage)
            return FailWithoutMessage();

        WriteToLog("[Preparing message and generating recipient list]");
        return QueueMessage(BstrText(DirPath), SenderOf(*m_pMessage, FromAddr), RecipientsOf(*m_pMessage, Recips));
    });
}

bool CSMTP::QueueMessage(wbtext directory, wbtext sender, const wbstring::Vector& recipientLists)
{
    if (sender.empty())
        return Fail(kErrNothingToSend, "[Error: No sender address found]");
    const auto read = ReadEnvelope(sender, recipientLists);
    const auto* pEnvelope = std::get_if<MailEnvelope>(&read);
    if (!pEnvelope)
        return Fail(kErrNothingToSend, DescribeFault(std::get<EnvelopeFault>(read), kNoAddresses));
    if (!WritePickupFile(directory, PickupText(*pEnvelope, *m_pMessage->PinRawBody(), IsQueueIIS)))
        return Fail(kErrQueueFile, "[Error: Failed to save queued message file]");

    WriteToLog("[The message has been queued successfully]");
    return Succeed();
}

STDMETHODIMP CSMTP::GetRelayServerFromEmailAddress(BSTR EmailAddress, BSTR DNSServer, VARIANT_BOOL SingleAttemptOnly,
                                                   LONG Timeout, BSTR* pResult)
{
    const MXOptions options{.bSingleAttempt = SingleAttemptOnly != VARIANT_FALSE,
                            .nTimeoutSeconds = Timeout > 0 ? static_cast<int>(Timeout) : kDefaultDnsTimeoutSeconds};
    return Return(pResult, [&] { return FindRelayServer(BytesOf(EmailAddress), BytesOf(DNSServer), options); });
}

STDMETHODIMP CSMTP::ResolveHostName(BSTR HostName, BSTR* pResult)
{
    return Exclusively(pResult, [&] {
        const bstring bsName = BytesOf(HostName);
        return (EnableEvents ? Socket().ResolveHostAsync(bsName) : ResolveHost(bsName)).value_or(bstring());
    });
}

// Only a refusal or a cancellation touches ErrCode.
STDMETHODIMP CSMTP::ExecuteCommand(BSTR Command, VARIANT_BOOL* pResult)
{
    return Exclusively(pResult, [&] {
        IsError = true;
        ClearLastExchange();
        if (!Connected)
            return FailNotConnected();

        // Any command may be a step of a login by hand, so neither it nor a challenge is quoted anywhere.
        const ConfidentialScope confidential(Socket());
        WriteToLog("[Sending the command to server]");
        if (SendLine(BytesOf(Command)))
        {
            IsError = false;
            return true;
        }
        if (WasAnswered())
            return FailCommand(kErrRefused);
        // A sound socket without a reply means that a sink stopped the exchange.
        if (m_bCancelled || Socket().m_nError == SOCKET_ERR_OK)
            ErrCode = MissingReplyCode();
        Fail(kNegativeReply);
        LogServerResponse();
        DisconnectOnError();
        return false;
    });
}

} // namespace corvane
