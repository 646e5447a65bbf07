// What the server says of a mailbox: its line in a listing, and its counters.
#pragma once

#include "automation/Collection.h"
#include "mime/codecs/ImapUtf7.h"

#include <Corvane.h>

namespace corvane
{

// The name is kept as the server sent it, and decoded when asked for.
template <class Dual>
class NamedMailbox : public IDispatchImpl<Dual>
{
public:
    bstring m_bsOriginalName;

    STDMETHODIMP get_OriginalName(BSTR* pVal) override { return Return(pVal, m_bsOriginalName); }

    STDMETHODIMP get_Name(BSTR* pVal) override
    {
        return Return(pVal, [&] { return FromIMAPUTF7(m_bsOriginalName); });
    }
};

class CMailbox : public NamedMailbox<IMailbox>
{
public:
    bstring m_bsDelimiter;
    int m_nFlags = 0;

    STDMETHODIMP get_Flags(LONG* pVal) override { return Return(pVal, m_nFlags); }
    STDMETHODIMP get_Delimiter(BSTR* pVal) override { return Return(pVal, m_bsDelimiter); }
};

class CMailboxes : public ICollectionOnSTLImpl<IMailboxes, CMailbox>
{};

class CMailboxStatus : public NamedMailbox<IMailboxStatus>
{
public:
    int m_nMessageCount = 0;
    int m_nRecentCount = 0;
    int m_nUnseenCount = 0;
    int m_nUIDValidity = 0;
    int m_nUIDNext = 0;

    STDMETHODIMP get_MessageCount(LONG* pVal) override { return Return(pVal, m_nMessageCount); }
    STDMETHODIMP get_RecentCount(LONG* pVal) override { return Return(pVal, m_nRecentCount); }
    STDMETHODIMP get_UnseenCount(LONG* pVal) override { return Return(pVal, m_nUnseenCount); }
    STDMETHODIMP get_UIDNext(LONG* pVal) override { return Return(pVal, m_nUIDNext); }
    STDMETHODIMP get_UIDValidity(LONG* pVal) override { return Return(pVal, m_nUIDValidity); }
};

} // namespace corvane
