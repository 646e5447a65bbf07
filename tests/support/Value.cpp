/*
 * Turns calls by name into IDispatch calls and checks what comes back. Calls and puts all meet in
 * Invoke; InvokeOrThrow makes an exception of a failed HRESULT, while the Try forms return it. The
 * methods that read a value go through Expect, which converts nothing, so a member that answers
 * with a neighbouring type fails its test.
 */
#include "support/Value.h"

#include <sstream>
#include <stdexcept>

namespace corvane
{

void PrintTo(const bstring& bsText, std::ostream* pOut)
{
    *pOut << testing::PrintToString(std::string(bsText.view()));
}

void PrintTo(const wbstring& wbsText, std::ostream* pOut)
{
    *pOut << testing::PrintToString(test::Utf8(wbsText));
}

namespace test
{

std::string Utf8(wbtext text)
{
    return std::string(ToBytes(text, CP_UTF8).view());
}

HRESULT Value::Invoke(const char* pszName, WORD wKind, const std::vector<Value>& arguments, Value& result) const
{
    const ComPtr<IDispatch> pObject = Object();
    wbstring wbsName;
    wbsName.import_bstring_append(pszName, CP_UTF8); // unlike ToWide, without a line of trace for every call
    DISPID id = 0;
    if (const HRESULT hr = pObject->GetIDsOfNames(IID_NULL, &wbsName.null_terminate().pData, 1, 0, &id); FAILED(hr))
        return hr;

    std::vector<VARIANT> reversed;
    // IDispatch wants the last argument first: ("text", true) is passed as {true, "text"}. These
    // are plain copies of VARIANTs that `arguments` still owns, so they are not cleared here.
    for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument)
        reversed.push_back(argument->Raw());
    DISPID putId = DISPID_PROPERTYPUT;
    // A put has to name its value DISPID_PROPERTYPUT, so it has one named argument; a call has
    // none.
    const UINT nNamed = (wKind & DISPATCH_METHOD) == 0;
    DISPPARAMS parameters = {reversed.data(), &putId, static_cast<UINT>(reversed.size()), nNamed};
    EXCEPINFO exception = {};
    const HRESULT hr = pObject->Invoke(id, IID_NULL, 0, wKind, &parameters, &result.m_value, &exception, nullptr);
    // The member's own error is in the exception record, and tests compare that one.
    return hr == DISP_E_EXCEPTION ? exception.scode : hr;
}

Value Value::InvokeOrThrow(const char* pszName, WORD wKind, const std::vector<Value>& arguments) const
{
    Value result;
    if (const HRESULT hr = Invoke(pszName, wKind, arguments, result); FAILED(hr))
        throw std::runtime_error(Concat(pszName, " failed with 0x").append_int(hr, 16).c_str());
    return result;
}

const Value& Value::Put(const char* pszName, const Value& value) const
{
    InvokeOrThrow(pszName, value.PutKind(), {value});
    return *this;
}

HRESULT Value::TryPut(const char* pszName, const Value& value) const
{
    Value result;
    return Invoke(pszName, value.PutKind(), {value}, result);
}

const VARIANT& Value::Expect(VARTYPE type) const
{
    if (m_value.vt != type)
        throw std::runtime_error(Concat("expected a VARIANT of type ", type, ", not ", m_value.vt).c_str());
    return m_value;
}

Value::operator bool() const
{
    const VARIANT_BOOL value = Expect(VT_BOOL).boolVal;
    // VARIANT_TRUE is -1. A member that answers 1 would look true in C++, yet is no proper
    // Automation Boolean, so it fails here.
    EXPECT_TRUE(value == VARIANT_TRUE || value == VARIANT_FALSE) << value;
    return value;
}

int Value::Int() const
{
    return Expect(VT_I4).lVal;
}

std::string Value::Text() const
{
    return Utf8(BstrText(Expect(VT_BSTR).bstrVal));
}

std::string Value::Bytes() const
{
    return std::string(BorrowByteArray(Expect(VT_ARRAY | VT_UI1))->view());
}

IDispatch* Value::Object() const
{
    // Nothing is a VT_DISPATCH with a null pointer, which Expect alone would let through.
    if (IsNothing())
        throw std::runtime_error("expected an object, not Nothing");
    return Expect(VT_DISPATCH).pdispVal;
}

std::vector<Value> Value::Items() const
{
    std::vector<Value> items;
    if (m_value.vt == (VT_ARRAY | VT_VARIANT))
    {
        EXPECT_EQ(m_value.parray->rgsabound[0].lLbound, 1);
        for (ULONG i = 0; i < m_value.parray->rgsabound[0].cElements; ++i)
            items.emplace_back(static_cast<const VARIANT*>(m_value.parray->pvData)[i]);
        return items;
    }
    const auto pEnum = Query<IEnumVARIANT>(Get("_NewEnum").Expect(VT_UNKNOWN).punkVal);
    // The fresh Value releases the last element first, since Next overwrites the VARIANT without
    // clearing it.
    for (Value item; pEnum->Next(1, &item.m_value, nullptr) == S_OK; item = Value())
        items.push_back(item);
    return items;
}

bool Value::operator==(const Value& other) const
{
    if (m_value.vt != other.m_value.vt)
        return false;
    if (m_value.vt == VT_DISPATCH)
        return m_value.pdispVal == other.m_value.pdispVal;
    // Other types are compared by their printed form, so one that cannot be printed throws.
    // Value(1) and Value("1") already differ by type.
    return testing::PrintToString(*this) == testing::PrintToString(other);
}

std::ostream& operator<<(std::ostream& out, const Value& value)
{
    switch (value.Raw().vt)
    {
    case VT_EMPTY:
        return out << "Empty";
    case VT_BOOL:
        return out << (value ? "True" : "False");
    case VT_I4:
        return out << value.Int();
    case VT_BSTR:
        return out << '"' << value.Text() << '"';
    case VT_ARRAY | VT_UI1:
        return out << "bytes " << testing::PrintToString(value.Bytes());
    case VT_DISPATCH:
        return out << (value.IsNothing() ? "Nothing" : "Object");
    default:
        throw std::runtime_error(Concat("cannot show a VARIANT of type ", value.Raw().vt).c_str());
    }
}

} // namespace test
} // namespace corvane
