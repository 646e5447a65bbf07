// Owners of a BSTR and of a VARIANT, and the two kinds of array that cross the interfaces.
#pragma once

#include "core/Handle.h"
#include "core/bstring.h"

#include <oleauto.h>

#include <optional>

namespace corvane
{

using Bstr = Handle<BSTR, SysFreeString>;

constexpr VARIANT_BOOL ToVariantBool(bool b)
{
    return b ? VARIANT_TRUE : VARIANT_FALSE;
}

// A Variant is a VARIANT and no more, so an array of them can be passed as arguments.
class Variant : public VARIANT
{
public:
    Variant() noexcept : VARIANT{} {}
    explicit Variant(bool b) noexcept;
    explicit Variant(int n) noexcept;
    explicit Variant(const bstring& bsText); // in the thread's ANSI code page
    explicit Variant(const wbstring& wbsText);
    explicit Variant(IDispatch* pObject) noexcept;  // adds a reference
    explicit Variant(VARIANT_BOOL* pFlag) noexcept; // by reference
    Variant(const void*) = delete;                  // any other pointer would pass for a bool
    Variant(Variant&& other) noexcept : VARIANT(other.release()) {}
    ~Variant() { VariantClear(this); }

    Variant& operator=(Variant&& other) noexcept;
    VARIANT release() noexcept;

    // A copy of the bytes, with lower bound 0.
    static Variant ByteArray(btext bytes);

    // An array of VARIANTs with lower bound 1, one for each of the values.
    template <class Values>
    static Variant ValueArray(const Values& values)
    {
        Variant array = NewArray(VT_VARIANT, 1, std::size(values));
        auto* pElement = static_cast<VARIANT*>(array.parray->pvData);
        for (const auto& value : values)
            *pElement++ = Variant(value).release();
        return array;
    }

private:
    static Variant NewArray(VARTYPE type, LONG nLowerBound, size_t nCount);
};

static_assert(sizeof(Variant) == sizeof(VARIANT));

// A script passes its variable as a reference to a VARIANT; this is the value behind it.
const VARIANT& Dereferenced(const VARIANT& value);

// The bytes of a byte array, borrowed from it; nothing for any other value.
std::optional<bstring> BorrowByteArray(const VARIANT& value);

// Nothing when the value does not convert.
std::optional<int> ToInteger(const VARIANT& value);

} // namespace corvane
