#include "imap4/Tokenizer.h"

#include "core/Chars.h"
#include "core/DebugTrace.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace corvane
{

namespace
{

constexpr int kTracedBytes = 20;

// Beyond the two that the protocol allows, some servers escape parentheses.
constexpr bool IsEscapable(char c)
{
    return c == '\\' || c == '"' || c == '(' || c == ')';
}

void AppendUnescaped(bstring& bsOut, btext text)
{
    bsOut.make_room(text.length());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size() && IsEscapable(text[i + 1]))
            ++i;
        bsOut.append(text[i]);
    }
}

// The number of "{12}", given all that follows the opening brace.
std::optional<int> ReadLiteralLength(const bstring& bsHeader)
{
    int nLength = 0;
    const auto [pEnd, error] = std::from_chars(bsHeader.begin(), bsHeader.end(), nLength);
    const std::string_view rest(pEnd, bsHeader.end());
    if (error != std::errc() || nLength < 0 || (rest != "}\r" && rest != "+}\r"))
        return std::nullopt;
    return nLength;
}

} // namespace

void IMAP4Tokenizer::Restart()
{
    m_i = m_nScanned = m_nResponseStart = m_nLineStart = 0;
    m_bInvalid = false;
    m_pResponse.reset();
}

// Whether the reply was invalid stays known, to tell why it failed.
void IMAP4Tokenizer::Release() noexcept
{
    m_pResponse.reset();
    // Assigning {} would keep the capacity.
    std::exchange(m_vOpenLists, {});
    std::exchange(m_vOpenItems, {});
    std::exchange(m_vClosedItems, {});
}

ComPtr<CIMAP4Response> IMAP4Tokenizer::ReadResponse()
{
    if (m_bInvalid || m_i >= m_bsReply.nSize)
        return nullptr;
    if (!m_pResponse)
        BeginResponse();
    if (const Step step = ParseSeparatedList(); step != Step::Done)
    {
        m_bInvalid = step == Step::Invalid;
        return nullptr;
    }

    m_pResponse->m_tree.vNodes = m_vClosedItems;
    m_pResponse->m_tree.root = m_vOpenItems.front();
    m_pResponse->nRawLength = m_i - std::exchange(m_nResponseStart, m_i);
    m_pResponse->Classify();
    return std::move(m_pResponse);
}

int64_t IMAP4Tokenizer::OpenLineLength() const
{
    if (!m_pResponse || m_i > m_bsReply.nSize)
        return 0;
    return m_bsReply.nSize - m_nLineStart;
}

void IMAP4Tokenizer::BeginResponse()
{
    m_nLineStart = m_i;
    m_vOpenItems.clear();
    m_vClosedItems.clear();
    m_vOpenLists.assign({{'\r', 0}});
    m_bAfterToken = false;
    m_pResponse = CreateObject<CIMAP4Response>();
    m_pResponse->m_tree.pReply = &m_bsReply;
}

// The line is the outermost list. Nesting is kept in a vector, so no server can exhaust the stack.
IMAP4Tokenizer::Step IMAP4Tokenizer::ParseSeparatedList()
{
    const bool bTrace = m_bTraceTokens && IsTraceWorthTrying();
    Step step = Step::Done;
    while (step == Step::Done && !m_vOpenLists.empty())
    {
        if (!SkipToToken())
            return Step::NeedsData;
        if (bTrace)
            Trace("IMAP4 token at ", m_i, " [", m_bsReply.view().substr(m_i, kTracedBytes), "]");
        step = ReadToken();
    }
    return step;
}

// Passes over whatever clings to the end of the last token, as the bracket in "BODY[HEADER.FIELDS (To)]" does, and then
// over blanks.
bool IMAP4Tokenizer::SkipToToken()
{
    for (; m_i < m_bsReply.nSize; ++m_i)
    {
        const char c = m_bsReply[m_i];
        if (c == Closer() || c == '"' || c == '(' || c == '{' || (HasStatus() && (c == '[' || c == '\r')))
            return true;
        if (c == ' ')
            m_bAfterToken = false;
        else if (!m_bAfterToken && c != '\r' && c != '\n')
            return true;
    }
    return false;
}

IMAP4Tokenizer::Step IMAP4Tokenizer::ReadToken()
{
    const char c = m_bsReply[m_i];
    if (c == '\r')
        return EndLine();
    if (c == Closer())
    {
        ++m_i;
        return EndList();
    }
    // Only a status has a code in brackets. Anywhere else a bracket is a letter, as in the mailbox name [Archive]/2020.
    if (IsAtRoot() && HasStatus())
        return c == '[' && m_vOpenItems.size() == 2 ? BeginList(']') : ReadRestOfLine();

    switch (c)
    {
    case '(':
        return BeginList(')');
    case '"':
        return GetQuoteStatus();
    case '{':
        return ReadLiteral();
    default:
        return ReadAtom();
    }
}

IMAP4Tokenizer::Step IMAP4Tokenizer::BeginList(char cClose)
{
    if (m_vOpenLists.size() > kMaxListDepth)
        return Step::Invalid;
    m_vOpenLists.push_back({cClose, m_vOpenItems.size()});
    m_bAfterToken = false;
    ++m_i;
    return Step::Done;
}

