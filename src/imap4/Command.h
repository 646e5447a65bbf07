// The text of a command, without its tag and its last CRLF.
#pragma once

#include "core/Chars.h"
#include "core/bstring.h"

namespace corvane
{

// A value that must reach the server as one argument, whatever it holds.
struct Quoted
{
    btext value;
};

// A caller's own command, sent as it is.
struct Verbatim
{
    btext text;
};

// A value with a line break cannot be quoted and goes as a literal. The command is then cut behind the literal's
// length, where the client has to wait for the server's continuation.
class IMAP4Command
{
public:
    // The pieces are those of Concat, Quoted values and Verbatim text.
    template <class... Pieces>
    explicit IMAP4Command(const Pieces&... pieces)
    {
        Append(pieces...);
    }

    template <class... Pieces>
    void Append(const Pieces&... pieces)
    {
        (AppendPiece(pieces), ...);
    }

    // Never empty.
    const bstring::Vector& Lines() const { return m_bsvLines; }
    // A CR, LF or NUL outside a literal would end the command early, and the server would take the rest as another.
    bool HoldsLineBreak() const { return m_bBreaksLine; }

private:
    void AppendPiece(const auto& piece)
    {
        bstring& bsLine = m_bsvLines.back();
        const int nStart = bsLine.nSize;
        AppendAll(bsLine, piece);
        m_bBreaksLine = m_bBreaksLine || BreaksLine(bsLine.view().substr(nStart));
    }
    void AppendPiece(const Quoted& argument);
    void AppendPiece(const Verbatim& command) { AppendAll(m_bsvLines.back(), command.text); }

    bstring::Vector m_bsvLines = bstring::Vector(1);
    bool m_bBreaksLine = false;
};

// The messages that a command is about.
struct MessageRange
{
    int nFirst;
    int nLast; // a placeholder for the last message
    bool bAsUID;
};

// A negative number names no message, unless it is a UID from 2^31 on: callers have only signed numbers.
bool IsPlaceholder(int nNumber, bool bAsUID);
bstring FormatMessageNumber(int nNumber, bool bAsUID);
bstring FormatMessageRange(const MessageRange& range);

// Errs on the side of yes.
bool MayLogIn(const bstring& bsCommand);
// A tagged request as the log may show it: after the first argument of LOGIN or AUTHENTICATE comes a secret.
bstring MaskRequest(const bstring& bsRequest);

} // namespace corvane
