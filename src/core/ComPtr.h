// One counted reference to a COM interface or to one of our own objects.
#pragma once

#include <unknwn.h>

#include <concepts>
#include <cstddef>
#include <utility>

namespace corvane
{

template <class T>
class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(other.detach()) {}

    // Adds a reference of its own.
    ComPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }

    template <std::derived_from<T> Derived>
    ComPtr(ComPtr<Derived> other) : m_p(other.detach())
    {}

    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    explicit operator bool() const { return m_p != nullptr; }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    T* detach() { return std::exchange(m_p, nullptr); }

    void reset()
    {
        if (T* p = detach())
            p->Release();
    }

    // For a function that returns a reference through a parameter.
    T** put()
    {
        reset();
        return &m_p;
    }

    void** put_void() { return reinterpret_cast<void**>(put()); }

private:
    T* m_p = nullptr;
};

// Null when there is no object or it lacks the interface.
template <class Interface>
ComPtr<Interface> Query(IUnknown* pObject)
{
    ComPtr<Interface> pInterface;
    if (pObject)
        pObject->QueryInterface(__uuidof(Interface), pInterface.put_void());
    return pInterface;
}

} // namespace corvane
