// Turns a reply into responses while it arrives. It stops wherever the bytes run out and goes on from that very byte,
// so the result never depends on how the network has cut the reply, and nothing is scanned twice.
#pragma once

#include "imap4/Response.h"

namespace corvane
{

class IMAP4Tokenizer
{
public:
    static constexpr size_t kMaxListDepth = 300;

    // The reply may grow, and move as it does, between two calls.
    explicit IMAP4Tokenizer(const bstring& bsReply) : m_bsReply(bsReply) {}

    // Back to the start of the reply.
    void Restart();
    // Drops the open response, and gives back the memory that the items of a long one took.
    void Release() noexcept;
    // The next whole response; null when more bytes are needed, and for good once the reply is invalid.
    ComPtr<CIMAP4Response> ReadResponse();

    bool IsInvalid() const { return m_bInvalid; }
    // Where the last whole response ended.
    int ResponseEnd() const { return m_nResponseStart; }
    // Beyond the end of the reply while the data of a literal are on their way.
    int Cursor() const { return m_i; }
    // The bytes of the response's line that has not ended yet, but for the data of its literals.
    int64_t OpenLineLength() const;

    bool m_bSmartParsing = false; // some servers do not escape the quotes inside a quoted string
    bool m_bTraceTokens = true;

private:
    enum class Step
    {
        Done,
        NeedsData,
        Invalid,
    };

    struct OpenList
    {
        char cClose;
        size_t nFirstItem; // in m_vOpenItems
    };

    void BeginResponse();
    Step ParseSeparatedList();
    bool SkipToToken();
    Step ReadToken();
    Step BeginList(char cClose);
    Step EndList();
    Step EndLine();

    Step ReadAtom();
    Step ReadRestOfLine();
    Step GetQuoteStatus();
    Step ReadLiteral();

    template <class Test>
    bool ScanTo(Test isEnd);
    bool EndsQuotedString(char cNext) const;
    Step AddQuotedString(int nStart, int nEnd);
    Step AddNode(IR_BRANCH::Kind nKind, int nStart, int nEnd, int nNext);

    bool HasStatus() const { return m_pResponse->nStatus != CIMAP4Response::kData; }
    bool IsAtRoot() const { return m_vOpenLists.size() == 1; }
    char Closer() const { return m_vOpenLists.back().cClose; }

    const bstring& m_bsReply;
    int m_i = 0;        // the start of the next token
    int m_nScanned = 0; // how far a token that is still cut off has been scanned
    int m_nResponseStart = 0;
    int m_nLineStart = 0; // of the open response, or past its last literal's data
    bool m_bAfterToken = false;
    bool m_bInvalid = false;
    ComPtr<CIMAP4Response> m_pResponse;

    // These keep their capacity from one response to the next, so a token costs no allocation.
    std::vector<OpenList> m_vOpenLists;
    std::vector<IR_BRANCH> m_vOpenItems;
    std::vector<IR_BRANCH> m_vClosedItems;
};

} // namespace corvane
