// The commands on messages.
#include "imap4/IMAP4.h"

#include "core/Charset.h"
#include "core/Files.h"
#include "imap4/Flags.h"
#include "imap4/Readers.h"

namespace corvane
{

namespace
{

// As a BodyPreviewSize: the whole message. Every negative size but the first also marks it as seen.
constexpr int kPeekWholeMessage = -1;
constexpr int kReadWholeMessage = -2;

constexpr int kMaxAdvanceReservation = 0x100000;
constexpr int kAppendFromFile = 1; // in the Options of AppendMessage

enum FlagAction
{
    kAddFlags = 1,
    kRemoveFlags = 2,
    kReplaceFlags = 3,
};

btext UidPrefix(bool bAsUID)
{
    return bAsUID ? "UID " : "";
}

bstring BodyItems(int nBodyPreviewSize)
{
    if (nBodyPreviewSize < 0)
        return nBodyPreviewSize == kPeekWholeMessage ? " BODY.PEEK[]" : " BODY[]";
    if (nBodyPreviewSize == 0)
        return " BODY.PEEK[HEADER]";
    return Concat(" BODY.PEEK[HEADER] BODY.PEEK[TEXT]<0.", nBodyPreviewSize, '>');
}

// 0 when it is too large to reserve on a guess. A range of UIDs may be mostly gaps.
int64_t EstimateEnvelopesSize(const MessageRange& range, bool bPreview, int nBodyPreviewSize)
{
    constexpr int64_t kMaxLikelyUids = 50;
    const int64_t nSpan = std::clamp<int64_t>(int64_t{range.nLast} - range.nFirst, 0,
                                              range.bAsUID ? kMaxLikelyUids : kMaxAdvanceReservation);
    const int64_t nEstimate = nSpan * (bPreview ? int64_t{nBodyPreviewSize} + 2048 : 1024);
    return nEstimate <= kMaxAdvanceReservation ? nEstimate : 0;
}

// An unknown action makes a command that the server refuses.
btext ActionPrefix(int nAction)
{
    return nAction == kAddFlags ? " +" : nAction == kRemoveFlags ? " -" : nAction == kReplaceFlags ? " " : "";
}

// Names as text, or bits.
bstring FlagsArgument(const VARIANT& argument)
{
    const VARIANT& flags = Dereferenced(argument);
    if ((flags.vt & ~VT_BYREF) == VT_BSTR)
        return WithoutRecent(BytesOf(flags.vt == VT_BSTR ? flags.bstrVal : *flags.pbstrVal));
    return WithoutRecent(MessageFlagsToString(ToInteger(flags).value_or(0)));
}

// Without a charset the criteria keep the system's code page, as they always have. With one, a character that it
// cannot hold would be sent as another and the search would find the wrong messages. Of a charset that the system does
// not know, only ASCII is sure.
std::optional<bstring> EncodeCriteria(BSTR condition, const bstring& bsCharset)
{
    if (bsCharset.empty())
        return BytesOf(condition);
    const int nCodepage = GetCodepageForWriting(bsCharset);
    return ToBytesExactly(BstrText(condition), nCodepage == kNoCodepage ? kAsciiCodepage : nCodepage);
}

IMAP4Command SearchCommand(bool bAsUID, const bstring& bsCondition, const bstring& bsCharset, const bstring& bsOrderBy)
{
    IMAP4Command command(UidPrefix(bAsUID));
    if (!bsOrderBy.empty())
        command.Append("SORT (", bsOrderBy, ") ", bsCharset.empty() ? "US-ASCII" : bsCharset, ' ');
    else if (!bsCharset.empty())
        command.Append("SEARCH CHARSET ", bsCharset, ' ');
    else
        command.Append("SEARCH ");
    command.Append(bsCondition);
    return command;
}

} // namespace

// From the first message to the last of an empty mailbox: that names none, and a server would refuse the numbers.
bool CIMAP4::NamesNoMessage(const MessageRange& range) const
{
    return Selected && m_nExists == 0 && !range.bAsUID && range.nFirst == 1 && range.nLast <= 0;
}

bool CIMAP4::ExecuteOnRange(const MessageRange& range, const IMAP4Command& command, const Operation& operation)
{
    if (!NamesNoMessage(range))
        return ExecuteCommandAsBool(command, operation);
    // Nothing is answered, so no reader may take the responses to the command before.
    FreeResponses();
    return Conclude(true, operation);
}

IMAP4Command CIMAP4::CommandOn(btext verb, const MessageRange& range) const
{
    return IMAP4Command(UidPrefix(range.bAsUID), verb, ' ',
                        UsesMessageSet(range.nFirst, range.bAsUID) ? MessageSet : FormatMessageRange(range));
}

STDMETHODIMP CIMAP4::RetrieveEnvelopes(LONG First, LONG Last, VARIANT_BOOL AsUID, IEnvelopes** pResult)
{
    return RetrieveEnvelopesEx(First, Last, AsUID, VARIANT_FALSE, VARIANT_FALSE, 0, VARIANT_FALSE, pResult);
}

STDMETHODIMP CIMAP4::RetrieveEnvelopesEx(LONG First, LONG Last, VARIANT_BOOL AsUID, VARIANT_BOOL AlsoGetBodyStructure,
                                         VARIANT_BOOL AlsoGetMessagePreview, LONG BodyPreviewSize,
                                         VARIANT_BOOL IgnoreFailures, IEnvelopes** pResult)
{
    return Exclusively(pResult, [&]() -> ComPtr<CEnvelopes> {
        const MessageRange range{First, Last, bool(AsUID)};
        IMAP4Command command = CommandOn("FETCH", range);
        command.Append(" (FLAGS INTERNALDATE RFC822.SIZE", AlsoGetBodyStructure ? " BODYSTRUCTURE" : "", " ENVELOPE",
                       AlsoGetMessagePreview ? BodyItems(BodyPreviewSize) : "", AsUID ? ")" : " UID)");
        ReserveForReply(EstimateEnvelopesSize(range, AlsoGetMessagePreview, BodyPreviewSize));

        const auto pEnvelopes = CreateObject<CEnvelopes>();
        const EnvelopeStream stream(*this, *pEnvelopes);
        const bool bDone = ExecuteOnRange(range, command, {Needs::Mailbox, "[Error: envelopes retrieval failed]"});
        if (!bDone && !IgnoreFailures)
            return nullptr;
        WriteToLog('[', pEnvelopes->m_items.size(), " envelope(s) retrieved]");
        return pEnvelopes;
    });
}

STDMETHODIMP CIMAP4::RetrieveSingleMessage(LONG Index, VARIANT_BOOL AsUID, VARIANT_BOOL SetSeenFlag, IMessage** pResult)
{
    return RetrieveSingleMessageHeaders(Index, AsUID, SetSeenFlag ? kReadWholeMessage : kPeekWholeMessage, pResult);
}

STDMETHODIMP CIMAP4::RetrieveSingleMessageHeaders(LONG Index, VARIANT_BOOL AsUID, LONG BodyPreviewSize,
                                                  IMessage** pResult)
{
    return Exclusively(pResult, [&] { return FetchSingleMessage(Index, AsUID, BodyPreviewSize); });
}

ComPtr<IMessage> CIMAP4::FetchSingleMessage(int nIndex, bool bAsUID, int nBodyPreviewSize)
{
    const IMAP4Command command(UidPrefix(bAsUID), "FETCH ", FormatMessageNumber(nIndex, bAsUID), " (RFC822.SIZE",
                               BodyItems(nBodyPreviewSize), ')');
    ReserveForReply(kMaxAdvanceReservation);
    if (!ExecuteCommandAsBool(command, {Needs::Mailbox, "[Error: message retrieval failed]"}))
        return nullptr;

    for (const auto& pResponse : m_vResponses)
    {
        if (bAsUID ? !FetchResponseHasUid(*pResponse, nIndex) : pResponse->nNumber != nIndex)
            continue;
        if (auto pMessage = ParseFetchMessage(*pResponse, m_nParseOptions, ShareLargeReply()))
        {
            WriteToLog("[Message ready]");
            return pMessage;
        }
    }
    Fail(IMAP4_ERR_NO_MESSAGE_DATA,
         "[Error: No message data in response. Possible reason: message index specified is invalid]");
    LogServerResponse();
    return nullptr;
}

STDMETHODIMP CIMAP4::RetrieveTotalSize(LONG* pResult)
{
    return RetrieveMessagesSize(1, m_nExists, VARIANT_FALSE, pResult);
}

// A sum that does not fit gives the largest that does.
STDMETHODIMP CIMAP4::RetrieveMessagesSize(LONG First, LONG Last, VARIANT_BOOL AsUID, LONG* pResult)
{
    static constexpr Operation kSize{Needs::Mailbox, "[Error: Failed to retrieve message(s) size]",
                                     "[Size of the message(s) in the mailbox retrieved]"};
    return Exclusively(pResult, [&]() -> int64_t {
        const MessageRange range{First, Last, bool(AsUID)};
        IMAP4Command command = CommandOn("FETCH", range);
        command.Append(" (RFC822.SIZE)");
        if (!ExecuteOnRange(range, command, kSize))
            return 0;
        int64_t nTotal = 0;
        for (const auto& pResponse : m_vResponses)
            nTotal += GetFetchSize(*pResponse);
        return std::min<int64_t>(nTotal, std::numeric_limits<LONG>::max());
    });
}

STDMETHODIMP CIMAP4::Search(VARIANT_BOOL AsUID, BSTR Condition, BSTR Charset, BSTR OrderBy, VARIANT* pResult)
{
    static constexpr Operation kSearch{Needs::Mailbox, "[Error: Failed to perform search]", "[Search completed]"};
    return Exclusively(pResult, [&] {
        const bstring bsCharset = BytesOf(Charset);
        const auto condition = EncodeCriteria(Condition, bsCharset);
        if (!condition)
        {
            Fail(IMAP4_ERR_UNSENDABLE, "[Error: The search cannot be written in its charset]");
            return Variant();
        }
        if (!ExecuteCommandAsBool(SearchCommand(AsUID, *condition, bsCharset, BytesOf(OrderBy)), kSearch))
            return Variant();
        std::vector<int> numbers;
        for (const auto& pResponse : m_vResponses)
            ParseSearchResponse(*pResponse, BstrText(OrderBy).empty() ? "SEARCH" : "SORT", numbers);
        return Variant::ValueArray(numbers);
    });
}

STDMETHODIMP CIMAP4::SetFlagsForMessage(LONG Index, VARIANT_BOOL AsUID, LONG Flags, LONG Action, VARIANT_BOOL* pResult)
{
    return Exclusively(pResult, [&] { return StoreFlags(Index, AsUID, MessageFlagsToString(Flags), Action); });
}

STDMETHODIMP CIMAP4::SetFlagsForMessageAsString(LONG Index, VARIANT_BOOL AsUID, BSTR Flags, LONG Action,
                                                VARIANT_BOOL* pResult)
{
    return Exclusively(pResult, [&] { return StoreFlags(Index, AsUID, BytesOf(Flags), Action); });
}

bool CIMAP4::StoreFlags(int nIndex, bool bAsUID, btext flags, int nAction)
{
    const IMAP4Command command(UidPrefix(bAsUID), "STORE ",
                               UsesMessageSet(nIndex, bAsUID) ? MessageSet : FormatMessageNumber(nIndex, bAsUID),
                               ActionPrefix(nAction), "FLAGS.SILENT (", WithoutRecent(flags), ')');
    return ExecuteCommandAsBool(command,
                                {Needs::Mailbox, "[Error: Failed to set flags for message]", "[Message flags set]"});
}

STDMETHODIMP CIMAP4::DeleteMessages(LONG First, LONG Last, VARIANT_BOOL AsUID, VARIANT_BOOL* pResult)
{
    static constexpr Operation kDelete{Needs::Mailbox, "[Error: Failed to mark messages for deletion]",
                                       "[Messages marked as \"Deleted\"]"};
    return Exclusively(pResult, [&] {
        const MessageRange range{First, Last, bool(AsUID)};
        IMAP4Command command = CommandOn("STORE", range);
        command.Append(" +FLAGS.SILENT (\\Deleted)");
        return ExecuteOnRange(range, command, kDelete);
    });
}

STDMETHODIMP CIMAP4::Expunge(VARIANT_BOOL* pResult)
{
    static constexpr Operation kExpunge{Needs::Mailbox, "[Error: Failed to expunge messages marked for deletion]",
                                        "[Messages marked for deletion have been permanently removed]"};
    return Exclusively(pResult, [&] { return ExecuteCommandAsBool(IMAP4Command("EXPUNGE"), kExpunge); });
}

HRESULT CIMAP4::Transfer(VARIANT_BOOL* pResult, btext verb, const MessageRange& range, BSTR name,
                         const Operation& operation)
{
    return Exclusively(pResult, [&] {
        IMAP4Command command = CommandOn(verb, range);
        command.Append(' ', Quoted{EncodeName(name)});
        return ExecuteOnRange(range, command, operation);
    });
}

STDMETHODIMP CIMAP4::CopyMessages(BSTR MailboxName, LONG First, LONG Last, VARIANT_BOOL AsUID, VARIANT_BOOL* pResult)
{
    return Transfer(pResult, "COPY", {First, Last, bool(AsUID)}, MailboxName,
                    {Needs::Mailbox, "[Error: Failed to copy messages]", "[Messages copied]"});
}

STDMETHODIMP CIMAP4::MoveMessages(BSTR MailboxName, LONG First, LONG Last, VARIANT_BOOL AsUID, VARIANT_BOOL* pResult)
{
    return Transfer(pResult, "MOVE", {First, Last, bool(AsUID)}, MailboxName,
                    {Needs::Mailbox,
                     "[Error: Failed to move messages. Make sure the IMAP server supports MOVE capability.]",
                     "[Messages moved]"});
}

STDMETHODIMP CIMAP4::AppendMessage(BSTR MailboxName, BSTR Message, BSTR Date, VARIANT Flags, LONG Options,
                                   VARIANT_BOOL* pResult)
{
    static constexpr Operation kAnnounce{Needs::Connection, "[Error: APPEND failed]", "[APPEND accepted]"};
    static constexpr Operation kUpload{Needs::Connection, "[Error: Failed to complete appending]",
                                       "[APPEND completed]"};
    return Exclusively(pResult, [&] {
        const auto message = Options & kAppendFromFile ? ReadMessageFile(TextOf(Message)) : BytesOf(Message);
        if (!message)
            return false;

        IMAP4Command command("APPEND ", Quoted{EncodeName(MailboxName)}, ' ');
        if (const bstring bsFlags = FlagsArgument(Flags); !bsFlags.empty())
            command.Append('(', bsFlags, ") ");
        if (!BstrText(Date).empty())
            command.Append(Quoted{BytesOf(Date)}, ' ');
        command.Append('{', message->nSize, '}');
        return ExecuteCommandAsBool(command, kAnnounce) && SendContinuationData(*message, kUpload);
    });
}

std::optional<bstring> CIMAP4::ReadMessageFile(const wbstring& wbsPath)
{
    WriteToLog("[Reading email file to append]");
    if (bstring bsMessage; AppendFileToBString(wbsPath, bsMessage))
        return bsMessage;
    Fail(IMAP4_ERR_FILE_NOT_FOUND, Concat("[Error: File \"", ToBytes(wbsPath), "\" not found]"));
    return std::nullopt;
}

} // namespace corvane
