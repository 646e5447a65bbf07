#include "automation/Module.h"

#include "automation/Boundary.h"

#include <algorithm>
#include <atomic>
#include <mutex>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace corvane
{

namespace
{

// Its references are counted by hand: a destructor would release them while the process is being torn down.
struct KnownType
{
    GUID guid;
    ITypeInfo* pTypeInfo;
};

std::atomic<long> g_nLocks;
std::mutex g_typesMutex;
ITypeLib* g_pLibrary;
std::vector<KnownType> g_types;

} // namespace

HMODULE Module::Instance()
{
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

wbstring Module::Path()
{
    constexpr int kLongestPath = 32767;
    wbstring wbsPath(kLongestPath);
    wbsPath.nSize = static_cast<int>(GetModuleFileNameW(Instance(), wbsPath.pData, kLongestPath));
    return wbsPath;
}

HRESULT Module::LoadTypeLibrary(ComPtr<ITypeLib>& pLibrary)
{
    return LoadTypeLibEx(Path().c_str(), REGKIND_NONE, pLibrary.put());
}

HRESULT Module::FindTypeInfo(REFGUID guid, ITypeInfo*& pTypeInfo) noexcept
{
    return Guarded([&] {
        const std::lock_guard lock(g_typesMutex);
        if (const auto known = std::ranges::find(g_types, guid, &KnownType::guid); known != g_types.end())
        {
            pTypeInfo = known->pTypeInfo;
            return S_OK;
        }
        if (!g_pLibrary)
        {
            ComPtr<ITypeLib> pLibrary;
            if (const HRESULT hr = LoadTypeLibrary(pLibrary); FAILED(hr))
                return hr;
            g_pLibrary = pLibrary.detach();
        }
        g_types.reserve(g_types.size() + 1);
        const HRESULT hr = g_pLibrary->GetTypeInfoOfGuid(guid, &pTypeInfo);
        if (SUCCEEDED(hr))
            g_types.push_back({guid, pTypeInfo});
        return hr;
    });
}

void Module::Lock() noexcept
{
    ++g_nLocks;
}

void Module::Unlock() noexcept
{
    --g_nLocks;
}

bool Module::IsLocked() noexcept
{
    return g_nLocks != 0;
}

void Module::Terminate() noexcept
{
    for (const KnownType& type : g_types)
        type.pTypeInfo->Release();
    g_types.clear();
    if (g_pLibrary)
        std::exchange(g_pLibrary, nullptr)->Release();
}

} // namespace corvane
