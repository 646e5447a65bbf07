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

// The white space around the words stays, and with it the line break.
void AppendMasked(bstring& bsShown, const bstring& bsLine, int nPublicWords)
{
    bstring bsWords = bsLine.slice(0);
    const int nSecret = nPublicWords < 0 ? -1 : FindWord(bsWords.trim_whitespace(), nPublicWords);
    if (nSecret < 0)
        AppendAll(bsShown, bsLine);
    else
        AppendAll(bsShown, std::string_view(bsLine.begin(), bsWords.begin() + nSecret), kMask,
                  std::string_view(bsWords.end(), bsLine.end()));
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

// A message after the status line may be of any size; a listing, only as long as the mailbox has messages for it.
bool POP3Mailer::IsDataPastReplyLimit()
{
    const bstring& bsReply = m_context.bsResponseBuf;
    return m_bMultiLine && IsResponseOk() && bsReply.view().find("\r\n") < size_t{kMaxReplySize} &&
           (m_nMaxListingSize < 0 || bsReply.nSize <= m_nMaxListingSize);
}

void POP3Mailer::Await(Expected expected, int nMessageCount)
{
    // A number, a blank and a unique id of at most 70 characters, with room to spare.
    constexpr int64_t kMaxListingLine = 128;
    m_bMultiLine = expected != Expected::Line;
    m_nMaxListingSize =
        expected == Expected::Listing ? kMaxReplySize + kMaxListingLine * std::max(nMessageCount, 0) : -1;
}

bstring ExtractApopTimestamp(const bstring& bsGreeting)
{
    const int nOpen = bsGreeting.reverse_find('<');
    const int nClose = bsGreeting.reverse_find('>');
    // "<>" would salt every digest alike.
    return nOpen >= 0 && nClose > nOpen + 1 ? bstring(bsGreeting.slice(nOpen, nClose + 1).view()) : bstring();
}

int FindSecondWord(btext text)
{
    return FindWord(text, 1);
}

Listing ParseListing(btext reply, int nMessageCount)
{
    bstring bsText;
    bstring::Vector lines;
    UnstuffPOP3Data(bsText, reply).split(lines, "\r\n", true, false);

    Listing values;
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
        const bstring bsLine = bsCommand.slice(nStart, nEnd);

        bstring bsVerb;
        GetWord(bsVerb, bsLine.slice(0).trim_whitespace(), 0);
        AppendMasked(bsShown, bsLine, bAnswersChallenge ? 0 : PublicWordsOf(bsVerb));
        bAnswersChallenge |= bsVerb.equals_nocase("AUTH");
    }
    return bsShown;
}

} // namespace corvane
