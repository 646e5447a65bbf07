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
    bstring OriginalName;

    STDMETHODIMP get_OriginalName(BSTR* pVal) override { return Return(pVal, OriginalName); }

    STDMETHODIMP get_Name(BSTR* pVal) override
    {
        return Return(pVal, [&] { return FromIMAPUTF7(OriginalName); });
    }
};

class CMailbox : public NamedMailbox<IMailbox>
{
public:
    bstring Delimiter;
    int Flags = 0;

    STDMETHODIMP get_Flags(LONG* pVal) override { return Return(pVal, Flags); }
    STDMETHODIMP get_Delimiter(BSTR* pVal) override { return Return(pVal, Delimiter); }
};

class CMailboxes : public ICollectionOnSTLImpl<IMailboxes, CMailbox>
{};

class CMailboxStatus : public NamedMailbox<IMailboxStatus>
{
public:
    int MessageCount = 0;
    int RecentCount = 0;
    int UnseenCount = 0;
    int UIDValidity = 0;
    int UIDNext = 0;

    STDMETHODIMP get_MessageCount(LONG* pVal) override { return Return(pVal, MessageCount); }
    STDMETHODIMP get_RecentCount(LONG* pVal) override { return Return(pVal, RecentCount); }
    STDMETHODIMP get_UnseenCount(LONG* pVal) override { return Return(pVal, UnseenCount); }
    STDMETHODIMP get_UIDNext(LONG* pVal) override { return Return(pVal, UIDNext); }
    STDMETHODIMP get_UIDValidity(LONG* pVal) override { return Return(pVal, UIDValidity); }
};

} // namespace corvane
