// What servers say. A client's input is a session: the number of the login method, a form feed, and the replies.
#include "imap4/IMAP4.h"
#include "imap4/Readers.h"
#include "mutation/CannedServer.h"
#include "mutation/Targets.h"
#include "net/DnsMessage.h"
#include "pop3/POP3.h"
#include "smtp/SMTP.h"

namespace corvane::test
{

namespace
{

// `work` makes its calls whether or not those before have succeeded, as a careless script does.
bool Talk(btext input, const Value& client, void (*work)(const Value& client))
{
    constexpr size_t kLongestReads[] = {1, 7, 100, SIZE_MAX, SIZE_MAX};
    const CannedServer server(input.substr(input.find('\f') + 1),
                              kLongestReads[Choose(input, std::size(kLongestReads))]);

    client.Put("ServerName", "127.0.0.1").Put("UserName", "ann").Put("Password", "secret").Put("UserDomain", "EXAMPLE");
    client.Put("AuthMethod", bstring::borrow(input).to_int()).Put("EnableEvents", Choose(input, 11) == 0);
    if (Choose(input, 13) == 0)
        client.Put("LogFilePath", Scratch().Write("log.txt", "")).Put("EnableLogging", true);

    if (client.Call("Connect"))
        work(client);
    ReadEverything(client);
    const bool bSucceeded = !client.Get("IsError");
    client.Call("Disconnect");
    return bSucceeded && server.HasSaidAll();
}

void WorkSmtp(const Value& client)
{
    client.Put("FromAddr", "ann@example.test").Put("ToAddr", "bob@example.test, carl@example.test");
    client.Put("AllowRefusedRecipients", true).Put("RcptToDSN", "NOTIFY=NEVER").Call("Send");
    client.Call("GetRefusedRecipients");
    client.Call("ExecuteCommand", "VRFY bob\r\n");
    client.Call("GetLastDataFromServer");
}

void WorkPop3(const Value& client)
{
    client.Call("Search");
    client.Call("GetMessageNumberFromUID", client.Call("GetMessageUID", 2));
    client.Call("Size", 2);
    ReadEverything(client.Call("RetrieveSingleMessage", 1));
    ReadEverything(client.Call("RetrieveHeaders", 1, 2, 1));
    client.Call("DeleteMessage", 1);
    client.Call("SendCommand", "CAPA", true);
    client.Call("GetLastReceivedDataChunk");
    client.Call("Ping");
}

void WorkImap4(const Value& client)
{
    client.Call("SelectMailbox", "INBOX");
    ReadEverything(client.Call("RetrieveEnvelopesEx", 1, 2, false, true, true, 10));
    ReadEverything(client.Call("RetrieveSingleMessage", 8, true));
    client.Call("Search", true);
    client.Call("RetrieveTotalSize");
    ReadEverything(client.Call("RetrieveMailboxes"));
    ReadEverything(client.Call("GetMailboxStatus", "INBOX"));
    client.Call("GetMailboxQuota", "INBOX");
    client.Call("AppendMessage", "INBOX", "Subject: new\r\n\r\n");
    client.Call("CopyMessages", "Nowhere", 1, 2, false);
    client.Call("Idle");
    client.Call("GetCapabilities", true);
    client.Call("GetLastReceivedDataChunk");
}

void ReadImap4Response(const CIMAP4Response& response)
{
    ReadEverything(ParseFetchEnvelope(response, 1));
    ParseFetchMessage(response, 1);
    ReadEverything(ParseListResponse(response));
    ReadEverything(ParseStatusResponse(response));
    ParseCapabilityResponse(response);
    ParseQuotaRootResponse(response, "INBOX");
    ParseQuotaResponse(response, "");
    GetContinuationChallenge(response);
    response.GetResponseText();
}

} // namespace

bool ReadDnsAnswer(btext input)
{
    AnswersQuery(input, BuildMXQuery("example.test").value_or(bstring()));
    const MXResult result = MXLookup(input);
    for (const MXRecord& record : result.list.value_or(MXList()))
        BuildMXQuery(record.bsExchanger);
    return result.list && !result.list->empty();
}

bool TalkSmtp(btext input)
{
    return Talk(input, New<CSMTP>().Put("Domain", "example.test"), WorkSmtp);
}

bool TalkPop3(btext input)
{
    return Talk(input, New<CPOP3>(), WorkPop3);
}

bool TalkImap4(btext input)
{
    return Talk(input, New<CIMAP4>().Put("SmartParsing", Choose(input, 2) == 0), WorkImap4);
}

// The client's buffer has room to spare behind a reply. Here there is none.
bool ReadImap4Responses(btext input)
{
    const bstring bsReply = bstring::borrow(input);
    IMAP4Tokenizer tokenizer(bsReply);
    tokenizer.m_bSmartParsing = Choose(input, 2);
    while (const auto pResponse = tokenizer.ReadResponse())
        ReadImap4Response(*pResponse);
    return tokenizer.ResponseEnd() == input.length();
}

} // namespace corvane::test
