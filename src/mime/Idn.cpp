#include "mime/Idn.h"

#include "core/Handle.h"
#include "mime/codecs/Unicode.h"

#include <idn-free.h>
#include <idna.h>

namespace corvane
{

namespace
{

// Far beyond any real domain. The library's time grows with the square of the length, or worse.
constexpr size_t kMaxDomainLength = 1024;

template <class Char>
using IdnText = Handle<Char*, idn_free>;

// `convert` appends the converted code points to its first argument, or returns false.
template <class Convert>
wbstring WithDomain(wbtext address, Convert convert)
{
    const size_t nDomain = address.find('@') + 1;
    const wbtext domain = address.substr(nDomain);
    if (domain.size() > kMaxDomainLength)
        return wbstring(address);
    std::vector<uint32_t> codePoints(domain.size() + 1);
    Utf16ToUcs4(domain, codePoints.data());

    wbstring wbsConverted(address.substr(0, nDomain));
    // The library would stop at a zero, and so name another domain.
    if (domain.find(L'\0') != domain.npos || !convert(wbsConverted, codePoints.data()))
        return wbstring(address);
    return wbsConverted;
}

} // namespace

wbstring WithAsciiDomain(wbtext address)
{
    return WithDomain(address, [](wbstring& wbsOut, const uint32_t* pDomain) {
        IdnText<char> pAscii;
        if (idna_to_ascii_4z(pDomain, pAscii.put(), IDNA_ALLOW_UNASSIGNED) != IDNA_SUCCESS)
            return false;
        wbsOut.import_bstring_append(pAscii.get(), CP_UTF8);
        return true;
    });
}

wbstring WithUnicodeDomain(wbtext address)
{
    return WithDomain(address, [](wbstring& wbsOut, const uint32_t* pDomain) {
        IdnText<uint32_t> pUnicode;
        if (idna_to_unicode_4z4z(pDomain, pUnicode.put(), IDNA_ALLOW_UNASSIGNED) != IDNA_SUCCESS)
            return false;
        Ucs4ToUtf16(wbsOut, pUnicode.get());
        return true;
    });
}

} // namespace corvane
