// Whom a message is from and whom it goes to, as the server is told. Its headers may say otherwise.
#pragma once

#include "mime/Message.h"

#include <variant>

namespace corvane
{

// What the caller has given, or else the message's own.
wbstring SenderOf(const CMessage& message, BSTR given);
wbstring RecipientsOf(const CMessage& message, BSTR given);

// Bare addresses, each fit to stand in a command or a header line.
struct MailEnvelope
{
    bstring bsSender;
    bstring::Vector bsvRecips; // at least one
};

enum class EnvelopeFault
{
    kMissing,  // the sender or all recipients, or an address could end its line early
    kNotAscii, // an address that only SMTPUTF8 could carry
};

// The text that the recipients get. The envelope names the blind ones; a Bcc line would show them to everyone. A
// text without one is lent as it is.
bstring TextForRecipients(const bstring& bsMessage);

// Commands carry ASCII only: a domain goes in its IDNA form, and nothing is ever guessed in place of a character.
std::variant<MailEnvelope, EnvelopeFault> ReadEnvelope(wbtext sender, wbtext recipients);

} // namespace corvane
