// The SMTP engine: when a reply is whole, and what its code means (RFC 5321).
#pragma once

#include "net/GenericMailer.h"

namespace corvane
{

// The first digit of a reply's code.
enum class ReplyClass : char
{
    Preliminary = '1',
    Completed = '2',
    Intermediate = '3', // the server waits for more: a login payload, or the message
};

class SMTPMailer : public GenericMailer
{
protected:
    bool IsResponseOk() override;
    bool IsResponseReceived() override;

    bool ReplyIs(ReplyClass replyClass) const;
};

} // namespace corvane
