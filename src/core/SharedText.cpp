#include "core/SharedText.h"

#include <functional>

namespace corvane
{

SharedText Share(bstring& bsText)
{
    const SharedText pShared = std::make_shared<bstring>(std::move(bsText));
    bsText.attach(*pShared);
    return pShared;
}

SharedText SharePart(const SharedText& pWhole, btext part)
{
    constexpr std::less<const char*> isBefore;
    if (!pWhole || isBefore(part.data(), pWhole->begin()) || isBefore(pWhole->end(), part.data() + part.size()))
        return nullptr;
    const auto pBoth = std::make_shared<std::pair<SharedText, bstring>>(pWhole, bstring::borrow(part));
    return {pBoth, &pBoth->second};
}

} // namespace corvane
