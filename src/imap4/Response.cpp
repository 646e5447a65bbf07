/*
 * Reads text, numbers and items out of the nodes of a parse tree, and derives a response's type,
 * number and keyword from its root. Nodes hold only offsets, so each read goes through the tree to
 * the reply or to the unescaped text. The accessors of the response are thus good only once the
 * tokenizer has set the root and called Classify().
 */
#include "imap4/Response.h"

#include <charconv>

namespace corvane
{

namespace
{

// Lets indexing return a reference even when there is no such item, so lookups can be chained
// without tests.
constexpr IR_BRANCH kMissing;

constexpr std::pair<btext, CIMAP4Response::Status> kStatusWords[] = {
    {"OK", CIMAP4Response::kOk},           {"NO", CIMAP4Response::kNo},   {"BAD", CIMAP4Response::kBad},
    {"PREAUTH", CIMAP4Response::kPreauth}, {"BYE", CIMAP4Response::kBye},
};

} // namespace

bstring IR_BRANCH::Text() const
{
    if (!IsString())
        return {};
    return (nKind == kString ? *pTree->pReply : pTree->bsUnescaped).slice(nStart, nEnd);
}

int IR_BRANCH::Uid() const
{
    const bstring bsDigits = Text();
    uint32_t nUid = 0;
    // On failure or overflow nUid stays 0. 4294967295 fits and is returned as -1.
    std::from_chars(bsDigits.begin(), bsDigits.end(), nUid);
    return static_cast<int>(nUid);
}

std::span<const IR_BRANCH> IR_BRANCH::Items() const
{
    if (!IsList())
        return {};
    return std::span(pTree->vNodes).subspan(nStart, nEnd - nStart);
}

const IR_BRANCH& IR_BRANCH::operator[](size_t nIndex) const
{
    const auto items = Items();
    return nIndex < items.size() ? items[nIndex] : kMissing;
}

CIMAP4Response::Status CIMAP4Response::StatusOf(const IR_BRANCH& word)
{
    for (const auto& [name, nValue] : kStatusWords)
    {
        if (word.Is(name))
            return nValue;
    }
    return kData;
}

void CIMAP4Response::Classify()
{
    const IR_BRANCH& root = Root();
    const bstring bsTag = root[0].Text();
    m_nType = bsTag.view().starts_with('*') ? kUntagged : bsTag.view().starts_with('+') ? kContinuation : kTagged;
    nNumber = root[1].Number();
    // Number() is 0 for a word too, so a real "0" is tested by its text. "* 0 EXISTS" has its
    // keyword at 2, "* LIST ..." at 1.
    if ((nNumber > 0 || root[1].Is("0")) && root.Count() > 2)
        m_nKeywordIndex = 2;
}

const IR_BRANCH& CIMAP4Response::CodeList() const
{
    return Root()[2].nKind == IR_BRANCH::kCodeList ? Root()[2] : kMissing;
}

bstring CIMAP4Response::GetResponseText() const
{
    // The words of a status are one node: at 3 in "* OK [UIDNEXT 5] Ready now", at 2 without the
    // code.
    return Root()[Root()[2].IsList() ? 3 : 2].Text();
}

} // namespace corvane
