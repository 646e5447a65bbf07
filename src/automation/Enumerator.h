// The one enumerator behind IEnumVARIANT, IEnumConnections and IEnumConnectionPoints.
#pragma once

#include "automation/Boundary.h"
#include "automation/Object.h"

#include <algorithm>
#include <functional>

namespace corvane
{

// It holds a position and no iterator, so it stays safe when the sequence changes between two calls.
template <class Enum, class Element>
class CComEnumOnSTL : public Enum, public CComObjectRootEx
{
public:
    using Interface = Enum;

    // The two functions keep the sequence alive. `copy` gives its element a reference of its own and cannot fail.
    struct Sequence
    {
        std::function<size_t()> size;
        std::function<void(size_t nIndex, Element& element)> copy;
    };

    explicit CComEnumOnSTL(Sequence sequence, size_t nPosition = 0)
        : m_sequence(std::move(sequence)), m_nPosition(nPosition)
    {}

    STDMETHODIMP Next(ULONG nWanted, Element* pElements, ULONG* pnFetched) override
    {
        if (!pElements || (nWanted > 1 && !pnFetched))
            return E_POINTER;
        const ULONG nFetched = Available(nWanted);
        for (ULONG i = 0; i < nFetched; ++i)
            m_sequence.copy(m_nPosition++, pElements[i] = Element{});
        if (pnFetched)
            *pnFetched = nFetched;
        return nFetched == nWanted ? S_OK : S_FALSE;
    }

    STDMETHODIMP Skip(ULONG nWanted) override
    {
        const ULONG nSkipped = Available(nWanted);
        m_nPosition += nSkipped;
        return nSkipped == nWanted ? S_OK : S_FALSE;
    }

    STDMETHODIMP Reset() override
    {
        m_nPosition = 0;
        return S_OK;
    }

    STDMETHODIMP Clone(Enum** ppClone) override
    {
        return Return(ppClone, [&] { return CreateObject<CComEnumOnSTL>(m_sequence, m_nPosition); });
    }

protected:
    IUnknown* FindInterface(REFIID iid) { return iid == __uuidof(Enum) ? this : nullptr; }

private:
    ULONG Available(ULONG nWanted) const
    {
        const size_t nSize = m_sequence.size();
        return static_cast<ULONG>(std::min<size_t>(nWanted, nSize - std::min(m_nPosition, nSize)));
    }

    Sequence m_sequence;
    size_t m_nPosition;
};

// `pItems` is anything that points to a vector and keeps it alive; `copy(element, item)` hands out one item.
template <class Enum, class Element, class ItemsPointer, class Copy>
ComPtr<Enum> Enumerate(ItemsPointer pItems, Copy copy)
{
    using Enumerator = CComEnumOnSTL<Enum, Element>;
    return CreateObject<Enumerator>(typename Enumerator::Sequence{
        [pItems] { return pItems->size(); },
        [pItems, copy](size_t nIndex, Element& element) { copy(element, (*pItems)[nIndex]); }});
}

} // namespace corvane
