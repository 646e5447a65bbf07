#include "automation/Collection.h"
#include "automation/ConnectionPoint.h"
#include "support/EventSink.h"
#include "support/Fixtures.h"

#include <Corvane.h>

namespace corvane::test
{

namespace
{

// The library needs interfaces from the type library; these classes borrow the smallest.
class Item : public IDispatchImpl<IFormElement>
{
public:
    explicit Item(const char* pszName = "") : m_bsName(pszName) {}

    STDMETHODIMP get_Name(BSTR* pVal) override { return Return(pVal, m_bsName); }
    STDMETHODIMP get_Value(BSTR* pVal) override
    {
        return Return(pVal, [] { return bstring().reserve(int64_t{1} << 31); });
    }

private:
    bstring m_bsName;
};

class Lookalike : public Item
{};

using Items = ICollectionOnSTLImpl<IMessages, Item>;

class Proxy : public IConnectionPointImpl
{
public:
    using IConnectionPointImpl::Fire;
    using IConnectionPointImpl::IConnectionPointImpl;
};

class Source : public EventSource<IBodyPart, Proxy, CLSID_POP3, DIID__IPOP3Events>
{
public:
    bool FireProgress(int nIndex, int nBytes)
    {
        VARIANT_BOOL varbProceed = VARIANT_TRUE;
        m_proxy.Fire(2, nIndex, nBytes, &varbProceed);
        return varbProceed;
    }
};

ComPtr<Items> ItemsNamed(std::initializer_list<const char*> names)
{
    const auto pItems = CreateObject<Items>();
    for (const char* pszName : names)
        pItems->m_items.push_back(CreateObject<Item>(pszName));
    return pItems;
}

std::string NextName(IEnumVARIANT& items)
{
    Variant item;
    return items.Next(1, &item, nullptr) == S_OK ? Value(item).Get("Name").Text() : "end";
}

TEST(Boundary, FailuresBecomeResultCodes)
{
    const auto pItem = CreateObject<Item>("kept");
    BSTR result = const_cast<BSTR>(L"stale");
    EXPECT_EQ(pItem->get_Value(&result), E_OUTOFMEMORY);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(pItem->get_Name(nullptr), E_POINTER);
    EXPECT_EQ(Value(pItem).TryCall("Missing"), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(Value(pItem).Get("name"), "kept");
}

TEST(Object, OnlyOurOwnIsFoundBehindAnInterface)
{
    const auto pItem = CreateObject<Item>();
    EXPECT_EQ(ObjectFrom<Item>(Query<IUnknown>(pItem.get()).get()).get(), pItem.get());
    EXPECT_FALSE(ObjectFrom<Item>(CreateObject<Lookalike>().get()));
    EXPECT_FALSE(ObjectFrom<Item>(CreateObject<Items>().get()));
    EXPECT_FALSE(ObjectFrom<Item>(nullptr));
}

TEST(Collection, CountsFromOne)
{
    const Value items = ItemsNamed({"a", "b"});
    EXPECT_EQ(items.Get("Count"), 2);
    EXPECT_EQ(items.Call("Item", 2).Get("Name"), "b");
    EXPECT_EQ(items.TryCall("Item", 0), E_INVALIDARG);
    EXPECT_EQ(items.TryCall("Item", 3), E_FAIL);
    EXPECT_TRUE(Value(ItemsNamed({})).Items().empty());
}

TEST(Collection, AnEnumeratorSurvivesChangesAndTheCollectionsOwner)
{
    {
        auto pItems = ItemsNamed({"a", "b", "c"});
        const auto pEnum = Query<IEnumVARIANT>(Value(pItems).Get("_NewEnum").Raw().punkVal);
        EXPECT_EQ(pEnum->Skip(1), S_OK);
        ComPtr<IEnumVARIANT> pClone;
        EXPECT_EQ(pEnum->Clone(pClone.put()), S_OK);
        EXPECT_EQ(NextName(*pEnum), "b");

        pItems->m_items.clear();
        EXPECT_EQ(NextName(*pEnum), "end");
        pItems->m_items = ItemsNamed({"w", "x", "y", "z"})->m_items;
        pItems.reset();
        EXPECT_EQ(NextName(*pClone), "x");

        Variant rest[3];
        ULONG nFetched = 0;
        EXPECT_EQ(pEnum->Next(3, rest, &nFetched), S_FALSE);
        EXPECT_EQ(nFetched, 2u);
        pEnum->Reset();
        EXPECT_EQ(NextName(*pEnum), "w");
    }
    EXPECT_FALSE(Module::IsLocked());
}

TEST(Events, AllSinksShareOneProceedFlag)
{
    const auto pSource = CreateObject<Source>();
    EventSink first(pSource), second(pSource);
    EXPECT_TRUE(pSource->FireProgress(1, 10));
    first.On("OnReceiveProgress", [](Event& event) { event.bProceed = false; });
    EXPECT_FALSE(pSource->FireProgress(2, 20));

    EXPECT_EQ(second.Fired(), (std::vector<std::string>{"OnReceiveProgress(1, 10)", "OnReceiveProgress(2, 20)"}));
    EXPECT_FALSE(second.Events().back().bProceed);
}

TEST(Events, SinksMayComeAndGoDuringAFiring)
{
    const auto pSource = CreateObject<Source>();
    EventSink first(pSource);
    std::optional<EventSink> leaving(pSource), arriving;
    first.On("OnReceiveProgress", [&](Event&) {
        arriving.emplace(pSource);
        leaving.reset();
    });
    pSource->FireProgress(1, 1);
    EXPECT_TRUE(arriving->Fired().empty());

    ComPtr<IEnumConnectionPoints> pPoints;
    ComPtr<IConnectionPoint> pPoint;
    ComPtr<IEnumConnections> pConnections;
    ASSERT_EQ(pSource->EnumConnectionPoints(pPoints.put()), S_OK);
    ASSERT_EQ(pPoints->Next(1, pPoint.put(), nullptr), S_OK);
    ASSERT_EQ(pPoint->EnumConnections(pConnections.put()), S_OK);
    EXPECT_EQ(pConnections->Skip(2), S_OK);
    EXPECT_EQ(pConnections->Skip(1), S_FALSE);
    EXPECT_TRUE(FAILED(pPoint->Unadvise(2)));
    EXPECT_TRUE(FAILED(pSource->FindConnectionPoint(DIID__ISMTPEvents, pPoint.put())));
}

} // namespace

} // namespace corvane::test
