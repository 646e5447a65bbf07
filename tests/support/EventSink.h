// A sink for the events of a client. It records them, and lets a test act from inside one.
#pragma once

#include "support/Value.h"

#include <ocidl.h>

#include <functional>
#include <map>

namespace corvane::test
{

struct Event
{
    std::string name;
    std::vector<Value> arguments; // in the order of their declaration, without Proceed
    bool bProceed = true;         // a handler clears it to cancel
};

// Advised for as long as it lives. It holds a reference to the source's connection point, and so to the source.
class EventSink final : private IDispatch
{
public:
    explicit EventSink(const Value& source);
    EventSink(const EventSink&) = delete;
    ~EventSink();

    void On(const std::string& name, std::function<void(Event&)> handler) { m_handlers[name] = std::move(handler); }
    // Lets go of the source and stays advised, for a test in which the source dies first.
    void ReleaseSource() { m_pPoint.reset(); }

    // Each as in "OnSendProgress(120)", or just its name when it has no arguments; all but those named in `without`.
    std::vector<std::string> Fired(const std::vector<std::string>& without = {}) const;
    const std::vector<Event>& Events() const { return m_fired; }

private:
    STDMETHODIMP QueryInterface(REFIID iid, void** ppObject) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_nReferences; }
    STDMETHODIMP_(ULONG) Release() override { return --m_nReferences; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* pParameters, VARIANT*, EXCEPINFO*, UINT*) override;

    IID m_events = {};
    ComPtr<IConnectionPoint> m_pPoint;
    DWORD m_dwCookie = 0;
    ULONG m_nReferences = 0;
    std::map<std::string, std::function<void(Event&)>> m_handlers;
    std::vector<Event> m_fired;
};

} // namespace corvane::test
