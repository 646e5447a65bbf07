#include "support/EventSink.h"

#include <algorithm>
#include <sstream>

namespace corvane::test
{

namespace
{

std::string NameOfEvent(REFIID events, DISPID id)
{
    ITypeInfo* pTypeInfo = nullptr;
    Bstr name;
    if (SUCCEEDED(Module::FindTypeInfo(events, pTypeInfo)))
        pTypeInfo->GetDocumentation(id, name.put(), nullptr, nullptr, nullptr);
    return Utf8(BstrText(name.get()));
}

} // namespace

EventSink::EventSink(const Value& source)
{
    EXPECT_EQ(Query<IProvideClassInfo2>(source.Object())->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &m_events), S_OK);
    EXPECT_EQ(Query<IConnectionPointContainer>(source.Object())->FindConnectionPoint(m_events, m_pPoint.put()), S_OK);
    EXPECT_EQ(m_pPoint->Advise(this, &m_dwCookie), S_OK);
}

EventSink::~EventSink()
{
    if (m_pPoint)
        m_pPoint->Unadvise(m_dwCookie);
    EXPECT_EQ(m_nReferences, 0u) << "the source still holds its sink";
}

std::vector<std::string> EventSink::Fired(const std::vector<std::string>& without) const
{
    std::vector<std::string> texts;
    for (const Event& event : m_fired)
    {
        if (std::ranges::find(without, event.name) != without.end())
            continue;
        std::ostringstream text;
        text << event.name;
        for (const Value& argument : event.arguments)
            text << (&argument == event.arguments.data() ? "(" : ", ") << argument;
        texts.push_back(text.str() + (event.arguments.empty() ? "" : ")"));
    }
    return texts;
}

STDMETHODIMP EventSink::QueryInterface(REFIID iid, void** ppObject)
{
    const bool bKnown = iid == IID_IUnknown || iid == IID_IDispatch || iid == m_events;
    *ppObject = ComPtr<IDispatch>(bKnown ? static_cast<IDispatch*>(this) : nullptr).detach();
    return bKnown ? S_OK : E_NOINTERFACE;
}

STDMETHODIMP EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* pParameters, VARIANT*, EXCEPINFO*, UINT*)
{
    Event event{NameOfEvent(m_events, id), {}};
    VARIANT_BOOL* pProceed = nullptr;
    for (UINT i = pParameters->cArgs; i-- > 0;)
    {
        const VARIANT& argument = pParameters->rgvarg[i];
        if (i == 0 && argument.vt == (VT_BOOL | VT_BYREF))
            pProceed = argument.pboolVal;
        else
            event.arguments.emplace_back(argument);
    }
    event.bProceed = !pProceed || *pProceed;
    m_fired.push_back(event);

    if (const auto handler = m_handlers.find(event.name); handler != m_handlers.end())
    {
        EXPECT_NO_THROW(handler->second(event));
    }
    if (pProceed)
        *pProceed = ToVariantBool(event.bProceed);
    return S_OK;
}

} // namespace corvane::test
