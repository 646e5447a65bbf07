#include "mime/codecs/HeaderDecoding.h"

#include "core/Chars.h"
#include "core/OperationScope.h"
#include "mime/codecs/TransferEncoding.h"
#include "mime/codecs/Unicode.h"

#include <algorithm>

namespace corvane
{

namespace
{

constexpr btext kWordStart = "=?";
constexpr btext kWordEnd = "?=";
constexpr int kEncodingMarkLength = 3; // "?B?" or "?Q?"

void AddChunk(std::vector<MimeWordChunk>& chunks, MimeWordChunk chunk)
{
    const bool bJoins = !chunks.empty() && chunks.back().m_bEncoded == chunk.m_bEncoded &&
                        (!chunk.m_bEncoded || chunks.back().m_nCodepage == chunk.m_nCodepage);
    if (bJoins)
        AppendAll(chunks.back().m_bsData, chunk.m_bsData);
    else
        chunks.push_back(std::move(chunk));
}

bool IsEncodingMark(const bstring& bsValue, int nPos)
{
    return bsValue.equals_at(nPos, "?b?") || bsValue.equals_at(nPos, "?q?");
}

MimeWordChunk DecodeWord(bstring bsCharset, char encoding, btext text)
{
    MimeWordChunk chunk{{}, GetCodepageFromCharset(bsCharset.remove_whitespace()), true};
    if (ToAsciiLower(encoding) == 'q')
        QPDecode(chunk.m_bsData, text, true);
    else
        Base64Decode(chunk.m_bsData, text);
    return chunk;
}

// Plain chunks borrow from the value.
std::vector<MimeWordChunk> CutIntoChunks(const bstring& bsValue)
{
    std::vector<MimeWordChunk> chunks;
    int nDone = 0;
    for (int nStart; (nStart = bsValue.find(nDone, kWordStart)) >= 0;)
    {
        const int nCharset = nStart + kWordStart.length();
        const int nMark = bsValue.find(nCharset, '?');
        if (!IsEncodingMark(bsValue, nMark))
        {
            AddChunk(chunks, {bsValue.slice(nDone, nCharset)});
            nDone = nCharset;
            continue;
        }
        const int nText = nMark + kEncodingMarkLength;
        const int nEnd = bsValue.find(nText, kWordEnd);
        if (nEnd < 0)
            break; // nor can any later word end

        if (const bstring bsBefore = bsValue.slice(nDone, nStart); !std::ranges::all_of(bsBefore, IsWhiteSpace))
            AddChunk(chunks, {bsBefore});
        AddChunk(chunks, DecodeWord(bsValue.slice(nCharset, nMark), bsValue[nMark + 1], bsValue.slice(nText, nEnd)));
        nDone = nEnd + kWordEnd.length();
    }
    AddChunk(chunks, {bsValue.slice(nDone)});
    return chunks;
}

int CodepageOf(const MimeWordChunk& chunk, int nDefaultCodepage)
{
    if (chunk.m_bEncoded)
        return chunk.m_nCodepage;
    // UTF-7 would take the "+" of an address for the start of a shifted sequence.
    return nDefaultCodepage == CP_UTF7 && chunk.m_bsData.find(2, '@') >= 0 ? CP_ACP : nDefaultCodepage;
}

} // namespace

std::vector<MimeWordChunk> JoinChunks(std::vector<MimeWordChunk> chunks)
{
    std::vector<MimeWordChunk> joined;
    for (MimeWordChunk& chunk : chunks)
        AddChunk(joined, std::move(chunk));
    return joined;
}

wbstring& DecodeMimeWords(btext value, wbstring& wbsOut, int nDefaultCodepage)
{
    const OperationScope scope;
    wbsOut.clear();
    nDefaultCodepage = CodepageOfUnlabelled(value, nDefaultCodepage);
    for (const MimeWordChunk& chunk : CutIntoChunks(bstring::borrow(value)))
    {
        if (!chunk.m_bsData.empty())
            wbsOut.reserve(value.length()).import_bstring_append(chunk.m_bsData, CodepageOf(chunk, nDefaultCodepage));
    }
    return wbsOut;
}

bool DecodeRfc2231Value(btext value, bstring& bsOut, int& nCodepage, bool bMayNameCharset)
{
    const bstring bsValue = bstring::borrow(value);
    bsOut.assign(value);
    const int nFirst = bMayNameCharset ? bsValue.find('\'') : -1;
    if (nFirst < 0)
        return !value.empty() && nCodepage >= 0;
    const int nSecond = bsValue.find(nFirst + 1, '\'');
    if (nSecond < 0)
        return false;

    // A first piece may hold the charset alone, but then only a known name tells it from a text in apostrophes.
    const int nNamed = GetCodepageFromCharset(bsValue.slice(0, nFirst));
    if (nNamed == kNoCodepage && nSecond == bsValue.nSize - 1)
        return false;
    // The later pieces are percent-encoded even when the charset is unknown.
    nCodepage = nNamed == kNoCodepage ? CP_ACP : nNamed;
    bsOut.assign(bsValue.slice(nSecond + 1));
    return true;
}

bstring& PercentDecode(bstring& bsOut, btext text)
{
    bsOut.clear().reserve(text.length());
    while (!text.empty())
    {
        const char escaped = LeadingPercentEscape(text);
        bsOut.append(escaped ? escaped : text.front());
        text.remove_prefix(escaped ? kPercentEscapeLength : 1);
    }
    return bsOut;
}

} // namespace corvane
