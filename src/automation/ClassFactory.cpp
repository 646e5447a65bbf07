#include "automation/ClassFactory.h"

#include "automation/Boundary.h"

namespace corvane
{

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    *ppObject = iid == IID_IUnknown || iid == IID_IClassFactory ? this : nullptr;
    return *ppObject ? S_OK : E_NOINTERFACE;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* pOuter, REFIID iid, void** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    // Any other interface would delegate to the outer object, leaving it no way to release the inner one.
    if (pOuter && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    return Guarded([&] { return m_create(pOuter)->QueryInterface(iid, ppObject); });
}

STDMETHODIMP ClassFactory::LockServer(BOOL bLock)
{
    if (bLock)
        Module::Lock();
    else
        Module::Unlock();
    return S_OK;
}

} // namespace corvane
