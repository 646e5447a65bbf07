// The owner of one platform handle. Each kind of handle is a one-line alias beside the code that uses it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

namespace corvane
{

template <class T, auto Close>
class Handle
{
public:
    Handle() = default;
    explicit Handle(T value) { reset(value); }
    Handle(Handle&& other) noexcept : m_value(other.release()) {}
    ~Handle() { reset(); }

    Handle& operator=(Handle&& other) noexcept
    {
        reset(other.release());
        return *this;
    }

    explicit operator bool() const { return m_value != T(); }
    T get() const { return m_value; }
    T operator->() const { return m_value; }
    T release() { return std::exchange(m_value, T()); }

    // For a function that returns the handle through a parameter.
    T* put()
    {
        reset();
        return &m_value;
    }

    void reset(T value = T())
    {
        // Files, searches and sockets report failure as -1, everything else as 0.
        const T old = std::exchange(m_value, (intptr_t)value == -1 ? T() : value);
        if (old == T())
            return;
        // Closing on the way out of a failure must not hide its cause.
        const DWORD dwError = GetLastError();
        Close(old);
        SetLastError(dwError);
    }

private:
    T m_value = T();
};

using KernelHandle = Handle<HANDLE, CloseHandle>;
using RegistryKey = Handle<HKEY, RegCloseKey>;

} // namespace corvane
