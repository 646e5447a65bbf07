#include "net/Dns.h"
#include "support/DnsResponder.h"
#include "support/Fixtures.h"

#include <algorithm>
#include <set>

namespace corvane::test
{

namespace
{

using namespace std::string_literals;

constexpr int kTypeCname = 5;
constexpr int kTypeText = 16;
constexpr int kHeaderSize = 12;
constexpr int kFirstRecord = 30; // behind the header and the question for example.test
constexpr int kFirstExchanger = kFirstRecord + 14;
constexpr MXOptions kPatient{.nTimeoutSeconds = 30};

std::string PointerTo(int nOffset)
{
    return DnsWord(0xC000 | nOffset);
}

std::string Describe(const MXResult& result)
{
    if (!result.list)
        return result.bFound ? "no list" : "not found";
    std::string text = result.bFound ? "list" : "list, yet not found";
    for (const MXRecord& record : *result.list)
        text += Concat(' ', record.nPreference, ':', record.bsExchanger).view();
    return text;
}

std::string LookUp(const DnsResponder& dns, btext domain = "example.test", const MXOptions& options = kPatient)
{
    return Describe(MainMXLookup(domain, {dns.Host().c_str(), "", static_cast<uint16_t>(dns.Port())}, options));
}

DnsAnswer Records(const std::vector<std::string>& records, size_t nCutOff = 0)
{
    return [=](const std::string& query) {
        const std::string reply = DnsReply(query, records);
        return std::vector{reply.substr(0, reply.size() - nCutOff)};
    };
}

TEST(Dns, ReadsAnswersOfEveryShape)
{
    const std::string mx = MxRecord(10, DnsName("mx.test"));
    const std::string alias = DnsRecord(kTypeCname, DnsName("other.test"));
    const std::string padding = DnsRecord(1, std::string(300, 'x') + DnsName("far.test"));
    const struct
    {
        DnsAnswer answer;
        std::string expected;
    } cases[] = {
        {MxAnswer({{20, "c.test"}, {10, "b.test"}, {10, "a.test"}}), "list 10:b.test 10:a.test 20:c.test"},
        {MxAnswer({}), "no list"},
        {NoSuchDomain(), "not found"},
        {Records({alias}), "not found"},
        {Records({alias, alias, mx}), "list 10:mx.test"},
        {Records({mx, DnsRecord(kTypeText, "text"), mx}), "list 10:mx.test"},
        {Records({DnsName("example.test") + mx.substr(2)}), "list 10:mx.test"},
        {Records({MxRecord(5, "\2mx" + PointerTo(12))}), "list 5:mx.example.test"},
        {Records({padding, MxRecord(5, "\2mx" + PointerTo(kFirstRecord + 12 + 300))}), "list 5:mx.far.test"},
        {Records({mx, MxRecord(1, DnsName("cut.test"))}, 3), "list 10:mx.test"},
        {Records({MxRecord(1, "\3cut"), mx}), "list 10:mx.test"},
        {Records({mx, DnsRecord(1, std::string(3000, 'x'))}), "list 10:mx.test"},
        {Records({MxRecord(1, PointerTo(kFirstExchanger)), mx}), "list 10:mx.test"},
        {Records({MxRecord(1, "\1a" + PointerTo(0x3FFF))}), "list 1:a"},
        {Records({MxRecord(1, "\1a" + PointerTo(kFirstExchanger))}), "list 1:a" + Repeat(".a", 127)},
    };
    for (const auto& [answer, expected] : cases)
        EXPECT_EQ(LookUp(DnsResponder(answer, kFreePort)), expected);
}

TEST(Dns, NamesNoOtherHostWhereverTheAnswerIsCut)
{
    const std::string query(BuildMXQuery("example.test")->view());
    const std::string reply = DnsReply(query, {MxRecord(10, "\2mx" + PointerTo(12))});
    for (size_t n = 0; n < reply.size(); ++n)
        EXPECT_EQ(Describe(MXLookup(btext(reply.data(), n))), n < 12 ? "not found" : "list") << n;
}

TEST(Dns, SendsOnlyNamesThatAQueryCanHold)
{
    DnsResponder dns(MxAnswer({}), kFreePort);
    for (const std::string& domain : {"a..test"s, Repeat("a", 64) + ".test", Repeat("abc.", 63) + "ab"})
        EXPECT_EQ(LookUp(dns, domain), "not found");
    EXPECT_EQ(LookUp(dns, "example.test."), "no list");
    ASSERT_EQ(dns.Queries().size(), 1u);
    EXPECT_EQ(dns.Queries()[0].substr(2), "\1\0\0\1\0\0\0\0\0\0\7example\4test\0\0\17\0\1"s);
}

TEST(Dns, PassesOverAnAnswerToAnotherQuery)
{
    const auto answer = [](const std::string& query) {
        const size_t nEnd = query.size();
        std::vector<std::string> replies;
        // Another id, another name, type or class, or no question at all.
        for (const auto& [nPos, nFlip] :
             {std::pair<size_t, int>{0, 0x80}, {1, 0x01}, {kHeaderSize + 1, 0x01}, {nEnd - 3, 0x01}, {nEnd - 1, 0x02}})
        {
            std::string other = query;
            other[nPos] ^= static_cast<char>(nFlip);
            replies.push_back(DnsReply(other, {MxRecord(1, DnsName("forged.test"))}));
        }
        replies.push_back(DnsReply(query, {MxRecord(1, DnsName("forged.test"))}));
        replies.back()[5] = 0;
        std::string shouted = query;
        std::ranges::replace(shouted.begin() + kHeaderSize, shouted.end(), 'e', 'E');
        replies.push_back(DnsReply(shouted, {MxRecord(1, DnsName("mx.test"))}));
        return replies;
    };
    EXPECT_EQ(LookUp(DnsResponder(answer, kFreePort)), "list 1:mx.test");
}

TEST(Dns, GivesEachQueryAnIdOfItsOwn)
{
    DnsResponder dns(MxAnswer({}), kFreePort);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(LookUp(dns), "no list");
    std::set<std::string> ids;
    for (const std::string& query : dns.Queries())
        ids.insert(query.substr(0, 2));
    // Four equal ids from a fair generator would be a chance of one in 2^48.
    EXPECT_GT(ids.size(), 1u);
}

TEST(Dns, PassesOverAnAnswerFromAnotherSource)
{
    const LoopbackSocket server(SOCK_DGRAM, kFreePort);
    const LoopbackSocket forger(SOCK_DGRAM, kFreePort);
    const std::jthread answering([&] {
        char query[512];
        sockaddr client{};
        int nClientSize = sizeof client;
        ASSERT_EQ(SelectReadable(server.m_hSocket, 20'000), 1);
        const int nRead = recvfrom(server.m_hSocket.get(), query, sizeof query, 0, &client, &nClientSize);
        for (const auto& [pSource, pszName] : {std::pair{&forger, "forged.test"}, {&server, "mx.test"}})
        {
            const std::string reply = DnsReply(std::string(query, nRead), {MxRecord(1, DnsName(pszName))});
            sendto(pSource->m_hSocket.get(), reply.data(), static_cast<int>(reply.size()), 0, &client, nClientSize);
        }
    });
    const DnsServers servers{server.m_host.c_str(), "", static_cast<uint16_t>(server.m_nPort)};
    EXPECT_EQ(Describe(MainMXLookup("example.test", servers, kPatient)), "list 1:mx.test");
}

TEST(Dns, FallsBackToTheAddressWhenAsked)
{
    const DnsResponder dns(NoSuchDomain(), kFreePort);
    EXPECT_EQ(LookUp(dns, "localhost"), "not found");
    EXPECT_EQ(LookUp(dns, "localhost", {.bAllowAddressFallback = true, .nTimeoutSeconds = 30}), "list");
}

TEST(Dns, TurnsToTheSecondaryWhenThePrimaryIsDown)
{
    const DnsResponder secondary(MxAnswer({{1, "mx.test"}}));
    if (!secondary.IsListening())
        GTEST_SKIP() << "port 53 is not ours to bind";
    const DnsServers servers{"127.255.255.254", secondary.Host().c_str()};
    EXPECT_EQ(Describe(MainMXLookup("example.test", servers, {.nTimeoutSeconds = 2})), "list 1:mx.test");
}

TEST(Dns, AsksASilentServerTwiceAndThenTheSecondary)
{
    for (const bool bSingleAttempt : {false, true})
    {
        DnsResponder primary(NoAnswer());
        DnsResponder secondary(NoAnswer());
        if (!primary.IsListening())
            GTEST_SKIP() << "port 53 is not ours to bind";
        const DnsServers servers{primary.Host().c_str(), secondary.Host().c_str()};
        const MXOptions options{.bSingleAttempt = bSingleAttempt, .nTimeoutSeconds = -1};
        EXPECT_EQ(Describe(MainMXLookup("example.test", servers, options)), "not found");
        EXPECT_EQ(primary.Queries().size(), bSingleAttempt ? 1u : 2u);
        EXPECT_EQ(secondary.Queries().size(), bSingleAttempt ? 0u : 2u);
    }
}

} // namespace

} // namespace corvane::test
