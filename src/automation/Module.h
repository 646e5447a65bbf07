// What the whole DLL shares: its instance handle, its embedded type library and the count of locks that keep it loaded.
#pragma once

#include "core/ComPtr.h"
#include "core/bstring.h"

#include <oaidl.h>

namespace corvane
{

class Module
{
public:
    static HMODULE Instance();
    static wbstring Path();

    // Read from the module's own file, so the objects work whether or not the library is registered.
    static HRESULT LoadTypeLibrary(ComPtr<ITypeLib>& pLibrary);
    // The description of an interface or class. The module keeps the reference until Terminate.
    static HRESULT FindTypeInfo(REFGUID guid, ITypeInfo*& pTypeInfo) noexcept;

    static void Lock() noexcept;
    static void Unlock() noexcept;
    static bool IsLocked() noexcept;

    static void Terminate() noexcept;
};

// Holds one module lock for as long as it lives.
class ModuleLock
{
public:
    ModuleLock() noexcept { Module::Lock(); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
    ~ModuleLock() { Module::Unlock(); }
};

} // namespace corvane
