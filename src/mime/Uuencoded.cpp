/*
 * Cuts uuencoded files out of a plain message body and gathers the text that stands around them.
 * FindUuencodedFiles walks the body from one begin line to the next, and two positions move along:
 * nFrom, where the search goes on, and nText, where the text not yet copied begins.
 */
#include "mime/Uuencoded.h"

#include "core/Chars.h"

#include <algorithm>

namespace corvane
{

namespace
{

constexpr btext kBegin = "begin ";
constexpr btext kEnd = "end"; // the data holds no lower-case letters
constexpr int kModeLength = 3;
constexpr int kNameOffset = kBegin.length() + kModeLength + 1;

// The next line of the form "begin 644 name", or -1.
int FindBeginLine(const bstring& bsBody, int nFrom)
{
    for (int nBegin; (nBegin = bsBody.find(nFrom, kBegin)) >= 0; nFrom = nBegin + kBegin.length())
    {
        const bstring bsMode = bsBody.slice(nBegin + kBegin.length()).slice(0, kModeLength);
        if ((nBegin == 0 || bsBody[nBegin - 1] == '\n') && std::ranges::all_of(bsMode, IsAsciiDigit) &&
            bsBody.slice(nBegin).equals_at(kNameOffset - 1, " "))
            return nBegin;
    }
    return -1;
}

} // namespace

UuencodedBody FindUuencodedFiles(const bstring& bsBody)
{
    UuencodedBody found;
    int nText = 0;
    for (int nBegin, nFrom = 0; (nBegin = FindBeginLine(bsBody, nFrom)) >= 0;)
    {
        const int nNameEnd = bsBody.find(nBegin + kNameOffset, "\r\n");
        const int nEnd = nNameEnd < 0 ? -1 : bsBody.find(nNameEnd, kEnd);
        // A begin line with no end after it stops the search. As nText has not moved past it, the
        // line stays in the text if a file came before.
        if (nEnd < 0)
            break;
        found.files.push_back({bsBody.slice(nBegin + kNameOffset, nNameEnd), bsBody.slice(nNameEnd + 2, nEnd)});
        AppendAll(found.bsText, bsBody.slice(nText, nBegin));
        nFrom = nEnd + kEnd.length();
        // The rest of the end line belongs to the file. Without a line break after it, nText
        // becomes the length of the body and no text is left.
        nText = bsBody.slice(0, bsBody.find(nFrom, "\r\n")).nSize;
    }
    if (!found.files.empty())
        found.bsText.append(bsBody.slice(nText).slice(2));
    return found;
}

} // namespace corvane
