#include "imap4/Envelope.h"

#include "imap4/Response.h"
#include "mime/codecs/Addresses.h"
#include "mime/codecs/HeaderDecoding.h"

namespace corvane
{

namespace
{

enum EnvelopeField
{
    kDate,
    kSubject,
    kFrom,
    kSender,
    kReplyTo,
    kTo,
    kCc,
    kBcc,
    kInReplyTo,
    kMessageId,
    kEnvelopeFieldCount,
};

enum AddressField
{
    kName,
    kRoute,
    kMailbox,
    kHost,
    kAddressFieldCount,
};

} // namespace

void CEnvelope::ParseEnvelope(const IR_BRANCH& node)
{
    if (node.Count() < kEnvelopeFieldCount)
        return;
    const int nCodepage = m_pBodyStructure ? GetCodepageFromCharset(m_pBodyStructure->Charset()) : kNoCodepage;

    RFC822Date = node[kDate].Text();
    DecodeMimeWords(node[kSubject].Text(), Subject, nCodepage);
    MessageId = node[kMessageId].Text().strip_pairs("<>");
    m_from.Append(node[kFrom], nCodepage);
    m_replyTo.Append(node[kReplyTo], nCodepage);
    m_to.Append(node[kTo], nCodepage);
    m_cc.Append(node[kCc], nCodepage);
    m_bcc.Append(node[kBcc], nCodepage);
}

void CEnvelope::ParseBodyStructure(const IR_BRANCH& node)
{
    m_pBodyStructure = CBodyPartStructure::ParseBodyStructurePart(node);
    if (!m_pBodyStructure)
        return;
    m_pBodyStructure->InheritCharset();
    m_pBodyStructure->DecodeFilenames();
}

void CEnvelope::AddressColumns::Append(const IR_BRANCH& addresses, int nCodepage)
{
    for (const IR_BRANCH& address : addresses.Items())
    {
        // A group begins and ends with an address that has no host. Only its members are addresses.
        if (address.Count() != kAddressFieldCount || address[kHost].nKind == IR_BRANCH::kNil)
            continue;
        DecodeMimeWords(address[kName].Text(), names.emplace_back(), nCodepage);
        mailboxes.push_back(ToWide(address[kMailbox].Text(), kWesternCodepage));
        hosts.push_back(ToWide(address[kHost].Text(), kWesternCodepage));
    }
}

HRESULT CEnvelope::ReturnAddresses(BSTR* pVal, const AddressColumns& list) const
{
    wbstring wbsText;
    return Return(pVal, [&] {
        return FormatEnvelopeAddresses(wbsText, list.names, list.mailboxes, list.hosts, AddressDelimiter);
    });
}

HRESULT CEnvelope::ReturnPureAddresses(BSTR* pVal, const AddressColumns& list) const
{
    wbstring wbsText;
    return Return(pVal,
                  [&] { return FormatEnvelopePureAddresses(wbsText, list.mailboxes, list.hosts, AddressDelimiter); });
}

HRESULT CEnvelope::ReturnNames(BSTR* pVal, const AddressColumns& list) const
{
    return Return(pVal, [&] { return wbstring().join(list.names, AddressDelimiter); });
}

STDMETHODIMP CEnvelope::put_AddressDelimiter(BSTR newVal)
{
    const HRESULT hr = Store(AddressDelimiter, newVal);
    return SUCCEEDED(hr) && m_pMsg ? m_pMsg->put_AddressDelimiter(newVal) : hr;
}

} // namespace corvane
