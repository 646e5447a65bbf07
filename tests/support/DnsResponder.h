// A DNS server on a thread of the test program. The objects always ask port 53, so that is the default:
//
//     DnsResponder dns(MxAnswer({{20, "backup.example.test"}, {10, "mx.example.test"}}));
//     if (!dns.IsListening())
//         GTEST_SKIP();
//     EXPECT_EQ(smtp.Call("GetRelayServerFromEmailAddress", "a@example.test", dns.Host()), "mx.example.test");
#pragma once

#include "support/Loopback.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace corvane::test
{

// The datagrams that go back for a query. It runs on the responder's thread.
using DnsAnswer = std::function<std::vector<std::string>(const std::string& query)>;

struct Exchanger
{
    int nPreference;
    std::string name;
};

// Without exchangers: the domain exists, but has no MX record.
DnsAnswer MxAnswer(const std::vector<Exchanger>& exchangers);
DnsAnswer NoSuchDomain();
DnsAnswer NoAnswer();

// The pieces, for answers of other shapes.
std::string DnsWord(int nValue);
std::string DnsName(const std::string& dotted);
// Its owner is the name that was asked for.
std::string DnsRecord(int nType, const std::string& data);
std::string MxRecord(int nPreference, const std::string& encodedName);
std::string DnsReply(const std::string& query, const std::vector<std::string>& records, int nResponseCode = 0);

class DnsResponder
{
public:
    explicit DnsResponder(DnsAnswer answer, int nPort = 53);
    ~DnsResponder() { Stop(); }

    bool IsListening() const { return static_cast<bool>(m_socket.m_hSocket); }
    const std::string& Host() const { return m_socket.m_host; }
    int Port() const { return m_socket.m_nPort; }

    // Stops the responder. The datagrams that it has received.
    const std::vector<std::string>& Queries();

private:
    void Serve(const DnsAnswer& answer);
    void Stop();

    LoopbackSocket m_socket;
    std::atomic<bool> m_bStopping = false;
    std::vector<std::string> m_queries;
    std::thread m_thread;
};

} // namespace corvane::test
