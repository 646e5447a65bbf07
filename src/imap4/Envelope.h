// The summary of one message from a FETCH: its ENVELOPE, flags, date, size and UID and, when they were asked for, its
// structure and a preview.
#pragma once

#include "imap4/BodyStructure.h"

namespace corvane
{

class CEnvelope : public IDispatchImpl<IEnvelope>
{
public:
    bstring Date;
    bstring FlagsAsString;
    int Flags = 0;
    int Size = 0;
    int UID = 0;
    ComPtr<IMessage> m_pMsg;

    // Texts without a charset of their own are read in that of the body structure, so that one is parsed first.
    void ParseEnvelope(const IR_BRANCH& node);
    void ParseBodyStructure(const IR_BRANCH& node);

    STDMETHODIMP get_Flags(LONG* pVal) override { return Return(pVal, Flags); }
    STDMETHODIMP get_FlagsAsString(BSTR* pVal) override { return Return(pVal, FlagsAsString); }
    STDMETHODIMP get_Date(BSTR* pVal) override { return Return(pVal, Date); }
    STDMETHODIMP get_RFC822Date(BSTR* pVal) override { return Return(pVal, RFC822Date); }
    STDMETHODIMP get_UID(LONG* pVal) override { return Return(pVal, UID); }
    STDMETHODIMP get_Size(LONG* pVal) override { return Return(pVal, Size); }
    STDMETHODIMP get_Subject(BSTR* pVal) override { return Return(pVal, Subject); }
    STDMETHODIMP get_MessageId(BSTR* pVal) override { return Return(pVal, MessageId); }
    STDMETHODIMP get_BodyStructure(IBodyPartStructure** pVal) override { return Return(pVal, m_pBodyStructure); }
    STDMETHODIMP get_MessagePreview(IMessage** pVal) override { return Return(pVal, m_pMsg); }

    STDMETHODIMP get_FromAddr(BSTR* pVal) override { return ReturnAddresses(pVal, m_from); }
    STDMETHODIMP get_FromFriendlyName(BSTR* pVal) override { return ReturnNames(pVal, m_from); }
    STDMETHODIMP get_PureFromAddr(BSTR* pVal) override { return ReturnPureAddresses(pVal, m_from); }
    STDMETHODIMP get_ToAddr(BSTR* pVal) override { return ReturnAddresses(pVal, m_to); }
    STDMETHODIMP get_ToFriendlyName(BSTR* pVal) override { return ReturnNames(pVal, m_to); }
    STDMETHODIMP get_PureToAddr(BSTR* pVal) override { return ReturnPureAddresses(pVal, m_to); }
    STDMETHODIMP get_CCAddr(BSTR* pVal) override { return ReturnAddresses(pVal, m_cc); }
    STDMETHODIMP get_CCFriendlyName(BSTR* pVal) override { return ReturnNames(pVal, m_cc); }
    STDMETHODIMP get_PureCCAddr(BSTR* pVal) override { return ReturnPureAddresses(pVal, m_cc); }
    STDMETHODIMP get_BCCAddr(BSTR* pVal) override { return ReturnAddresses(pVal, m_bcc); }
    STDMETHODIMP get_ReplyToAddr(BSTR* pVal) override { return ReturnAddresses(pVal, m_replyTo); }
    STDMETHODIMP get_AddressDelimiter(BSTR* pVal) override { return Return(pVal, AddressDelimiter); }
    STDMETHODIMP put_AddressDelimiter(BSTR newVal) override;

private:
    // The entries at one index make one address.
    struct AddressColumns
    {
        wbstring::Vector names;
        wbstring::Vector mailboxes;
        wbstring::Vector hosts;

        void Append(const IR_BRANCH& addresses, int nCodepage);
    };

    HRESULT ReturnAddresses(BSTR* pVal, const AddressColumns& list) const;
    HRESULT ReturnPureAddresses(BSTR* pVal, const AddressColumns& list) const;
    HRESULT ReturnNames(BSTR* pVal, const AddressColumns& list) const;

    AddressColumns m_from;
    AddressColumns m_replyTo;
    AddressColumns m_to;
    AddressColumns m_cc;
    AddressColumns m_bcc;
    bstring RFC822Date;
    bstring MessageId;
    wbstring Subject;
    wbstring AddressDelimiter = wbstring::borrow(L", ");
    ComPtr<CBodyPartStructure> m_pBodyStructure;
};

class CEnvelopes : public ICollectionOnSTLImpl<IEnvelopes, CEnvelope>
{};

} // namespace corvane
