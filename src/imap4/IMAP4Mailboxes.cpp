// The commands on mailboxes.
#include "imap4/IMAP4.h"

#include "imap4/Readers.h"

namespace corvane
{

namespace
{

bstring EncodeMailboxName(BSTR name, bool bAsUtf7)
{
    bstring bsEncoded;
    ToIMAPUTF7(bsEncoded, BytesOf(name), BstrText(name), bAsUtf7);
    return bsEncoded;
}

// What the reader makes of the first response that it accepts.
template <class Reader>
auto ReadFirst(std::span<const ComPtr<CIMAP4Response>> responses, Reader read, btext subject)
{
    for (const auto& pResponse : responses)
    {
        if (auto result = read(*pResponse, subject))
            return result;
    }
    return std::invoke_result_t<Reader, CIMAP4Response&, btext>();
}

} // namespace

bstring CIMAP4::EncodeName(BSTR name) const
{
    return EncodeMailboxName(name, UTF7EncodeMailboxNames);
}

STDMETHODIMP CIMAP4::ToUTF7(BSTR Src, BSTR* pResult)
{
    return Return(pResult, [&] { return EncodeMailboxName(Src, true); });
}

STDMETHODIMP CIMAP4::FromUTF7(BSTR Src, BSTR* pResult)
{
    return Return(pResult, [&] { return FromIMAPUTF7(BytesOf(Src)); });
}

HRESULT CIMAP4::OpenMailbox(VARIANT_BOOL* pResult, btext verb, BSTR name, const Operation& operation)
{
    return Exclusively(pResult, [&] {
        // A counter that the server leaves out must not go on describing the mailbox before.
        ResetCounters();
        return Selected = ExecuteCommandAsBool(IMAP4Command(verb, ' ', Quoted{EncodeName(name)}), operation);
    });
}

STDMETHODIMP CIMAP4::SelectMailbox(BSTR MailboxName, VARIANT_BOOL* pResult)
{
    return OpenMailbox(pResult, "SELECT", MailboxName,
                       {Needs::Connection, "[Error: Attempt to SELECT incorrect mailbox]", "[Mailbox selected]"});
}

STDMETHODIMP CIMAP4::ExamineMailbox(BSTR MailboxName, VARIANT_BOOL* pResult)
{
    return OpenMailbox(pResult, "EXAMINE", MailboxName,
                       {Needs::Connection, "[Error: Attempt to EXAMINE incorrect mailbox]",
                        "[Mailbox selected for read-only access]"});
}

STDMETHODIMP CIMAP4::ExpungeAndClose(VARIANT_BOOL* pResult)
{
    static constexpr Operation kClose{Needs::Mailbox, "[Error: Failed to close mailbox]", "[Mailbox closed]"};
    return Exclusively(pResult, [&] {
        if (!ExecuteCommandAsBool(IMAP4Command("CLOSE"), kClose))
            return false;
        Selected = false;
        return true;
    });
}

HRESULT CIMAP4::RunOnMailbox(VARIANT_BOOL* pResult, btext verb, BSTR name, const Operation& operation)
{
    return Exclusively(
        pResult, [&] { return ExecuteCommandAsBool(IMAP4Command(verb, ' ', Quoted{EncodeName(name)}), operation); });
}

STDMETHODIMP CIMAP4::Subscribe(BSTR MailboxName, VARIANT_BOOL* pResult)
{
    return RunOnMailbox(pResult, "SUBSCRIBE", MailboxName,
                        {Needs::Connection, "[Error: subscribe failed]", "[Subscribe succeeded]"});
}

STDMETHODIMP CIMAP4::Unsubscribe(BSTR MailboxName, VARIANT_BOOL* pResult)
{
    return RunOnMailbox(pResult, "UNSUBSCRIBE", MailboxName,
                        {Needs::Connection, "[Error: unsubscribe failed]", "[Unsubscribe succeeded]"});
}

STDMETHODIMP CIMAP4::CreateMailbox(BSTR MailboxName, VARIANT_BOOL* pResult)
{
    return RunOnMailbox(pResult, "CREATE", MailboxName,
                        {Needs::Connection, "[Error: Failed to create mailbox]", "[Mailbox creation succeeded]"});
}

STDMETHODIMP CIMAP4::DeleteMailbox(BSTR MailboxName, VARIANT_BOOL* pResult)
{
    return RunOnMailbox(pResult, "DELETE", MailboxName,
                        {Needs::Connection, "[Error: Failed to delete mailbox]", "[Mailbox deletion succeeded]"});
}

STDMETHODIMP CIMAP4::RenameMailbox(BSTR OldName, BSTR NewName, VARIANT_BOOL* pResult)
{
    static constexpr Operation kRename{Needs::Connection, "[Error: Failed to rename mailbox]",
                                       "[Mailbox renaming succeeded]"};
    return Exclusively(pResult, [&] {
        const IMAP4Command command("RENAME ", Quoted{EncodeName(OldName)}, ' ', Quoted{EncodeName(NewName)});
        return ExecuteCommandAsBool(command, kRename);
    });
}

STDMETHODIMP CIMAP4::RetrieveMailboxes(VARIANT_BOOL SubscribedOnly, IMailboxes** pResult)
{
    return RetrieveMailboxesEx(nullptr, SubscribedOnly, VARIANT_FALSE, VARIANT_FALSE, pResult);
}

STDMETHODIMP CIMAP4::RetrieveMailboxesEx(BSTR RootMailboxName, VARIANT_BOOL SubscribedOnly, VARIANT_BOOL OneLevelOnly,
                                         VARIANT_BOOL GetSpecialFoldersFlags, IMailboxes** pResult)
{
    return Exclusively(pResult, [&]() -> ComPtr<CMailboxes> {
        const btext verb = GetSpecialFoldersFlags ? "XLIST" : SubscribedOnly ? "LSUB" : "LIST";
        const IMAP4Command command(verb, ' ', Quoted{EncodeName(RootMailboxName)}, ' ',
                                   Quoted{OneLevelOnly ? "%" : "*"});
        if (!ExecuteCommandAsBool(command, {Needs::Connection, "[Error: mailboxes retrieval failed]"}))
            return nullptr;

        const auto pMailboxes = CreateObject<CMailboxes>();
        for (const auto& pResponse : m_vResponses)
        {
            // Some servers answer XLIST with LIST lines.
            if (pResponse->IsUntagged(verb) || pResponse->IsUntagged("LIST"))
                pMailboxes->m_items.push_back(ParseListResponse(*pResponse));
        }
        WriteToLog('[', pMailboxes->m_items.size(), " mailbox(es) retrieved]");
        return pMailboxes;
    });
}

STDMETHODIMP CIMAP4::GetMailboxStatus(BSTR MailboxName, IMailboxStatus** pResult)
{
    static constexpr Operation kStatus{Needs::Connection, "[Error: mailbox status retrieval failed]",
                                       "[Got mailbox status]"};
    return Exclusively(pResult, [&]() -> ComPtr<CMailboxStatus> {
        const IMAP4Command command("STATUS ", Quoted{EncodeName(MailboxName)},
                                   " (MESSAGES RECENT UNSEEN UIDNEXT UIDVALIDITY)");
        if (!ExecuteCommandAsBool(command, kStatus))
            return nullptr;
        for (const auto& pResponse : m_vResponses)
        {
            if (pResponse->IsUntagged("STATUS"))
                return ParseStatusResponse(*pResponse);
        }
        return nullptr;
    });
}

STDMETHODIMP CIMAP4::GetMailboxQuota(BSTR MailboxName, LONG* pResult)
{
    static constexpr Operation kQuota{Needs::Connection, "[Error: Failed to get mailbox quota]",
                                      "[Mailbox quota received]"};
    const auto request = [&] {
        QuotaUsage = kNoQuota;
        const bstring bsName = EncodeName(MailboxName);
        return ExecuteCommandAsBool(IMAP4Command("GETQUOTAROOT ", Quoted{bsName}), kQuota) ? ReadQuota(bsName)
                                                                                           : kNoQuota;
    };
    return Exclusively(pResult, request, kNoQuota);
}

// A mailbox without a quota is no error, so only the log hears of it.
int CIMAP4::ReadQuota(const bstring& bsMailbox)
{
    const auto root = ReadFirst(m_vResponses, ParseQuotaRootResponse, bsMailbox);
    const auto quota = root ? ReadFirst(m_vResponses, ParseQuotaResponse, *root) : std::nullopt;
    if (!quota)
    {
        WriteToLog(root ? "[Error: Quota storage not found]"
                        : "[Error: QuotaRoot name not found for the given mailbox]");
        return kNoQuota;
    }
    QuotaUsage = quota->nUsage;
    return quota->nLimit;
}

} // namespace corvane
