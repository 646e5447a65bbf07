#include "automation/Variant.h"

#include <new>

namespace corvane
{

Variant::Variant(bool b) noexcept : Variant()
{
    vt = VT_BOOL;
    boolVal = ToVariantBool(b);
}

Variant::Variant(int n) noexcept : Variant()
{
    vt = VT_I4;
    lVal = n;
}

Variant::Variant(const bstring& bsText) : Variant()
{
    bstrVal = bsText.to_bstr(0);
    vt = VT_BSTR;
}

Variant::Variant(const wbstring& wbsText) : Variant()
{
    bstrVal = wbsText.to_bstr();
    vt = VT_BSTR;
}

Variant::Variant(IDispatch* pObject) noexcept : Variant()
{
    vt = VT_DISPATCH;
    pdispVal = pObject;
    if (pObject)
        pObject->AddRef();
}

Variant::Variant(VARIANT_BOOL* pFlag) noexcept : Variant()
{
    vt = VT_BOOL | VT_BYREF;
    pboolVal = pFlag;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    std::swap<VARIANT>(*this, other);
    return *this;
}

VARIANT Variant::release() noexcept
{
    return std::exchange<VARIANT>(*this, VARIANT{});
}

Variant Variant::NewArray(VARTYPE type, LONG nLowerBound, size_t nCount)
{
    Variant array;
    array.parray = SafeArrayCreateVector(type, nLowerBound, static_cast<ULONG>(nCount));
    if (!array.parray)
        throw std::bad_alloc();
    array.vt = VT_ARRAY | type;
    return array;
}

Variant Variant::ByteArray(btext bytes)
{
    Variant array = NewArray(VT_UI1, 0, bytes.size());
    bytes.copy(static_cast<char*>(array.parray->pvData), bytes.size());
    return array;
}

const VARIANT& Dereferenced(const VARIANT& value)
{
    return value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal ? *value.pvarVal : value;
}

std::optional<bstring> BorrowByteArray(const VARIANT& value)
{
    if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray || value.parray->cDims == 0)
        return std::nullopt;
    const auto* pBytes = static_cast<const char*>(value.parray->pvData);
    const ULONG nCount = value.parray->rgsabound[0].cElements;
    if (!pBytes && nCount > 0)
        return std::nullopt;
    return bstring::borrow(btext(pBytes, nCount));
}

std::optional<int> ToInteger(const VARIANT& value)
{
    Variant number;
    if (FAILED(VariantChangeType(&number, const_cast<VARIANT*>(&value), 0, VT_I4)))
        return std::nullopt;
    return number.lVal;
}

} // namespace corvane
