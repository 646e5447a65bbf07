// The DLL's entry point and the four functions that COM calls.
#include "automation/Boundary.h"
#include "automation/Registrar.h"
#include "com/ClassTable.h"

#include <Corvane.h>

using namespace corvane;

namespace
{

constexpr WORD kLibraryMajor = 1;
constexpr WORD kLibraryMinor = 0;
constexpr LCID kLibraryLocale = 1033;

HRESULT RunScripts(HRESULT (*run)(int nScriptId))
{
    for (const ClassEntry& entry : ClassTable())
    {
        if (const HRESULT hr = run(entry.nScriptId); FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT RegisterTypeLibrary()
{
    ComPtr<ITypeLib> pLibrary;
    const HRESULT hr = Module::LoadTypeLibrary(pLibrary);
    return FAILED(hr) ? hr : RegisterTypeLib(pLibrary.get(), Module::Path().null_terminate().pData, nullptr);
}

HRESULT UnregisterTypeLibrary()
{
    // Unregistering twice is no failure.
    Bstr path;
    if (FAILED(QueryPathOfRegTypeLib(LIBID_Corvane, kLibraryMajor, kLibraryMinor, kLibraryLocale, path.put())))
        return S_OK;
    return UnRegisterTypeLib(LIBID_Corvane, kLibraryMajor, kLibraryMinor, kLibraryLocale, SYS_WIN64);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, void* pProcessEnding)
{
    if (dwReason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(hInstance);
    // When the process ends, the libraries behind the cached references may be gone already.
    else if (dwReason == DLL_PROCESS_DETACH && !pProcessEnding)
        Module::Terminate();
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppObject)
{
    if (!ppObject)
        return E_POINTER;
    *ppObject = nullptr;
    for (ClassEntry& entry : ClassTable())
    {
        if (entry.clsid == clsid)
            return entry.factory.QueryInterface(iid, ppObject);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    return Module::IsLocked() ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer()
{
    return Guarded([] {
        const HRESULT hr = RunScripts(RegisterFromScript);
        return FAILED(hr) ? hr : RegisterTypeLibrary();
    });
}

STDAPI DllUnregisterServer()
{
    return Guarded([] {
        const HRESULT hr = RunScripts(UnregisterFromScript);
        return FAILED(hr) ? hr : UnregisterTypeLibrary();
    });
}
