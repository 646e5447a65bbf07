// One response of an IMAP server and its parse tree. The tree copies nothing: its strings are ranges of the reply
// buffer, so it is good for as long as that holds the reply.
#pragma once

#include "automation/Dispatch.h"

#include <Corvane.h>

#include <span>

namespace corvane
{

struct ParseTree;

// Asking a node for what it is not gives nothing: a list has no text, a string no items, and a missing item is NIL.
struct IR_BRANCH
{
    enum Kind : uint8_t
    {
        kNil,
        kString,
        kUnescapedString, // its text is in the tree, because the reply has it with escapes
        kList,
        kCodeList, // in brackets, after a status
    };

    Kind nKind = kNil;
    int nStart = 0; // a string's range of bytes, or a list's range of the tree's nodes
    int nEnd = 0;
    const ParseTree* pTree = nullptr;

    bool IsString() const { return nKind == kString || nKind == kUnescapedString; }
    bool IsList() const { return nKind == kList || nKind == kCodeList; }

    // Borrowed.
    bstring Text() const;
    bool Is(btext word) const { return nEnd - nStart == word.length() && Text().equals_nocase(word); }
    // A count or a size; one that does not fit gives the largest that does.
    int Number() const { return std::max(Text().to_int(), 0); }
    // A UID keeps all its 32 bits, so the upper half of the range is negative. 0 when it is no UID.
    int Uid() const;

    std::span<const IR_BRANCH> Items() const;
    size_t Count() const { return Items().size(); }
    const IR_BRANCH& operator[](size_t nIndex) const;
};

struct ParseTree
{
    const bstring* pReply = nullptr;
    bstring bsUnescaped;
    std::vector<IR_BRANCH> vNodes; // the items of each list stand together
    IR_BRANCH root;
};

class CIMAP4Response : public IDispatchImpl<IIMAP4Response>
{
public:
    enum Type
    {
        kTagged,
        kUntagged,
        kContinuation,
    };

    enum Status
    {
        kData,
        kOk,
        kNo,
        kBad,
        kPreauth,
        kBye,
    };

    ParseTree m_tree;
    Type m_nType = kTagged;
    Status nStatus = kData;
    int nNumber = 0; // as in "* 12 FETCH"
    int nRawLength = 0;

    static Status StatusOf(const IR_BRANCH& word);
    // Sets the type, the number and the keyword from the finished tree.
    void Classify();

    // Its items are the tokens of the line, the tag first.
    const IR_BRANCH& Root() const { return m_tree.root; }
    const IR_BRANCH& Keyword() const { return Root()[m_nKeywordIndex]; }
    bool IsUntagged(btext keyword) const { return m_nType == kUntagged && Keyword().Is(keyword); }
    // NIL when there is none.
    const IR_BRANCH& CodeList() const;
    // What a status response says to people. Borrowed.
    bstring GetResponseText() const;

private:
    size_t m_nKeywordIndex = 1;
};

} // namespace corvane
