#include "mime/codecs/ImapUtf7.h"

#include "core/Chars.h"

#include <algorithm>

namespace corvane
{

namespace
{

bool NeedsShift(wchar_t c)
{
    return c >= 0x7F;
}

// Only the first "+" of a UTF-7 sequence is its shift character; any other is a base64 digit.
bstring& SwapToImapBase64(bstring& bsSequence)
{
    if (!bsSequence.replace('/', ',').empty())
        bsSequence.pData[0] = '&';
    return bsSequence;
}

bstring& SwapFromImapBase64(bstring& bsSequence)
{
    return bsSequence.replace(',', '/').replace('&', '+');
}

void EncodeImapUtf7Run(bstring& bsOut, wbtext run)
{
    bstring bsSequence = ToBytes(run, CP_UTF7);
    AppendAll(bsOut, SwapToImapBase64(bsSequence));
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
