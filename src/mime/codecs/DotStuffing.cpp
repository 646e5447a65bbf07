#include "mime/codecs/DotStuffing.h"

namespace corvane
{

bstring& UnstuffPOP3Data(bstring& bsOut, btext response)
{
    constexpr btext kLastLine = ".\r\n";
    constexpr btext kStuffedLine = "\r\n..";

    bsOut.clear();
    if (response.size() <= kLastLine.size())
        return bsOut;
    const bstring bsText = bstring::borrow(response.substr(0, response.size() - kLastLine.size()));
    const int nStatusEnd = bsText.find("\r\n");
    if (nStatusEnd < 0)
        return bsOut;

    int nDone = nStatusEnd + 2;
    bsOut.reserve(bsText.nSize - nDone);
    for (int nHit = nStatusEnd; (nHit = bsText.find(nHit, kStuffedLine)) >= 0; nHit = nDone)
    {
        bsOut.append(bsText.slice(nDone, nHit + 2));
        nDone = nHit + 3;
    }
    return bsOut.append(bsText.slice(nDone));
}

} // namespace corvane
