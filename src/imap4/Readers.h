// Carry the data of one response into the objects that the client hands out. A response of another kind or of an
// unexpected shape gives nothing; what that means is for the caller to say.
#pragma once

#include "core/SharedText.h"
#include "imap4/Envelope.h"
#include "imap4/Mailbox.h"
#include "imap4/Response.h"

namespace corvane
{

// A server may send a FETCH unasked, when another client has changed a flag. These two give null for one that lacks the
// ENVELOPE or the body data. The options are the message's `AltBodyOptions`.
ComPtr<CEnvelope> ParseFetchEnvelope(const CIMAP4Response& response, int nOptions);
// Given the reply as `pReply`, the message shares its text with that and makes no copy.
ComPtr<IMessage> ParseFetchMessage(const CIMAP4Response& response, int nOptions, const SharedText& pReply = {});
bool FetchResponseHasUid(const CIMAP4Response& response, int nUid);
// 0 when the response has none.
int GetFetchSize(const CIMAP4Response& response);

// The caller has checked the keyword. A malformed response gives an empty object.
ComPtr<CMailbox> ParseListResponse(const CIMAP4Response& response);
ComPtr<CMailboxStatus> ParseStatusResponse(const CIMAP4Response& response);

// Appends the numbers of a SEARCH or SORT response.
void ParseSearchResponse(const CIMAP4Response& response, btext keyword, std::vector<int>& numbers);
std::optional<bstring::Vector> ParseCapabilityResponse(const CIMAP4Response& response);
// In an untagged CAPABILITY response, or in a CAPABILITY response code such as that of a greeting.
bool AnnouncesCapability(const CIMAP4Response& response, btext name);
// Whether it lists the server's capabilities in either of those ways.
bool ListsCapabilities(const CIMAP4Response& response);
// As the server wrote it, empty without one; and decoded from base64.
bstring GetEncodedChallenge(const CIMAP4Response& response);
bstring GetContinuationChallenge(const CIMAP4Response& response);

// In units of 1024 bytes.
struct StorageQuota
{
    int nUsage;
    int nLimit;
};

// Nothing for a mailbox with several roots. The name of a root may be empty.
std::optional<bstring> ParseQuotaRootResponse(const CIMAP4Response& response, btext mailbox);
std::optional<StorageQuota> ParseQuotaResponse(const CIMAP4Response& response, btext quotaRoot);

} // namespace corvane
