#include "support/DnsResponder.h"

#include <sstream>

namespace corvane::test
{

namespace
{

constexpr int kHeaderSize = 12;
constexpr int kReplyFlags = 0x8180;
constexpr int kNameError = 3;
constexpr int kTypeMX = 15;
constexpr int kPointerToQuestion = 0xC000 | kHeaderSize;
constexpr int kPollInterval = 5; // milliseconds

} // namespace

std::string DnsWord(int nValue)
{
    return {static_cast<char>(nValue >> 8), static_cast<char>(nValue)};
}

std::string DnsName(const std::string& dotted)
{
    std::string encoded;
    std::istringstream labels(dotted);
    for (std::string label; std::getline(labels, label, '.');)
        encoded += static_cast<char>(label.size()) + label;
    return encoded + '\0';
}

std::string DnsRecord(int nType, const std::string& data)
{
    const std::string classAndLifetime = DnsWord(1) + DnsWord(0) + DnsWord(300);
    return DnsWord(kPointerToQuestion) + DnsWord(nType) + classAndLifetime + DnsWord(data.size()) + data;
}

std::string MxRecord(int nPreference, const std::string& encodedName)
{
    return DnsRecord(kTypeMX, DnsWord(nPreference) + encodedName);
}

std::string DnsReply(const std::string& query, const std::vector<std::string>& records, int nResponseCode)
{
    std::string reply = query.substr(0, 2) + DnsWord(kReplyFlags | nResponseCode) + DnsWord(1) +
                        DnsWord(records.size()) + DnsWord(0) + DnsWord(0) + query.substr(kHeaderSize);
    for (const std::string& record : records)
        reply += record;
    return reply;
}

DnsAnswer MxAnswer(const std::vector<Exchanger>& exchangers)
{
    std::vector<std::string> records;
    for (const Exchanger& exchanger : exchangers)
        records.push_back(MxRecord(exchanger.nPreference, DnsName(exchanger.name)));
    return [records](const std::string& query) { return std::vector{DnsReply(query, records)}; };
}

DnsAnswer NoSuchDomain()
{
    return [](const std::string& query) { return std::vector{DnsReply(query, {}, kNameError)}; };
}

DnsAnswer NoAnswer()
{
    return [](const std::string&) { return std::vector<std::string>(); };
}

DnsResponder::DnsResponder(DnsAnswer answer, int nPort) : m_socket(SOCK_DGRAM, nPort)
{
    if (IsListening())
        m_thread = std::thread(&DnsResponder::Serve, this, std::move(answer));
}

void DnsResponder::Serve(const DnsAnswer& answer)
{
    const SOCKET hSocket = m_socket.m_hSocket.get();
    // Queries that are waiting when the stop comes are still counted.
    for (bool bStopping = false; !bStopping;)
    {
        bStopping = m_bStopping;
        while (SelectReadable(m_socket.m_hSocket, kPollInterval) == 1)
        {
            char query[512];
            sockaddr_storage client{};
            auto* pClient = reinterpret_cast<sockaddr*>(&client);
            int nClientSize = sizeof client;
            const int nRead = recvfrom(hSocket, query, sizeof query, 0, pClient, &nClientSize);
            if (nRead < kHeaderSize)
                break;
            for (const std::string& datagram : answer(m_queries.emplace_back(query, nRead)))
                sendto(hSocket, datagram.data(), static_cast<int>(datagram.size()), 0, pClient, nClientSize);
        }
    }
}

void DnsResponder::Stop()
{
    m_bStopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

const std::vector<std::string>& DnsResponder::Queries()
{
    Stop();
    return m_queries;
}

} // namespace corvane::test
