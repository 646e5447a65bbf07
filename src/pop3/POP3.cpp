// Retrieving, unique ids, and the commands of an open mailbox.
#include "pop3/POP3.h"

#include "mime/codecs/DotStuffing.h"

namespace corvane
{

namespace
{

constexpr int kWholeMessage = -1; // as a count of body lines
constexpr char kIndexOutOfRange[] = "[Error: Message index is out of range]";
constexpr char kRenumbered[] = "[Error: Message numbers changed while the connection was lost]";

// A size is only the server's word. Beyond this the buffer grows as the data really comes.
constexpr int64_t kMaxAdvanceReservation = 64 << 20;

// Empty for a number that the listing lacks: none of its values is.
std::string_view EntryOf(const std::optional<Listing>& listing, int nNumber)
{
    return listing && listing->contains(nNumber) ? listing->at(nNumber).view() : std::string_view();
}

} // namespace

bool CPOP3::Exchange(btext command, Expected expected)
{
    Await(expected, MessageCount);
    return SendStringGetResponse(command);
}

// A refusal leaves the connection in step. Without a whole reply it is of no more use.
void CPOP3::DisconnectOnError(int nCode)
{
    ErrCode = HasWholeReply() ? nCode : MissingReplyCode();
    if (HasWholeReply())
        m_nOperationState = kStateReady;
    else
        LoseConnection();
}

bool CPOP3::FailCommand(int nCode, btext description)
{
    DisconnectOnError(nCode);
    return Fail(description);
}

bool CPOP3::BeginCommand()
{
    ClearLastExchange();
    return EnsureConnected();
}

bool CPOP3::RunCommand(btext command, Expected expected, btext failure)
{
    m_nOperationState = kStateCommand;
    return Exchange(command, expected) ? Succeed() : FailCommand(kErrRefused, failure);
}

bool CPOP3::CheckIndex(int nIndex)
{
    return HasMessage(nIndex) || Fail(kErrNoSuchMessage, kIndexOutOfRange);
}

// Nothing is retrieved from a server that has refused LIST.
bool CPOP3::CheckListed(int nIndex)
{
    return m_vMessageSizes ? CheckIndex(nIndex) : Fail(kErrNoSuchMessage, kIndexOutOfRange);
}

// The ids tell where the lost connection knew them; else the sizes in their order, which new mail does not change.
bool CPOP3::CheckNumbering()
{
    if (m_lostNumbering && !m_bRenumbered)
    {
        if (m_lostNumbering->uids && !RetrieveUIDs())
            return false;
        m_bRenumbered = !NumberingAgrees();
        m_lostNumbering.reset();
    }
    return !m_bRenumbered || Fail(kErrNoSuchMessage, kRenumbered);
}

// A session leaves out of its id listing what it has deleted, and the deletion was lost with it.
bool CPOP3::NumberingAgrees() const
{
    const Numbering& lost = *m_lostNumbering;
    if (lost.uids)
        return std::ranges::all_of(
            *lost.uids, [&](const auto& entry) { return EntryOf(m_bsvUIDs, entry.first) == entry.second.view(); });
    for (int nNumber = 1; nNumber <= lost.nCount; ++nNumber)
        if (EntryOf(lost.sizes, nNumber) != EntryOf(m_vMessageSizes, nNumber))
            return false;
    return lost.nCount <= MessageCount;
}

// For the look-ups, whose misses are not worth a line of the log.
void CPOP3::NoteNoSuchMessage(btext description)
{
    IsError = true;
    ErrCode = kErrNoSuchMessage;
    ErrDesc.assign(description);
}

int CPOP3::SizeOf(int nIndex) const
{
    const bool bListed = m_vMessageSizes && m_vMessageSizes->contains(nIndex);
    return bListed ? std::max(m_vMessageSizes->at(nIndex).to_int(), 0) : 0;
}

STDMETHODIMP CPOP3::get_Size(LONG Index, LONG* pVal)
{
    return Return(pVal, [&] {
        if (!HasMessage(Index))
        {
            NoteNoSuchMessage(kIndexOutOfRange);
            return -1;
        }
        IsError = false;
        ErrCode = 0;
        return SizeOf(Index);
    });
}

STDMETHODIMP CPOP3::RetrieveSingleMessage(LONG Index, IMessage** pResult)
{
    return RetrieveSingleMessageHeaders(Index, kWholeMessage, pResult);
}

STDMETHODIMP CPOP3::RetrieveSingleMessageHeaders(LONG Index, LONG BodyLinesCount, IMessage** pResult)
{
    return Exclusively(pResult, [&] { return RetrieveMessageFromPOP3(Index, BodyLinesCount); });
}

STDMETHODIMP CPOP3::RetrieveMessages(LONG First, LONG Last, IMessages** pResult)
{
    return RetrieveHeaders(First, Last, kWholeMessage, pResult);
}

STDMETHODIMP CPOP3::RetrieveHeaders(LONG First, LONG Last, LONG BodyLinesCount, IMessages** pResult)
{
    return Exclusively(pResult, [&]() -> ComPtr<CMessages> {
        ClearLastExchange();
        if (First < 1)
        {
            Fail(kErrNoSuchMessage, "[Error: Message index is less than 1]");
            return nullptr;
        }
        if (!EnsureConnected())
            return nullptr;

        // An empty range succeeds too. After a failure the caller still gets the messages before it.
        Succeed();
        const auto pMessages = CreateObject<CMessages>();
        const int nLast = Last < 0 ? MessageCount : std::min<int>(Last, MessageCount);
        for (int nIndex = First; nIndex <= nLast; ++nIndex)
        {
            ComPtr<CMessage> pMessage = RetrieveMessageFromPOP3(nIndex, BodyLinesCount);
            if (!pMessage)
                break;
            pMessages->m_items.push_back(std::move(pMessage));
        }
        return pMessages;
    });
}

ComPtr<CMessage> CPOP3::RetrieveMessageFromPOP3(int nIndex, int nBodyLines)
{
    IsError = false;
    if (!BeginCommand() || !CheckNumbering() || !CheckListed(nIndex))
        return nullptr;
    m_nCurrentMessage = nIndex;
    if (!FireStateEvent(kStateReceiving) || !ReceiveMessage(nIndex, nBodyLines) || !FireStateEvent(kStateReceived))
        return nullptr;

    WriteToLog("[Message data received, decoding the message]");
    const auto pMessage = CreateObject<CMessage>();
    UnstuffPOP3Data(pMessage->m_bsRawBody, Reply());
    pMessage->m_nAltBodyOptions = AltBodyOptions;
    pMessage->m_wbsAltBodyHRefSuffix = AltBodyHRefSuffix;
    pMessage->ParseRawBody(nBodyLines >= 0, SizeOf(nIndex));
    if (!FireStateEvent(kStateReady))
        return nullptr;

    WriteToLog("[The message is ready]");
    Succeed();
    return pMessage;
}

bool CPOP3::ReceiveMessage(int nIndex, int nBodyLines)
{
    const bool bWhole = nBodyLines < 0;
    const bstring bsCommand =
        bWhole ? Concat("RETR ", nIndex, "\r\n") : Concat("TOP ", nIndex, ' ', nBodyLines, "\r\n");
    if (bWhole)
        Reply().clear().reserve(std::min(int64_t{SizeOf(nIndex)} * 11 / 10, kMaxAdvanceReservation));
    WriteToLog("[Sending retr/top command: ", ShowLineBreaks(bsCommand), ']');
    if (Exchange(bsCommand, Expected::Data))
        return true;

    DisconnectOnError(kErrRefused);
    return m_bCancelled ? CancelByUser() : Fail("[Error: message/headers retrieving failed]");
}

// Enters the state and tells the sinks.
bool CPOP3::FireStateEvent(int nState)
{
    m_nOperationState = nState;
    const auto fire = nState == kStateReceiving  ? &CProxy_IPOP3Events::Fire_OnReceiveStart
                      : nState == kStateReceived ? &CProxy_IPOP3Events::Fire_OnReceiveComplete
                                                 : &CProxy_IPOP3Events::Fire_OnMessageComplete;
    return SinksProceed(fire, m_nCurrentMessage) || CancelByUser();
}

bool CPOP3::OnDataReceived(int)
{
    return m_nOperationState != kStateReceiving ||
           SinksProceed(&CProxy_IPOP3Events::Fire_OnReceiveProgress, m_nCurrentMessage, Reply().nSize);
}

bool CPOP3::RetrieveUIDs()
{
    if (m_bsvUIDs)
        return true;
    if (!BeginCommand())
        return false;
    WriteToLog("[Sending UIDL]");
    if (!RunCommand("UIDL\r\n", Expected::Listing, "[Error: UIDL failed]"))
        return false;
    m_bsvUIDs = ParseListing(Reply(), MessageCount);
    WriteToLog("[UID List ready]");
    return true;
}

STDMETHODIMP CPOP3::Search(VARIANT* pResult)
{
    return Exclusively(pResult, [&] {
        if (!RetrieveUIDs())
            return Variant();
        bstring::Vector bsvUIDs(MessageCount);
        for (const auto& [nNumber, bsUID] : *m_bsvUIDs)
            bsvUIDs[nNumber - 1].attach(bsUID);
        Variant array = Variant::ValueArray(bsvUIDs);
        WriteToLog("[UID Array ready]");
        return array;
    });
}

STDMETHODIMP CPOP3::GetMessageUID(LONG MessageNumber, BSTR* pResult)
{
    // A wrong number is reported even while another call is running.
    if (!HasMessage(MessageNumber))
        return Return(pResult, [&] {
            Fail(kErrNoSuchMessage, kIndexOutOfRange);
            return bstring();
        });
    return Exclusively(pResult, [&] {
        const bool bListed = RetrieveUIDs() && CheckNumbering() && m_bsvUIDs->contains(MessageNumber);
        return bListed ? m_bsvUIDs->at(MessageNumber) : bstring();
    });
}

STDMETHODIMP CPOP3::GetMessageNumberFromUID(BSTR UID, LONG* pResult)
{
    return Exclusively(pResult, [&] { return RetrieveUIDs() ? FindUID(BytesOf(UID)) : -1; });
}

// Ids that differ only in case are different messages, so case is ignored only when nothing matches exactly.
int CPOP3::FindUID(const bstring& bsUID)
{
    int nAlike = 0;
    for (const auto& [nNumber, bsListed] : *m_bsvUIDs)
    {
        if (bsListed.view() == bsUID.view())
            return nNumber;
        if (nAlike == 0 && bsListed.equals_nocase(bsUID))
            nAlike = nNumber;
    }
    if (nAlike == 0)
        NoteNoSuchMessage("[Error: UID value not found]");
    return nAlike;
}

STDMETHODIMP CPOP3::DeleteMessage(LONG Index, VARIANT_BOOL* pResult)
{
    return Exclusively(pResult, [&] {
        if (!BeginCommand() || !CheckNumbering() || !CheckIndex(Index))
            return false;
        const bstring bsCommand = Concat("DELE ", Index, "\r\n");
        WriteToLog("[Sending DELE: ", ShowLineBreaks(bsCommand), ']');
        return RunCommand(bsCommand, Expected::Line, "[Error: message deletion failed]");
    });
}

// Whoever ends the session leaves no numbers behind to be compared.
STDMETHODIMP CPOP3::Disconnect(VARIANT_BOOL* pResult)
{
    if (!Busy)
    {
        m_bNumbered = m_bRenumbered = false;
        m_lostNumbering.reset();
    }
    return MailboxClientObject::Disconnect(pResult);
}

STDMETHODIMP CPOP3::Ping(VARIANT_BOOL* pResult)
{
    return Exclusively(pResult, [&] {
        if (!BeginCommand())
            return false;
        WriteToLog("[Sending ping: noop\\r\\n]");
        return RunCommand("noop\r\n", Expected::Line, "[Error: ping failed]");
    });
}

STDMETHODIMP CPOP3::SendCommand(BSTR Command, VARIANT_BOOL ExpectMultilineResponse, BSTR* pResult)
{
    return Exclusively(pResult, [&] {
        if (!BeginCommand())
            return Bstr();
        const bstring bsCommand = BytesOf(Command);
        const bstring bsShown = MaskSecrets(bsCommand, m_bChallengePending);
        WriteToLog("[Sending custom command: ", ShowLineBreaks(bsShown), ']');

        // The caller may be logging in by hand, and a challenge belongs in no trace.
        std::optional<ConfidentialScope> confidential;
        if (m_bChallengePending || bstring(bsCommand).to_lower().contains("auth"))
            confidential.emplace(Socket());
        RunCommand(bsCommand, ExpectMultilineResponse != VARIANT_FALSE ? Expected::Data : Expected::Line,
                   "[Error: Custom command failed]");
        m_bChallengePending = IsContinuation() || Reply().view() == "+\r\n";
        return Bstr(Reply().to_bstr(0));
    });
}

} // namespace corvane
