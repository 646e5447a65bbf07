/*
 * Turns parsed server responses into envelopes, messages, mailboxes, number lists, capability
 * names, challenges and quotas. The data of a FETCH first go into one record of nodes, from which
 * the envelope, the message, the UID and the size are taken; the other responses are read by
 * position in the root or by looking up a name in a list. Indexing past the end of a list gives
 * NIL, which has no text, no items and the number 0, so few places test a count before they read.
 * Nodes and spans refer to the response and must not outlive it.
 */
#include "imap4/Readers.h"

#include "imap4/Flags.h"
#include "mime/Message.h"
#include "mime/codecs/Base64.h"

namespace corvane
{

namespace
{

// The values of the FETCH items that we know; NIL for those that did not come.
struct FetchItems
{
    // These are copies of nodes, but each still points to the response's tree, where its text or
    // items are looked up.
    IR_BRANCH flags, internalDate, size, uid, envelope, bodyStructure, header, text, wholeMessage;
};

// Pairs the name of an item with the field that takes its value. A further item needs a field
// above and a line here; the loop that reads them stays as it is.
constexpr std::pair<btext, IR_BRANCH FetchItems::*> kFetchItems[] = {
    {"FLAGS", &FetchItems::flags},         {"INTERNALDATE", &FetchItems::internalDate},
    {"RFC822.SIZE", &FetchItems::size},    {"UID", &FetchItems::uid},
    {"ENVELOPE", &FetchItems::envelope},   {"BODYSTRUCTURE", &FetchItems::bodyStructure},
    {"BODY[HEADER]", &FetchItems::header}, {"BODY[TEXT]", &FetchItems::text},
    {"BODY[]", &FetchItems::wholeMessage},
};

// A section may be followed by the origin of a partial fetch, as in BODY[TEXT]<0>.
bool NamesItem(const IR_BRANCH& node, btext name)
{
    // The closing bracket is part of the prefix, so BODY[] does not match BODY[TEXT] but does
    // match BODY[]<0>.
    return name.ends_with(']') ? node.Text().equals_at(0, name) : node.Is(name);
}

// An unknown item may be any number of nodes long, so those are passed over one by one and not in pairs.
FetchItems ParseFetchResponse(const CIMAP4Response& response)
{
    FetchItems items;
    if (!response.IsUntagged("FETCH"))
        return items;
    // In "* 12 FETCH (...)" the star, the number and the keyword come first, so the list has index
    // 3.
    const IR_BRANCH& list = response.Root()[3];
    for (size_t i = 0; i < list.Count(); ++i)
    {
        const auto* pItem =
            std::ranges::find_if(kFetchItems, [&](const auto& item) { return NamesItem(list[i], item.first); });
        // In (FLAGS (\Seen) UID 7), FLAGS at 0 takes node 1, the loop steps on to 2, and UID takes
        // node 3. A name at the very end takes NIL, and a repeated item keeps its last value.
        if (pItem != std::end(kFetchItems))
            items.*pItem->second = list[++i];
    }
    return items;
}

ComPtr<IMessage> ReadMessage(const FetchItems& items, int nOptions, const SharedText& pReply = {})
{
    // BODY[TEXT] alone makes no message: a header or the whole message must have come as a string.
    if (!items.header.IsString() && !items.wholeMessage.IsString())
        return nullptr;
    const auto pMessage = CreateObject<CMessage>();
    // The whole message wins over separate parts. When only the header was fetched, the text is
    // NIL and adds nothing to it.
    if (!items.wholeMessage.IsString())
        pMessage->m_bsRawBody = Concat(items.header.Text(), items.text.Text());
    else if (SharedText pText = SharePart(pReply, items.wholeMessage.Text()))
        pMessage->ShareRawBody(std::move(pText));
    else
        pMessage->m_bsRawBody = items.wholeMessage.Text();
    pMessage->m_nAltBodyOptions = nOptions;
    // The size is 0 when the response has no RFC822.SIZE.
    pMessage->ParseRawBody(true, items.size.Number());
    return pMessage;
}

// The nodes that follow a name in a list, itself excluded; none when the name is missing.
std::span<const IR_BRANCH> ValuesAfter(const IR_BRANCH& list, btext name)
{
    const auto items = list.Items();
    const auto found = std::ranges::find_if(items, [&](const IR_BRANCH& item) { return item.Is(name); });
    // The span runs to the end of the list: in (MESSAGES 3 UNSEEN 1), MESSAGES gives 3, UNSEEN and
    // 1. The caller takes as many as belong to the name.
    return {found == items.end() ? found : found + 1, items.end()};
}

// NIL both for a missing name and for one that ends the list, so a number read from the result is
// then 0.
IR_BRANCH ValueAfter(const IR_BRANCH& list, btext name)
{
    const auto values = ValuesAfter(list, name);
    return values.empty() ? IR_BRANCH() : values.front();
}

// Both quota responses are "* keyword subject value".
bool IsAbout(const CIMAP4Response& response, btext keyword, btext subject)
{
    // The exact count turns away "* QUOTAROOT INBOX a b" with its five items, and a mailbox
    // without any root, which has three.
    return response.IsUntagged(keyword) && response.Root().Count() == 4 &&
           response.Root()[2].Text().equals_nocase(subject);
}

// * CAPABILITY IMAP4rev1 IDLE, or a status with [CAPABILITY IMAP4rev1 IDLE]. Nothing when the response has neither.
std::optional<std::span<const IR_BRANCH>> CapabilityNames(const CIMAP4Response& response)
{
    if (response.IsUntagged("CAPABILITY"))
        return ValuesAfter(response.Root(), "CAPABILITY");
    const IR_BRANCH& code = response.CodeList();
    // Without a code this list is NIL and so is its first item, which matches no word. A match
    // proves that there is an item to skip; a code with no names after the keyword gives an empty
    // span, which is not the same as nothing.
    if (code[0].Is("CAPABILITY"))
        return code.Items().subspan(1);
    return std::nullopt;
}

} // namespace

ComPtr<CEnvelope> ParseFetchEnvelope(const CIMAP4Response& response, int nOptions)
{
    const FetchItems items = ParseFetchResponse(response);
    // Only the ENVELOPE is required. Any other item that did not come leaves an empty text or a 0
    // in its field.
    if (!items.envelope.IsList())
        return nullptr;

    auto pEnvelope = CreateObject<CEnvelope>();
    pEnvelope->Flags = ParseMessageFlags(items.flags);
    pEnvelope->FlagsAsString = JoinFlagList(items.flags);
    pEnvelope->Date = items.internalDate.Text();
    pEnvelope->Size = items.size.Number();
    pEnvelope->UID = items.uid.Uid();
    pEnvelope->ParseBodyStructure(items.bodyStructure);
    pEnvelope->ParseEnvelope(items.envelope);
    // Null when the fetch asked for neither the header nor the whole message; the envelope is
    // still good without it.
    pEnvelope->m_pMsg = ReadMessage(items, nOptions);
    return pEnvelope;
}

ComPtr<IMessage> ParseFetchMessage(const CIMAP4Response& response, int nOptions, const SharedText& pReply)
{
    return ReadMessage(ParseFetchResponse(response), nOptions, pReply);
}

bool FetchResponseHasUid(const CIMAP4Response& response, int nUid)
{
    const IR_BRANCH uid = ParseFetchResponse(response).uid;
    // A missing UID reads as 0, so without the first test a response that has none would match an
    // nUid of 0.
    return uid.IsString() && uid.Uid() == nUid;
}

int GetFetchSize(const CIMAP4Response& response)
{
    return ParseFetchResponse(response).size.Number();
}

// * LIST (\HasNoChildren) "/" INBOX
ComPtr<CMailbox> ParseListResponse(const CIMAP4Response& response)
{
    const IR_BRANCH& root = response.Root();
    auto pMailbox = CreateObject<CMailbox>();
    // Five items are the star, the keyword, the attributes, the delimiter and the name; more may
    // follow and are ignored. A NIL delimiter becomes an empty string.
    if (root.Count() >= 5 && root[2].IsList())
    {
        pMailbox->Flags = ParseMailboxAttributes(root[2]);
        pMailbox->Delimiter = root[3].Text();
        pMailbox->OriginalName = root[4].Text();
    }
    return pMailbox;
}

// * STATUS INBOX (MESSAGES 3 UNSEEN 1)
ComPtr<CMailboxStatus> ParseStatusResponse(const CIMAP4Response& response)
{
    const IR_BRANCH& name = response.Root()[2];
    const IR_BRANCH& counters = response.Root()[3];
    auto pStatus = CreateObject<CMailboxStatus>();
    if (name.IsString() && counters.IsList())
    {
        pStatus->OriginalName = name.Text();
        // Counters are found by name, so their order does not matter, and one that the server left
        // out is 0. The two UID values below go through Uid() to keep all 32 bits.
        pStatus->MessageCount = ValueAfter(counters, "MESSAGES").Number();
        pStatus->RecentCount = ValueAfter(counters, "RECENT").Number();
        pStatus->UnseenCount = ValueAfter(counters, "UNSEEN").Number();
        pStatus->UIDValidity = ValueAfter(counters, "UIDVALIDITY").Uid();
        pStatus->UIDNext = ValueAfter(counters, "UIDNEXT").Uid();
    }
    return pStatus;
}

// * SEARCH 2 7 (MODSEQ 917)
void ParseSearchResponse(const CIMAP4Response& response, btext keyword, std::vector<int>& numbers)
{
    if (!response.IsUntagged(keyword))
        return;
    for (const IR_BRANCH& number : ValuesAfter(response.Root(), keyword))
    {
        // Skips lists, so the example above appends 2 and 7 and leaves out the MODSEQ. What the
        // vector held before stays.
        if (number.IsString())
            numbers.push_back(number.Uid());
    }
}

// Only the answer to CAPABILITY replaces the list; a response code is a remark on the side.
std::optional<bstring::Vector> ParseCapabilityResponse(const CIMAP4Response& response)
{
    const auto announced = CapabilityNames(response);
    // "* OK [CAPABILITY IDLE]" gets past the first test but not the second, as its keyword is OK.
    if (!announced || !response.IsUntagged("CAPABILITY"))
        return std::nullopt;
    bstring::Vector names;
    for (const IR_BRANCH& name : *announced)
        names.emplace_back().assign(name.Text());
    return names;
}

bool AnnouncesCapability(const CIMAP4Response& response, btext name)
{
    const auto names = CapabilityNames(response);
    // Compares whole names without regard to case: asking for AUTH does not find AUTH=PLAIN.
    return names && std::ranges::any_of(*names, [&](const IR_BRANCH& item) { return item.Is(name); });
}

bool ListsCapabilities(const CIMAP4Response& response)
{
    return CapabilityNames(response).has_value();
}

bstring GetEncodedChallenge(const CIMAP4Response& response)
{
    // A challenge is a single token after the plus sign. A bare "+" has one item and "+ send the
    // data" has four, so both give an empty string.
    if (response.m_nType == CIMAP4Response::kContinuation && response.Root().Count() == 2)
        return response.Root()[1].Text();
    return {};
}

bstring GetContinuationChallenge(const CIMAP4Response& response)
{
    bstring bsChallenge;
    // Whatever is not a two-item continuation reaches the decoder as an empty string.
    return std::move(Base64Decode(bsChallenge, GetEncodedChallenge(response)));
}

// * QUOTAROOT INBOX root
std::optional<bstring> ParseQuotaRootResponse(const CIMAP4Response& response, btext mailbox)
{
    if (!IsAbout(response, "QUOTAROOT", mailbox))
        return std::nullopt;
    // A root sent as "" is still a fourth item, so it gives an empty string and not nothing.
    return Concat(response.Root()[3].Text());
}

// * QUOTA root (MESSAGE 5 100 STORAGE 10 512)
std::optional<StorageQuota> ParseQuotaResponse(const CIMAP4Response& response, btext quotaRoot)
{
    // Looking this up before the check does no harm, since a missing list has no items. The
    // example above gives 10 and 512, usage before limit; a quota without STORAGE gives none and
    // fails the size test.
    const auto numbers = ValuesAfter(response.Root()[3], "STORAGE");
    if (!IsAbout(response, "QUOTA", quotaRoot) || numbers.size() < 2)
        return std::nullopt;
    return StorageQuota{numbers[0].Number(), numbers[1].Number()};
}

} // namespace corvane
