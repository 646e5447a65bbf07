// What the tests of the message object share. Texts written with "\n" get the CRLF of real mail from `Crlf`.
#pragma once

#include "mime/Message.h"
#include "support/Fixtures.h"

namespace corvane::test
{

inline std::string Crlf(std::string_view text)
{
    return std::string(bstring::borrow(text).replace("\n", "\r\n").view());
}

inline bool Contains(const std::string& text, std::string_view wanted)
{
    return text.find(wanted) != text.npos;
}

class MessageFixture : public testing::Test
{
protected:
    void ParseBytes(const std::string& bytes) { m_message.Call("ImportFromMemory", Value::ByteArray(bytes)); }
    void Parse(std::string_view text) { ParseBytes(Crlf(text)); }

    // A multipart/mixed of these parts.
    void ParseParts(const std::vector<std::string>& parts)
    {
        std::string text = "Content-Type: multipart/mixed; boundary=b0und\n\n";
        for (const std::string& part : parts)
            text += "--b0und\n" + part + "\n";
        Parse(text + "--b0und--\n");
    }

    std::string Text(const char* pszProperty) const { return m_message.Get(pszProperty).Text(); }
    std::string Raw() const { return std::string(m_pMessage->PinRawBody()->view()); }
    int AttachmentCount() const { return m_message.Get("Attachments").Get("Count").Int(); }
    Value Attachment(int nIndex) const { return m_message.Get("Attachments").Call("Item", nIndex); }

    const ComPtr<CMessage> m_pMessage = CreateObject<CMessage>();
    const Value m_message = m_pMessage;
};

} // namespace corvane::test
