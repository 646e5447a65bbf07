// Whom a message is from and whom it goes to, as the server is told. Its headers may say otherwise.
#pragma once

#include "mime/Message.h"

#include <variant>

namespace corvane
{

// What the caller has given, or else the message's own.
wbstring SenderOf(const CMessage& message, BSTR given);
// Address lists, each to be read on its own: within a list a piece without an at sign runs on to the next delimiter,
// as "Doe, John <j@x.org>" needs, and it must never run on into another list. The caller's list when given, or else
// the message's To, CC and BCC; an empty text gives no list.
wbstring::Vector RecipientsOf(const CMessage& message, BSTR given);
wbstring::Vector GivenRecipients(BSTR given);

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

// The text that the recipients get. The envelope names the blind ones; a Bcc or Resent-Bcc line would show them to
// everyone. A text without either is lent as it is.
bstring TextForRecipients(const bstring& bsMessage);

// Commands carry ASCII only: a domain goes in its IDNA form, and nothing is ever guessed in place of a character.
std::variant<MailEnvelope, EnvelopeFault> ReadEnvelope(wbtext sender, const wbstring::Vector& recipientLists);

} // namespace corvane
