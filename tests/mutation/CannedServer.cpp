/*
 * Replaces the socket calls of the program with functions that talk to the one living
 * CannedServer. What the client sends goes to Hear, which remembers the command tag, and what it
 * receives comes from Say, which hands out the prepared replies in pieces. A reply is made ready
 * only when the client reads on, so it carries the tag of the command sent just before.
 */
#include "mutation/CannedServer.h"

#include "core/bstring.h"

#include <winsock2.h>

namespace corvane::test
{

namespace
{

constexpr std::string_view kTagPrefix = "CVN";

// Set by the constructor and cleared by the destructor. Send and Receive use it unchecked, so a
// server must be alive whenever the client talks, and only one at a time.
CannedServer* g_pServer = nullptr;

int Connect(SOCKET, const sockaddr*, int)
{
    return 0;
}

int Send(SOCKET, const char* pData, int nSize, int)
{
    g_pServer->Hear({pData, static_cast<size_t>(nSize)});
    return nSize;
}

// A client peeks only to learn that there is something.
int Receive(SOCKET, char* pBuffer, int nSize, int nFlags)
{
    return nFlags == MSG_PEEK ? !g_pServer->HasSaidAll() : g_pServer->Say({pBuffer, static_cast<size_t>(nSize)});
}

int Select(int, fd_set*, fd_set*, fd_set*, const timeval*)
{
    // The sets stay untouched, so each socket in them counts as ready.
    return 1;
}

int Shutdown(SOCKET, int)
{
    return 0;
}

} // namespace

// The program calls the network library through these pointers, and the linker prefers ours to the library's.
extern "C"
{
    auto* __imp_connect = Connect;
    auto* __imp_send = Send;
    auto* __imp_recv = Receive;
    auto* __imp_select = Select;
    auto* __imp_shutdown = Shutdown;
}

// The replies are only viewed, so their text must outlive the server.
CannedServer::CannedServer(std::string_view replies, size_t nLongestRead)
    : m_replies(replies), m_nLongestRead(nLongestRead)
{
    g_pServer = this;
}

CannedServer::~CannedServer()
{
    g_pServer = nullptr;
}

size_t CannedServer::Say(std::span<char> buffer)
{
    // A loop, because an empty reply would make Say return 0, which a client takes for a hang-up.
    while (m_nSaid == m_reply.size() && !m_replies.empty())
        BeginNextReply();
    const size_t nCopied = m_reply.copy(buffer.data(), std::min(buffer.size(), m_nLongestRead), m_nSaid);
    m_nSaid += nCopied;
    return nCopied;
}

void CannedServer::Hear(std::string_view request)
{
    if (request.starts_with(kTagPrefix))
        m_tag = request.substr(0, request.find(' '));
}

void CannedServer::BeginNextReply()
{
    const std::string_view reply = m_replies.substr(0, m_replies.find('\f'));
    // The form feed goes too, but the last reply may have none.
    m_replies.remove_prefix(std::min(reply.size() + 1, m_replies.size()));
    m_reply = bstring::borrow(reply).replace("$$", m_tag).view();
    m_nSaid = 0;
}

} // namespace corvane::test
