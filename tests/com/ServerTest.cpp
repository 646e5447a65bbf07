// These tests load the real DLL.
#include "support/Fixtures.h"

#include <Corvane.h>

#include <algorithm>
#include <array>
#include <set>
#include <thread>

namespace corvane::test
{

namespace
{

using Library = Handle<HMODULE, FreeLibrary>;

class Server : public testing::Test
{
protected:
    template <class Function>
    Function* Export(const char* pszName) const
    {
        return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(m_hDll.get(), pszName)));
    }

    HRESULT GetFactory(REFCLSID clsid, ComPtr<IClassFactory>& pFactory) const
    {
        return Export<decltype(DllGetClassObject)>("DllGetClassObject")(clsid, IID_IClassFactory, pFactory.put_void());
    }

    bool CanUnload() const { return Export<HRESULT()>("DllCanUnloadNow")() == S_OK; }

    wbstring m_wbsPath = ToWide(WindowsPath(Setting("CORVANE_DLL")), CP_UTF8);
    Library m_hDll{LoadLibraryW(m_wbsPath.c_str())};
};

using ServerSerial = Server;

// Counts its references and owns an aggregated object.
struct Outer : IUnknown
{
    STDMETHODIMP QueryInterface(REFIID iid, void** ppObject) override
    {
        if (iid != IID_IUnknown)
            return pInner->QueryInterface(iid, ppObject);
        *ppObject = ComPtr<IUnknown>(this).detach();
        return S_OK;
    }

    STDMETHODIMP_(ULONG) AddRef() override { return ++nReferences; }
    STDMETHODIMP_(ULONG) Release() override { return --nReferences; }

    ULONG nReferences = 1;
    ComPtr<IUnknown> pInner;
};

void CollectKeys(const std::string& path, int nDepth, std::set<std::string>& keys)
{
    RegistryKey hKey;
    RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, hKey.put());
    char szName[256];
    for (DWORD i = 0; RegEnumKeyA(hKey.get(), i, szName, sizeof szName) == ERROR_SUCCESS; ++i)
    {
        const std::string child = path + szName + "\\";
        keys.insert(child);
        if (nDepth > 1)
            CollectKeys(child, nDepth - 1, keys);
    }
}

std::set<std::string> RegistryKeys()
{
    std::set<std::string> keys;
    CollectKeys("", 2, keys);
    return keys;
}

std::string RegistryText(const std::string& path, const char* pszName = nullptr)
{
    wchar_t szText[1024] = {};
    DWORD dwSize = sizeof szText;
    RegGetValueW(HKEY_CLASSES_ROOT, ToWide(path).c_str(), ToWide(pszName).c_str(), RRF_RT_REG_SZ, nullptr, szText,
                 &dwSize);
    return Utf8(szText);
}

std::string GuidText(REFGUID guid)
{
    wchar_t szText[39];
    StringFromGUID2(guid, szText, std::size(szText));
    return Utf8(szText);
}

TEST_F(Server, StaysLoadedWhileAnObjectOrALockLives)
{
    ComPtr<IClassFactory> pFactory, pAgain;
    EXPECT_EQ(GetFactory(IID_IUploader, pFactory), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(GetFactory(CLSID_Uploader, pFactory), S_OK);
    GetFactory(CLSID_Uploader, pAgain);
    EXPECT_EQ(pFactory.get(), pAgain.get());
    EXPECT_TRUE(CanUnload());

    pFactory->LockServer(TRUE);
    EXPECT_FALSE(CanUnload());
    pFactory->LockServer(FALSE);

    ComPtr<IDispatch> pUploader;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IDispatch, pUploader.put_void()), S_OK);
    Value enumerator = Value(pUploader).Get("FormFiles").Get("_NewEnum");
    pUploader.reset();
    EXPECT_FALSE(CanUnload());
    enumerator = Value();
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IMessage, pUploader.put_void()), E_NOINTERFACE);
    EXPECT_TRUE(CanUnload());
}

TEST_F(Server, IsUnloadedUntilTheProcessRunsLowOnThreadLocalSlots)
{
    const auto staysAfterUse = [&] {
        m_hDll.reset(LoadLibraryW(m_wbsPath.c_str()));
        ComPtr<IClassFactory> pFactory;
        EXPECT_EQ(GetFactory(CLSID_POP3, pFactory), S_OK);
        pFactory.reset();
        m_hDll.reset();
        return GetModuleHandleW(m_wbsPath.c_str()) != nullptr;
    };
    EXPECT_FALSE(staysAfterUse());

    // As many as two hundred loads would have used up.
    std::array<DWORD, 200> slots;
    std::ranges::generate(slots, TlsAlloc);
    EXPECT_TRUE(staysAfterUse());
    std::ranges::for_each(slots, TlsFree);
}

