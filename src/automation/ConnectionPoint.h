// Events. A class of firing functions derives from IConnectionPointImpl, and the object that fires them from
// EventSource.
#pragma once

#include "automation/Dispatch.h"

#include <ocidl.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace corvane
{

// A connection point is an object of its own to COM, but lives and dies with its container.
class IConnectionPointImpl : public IConnectionPoint
{
public:
    IConnectionPointImpl(IConnectionPointContainer& container, REFIID events) : m_container(container), m_events(events)
    {}

    REFIID Events() const { return m_events; }

    STDMETHODIMP QueryInterface(REFIID iid, void** ppObject) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_container.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_container.Release(); }

    STDMETHODIMP GetConnectionInterface(IID* pIid) override { return Return(pIid, m_events); }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** ppContainer) override;
    STDMETHODIMP Advise(IUnknown* pSink, DWORD* pdwCookie) override;
    STDMETHODIMP Unadvise(DWORD dwCookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** ppEnum) override;

protected:
    // Calls every sink with the same arguments, given here in the order of their declaration. What a sink returns
    // is of no concern; it answers through an argument passed by reference.
    template <class... Arguments>
    void Fire(DISPID id, const Arguments&... arguments)
    {
        std::array<Variant, sizeof...(Arguments)> values{Variant(arguments)...};
        std::ranges::reverse(values);
        InvokeSinks(id, values);
    }

private:
    void InvokeSinks(DISPID id, std::span<Variant> arguments);

    IConnectionPointContainer& m_container;
    REFIID m_events;
    std::vector<ComPtr<IDispatch>> m_sinks; // a sink's cookie is its slot, from 1
};

// The container of a single connection point.
class IConnectionPointContainerImpl : public IConnectionPointContainer
{
public:
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    STDMETHODIMP FindConnectionPoint(REFIID events, IConnectionPoint** ppPoint) override;

protected:
    virtual IConnectionPointImpl& ConnectionPoint() = 0;
};

// Tells a scripting host which class an object has and which events it fires.
class IProvideClassInfo2Impl : public IProvideClassInfo2
{
public:
    IProvideClassInfo2Impl(REFCLSID coclass, REFIID events) : m_coclass(coclass), m_events(events) {}

    STDMETHODIMP GetClassInfo(ITypeInfo** ppTypeInfo) override { return ReturnTypeInfo(ppTypeInfo, m_coclass); }
    STDMETHODIMP GetGUID(DWORD dwKind, GUID* pGuid) override;

private:
    REFCLSID m_coclass;
    REFIID m_events;
};

// An object with a dual interface and events. `Proxy` is its class of firing functions.
template <class Dual, class Proxy, REFCLSID coclass, REFIID events>
class EventSource : public IDispatchImpl<Dual>, public IConnectionPointContainerImpl, public IProvideClassInfo2Impl
{
public:
    // Each of the three bases has these; declared again, they name the one that CComObject supplies.
    STDMETHODIMP QueryInterface(REFIID iid, void** ppObject) override = 0;
    STDMETHODIMP_(ULONG) AddRef() override = 0;
    STDMETHODIMP_(ULONG) Release() override = 0;

protected:
    EventSource() : IProvideClassInfo2Impl(coclass, events) {}

    IUnknown* FindInterface(REFIID iid)
    {
        if (iid == IID_IConnectionPointContainer)
            return static_cast<IConnectionPointContainer*>(this);
        if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2)
            return static_cast<IProvideClassInfo2*>(this);
        return IDispatchImpl<Dual>::FindInterface(iid);
    }

    Proxy m_proxy{*this, events};

private:
    IConnectionPointImpl& ConnectionPoint() override { return m_proxy; }
};

} // namespace corvane
