// The registered DLL's objects, driven by name as a script drives them. Whatever fails throws.
#pragma once

#include "Job.h"
#include "automation/Variant.h"
#include "core/ComPtr.h"

#include <objbase.h>

namespace corvane::bench
{

// From UTF-8. ToWide would try to write a trace line, at the cost of the work being timed.
inline wbstring Widened(btext text)
{
    wbstring wbsText;
    return std::move(wbsText.import_bstring_append(text, CP_UTF8));
}

// "Message" is looked up as "Corvane.Message". A class that is not registered throws with its
// short name.
inline CLSID ClassId(const char* pszClass)
{
    CLSID clsid;
    Require(SUCCEEDED(CLSIDFromProgID(Widened(Concat("Corvane.", pszClass)).c_str(), &clsid)), pszClass);
    return clsid;
}

// Holds one reference to a COM object, and copies refer to that same object. The methods are const
// because they change the COM object and not the pointer.
class Object
{
public:
    explicit Object(ComPtr<IDispatch> pObject) : m_pObject(std::move(pObject)) {}

    static Object Create(const char* pszClass)
    {
        ComPtr<IDispatch> pObject;
        // The HRESULT can be left aside: after a failure the pointer is null, which the next line
        // catches.
        CoCreateInstance(ClassId(pszClass), nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, pObject.put_void());
        Require(bool(pObject), pszClass);
        return Object(pObject);
    }

    template <class... Values>
    Variant Call(const char* pszName, const Values&... values) const
    {
        // DISPPARAMS wants the last argument first. Inserting each value at the front turns (1,
        // false) into {false, 1}.
        std::vector<Variant> reversed;
        (reversed.insert(reversed.begin(), ToVariant(values)), ...);
        // Both flags are given, so one call serves methods and property reads alike.
        return Invoke(pszName, DISPATCH_METHOD | DISPATCH_PROPERTYGET, reversed);
    }

    // For a member that answers whether it has succeeded.
    template <class... Values>
    const Object& Do(const char* pszName, const Values&... values) const
    {
        // The reference returned is good only as long as this object. A chain that starts from a
        // temporary must end in the same statement or be copied.
        Require(Call(pszName, values...).boolVal, pszName);
        return *this;
    }

    template <class... Values>
    Object Child(const char* pszName, const Values&... values) const
    {
        const Variant child = Call(pszName, values...);
        // An empty object pointer counts as a failure too, so a Child that returns can be called.
        Require(child.vt == VT_DISPATCH && child.pdispVal, pszName);
        return Object(child.pdispVal);
    }

    template <class Value>
    const Object& Put(const char* pszName, const Value& value) const
    {
        std::vector<Variant> values;
        values.push_back(ToVariant(value));
        // An object is put by reference and a plain value by value: Put("Message", message) uses
        // PROPERTYPUTREF, Put("PortNumber", 25) uses PROPERTYPUT.
        Invoke(pszName, values[0].vt == VT_DISPATCH ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, values);
        return *this;
    }

    int Count() const { return Call("Count").lVal; }

    // In UTF-8.
    std::string Text(const char* pszName) const
    {
        // The Variant that owns the text lives until the end of the statement, by which time the
        // string has its own copy.
        return std::string(ToBytes(BstrText(Call(pszName).bstrVal), CP_UTF8).view());
    }

private:
    static Variant ToVariant(bool b) { return Variant(b); }
    static Variant ToVariant(int n) { return Variant(n); }
    // Without this overload a literal would go to the bool one, because a pointer converts to bool
    // more readily than to std::string.
    static Variant ToVariant(const char* pszText) { return Variant(Widened(pszText)); }
    static Variant ToVariant(const std::string& text) { return ToVariant(text.c_str()); }
    static Variant ToVariant(const Object& object) { return Variant(object.m_pObject.get()); }

    // By reference, as a script passes its variables.
    static Variant ToVariant(const Variant& value)
    {
        // Only points at the caller's Variant, which must therefore outlive the call.
        Variant reference;
        reference.vt = VT_BYREF | VT_VARIANT;
        reference.pvarVal = const_cast<Variant*>(&value);
        return reference;
    }

    Variant Invoke(const char* pszName, WORD wKind, std::vector<Variant>& reversed) const
    {
        wbstring wbsName = Widened(pszName);
        DISPID id = 0;
        DISPID putId = DISPID_PROPERTYPUT;
        // A property put must name its value DISPID_PROPERTYPUT, so the count of named arguments
        // is 1 for puts. For calls it is 0 and putId is ignored.
        DISPPARAMS parameters = {reversed.data(), &putId, static_cast<UINT>(reversed.size()),
                                 (wKind & DISPATCH_METHOD) == 0};
        Variant result;
        // The id is looked up on each call, and Invoke is reached only if the name was found.
        Require(SUCCEEDED(m_pObject->GetIDsOfNames(IID_NULL, &wbsName.null_terminate().pData, 1, 0, &id)) &&
                    SUCCEEDED(m_pObject->Invoke(id, IID_NULL, 0, wKind, &parameters, &result, nullptr, nullptr)),
                pszName);
        return result;
    }

    ComPtr<IDispatch> m_pObject;
};

// A client that knows its server and its user, and is not connected yet.
inline Object NewClient(const char* pszClass, const std::string& port, const std::string& user = {})
{
    // Throws if HOST or PASSWORD is not set or the port is not a number.
    const Object client = Object::Create(pszClass);
    client.Put("ServerName", Setting("HOST")).Put("PortNumber", std::stoi(port));
    return client.Put("UserName", user).Put("Password", Setting("PASSWORD"));
}

inline Object NewMessage(const std::string& subject, const std::string& text)
{
    const Object message = Object::Create("Message");
    // The same two addresses as in Compose in Peer.cpp.
    message.Put("FromAddr", "alice@example.test").Put("ToAddr", "bob@example.test");
    return message.Put("Subject", subject).Put("BodyText", text);
}

} // namespace corvane::bench
