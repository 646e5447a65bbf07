// The fields or the files of a form, by name and in the order of their names.
#pragma once

#include "automation/Collection.h"
#include "upload/FormPart.h"

#include <iterator>
#include <map>
#include <string>

namespace corvane
{

template <class Dual, class Part>
class FormCollection : public IDispatchImpl<Dual>
{
public:
    void Add(btext name, const ComPtr<Part>& pPart)
    {
        const auto [held, bNew] = m_map.try_emplace(KeyOf(name), pPart);
        if (!bNew)
            held->second->Merge(*pPart);
        Rewind();
    }

    void Clear()
    {
        m_map.clear();
        Rewind();
    }

    void SetCodepage(int nCodepage)
    {
        for (const auto& [name, pPart] : m_map)
            pPart->m_nCodepage = nCodepage;
    }

    STDMETHODIMP get_Count(LONG* pVal) override { return Return(pVal, m_map.size()); }

    STDMETHODIMP Item(VARIANT Index, VARIANT* pResult) override
    {
        if (!pResult)
            return E_POINTER;
        const VARIANT& index = Dereferenced(Index);
        if ((index.vt & ~VT_BYREF) == VT_BSTR)
        {
            const BSTR name = index.vt & VT_BYREF ? *index.pbstrVal : index.bstrVal;
            return Return(pResult, [&] { return Variant(FindOrEmpty(BytesOf(name)).get()); });
        }
        const int nPosition = ToInteger(index).value_or(0);
        if (nPosition < 1 || std::cmp_greater(nPosition, m_map.size()))
            return E_INVALIDARG;
        return Return(pResult, Variant(At(nPosition - 1).get()));
    }

    STDMETHODIMP get__NewEnum(IUnknown** pVal) override
    {
        return Return(pVal, [&] {
            const auto pSnapshot = std::make_shared<std::vector<ComPtr<Part>>>();
            for (const auto& [name, pPart] : m_map)
                pSnapshot->push_back(pPart);
            return EnumerateObjects<Part>(pSnapshot);
        });
    }

private:
    using Map = std::map<std::string, ComPtr<Part>>;

    static std::string KeyOf(btext name) { return std::string(name.substr(0, name.find('\0'))); }

    // A script may read a field that the form lacks and get an empty value rather than an error.
    ComPtr<Part> FindOrEmpty(btext name) const
    {
        const auto held = m_map.find(KeyOf(name));
        return held == m_map.end() ? CreateObject<Part>() : held->second;
    }

    // Walks from the last position asked for, so that a loop over all positions is linear.
    const ComPtr<Part>& At(int nIndex)
    {
        std::advance(m_iter, nIndex - std::exchange(m_nIterIndex, nIndex));
        return m_iter->second;
    }

    void Rewind()
    {
        m_iter = m_map.begin();
        m_nIterIndex = 0;
    }

    Map m_map;
    typename Map::const_iterator m_iter = m_map.begin();
    int m_nIterIndex = 0;
};

using CFormElements = FormCollection<IFormElements, CFormElement>;
using CFormFiles = FormCollection<IFormFiles, CFormFile>;

} // namespace corvane
