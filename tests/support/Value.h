// An Automation value, driven by name as a script drives it, so that a test passes through IDispatch, the type library
// and its defaults. Texts are UTF-8; a member that fails throws, which fails the test.
//
//     const Value message = New<CMessage>();
//     message.Put("Subject", "Grüße");
//     EXPECT_TRUE(message.Call("AddStringAttachment", "text", true, "a.txt"));
//     EXPECT_EQ(message.Get("Attachments").Call("Item", 1).Get("Filename"), "a.txt");
#pragma once

#include "automation/Dispatch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace corvane
{

// So that a failed comparison shows the text.
void PrintTo(const bstring& bsText, std::ostream* pOut);
void PrintTo(const wbstring& wbsText, std::ostream* pOut);

namespace test
{

std::string Utf8(wbtext text);

class Value
{
public:
    Value() = default;
    Value(bool b) : m_value(b) {}
    Value(int n) : m_value(n) {}
    Value(const char* pszText) : Value(std::string(pszText)) {}
    Value(const std::string& text) : Value(ToWide(text, CP_UTF8)) {}
    Value(const wchar_t* pszText) : Value(wbstring(pszText)) {}
    Value(const wbstring& wbsText) : m_value(wbsText) {}
    Value(IDispatch* pObject) : m_value(pObject) {}
    Value(std::nullptr_t) : Value(static_cast<IDispatch*>(nullptr)) {}
    explicit Value(const VARIANT& value) { VariantCopy(&m_value, const_cast<VARIANT*>(&value)); }
    Value(const Value& other) : Value(static_cast<const VARIANT&>(other.m_value)) {}

    template <class T>
    Value(const ComPtr<T>& pObject) : Value(static_cast<IDispatch*>(pObject.get()))
    {}

    Value& operator=(Value other)
    {
        m_value = std::move(other.m_value);
        return *this;
    }

    static Value ByteArray(btext bytes) { return Value(Variant::ByteArray(bytes)); }

    template <class... Arguments>
    Value Call(const char* pszName, const Arguments&... arguments) const
    {
        return InvokeOrThrow(pszName, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Value(arguments)...});
    }

    Value Get(const char* pszName) const { return Call(pszName); }
    // An object is put by reference, as with a script's Set.
    const Value& Put(const char* pszName, const Value& value) const;

    // For members that are meant to fail: the HRESULT.
    template <class... Arguments>
    HRESULT TryCall(const char* pszName, const Arguments&... arguments) const
    {
        Value result;
        return Invoke(pszName, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Value(arguments)...}, result);
    }

    HRESULT TryPut(const char* pszName, const Value& value) const;

    // Each of these throws for a value of another type.
    explicit operator bool() const;
    int Int() const;
    std::string Text() const;
    std::string Bytes() const;
    IDispatch* Object() const;
    // The elements of an array, or what For Each finds in a collection.
    std::vector<Value> Items() const;

    bool IsEmpty() const { return m_value.vt == VT_EMPTY; }
    bool IsNothing() const { return m_value.vt == VT_DISPATCH && !m_value.pdispVal; }
    const VARIANT& Raw() const { return m_value; }

    // Equal values have the same type.
    bool operator==(const Value& other) const;
    friend std::ostream& operator<<(std::ostream& out, const Value& value);

private:
    HRESULT Invoke(const char* pszName, WORD wKind, const std::vector<Value>& arguments, Value& result) const;
    Value InvokeOrThrow(const char* pszName, WORD wKind, const std::vector<Value>& arguments) const;
    WORD PutKind() const { return m_value.vt == VT_DISPATCH ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT; }
    const VARIANT& Expect(VARTYPE type) const;

    Variant m_value;
};

template <class T>
Value New()
{
    return CreateObject<T>();
}

} // namespace test
} // namespace corvane
