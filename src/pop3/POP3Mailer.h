// The POP3 engine, and the reading of what its replies hold (RFC 1939).
#pragma once

#include "net/GenericMailer.h"

#include <map>

namespace corvane
{

// What a positive reply holds after its status line.
enum class Expected
{
    Line,    // nothing
    Listing, // a short line for each message, as LIST and UIDL give
    Data,    // anything, such as a message, up to a line with a single dot
};

class POP3Mailer : public GenericMailer
{
protected:
    bool IsResponseOk() override;
    bool IsResponseReceived() override;
    bool IsDataPastReplyLimit() override;
    // Readies the engine for the reply to a command.
    void Await(Expected expected, int nMessageCount);

    bool m_bMultiLine = false; // a positive reply to this command runs on to a line with a single dot

private:
    int64_t m_nMaxListingSize = -1; // the whole reply; -1 when data of any size may follow the status line
};

// From the greeting's last "<" to its last ">"; empty when it has no such pair with something between.
bstring ExtractApopTimestamp(const bstring& bsGreeting);
// -1 when there is none.
int FindSecondWord(btext text);

// The lines of a LIST or UIDL reply, by the number that each begins with: a server leaves deleted messages out, so
// position says nothing. It holds only what the server has really listed, whatever count it announced.
using Listing = std::map<int, bstring>;

// Numbers outside 1 to nMessageCount are ignored.
Listing ParseListing(btext reply, int nMessageCount);

// A caller's own command as the log may show it. `bAnswersChallenge` says that the server awaits a login payload.
bstring MaskSecrets(const bstring& bsCommand, bool bAnswersChallenge);

} // namespace corvane
