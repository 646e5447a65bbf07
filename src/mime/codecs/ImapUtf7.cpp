#include "mime/codecs/ImapUtf7.h"

#include "core/Chars.h"
#include "mime/codecs/Base64.h"

#include <algorithm>

namespace corvane
{

namespace
{

// Only the printable ASCII characters stand for themselves in a mailbox name.
bool NeedsShift(wchar_t c)
{
    return c < 0x20 || c >= 0x7F;
}

bstring& SwapFromImapBase64(bstring& bsSequence)
{
    return bsSequence.replace(',', '/').replace('&', '+');
}

// The system's UTF-7 would leave tabs and line ends as they are, so the units are encoded here: big-endian, in base64
// without padding.
void EncodeImapUtf7Run(bstring& bsOut, wbtext run)
{
    bstring bsUnits;
    bsUnits.reserve(2 * int64_t{std::ssize(run)});
    for (const wchar_t c : run)
        AppendAll(bsUnits, static_cast<char>(c >> 8), static_cast<char>(c & 0xFF));
    bstring bsDigits;
    Base64Encode(bsDigits, bsUnits, false, false).replace("=", "").replace('/', ',');
    AppendAll(bsOut, '&', bsDigits, '-');
}

// Base64 digits that make up whole UTF-16 units. In a name such as "R&D-Team" the decoder would swallow the "&D-".
bool IsShiftedText(btext digits)
{
    return digits.size() * 6 % 16 < 6 &&
           std::ranges::all_of(digits, [](char c) { return IsAsciiAlnumW(c) || c == '+' || c == ','; });
}

} // namespace

bstring& ToIMAPUTF7(bstring& bsOut, btext name, wbtext wideName, bool bEnabled)
{
    if (!bEnabled)
        return bsOut.assign(name);

    bsOut.clear();
    while (!wideName.empty())
    {
        const size_t nRun = std::ranges::find_if_not(wideName, NeedsShift) - wideName.begin();
        if (nRun > 0)
            EncodeImapUtf7Run(bsOut, wideName.substr(0, nRun));
        else
            AppendAll(bsOut, static_cast<char>(wideName.front()), wideName.front() == '&' ? "-" : "");
        wideName.remove_prefix(std::max<size_t>(nRun, 1));
    }
    return bsOut;
}

wbstring FromIMAPUTF7(btext name)
{
    const bstring bsName = bstring::borrow(name);
    wbstring wbsOut(name.length());
    int nDone = 0;
    for (int nShift; (nShift = bsName.find(nDone, '&')) >= 0;)
    {
        const int nEnd = bsName.find(nShift, '-');
        if (nEnd < 0 || !IsShiftedText(bsName.slice(nShift + 1, nEnd)))
            return ToWide(name);

        wbsOut.import_bstring_append(bsName.slice(nDone, nShift), CP_ACP);
        nDone = nEnd + 1;
        if (bstring bsSequence = bsName.slice(nShift, nDone); bsSequence.view() == "&-")
            wbsOut.append(L'&');
        else
            wbsOut.import_bstring_append(SwapFromImapBase64(bsSequence), CP_UTF7);
    }
    wbsOut.import_bstring_append(bsName.slice(nDone), CP_ACP);
    return wbsOut;
}

} // namespace corvane
