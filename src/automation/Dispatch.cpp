#include "automation/Dispatch.h"

namespace corvane
{

HRESULT ReturnTypeInfo(ITypeInfo** ppTypeInfo, REFGUID guid) noexcept
{
    ITypeInfo* pTypeInfo = nullptr;
    const HRESULT hrFound = Module::FindTypeInfo(guid, pTypeInfo);
    const HRESULT hr = Return(ppTypeInfo, pTypeInfo);
    return FAILED(hr) ? hr : hrFound;
}

} // namespace corvane
