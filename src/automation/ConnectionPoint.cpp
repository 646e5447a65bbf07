/*
 * Keeps the event sinks of an object and calls them when an event is fired. Advise puts a sink in
 * a slot of m_sinks and gives out the slot's number, counted from 1, as its cookie. Unadvise
 * empties the slot without removing it, so the other cookies stay valid and a later Advise can
 * fill the gap. InvokeSinks and EnumConnections go through the same slots. Clients get to the
 * connection point through its container, by the id of the event interface or by enumeration.
 */
#include "automation/ConnectionPoint.h"

#include "automation/Enumerator.h"

#include <olectl.h>

#include <memory>

namespace corvane
{

STDMETHODIMP IConnectionPointImpl::QueryInterface(REFIID iid, void** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    *ppObject = ComPtr<IConnectionPoint>(iid == IID_IUnknown || iid == IID_IConnectionPoint ? this : nullptr).detach();
    return *ppObject ? S_OK : E_NOINTERFACE;
}

STDMETHODIMP IConnectionPointImpl::GetConnectionPointContainer(IConnectionPointContainer** ppContainer)
{
    return Return(ppContainer, &m_container);
}

STDMETHODIMP IConnectionPointImpl::Advise(IUnknown* pSink, DWORD* pdwCookie)
{
    if (!pSink || !pdwCookie)
        return E_POINTER;
    *pdwCookie = 0;

    ComPtr<IDispatch> pEvents;
    // The sink must answer to the event interface itself. What it returns is then called through
    // IDispatch.
    if (FAILED(pSink->QueryInterface(m_events, pEvents.put_void())))
        return CONNECT_E_CANNOTCONNECT;

    return Return(pdwCookie, [&] {
        // Takes the first empty slot: with sinks in 1 and 3 the new cookie is 2, and with all
        // three taken a slot is added and the cookie is 4.
        auto slot = std::ranges::find(m_sinks, nullptr, &ComPtr<IDispatch>::get);
        if (slot == m_sinks.end())
            slot = m_sinks.emplace(slot);
        *slot = std::move(pEvents);
        return slot - m_sinks.begin() + 1;
    });
}

STDMETHODIMP IConnectionPointImpl::Unadvise(DWORD dwCookie)
{
    // Zero is ruled out before 1 is subtracted. A cookie that was already given back finds an
    // empty slot and is refused as well.
    if (dwCookie < 1 || dwCookie > m_sinks.size() || !m_sinks[dwCookie - 1])
        return CONNECT_E_NOCONNECTION;
    m_sinks[dwCookie - 1].reset();
    return S_OK;
}

STDMETHODIMP IConnectionPointImpl::EnumConnections(IEnumConnections** ppEnum)
{
    return Return(ppEnum, [&] {
        using Connection = std::pair<ComPtr<IUnknown>, DWORD>;
        // A snapshot, which the enumerator shares: sinks that come or go later do not affect it.
        const auto pConnections = std::make_shared<std::vector<Connection>>();
        for (DWORD dwSlot = 0; dwSlot < m_sinks.size(); ++dwSlot)
        {
            if (m_sinks[dwSlot])
                pConnections->emplace_back(m_sinks[dwSlot], dwSlot + 1);
        }
        // The connection comes by value, so detach gives the caller the copy's reference and the
        // snapshot keeps its own.
        return Enumerate<IEnumConnections, CONNECTDATA>(pConnections, [](CONNECTDATA& out, Connection connection) {
            out = {connection.first.detach(), connection.second};
        });
    });
}

// The arguments go to the sinks as they are, so the caller must supply them last first, as
// DISPPARAMS wants.
void IConnectionPointImpl::InvokeSinks(DISPID id, std::span<Variant> arguments)
{
    DISPPARAMS parameters = {arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    // A sink may advise or unadvise while it runs: slots never go away, and each sink is held for its call.
    const size_t nSlots = m_sinks.size();
    // Goes by index, as a sink that advises may make the vector reallocate. A slot added meanwhile
    // is first called at the next event.
    for (size_t i = 0; i < nSlots; ++i)
    {
        if (const ComPtr<IDispatch> pSink = m_sinks[i])
        {
            Variant result;
            // The result is ignored, so a sink that fails does not keep the others from being
            // called.
            pSink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, &result, nullptr, nullptr);
        }
    }
}

STDMETHODIMP IConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** ppEnum)
{
    return Return(ppEnum, [&] {
        using Point = ComPtr<IConnectionPoint>;
        return Enumerate<IEnumConnectionPoints, IConnectionPoint*>(
            std::make_shared<std::vector<Point>>(1, &ConnectionPoint()),
            [](IConnectionPoint*& pOut, Point pPoint) { pOut = pPoint.detach(); });
    });
}

STDMETHODIMP IConnectionPointContainerImpl::FindConnectionPoint(REFIID events, IConnectionPoint** ppPoint)
{
    IConnectionPointImpl& point = ConnectionPoint();
    const HRESULT hr = Return(ppPoint, events == point.Events() ? &point : nullptr);
    // An unknown interface leaves a null pointer with a success code, which becomes
    // CONNECT_E_NOCONNECTION. Testing hr first avoids reading through a null ppPoint.
    return SUCCEEDED(hr) && !*ppPoint ? CONNECT_E_NOCONNECTION : hr;
}

STDMETHODIMP IProvideClassInfo2Impl::GetGUID(DWORD dwKind, GUID* pGuid)
{
    return dwKind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? Return(pGuid, m_events) : E_INVALIDARG;
}

} // namespace corvane
