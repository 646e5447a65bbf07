// A collection of objects as scripts see it: `For Each`, `Item` counted from 1, and `Count`.
#pragma once

#include "automation/Dispatch.h"
#include "automation/Enumerator.h"

#include <memory>
#include <vector>

namespace corvane
{

// How a collection hands out an item.
template <class T>
struct _CopyVariantFromComObject
{
    static HRESULT copy(VARIANT& destination, const ComPtr<T>& pItem)
    {
        if (!pItem)
            return S_OK;
        destination.vt = VT_DISPATCH;
        return pItem->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&destination.pdispVal));
    }
};

template <class T>
ComPtr<IEnumVARIANT> EnumerateObjects(std::shared_ptr<const std::vector<ComPtr<T>>> pItems)
{
    return Enumerate<IEnumVARIANT, VARIANT>(std::move(pItems), _CopyVariantFromComObject<T>::copy);
}

template <class Dual, class T>
class ICollectionOnSTLImpl : public IDispatchImpl<Dual>
{
public:
    std::vector<ComPtr<T>> m_items;

    STDMETHODIMP get__NewEnum(IUnknown** pVal) override
    {
        // The enumerator walks the live items, and holds the collection for as long as it does.
        return Return(pVal, [&] { return EnumerateObjects<T>({&m_items, [pSelf = ComPtr<Dual>(this)](auto*) {}}); });
    }

    STDMETHODIMP get_Item(LONG Index, VARIANT* pVal) override
    {
        if (!pVal)
            return E_POINTER;
        VariantInit(pVal);
        if (Index < 1)
            return E_INVALIDARG;
        if (std::cmp_greater(Index, m_items.size()))
            return E_FAIL;
        return _CopyVariantFromComObject<T>::copy(*pVal, m_items[Index - 1]);
    }

    STDMETHODIMP get_Count(LONG* pVal) override { return Return(pVal, m_items.size()); }
};

} // namespace corvane
