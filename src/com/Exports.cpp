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

// The library is listed under the neutral locale as well as its own. Whoever has only an interface's id looks there, as
// COM does when it makes a proxy for another apartment.
wbstring NeutralLibraryKey()
{
    wchar_t szLibrary[39];
    StringFromGUID2(LIBID_Corvane, szLibrary, std::size(szLibrary));
    return ConcatW(L"TypeLib\\", szLibrary, L'\\', kLibraryMajor, L'.', kLibraryMinor, L"\\0");
}

HRESULT RegisterTypeLibrary()
{
    ComPtr<ITypeLib> pLibrary;
    wbstring wbsPath = Module::Path();
    if (const HRESULT hr = Module::LoadTypeLibrary(pLibrary); FAILED(hr))
        return hr;
    if (const HRESULT hr = RegisterTypeLib(pLibrary.get(), wbsPath.null_terminate().pData, nullptr); FAILED(hr))
        return hr;
    const LSTATUS nError = RegSetKeyValueW(HKEY_CLASSES_ROOT, NeutralLibraryKey().append(L"\\win64").c_str(), nullptr,
                                           REG_SZ, wbsPath.pData, (wbsPath.nSize + 1) * sizeof(wchar_t));
    return HRESULT_FROM_WIN32(nError);
}

HRESULT UnregisterTypeLibrary()
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, NeutralLibraryKey().c_str());
    // Unregistering twice is no failure.
    Bstr path;
    if (FAILED(QueryPathOfRegTypeLib(LIBID_Corvane, kLibraryMajor, kLibraryMinor, kLibraryLocale, path.put())))
        return S_OK;
    return UnRegisterTypeLib(LIBID_Corvane, kLibraryMajor, kLibraryMinor, kLibraryLocale, SYS_WIN64);
}

// The compiler's runtime takes a thread-local slot at every load and never gives it back, and it ends the process when
// none is left. A host that starts and stops COM for each job would get there after a thousand jobs, so once many slots
// are gone the module stays loaded.
void StayLoadedWhenSlotsRunLow()
{
    constexpr DWORD kManySlots = 128;
    const DWORD dwLowestFree = TlsAlloc();
    TlsFree(dwLowestFree);
    if (HMODULE hPinned; dwLowestFree >= kManySlots)
    {
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<const wchar_t*>(Module::Instance()), &hPinned);
    }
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
    StayLoadedWhenSlotsRunLow();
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
