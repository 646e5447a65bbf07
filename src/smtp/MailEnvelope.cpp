#include "smtp/MailEnvelope.h"

#include "core/Chars.h"
#include "core/Charset.h"
#include "mime/Entity.h"
#include "mime/Idn.h"
#include "mime/codecs/Addresses.h"

#include <algorithm>

namespace corvane
{

namespace
{

// Each names recipients whom the others must not see.
constexpr btext kBlindFields[] = {"Bcc", "Resent-Bcc"};

// A local part has no ASCII form, and a text without an at sign has no domain to convert.
std::optional<bstring> AsciiAddress(btext utf8Address)
{
    const wbstring wbsAddress = ToWide(utf8Address, CP_UTF8);
    return ToBytesExactly(wbsAddress.find(L'@') < 0 ? wbsAddress : WithAsciiDomain(wbsAddress), kAsciiCodepage);
}

} // namespace

wbstring SenderOf(const CMessage& message, BSTR given)
{
    return BstrText(given).empty() ? message.m_wbsFromAddr : wbstring(BstrText(given));
}

wbstring::Vector GivenRecipients(BSTR given)
{
    wbstring::Vector lists;
    if (!BstrText(given).empty())
        lists.emplace_back(BstrText(given));
    return lists;
}

wbstring::Vector RecipientsOf(const CMessage& message, BSTR given)
{
    wbstring::Vector lists = GivenRecipients(given);
    if (lists.empty())
        lists = {message.m_wbsToAddr, message.m_wbsCCAddr, message.m_wbsBCCAddr};
    return lists;
}

// Split in UTF-8, which loses nothing and whose multi-byte characters hold no ASCII byte, so that the rules of byte
// strings hold, "<name>" being an address too.
std::variant<MailEnvelope, EnvelopeFault> ReadEnvelope(wbtext sender, const wbstring::Vector& recipientLists)
{
    bstring bsSender;
    bstring::Vector bsvRecips, bsvOfList;
    GetPureAddress(bsSender, ToBytes(sender, CP_UTF8));
    for (const wbstring& wbsList : recipientLists)
        for (bstring& bsAddress : GetPureAddressList(bsvOfList, ToBytes(wbsList, CP_UTF8)))
            if (!bsAddress.empty())
                bsvRecips.push_back(std::move(bsAddress));
    if (bsSender.empty() || bsvRecips.empty())
        return EnvelopeFault::kMissing;

    MailEnvelope envelope;
    for (const bstring& bsAddress : bsvRecips)
    {
        auto ascii = AsciiAddress(bsAddress);
        if (!ascii)
            return EnvelopeFault::kNotAscii;
        envelope.bsvRecips.push_back(std::move(*ascii));
    }
    auto asciiSender = AsciiAddress(bsSender);
    if (!asciiSender)
        return EnvelopeFault::kNotAscii;
    envelope.bsSender = std::move(*asciiSender);

    if (BreaksLine(envelope.bsSender) || std::ranges::any_of(envelope.bsvRecips, BreaksLine))
        return EnvelopeFault::kMissing;
    return envelope;
}

bstring TextForRecipients(const bstring& bsMessage)
{
    bstring bsText = bstring::borrow(bsMessage);
    for (const btext name : kBlindFields)
        if (auto without = WithoutHeaderField(bsText, name))
            bsText = std::move(*without);
    return bsText;
}

} // namespace corvane