IMAP4Tokenizer::Step IMAP4Tokenizer::EndList()
{
    const OpenList list = m_vOpenLists.back();
    const int nStart = static_cast<int>(m_vClosedItems.size());
    m_vClosedItems.insert(m_vClosedItems.end(), m_vOpenItems.begin() + list.nFirstItem, m_vOpenItems.end());
    m_vOpenItems.resize(list.nFirstItem);
    m_vOpenLists.pop_back();
    const int nEnd = static_cast<int>(m_vClosedItems.size());
    return AddNode(list.cClose == ']' ? IR_BRANCH::kCodeList : IR_BRANCH::kList, nStart, nEnd, m_i);
}

// A status response is one line, so its end also closes a code that the server has left open.
IMAP4Tokenizer::Step IMAP4Tokenizer::EndLine()
{
    if (IsAtRoot())
    {
        if (m_i + 1 == m_bsReply.nSize)
            return Step::NeedsData;
        m_i += m_bsReply[m_i + 1] == '\n' ? 2 : 1;
    }
    return EndList();
}

// Moves m_nScanned on, past the token's first byte, to the next byte that passes the test.
template <class Test>
bool IMAP4Tokenizer::ScanTo(Test isEnd)
{
    const char* pFrom = m_bsReply.begin() + std::max(m_nScanned, m_i + 1);
    m_nScanned = static_cast<int>(std::find_if(pFrom, m_bsReply.end(), isEnd) - m_bsReply.begin());
    return m_nScanned < m_bsReply.nSize;
}

IMAP4Tokenizer::Step IMAP4Tokenizer::ReadAtom()
{
    if (!ScanTo([cClose = Closer()](char c) { return c == ' ' || c == ')' || c == '\r' || c == cClose; }))
        return Step::NeedsData;
    const bool bNil = m_bsReply.slice(m_i, m_nScanned).equals_nocase("NIL");
    AddNode(bNil ? IR_BRANCH::kNil : IR_BRANCH::kString, m_i, m_nScanned, m_nScanned);
    if (IsAtRoot() && m_vOpenItems.size() == 2)
        m_pResponse->nStatus = CIMAP4Response::StatusOf(m_vOpenItems.back());
    return Step::Done;
}

IMAP4Tokenizer::Step IMAP4Tokenizer::ReadRestOfLine()
{
    if (!ScanTo([](char c) { return c == '\r'; }))
        return Step::NeedsData;
    return AddNode(IR_BRANCH::kString, m_i, m_nScanned, m_nScanned);
}

IMAP4Tokenizer::Step IMAP4Tokenizer::GetQuoteStatus()
{
    while (ScanTo([](char c) { return c == '"' || c == '\\' || c == '\r' || c == '\n'; }))
    {
        const char c = m_bsReply[m_nScanned];
        if (c == '\r' || c == '\n')
            return Step::Invalid;
        // What a quote or a backslash means depends on the byte after it, and every line has one.
        if (m_nScanned + 1 == m_bsReply.nSize)
            break;
        const char cNext = m_bsReply[m_nScanned + 1];
        if (c == '"' && EndsQuotedString(cNext))
            return AddQuotedString(m_i + 1, m_nScanned);
        m_nScanned += c == '\\' && IsEscapable(cNext) ? 2 : 1;
    }
    return Step::NeedsData;
}

bool IMAP4Tokenizer::EndsQuotedString(char cNext) const
{
    return !m_bSmartParsing || IsWhiteSpace(cNext) || cNext == Closer() || btext("()\"{").find(cNext) != btext::npos;
}

IMAP4Tokenizer::Step IMAP4Tokenizer::AddQuotedString(int nStart, int nEnd)
{
    const bstring bsQuoted = m_bsReply.slice(nStart, nEnd);
    if (bsQuoted.find('\\') < 0)
        return AddNode(IR_BRANCH::kString, nStart, nEnd, nEnd + 1);

    bstring& bsUnescaped = m_pResponse->m_tree.bsUnescaped;
    const int nUnescapedStart = bsUnescaped.nSize;
    AppendUnescaped(bsUnescaped, bsQuoted);
    return AddNode(IR_BRANCH::kUnescapedString, nUnescapedStart, bsUnescaped.nSize, nEnd + 1);
}

// The node is made at once. The cursor then lies beyond the reply until the data have come, and nobody looks at them.
IMAP4Tokenizer::Step IMAP4Tokenizer::ReadLiteral()
{
    if (!ScanTo([](char c) { return c == '\n'; }))
        return Step::NeedsData;
    const int nStart = m_nScanned + 1;
    const auto length = ReadLiteralLength(m_bsReply.slice(m_i + 1, m_nScanned));
    if (!length || *length >= kMaxStringLength - nStart)
        return Step::Invalid;
    m_nLineStart = nStart + *length;
    return AddNode(IR_BRANCH::kString, nStart, nStart + *length, nStart + *length);
}

IMAP4Tokenizer::Step IMAP4Tokenizer::AddNode(IR_BRANCH::Kind nKind, int nStart, int nEnd, int nNext)
{
    m_vOpenItems.push_back({nKind, nStart, nEnd, &m_pResponse->m_tree});
    m_i = nNext;
    m_bAfterToken = true;
    return Step::Done;
}

} // namespace corvane
