// Every class of the registered DLL, as its type library describes it.
#include "support/Fixtures.h"

#include <Corvane.h>

#include <span>

namespace corvane::test
{

namespace
{

struct Coclass
{
    std::string name;
    ComPtr<ITypeInfo> pInterface; // the dual interface's function table
};

std::vector<Coclass> AllClasses()
{
    ComPtr<ITypeLib> pLibrary;
    EXPECT_EQ(LoadRegTypeLib(LIBID_Corvane, 1, 0, 1033, pLibrary.put()), S_OK);
    std::vector<Coclass> classes;
    for (UINT i = 0; i < pLibrary->GetTypeInfoCount(); ++i)
    {
        if (TYPEKIND kind; FAILED(pLibrary->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS)
            continue;
        Bstr name;
        ComPtr<ITypeInfo> pType;
        pLibrary->GetDocumentation(i, name.put(), nullptr, nullptr, nullptr);
        pLibrary->GetTypeInfo(i, pType.put());
        // From the class to its default interface, and from that one's dispatch side to its table.
        for (const UINT nImplemented : {0u, ~0u})
        {
            HREFTYPE hType = 0;
            const ComPtr<ITypeInfo> pOuter = pType;
            pOuter->GetRefTypeOfImplType(nImplemented, &hType);
            pOuter->GetRefTypeInfo(hType, pType.put());
        }
        classes.push_back({Utf8(name.get()), pType});
    }
    return classes;
}

ComPtr<IUnknown> CreateByProgId(const Coclass& coclass, const std::string& suffix)
{
    const std::string progId = "Corvane." + (coclass.name == "FormFile" ? "FromFile" : coclass.name) + suffix;
    CLSID clsid = {};
    EXPECT_EQ(CLSIDFromProgID(ToWide(progId).c_str(), &clsid), S_OK) << progId;

    TYPEATTR* pAttributes = nullptr;
    coclass.pInterface->GetTypeAttr(&pAttributes);
    ComPtr<IUnknown> pObject;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, pAttributes->guid, pObject.put_void()), S_OK);
    coclass.pInterface->ReleaseTypeAttr(pAttributes);
    return pObject;
}

// With zero for every number and text, an empty VARIANT for every VARIANT, and null for every pointer.
HRESULT CallWithNothing(IUnknown& object, const FUNCDESC& member)
{
    std::vector<VARTYPE> types;
    for (const ELEMDESC& parameter : std::span(member.lprgelemdescParam, member.cParams))
        types.push_back(parameter.tdesc.vt == VT_VARIANT ? VT_VARIANT : VT_I8);
    VARIANT nothing = {};
    std::vector<VARIANT*> arguments(types.size(), &nothing);
    Variant result;
    EXPECT_EQ(DispCallFunc(&object, member.oVft, CC_STDCALL, VT_ERROR, member.cParams, types.data(), arguments.data(),
                           &result),
              S_OK);
    return result.scode;
}

TEST(Classes, EachIsCreatedByBothItsProgIds)
{
    const std::vector<Coclass> classes = AllClasses();
    EXPECT_EQ(classes.size(), 26u);
    for (const Coclass& coclass : classes)
        EXPECT_TRUE(CreateByProgId(coclass, "") && CreateByProgId(coclass, ".1")) << coclass.name;
}

TEST(Classes, NoMemberTripsOverNullArguments)
{
    int nCalled = 0;
    for (const Coclass& coclass : AllClasses())
    {
        const ComPtr<IUnknown> pObject = CreateByProgId(coclass, "");
        FUNCDESC* pMember = nullptr;
        for (UINT i = 0; SUCCEEDED(coclass.pInterface->GetFuncDesc(i, &pMember)); ++i, ++nCalled)
        {
            const int nParameters = pMember->cParams;
            const bool bHasResult =
                nParameters > 0 &&
                pMember->lprgelemdescParam[nParameters - 1].paramdesc.wParamFlags & PARAMFLAG_FRETVAL;
            EXPECT_EQ(CallWithNothing(*pObject, *pMember), bHasResult ? E_POINTER : S_OK)
                << coclass.name << ", id " << pMember->memid;
            coclass.pInterface->ReleaseFuncDesc(pMember);
        }
    }
    EXPECT_GT(nCalled, 500);
}

} // namespace

} // namespace corvane::test
