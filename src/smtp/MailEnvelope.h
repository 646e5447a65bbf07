// Whom a message is from and whom it goes to, as the server is told. Its headers may say otherwise.
#pragma once

#include "mime/Message.h"

namespace corvane
{

// What the caller has given, or else the message's own.
bstring SenderOf(const CMessage& message, BSTR given);
bstring RecipientsOf(const CMessage& message, BSTR given);

// Bare addresses, each fit to stand in a command or a header line.
struct MailEnvelope
{
    bstring bsSender;
    bstring::Vector bsvRecips; // at least one
};

// Nothing when the sender or all recipients are missing, or when an address could end its line early.
std::optional<MailEnvelope> ReadEnvelope(btext sender, btext recipients);

} // namespace corvane
