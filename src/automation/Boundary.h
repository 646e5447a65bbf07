// The edge of the DLL. Every COM member is one call of `Return`, `Store` or `Guarded`, which convert its values and
// turn an exception into an HRESULT:
//
//     STDMETHODIMP get_Subject(BSTR* pVal) override { return Return(pVal, m_wbsSubject); }
//     STDMETHODIMP put_UserName(BSTR newVal) override { return Store(m_bsUserName, newVal); }
//     STDMETHODIMP CPOP3::Ping(VARIANT_BOOL* pResult) { return Return(pResult, [&] { return SendNoop(); }); }
#pragma once

#include "automation/Variant.h"
#include "core/ComPtr.h"

#include <new>
#include <stdexcept>
#include <type_traits>

namespace corvane
{

// Runs `action`, which returns an HRESULT or nothing.
template <class Action>
HRESULT Guarded(Action&& action) noexcept
{
    try
    {
        if constexpr (std::is_void_v<std::invoke_result_t<Action>>)
            return action(), S_OK;
        else
        {
            static_assert(std::same_as<std::invoke_result_t<Action>, HRESULT>);
            return action();
        }
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    catch (const std::length_error&)
    {
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
}

namespace detail
{

template <class Out, class Value>
void HandOut(Out& out, Value&& value)
{
    using Plain = std::remove_cvref_t<Value>;
    if constexpr (std::invocable<Value>)
        HandOut(out, value());
    else if constexpr (std::same_as<Plain, bstring>)
        out = value.to_bstr(0);
    else if constexpr (std::same_as<Plain, wbstring>)
        out = value.to_bstr();
    else if constexpr (std::same_as<Plain, Bstr> || std::same_as<Plain, Variant>)
        out = value.release();
    else if constexpr (std::same_as<Out, VARIANT_BOOL>)
    {
        static_assert(std::same_as<Plain, bool>);
        out = ToVariantBool(value);
    }
    else if constexpr (std::is_pointer_v<Out>)
        out = ComPtr<std::remove_pointer_t<Out>>(std::forward<Value>(value)).detach();
    else
        out = static_cast<Out>(value);
}

} // namespace detail

// Hands out a value, or what a function returns: a bool, a number, a bstring (through the thread's ANSI code page), a
// wbstring, a Bstr, a Variant or a ComPtr. After a failure the result is empty.
template <class Out, class Value>
HRESULT Return(Out* pOut, Value&& value) noexcept
{
    if (!pOut)
        return E_POINTER;
    *pOut = Out{};
    return Guarded([&] { detail::HandOut(*pOut, std::forward<Value>(value)); });
}

// The put of a plain property. After a failure the field is as it was.
inline HRESULT Store(bstring& bsField, BSTR newVal) noexcept
{
    return Guarded([&] { bsField = ToBytes(BstrText(newVal)); });
}

inline HRESULT Store(wbstring& wbsField, BSTR newVal) noexcept
{
    return Guarded([&] { wbsField.assign(BstrText(newVal)); });
}

inline HRESULT Store(bool& bField, VARIANT_BOOL newVal) noexcept
{
    bField = newVal != VARIANT_FALSE;
    return S_OK;
}

template <std::signed_integral Number>
HRESULT Store(Number& nField, LONG newVal) noexcept
{
    nField = newVal;
    return S_OK;
}

// A text argument as bytes in the ANSI code page.
inline bstring BytesOf(BSTR bstr)
{
    return ToBytes(BstrText(bstr));
}

// A text argument as it is, borrowed for the length of the call.
inline wbstring TextOf(BSTR bstr)
{
    return wbstring::borrow(BstrText(bstr));
}

} // namespace corvane
