// An SMTP client with a message from ann to bob, and the stretches of a session with it.
#pragma once

#include "smtp/SMTP.h"
#include "support/ClientTest.h"

namespace corvane::test
{

const Script kGreeting = {Say("220 ready\r\n")};
const Script kHelo = kGreeting + Command("HELO here", "250 hello");
// Announces DSN, which HELO cannot, so a test that expects delivery-status parameters starts from
// this one.
const Script kEhlo = kGreeting + Command("EHLO here", "250-hello\r\n250-StartTLS\r\n250 DSN");
const Script kMail = Command("MAIL FROM:<ann@a.test>", "250 ok");
const Script kRcpt = Command("RCPT TO:<bob@b.test>", "250 ok");
const Script kData = Command("DATA", "354 go on");
const Script kText = {ExpectUntil("\r\n.\r\n")};
const Script kAccepted = kText + Script{Say("250 queued\r\n")};
const Script kReset = Command("RSET", "250 ok");
const Script kQuit = Command("QUIT", "221 bye") + kClosed;

class Scripted : public ClientTest
{
protected:
    Scripted() : ClientTest(New<CSMTP>, "SUBMISSION") {}

    // The addresses match kMail and kRcpt. A test that wants others must put them after this call,
    // which would overwrite them.
    bool Play(Script script, int nPort = kFreePort)
    {
        const bool bListening = ClientTest::Play(std::move(script), nPort);
        m_client.Put("Domain", "here").Put("FromAddr", "Ann <ann@a.test>").Put("ToAddr", "bob@b.test");
        return bListening;
    }

    // Sends a stored file, so that a test decides on the very bytes of the message, where Send
    // would build it from the client's properties.
    Value Relay(std::string_view text) const
    {
        return m_client.Call("RelayMessage", m_folder.Write("stored.eml", text), "ann@a.test", "bob@b.test");
    }
};

} // namespace corvane::test
