// The life of a COM object. A class derives from CComObjectRootEx, nearly always by way of IDispatchImpl, and stays
// abstract; CComObject completes it with IUnknown, for plain and for aggregated use.
#pragma once

#include "automation/Module.h"
#include "core/ComPtr.h"

#include <atomic>
#include <cstring>

namespace corvane
{

// Objects live in one apartment, so nothing here takes a lock.
class CComObjectRootEx
{
protected:
    // Runs while the object is still whole, which it no longer is in its destructor. It must not add a reference: the
    // object that aggregates this one may be half gone.
    void FinalRelease() {}

private:
    ModuleLock m_moduleLock;
};

// `T` provides `IUnknown* FindInterface(REFIID)` for all its interfaces but IUnknown, and names its main one
// `Interface`.
template <class T>
class CComObject final : public T
{
public:
    // The result is the object's own IUnknown, the one that does not delegate to `pOuter`.
    static ComPtr<IUnknown> CreateInstance(IUnknown* pOuter) { return &(new CComObject(pOuter))->m_inner; }

    template <class... Arguments>
    static ComPtr<T> Create(Arguments&&... arguments)
    {
        return new CComObject(nullptr, std::forward<Arguments>(arguments)...);
    }

    // Every interface pointer begins with the address of its function table, and only objects of this class have this
    // one. Unlike any answer that an object gives, that cannot be passed on by a proxy or faked by a stranger.
    static bool IsInstance(const typename T::Interface* pInterface) { return FunctionTableOf(pInterface) == s_pTable; }

    STDMETHODIMP QueryInterface(REFIID iid, void** ppObject) override
    {
        return m_pOuter->QueryInterface(iid, ppObject);
    }

    STDMETHODIMP_(ULONG) AddRef() override { return m_pOuter->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pOuter->Release(); }

private:
    class InnerUnknown final : public IUnknown
    {
    public:
        explicit InnerUnknown(CComObject& object) : m_object(object) {}

        STDMETHODIMP QueryInterface(REFIID iid, void** ppObject) override
        {
            if (!ppObject)
                return E_POINTER;
            *ppObject = ComPtr<IUnknown>(iid == IID_IUnknown ? this : m_object.FindInterface(iid)).detach();
            return *ppObject ? S_OK : E_NOINTERFACE;
        }

        STDMETHODIMP_(ULONG) AddRef() override { return ++m_nReferences; }

        STDMETHODIMP_(ULONG) Release() override
        {
            if (--m_nReferences > 0)
                return m_nReferences;
            m_nReferences = 1; // a sink may take and drop a reference during the farewell
            m_object.FinalRelease();
            delete &m_object;
            return 0;
        }

    private:
        CComObject& m_object;
        ULONG m_nReferences = 0;
    };

    template <class... Arguments>
    explicit CComObject(IUnknown* pOuter, Arguments&&... arguments)
        : T(std::forward<Arguments>(arguments)...), m_pOuter(pOuter ? pOuter : &m_inner)
    {
        s_pTable.store(FunctionTableOf(this), std::memory_order_relaxed);
    }

    static const void* FunctionTableOf(const typename T::Interface* pInterface)
    {
        const void* pTable;
        std::memcpy(&pTable, static_cast<const void*>(pInterface), sizeof pTable);
        return pTable;
    }

    static inline std::atomic<const void*> s_pTable;

    InnerUnknown m_inner{*this};
    IUnknown* m_pOuter;
};

template <class T, class... Arguments>
ComPtr<T> CreateObject(Arguments&&... arguments)
{
    return CComObject<T>::Create(std::forward<Arguments>(arguments)...);
}

// The one way from an interface that a caller passed to our object behind it. Null for a proxy or a foreign object.
template <class T>
ComPtr<T> ObjectFrom(IUnknown* pObject)
{
    const auto pInterface = Query<typename T::Interface>(pObject);
    return pInterface && CComObject<T>::IsInstance(pInterface.get()) ? static_cast<T*>(pInterface.get()) : nullptr;
}

} // namespace corvane
