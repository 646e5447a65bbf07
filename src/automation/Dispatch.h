// The base of every object with a dual interface: IDispatch, answered from the embedded type library.
#pragma once

#include "automation/Boundary.h"
#include "automation/Object.h"

namespace corvane
{

// Hands out a new reference to the description of an interface or class.
HRESULT ReturnTypeInfo(ITypeInfo** ppTypeInfo, REFGUID guid) noexcept;

template <class Dual>
class IDispatchImpl : public Dual, public CComObjectRootEx
{
public:
    using Interface = Dual;

    STDMETHODIMP GetTypeInfoCount(UINT* pCount) override { return Return(pCount, 1); }

    STDMETHODIMP GetTypeInfo(UINT nIndex, LCID, ITypeInfo** ppTypeInfo) override
    {
        return nIndex == 0 ? ReturnTypeInfo(ppTypeInfo, __uuidof(Dual)) : DISP_E_BADINDEX;
    }

    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* pNames, UINT nNames, LCID, DISPID* pIds) override
    {
        ITypeInfo* pTypeInfo = nullptr;
        const HRESULT hr = Module::FindTypeInfo(__uuidof(Dual), pTypeInfo);
        return FAILED(hr) ? hr : pTypeInfo->GetIDsOfNames(pNames, nNames, pIds);
    }

    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD wFlags, DISPPARAMS* pArguments, VARIANT* pResult,
                        EXCEPINFO* pException, UINT* pBadArgument) override
    {
        ITypeInfo* pTypeInfo = nullptr;
        const HRESULT hr = Module::FindTypeInfo(__uuidof(Dual), pTypeInfo);
        return FAILED(hr) ? hr
                          : pTypeInfo->Invoke(static_cast<Dual*>(this), id, wFlags, pArguments, pResult, pException,
                                              pBadArgument);
    }

protected:
    IUnknown* FindInterface(REFIID iid) { return iid == __uuidof(Dual) || iid == IID_IDispatch ? this : nullptr; }
};

} // namespace corvane
