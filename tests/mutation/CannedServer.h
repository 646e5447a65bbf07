// A server that answers from memory. While it lives it stands in for the network library's calls, because over a real
// socket the way in which a reply is cut into reads would differ from run to run.
#pragma once

#include <span>
#include <string>

namespace corvane::test
{

class CannedServer
{
public:
    // A form feed ends each reply, and no read goes beyond one. "$$" becomes the tag of the client's last IMAP command.
    // After the last reply the server hangs up.
    CannedServer(std::string_view replies, size_t nLongestRead);
    CannedServer(const CannedServer&) = delete;
    ~CannedServer();

    size_t Say(std::span<char> buffer);
    void Hear(std::string_view request);
    bool HasSaidAll() const { return m_replies.empty() && m_nSaid == m_reply.size(); }

private:
    void BeginNextReply();

    std::string_view m_replies; // those not yet begun
    std::string m_reply;
    size_t m_nSaid = 0;
    size_t m_nLongestRead;
    std::string m_tag;
};

} // namespace corvane::test