TEST_F(Server, ServesManyApartmentsAndTakesNoProxyForItsOwnObject)
{
    const auto create = [&](REFCLSID clsid) {
        ComPtr<IClassFactory> pFactory;
        ComPtr<IDispatch> pObject;
        GetFactory(clsid, pFactory);
        pFactory->CreateInstance(nullptr, IID_IDispatch, pObject.put_void());
        return Value(pObject);
    };
    const auto useFromAnotherApartment = [&](IStream* pMarshalled) {
        CoInitialize(nullptr);
        {
            ComPtr<ISSL> pProxy;
            EXPECT_EQ(CoGetInterfaceAndReleaseStream(pMarshalled, IID_ISSL, pProxy.put_void()), S_OK);
            EXPECT_EQ(Value(pProxy).Get("Protocol"), 3072);
            const Value client = create(CLSID_POP3);
            EXPECT_EQ(client.TryPut("SSL", pProxy), E_INVALIDARG);
            EXPECT_EQ(client.Get("SSL").Get("Protocol"), 0);
        }
        CoUninitialize();
    };

    const Value ssl = create(CLSID_SSL).Put("Protocol", 6);
    std::vector<std::jthread> threads;
    std::array<KernelHandle, 4> done;
    for (KernelHandle& hDone : done)
    {
        IStream* pMarshalled = nullptr;
        ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ISSL, ssl.Object(), &pMarshalled), S_OK);
        hDone.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        threads.emplace_back([&, pMarshalled] {
            useFromAnotherApartment(pMarshalled);
            SetEvent(hDone.get());
        });
    }
    // This wait serves the calls that come through the proxies.
    for (const KernelHandle& hDone : done)
    {
        HANDLE hEvent = hDone.get();
        DWORD dwIndex = 0;
        EXPECT_EQ(CoWaitForMultipleHandles(0, INFINITE, 1, &hEvent, &dwIndex), S_OK);
    }
}

TEST_F(Server, AnAggregatedObjectTakesTheOuterOnesIdentity)
{
    ComPtr<IClassFactory> pFactory;
    ASSERT_EQ(GetFactory(CLSID_Uploader, pFactory), S_OK);
    Outer outer;
    EXPECT_EQ(pFactory->CreateInstance(&outer, IID_IUploader, outer.pInner.put_void()), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(pFactory->CreateInstance(&outer, IID_IUnknown, outer.pInner.put_void()), S_OK);
    {
        const auto pUploader = Query<IUploader>(&outer);
        EXPECT_EQ(outer.nReferences, 2u);
        EXPECT_EQ(Query<IUnknown>(pUploader.get()).get(), &outer);
        EXPECT_EQ(Value(pUploader).Put("Codepage", 1251).Get("Codepage"), 1251);
    }
    EXPECT_EQ(outer.nReferences, 1u);
    outer.pInner.reset();
    EXPECT_TRUE(CanUnload());
}

TEST_F(ServerSerial, UnregisteringRemovesExactlyWhatRegisteringMade)
{
    const auto regsvr32 = [&](wbtext options) {
        return _wsystem(ConcatW(L"regsvr32 ", options, L" \"", m_wbsPath, L'"').c_str());
    };
    const std::string classKey = "CLSID\\" + GuidText(CLSID_FormFile);

    const std::set<std::string> registered = RegistryKeys();
    EXPECT_EQ(regsvr32(L"/s /u"), 0);
    EXPECT_EQ(regsvr32(L"/s /u"), 0);
    const std::set<std::string> remaining = RegistryKeys();
    EXPECT_EQ(regsvr32(L"/s"), 0);

    ComPtr<ITypeLib> pLibrary;
    ASSERT_EQ(LoadRegTypeLib(LIBID_Corvane, 1, 0, 1033, pLibrary.put()), S_OK);
    std::set<std::string> ours = {"Typelib\\" + GuidText(LIBID_Corvane) + "\\"};
    for (UINT i = 0; i < pLibrary->GetTypeInfoCount(); ++i)
    {
        ComPtr<ITypeInfo> pType;
        TYPEATTR* pAttributes = nullptr;
        pLibrary->GetTypeInfo(i, pType.put());
        pType->GetTypeAttr(&pAttributes);
        ours.insert((pAttributes->typekind == TKIND_COCLASS ? "CLSID\\" : "Interface\\") + GuidText(pAttributes->guid) +
                    "\\");
        pType->ReleaseTypeAttr(pAttributes);
    }
    for (const std::string& key : registered)
        EXPECT_NE(remaining.contains(key), key.starts_with("Corvane.") || ours.contains(key)) << key;

    RegSetKeyValueA(HKEY_CLASSES_ROOT, (classKey + "\\Stale").c_str(), nullptr, REG_SZ, "x", 2);
    EXPECT_EQ(regsvr32(L"/s"), 0);
    EXPECT_EQ(RegistryKeys(), registered);
    const std::pair<std::string, std::string> values[] = {
        {classKey, "FromFile Class"},
        {classKey + "\\Stale", ""},
        {classKey + "\\ProgID", "Corvane.FromFile.1"},
        {classKey + "\\VersionIndependentProgID", "Corvane.FromFile"},
        {classKey + "\\InprocServer32", Utf8(m_wbsPath)},
        {classKey + "\\TypeLib", GuidText(LIBID_Corvane)},
        {"Corvane.FromFile\\CurVer", "Corvane.FromFile.1"},
        {"Corvane.FromFile.1\\CLSID", GuidText(CLSID_FormFile)},
        {"Corvane.FormFile", ""},
    };
    for (const auto& [path, text] : values)
        EXPECT_EQ(RegistryText(path), text) << path;
    EXPECT_EQ(RegistryText(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
}

} // namespace

} // namespace corvane::test
