#include "smtp/SMTPMailer.h"

#include "core/Chars.h"

#include <algorithm>

namespace corvane
{

namespace
{

constexpr size_t kCodeLength = 3;

// A hyphen after the code announces another line.
bool EndsReply(btext line)
{
    if (line.size() == kCodeLength)
        return std::ranges::all_of(line, IsAsciiDigit);
    return line.size() > kCodeLength && line[kCodeLength] == ' ';
}

} // namespace

bool SMTPMailer::IsResponseOk()
{
    return ReplyIs(ReplyClass::Preliminary) || ReplyIs(ReplyClass::Completed) || ReplyIs(ReplyClass::Intermediate);
}

bool SMTPMailer::IsResponseReceived()
{
    btext reply = m_context.bsResponseBuf;
    if (!reply.ends_with("\r\n"))
        return false;
    reply.remove_suffix(2);

    const size_t nBreak = reply.rfind("\r\n");
    const btext lastLine = reply.substr(nBreak == btext::npos ? 0 : nBreak + 2);
    // A stray empty line after a one-line reply is no reason to wait for more.
    return EndsReply(lastLine) || (lastLine.size() <= kCodeLength && EndsReply(reply));
}

bool SMTPMailer::ReplyIs(ReplyClass replyClass) const
{
    return m_context.bsResponseBuf.view().starts_with(static_cast<char>(replyClass));
}

} // namespace corvane
