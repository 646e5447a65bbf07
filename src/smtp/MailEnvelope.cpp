#include "smtp/MailEnvelope.h"

#include "core/Chars.h"
#include "mime/codecs/Addresses.h"

#include <algorithm>
#include <functional>

namespace corvane
{

bstring SenderOf(const CMessage& message, BSTR given)
{
    return BstrText(given).empty() ? ToBytes(message.m_wbsFromAddr) : BytesOf(given);
}

bstring RecipientsOf(const CMessage& message, BSTR given)
{
    if (!BstrText(given).empty())
        return BytesOf(given);
    return ToBytes(ConcatW(message.m_wbsToAddr, L',', message.m_wbsCCAddr, L',', message.m_wbsBCCAddr));
}

std::optional<MailEnvelope> ReadEnvelope(btext sender, btext recipients)
{
    MailEnvelope envelope;
    GetPureAddress(envelope.bsSender, sender);
    std::erase_if(GetPureAddressList(envelope.bsvRecips, recipients), std::mem_fn(&bstring::empty));

    if (envelope.bsSender.empty() || envelope.bsvRecips.empty())
        return std::nullopt;
    if (BreaksLine(envelope.bsSender) || std::ranges::any_of(envelope.bsvRecips, BreaksLine))
        return std::nullopt;
    return envelope;
}

} // namespace corvane
