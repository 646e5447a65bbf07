#include "pop3/POP3Mailer.h"

#include "client/Protocol.h"
#include "core/Chars.h"
#include "mime/codecs/DotStuffing.h"

namespace corvane
{

namespace
{

// How many words of a command may be shown; -1 for all.
int PublicWordsOf(const bstring& bsVerb)
{
    if (bsVerb.equals_nocase("PASS"))
        return 1;
    return bsVerb.equals_nocase("APOP") || bsVerb.equals_nocase("AUTH") ? 2 : -1;
}

// Where the word numbered nWord, from 0, begins; -1 when there is none.
int FindWord(btext text, int nWord)
{
    size_t nPlace = 0;
    while (nWord-- > 0)
        nPlace = text.find_first_not_of(" \t", text.find_first_of(" \t", nPlace));
    return nPlace < text.size() ? static_cast<int>(nPlace) : -1;
}

} // namespace

bool POP3Mailer::IsResponseOk()
{
    return m_context.bsResponseBuf.view().starts_with('+');
}

bool POP3Mailer::IsResponseReceived()
{
    return m_context.bsResponseBuf.view().ends_with(m_bMultiLine && IsResponseOk() ? "\r\n.\r\n" : "\r\n");
}

bstring ExtractApopTimestamp(const bstring& bsGreeting)
{
    const int nOpen = bsGreeting.reverse_find('<');
    return nOpen < 0 ? bstring() : bstring(bsGreeting.slice(nOpen, bsGreeting.reverse_find('>') + 1).view());
}

int FindSecondWord(btext text)
{
    return FindWord(text, 1);
}

std::map<int, bstring> ParseListing(btext reply, int nMessageCount)
{
    bstring bsText;
    bstring::Vector lines;
    UnstuffPOP3Data(bsText, reply).split(lines, "\r\n", true, false);

    std::map<int, bstring> values;
    for (bstring& bsLine : lines)
    {
        const int nNumber = bsLine.to_int();
        if (bstring bsValue; nNumber >= 1 && nNumber <= nMessageCount && GetWord(bsValue, bsLine.trim(), 1))
            values.emplace(nNumber, std::move(bsValue));
    }
    return values;
}

bstring MaskSecrets(const bstring& bsCommand, bool bAnswersChallenge)
{
    // The text may hold several commands, and whatever follows AUTH in it is a payload.
    bstring bsShown;
    for (int nStart = 0, nEnd = 0; nStart < bsCommand.nSize; nStart = nEnd)
    {
        const int nLineFeed = bsCommand.find(nStart, '\n');
        nEnd = nLineFeed < 0 ? bsCommand.nSize : nLineFeed + 1;
        bstring bsLine = bsCommand.slice(nStart, nEnd);
        bsLine.trim_whitespace();

        bstring bsVerb;
        GetWord(bsVerb, bsLine, 0);
        const int nPublicWords = bAnswersChallenge ? 0 : PublicWordsOf(bsVerb);
        bAnswersChallenge |= bsVerb.equals_nocase("AUTH");

        const int nLine = static_cast<int>(bsLine.pData - bsCommand.pData);
        if (const int nSecret = nPublicWords < 0 ? -1 : FindWord(bsLine, nPublicWords); nSecret >= 0)
            AppendAll(bsShown, bsCommand.slice(nStart, nLine + nSecret), kMask,
                      bsCommand.slice(nLine + bsLine.nSize, nEnd));
        else
            AppendAll(bsShown, bsCommand.slice(nStart, nEnd));
    }
    return bsShown;
}

} // namespace corvane
