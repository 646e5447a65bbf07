#include "mutation/Targets.h"

#include <algorithm>
#include <map>
#include <span>

namespace corvane::test
{

namespace
{

std::vector<DISPID> ListProperties(ITypeInfo& type)
{
    std::vector<DISPID> properties;
    FUNCDESC* pMember = nullptr;
    for (UINT i = 0; SUCCEEDED(type.GetFuncDesc(i, &pMember)); ++i)
    {
        const std::span parameters(pMember->lprgelemdescParam, pMember->cParams);
        const auto isResult = [](const ELEMDESC& parameter) {
            return parameter.paramdesc.wParamFlags & PARAMFLAG_FRETVAL;
        };
        if (pMember->invkind == INVOKE_PROPERTYGET && std::ranges::all_of(parameters, isResult))
            properties.push_back(pMember->memid);
        type.ReleaseFuncDesc(pMember);
    }
    return properties;
}

const std::vector<DISPID>& PropertiesOf(IDispatch& object)
{
    static std::map<ITypeInfo*, std::vector<DISPID>> known; // the module keeps each description alive
    ComPtr<ITypeInfo> pType;
    object.GetTypeInfo(0, 0, pType.put());
    const auto [entry, bNew] = known.try_emplace(pType.get());
    return bNew ? entry->second = ListProperties(*pType) : entry->second;
}

void ReadProperty(IDispatch& object, DISPID id)
{
    DISPPARAMS none = {};
    Variant result;
    if (FAILED(object.Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr)))
        throw std::runtime_error("property " + std::to_string(id) + " cannot be read");
    if (result.vt == VT_DISPATCH)
        ReadEverything(Value(result));
}

} // namespace

void ReadEverything(const Value& value)
{
    if (value.Raw().vt != VT_DISPATCH || value.IsNothing())
        return;
    for (const DISPID id : PropertiesOf(*value.Object()))
    {
        if (id == DISPID_NEWENUM)
            std::ranges::for_each(value.Items(), ReadEverything);
        else
            ReadProperty(*value.Object(), id);
    }
}

int Choose(btext input, int nChoices)
{
    return static_cast<int>(std::hash<std::string_view>()(input) / nChoices % nChoices);
}

std::string InputPath(std::string_view name)
{
    const std::string kept = WindowsPath(CORVANE_KEPT_INPUTS "/" + std::string(name));
    return Exists(kept) ? kept : WindowsPath(CORVANE_MADE_INPUTS "/" + std::string(name));
}

const TempFolder& Scratch()
{
    static const TempFolder folder;
    return folder;
}

} // namespace corvane::test
