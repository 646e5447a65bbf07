#include "smtp/SMTP.h"
#include "support/ClientTest.h"
#include "support/DnsResponder.h"

namespace corvane::test
{

namespace
{

class Services : public ClientTest
{
protected:
    Services() : ClientTest(New<CSMTP>, "SUBMISSION") {}
};

TEST_F(Services, APickupFileBeginsWithItsEnvelope)
{
    const std::string head = "From: Ann <ann@a.test>\r\nTo: a@b.test, <>, B <b@b.test>\r\nCc: c@b.test\r\n\r\n";
    m_client.Get("Message").Put("RawBody", head + ".one\n.two\r\n");
    for (const bool bStuffed : {false, true})
    {
        const TempFolder pickup;
        EXPECT_TRUE(m_client.Put("IsQueueIIS", bStuffed).Call("SendToQueue", pickup.Path() + (bStuffed ? "\\" : "")));
        EXPECT_EQ(Error(), "");
        ASSERT_EQ(pickup.Names().size(), 1u);
        EXPECT_TRUE(pickup.Names()[0].ends_with(".eml"));
        EXPECT_EQ(ReadBytes(pickup / pickup.Names()[0]),
                  "x-sender: <ann@a.test>\r\nx-receiver: <a@b.test>\r\nx-receiver: <b@b.test>\r\n"
                  "x-receiver: <c@b.test>\r\n" +
                      head + (bStuffed ? "..one\n..two\r\n" : ".one\n.two\r\n"));
    }

    const TempFolder pickup;
    EXPECT_TRUE(m_client.Call("SendToQueueEx", pickup.Path(), "Jörg <j@bücher.de>", "plain@bücher.de"));
    ASSERT_EQ(pickup.Names().size(), 1u);
    EXPECT_TRUE(ReadBytes(pickup / pickup.Names()[0])
                    .starts_with("x-sender: <j@xn--bcher-kva.de>\r\nx-receiver: <plain@xn--bcher-kva.de>\r\nFrom: "));
}

TEST_F(Services, APickupFileNamesTheBlindRecipientsOnlyInItsEnvelope)
{
    m_client.Get("Message").Put("RawBody", "From: ann@a.test\r\nBcc: Hidden <h@b.test>,\r\n\tx@b.test\r\n"
                                           "To: t@b.test\r\nResent-Bcc: r@b.test\r\nX-Bcc: kept\r\n\r\n"
                                           "Bcc: in the body\r\n");
    const TempFolder pickup;
    EXPECT_TRUE(m_client.Call("SendToQueue", pickup.Path()));
    ASSERT_EQ(pickup.Names().size(), 1u);
    EXPECT_EQ(ReadBytes(pickup / pickup.Names()[0]),
              "x-sender: <ann@a.test>\r\nx-receiver: <t@b.test>\r\nx-receiver: <h@b.test>\r\n"
              "x-receiver: <x@b.test>\r\nFrom: ann@a.test\r\nTo: t@b.test\r\nX-Bcc: kept\r\n\r\nBcc: in the body\r\n");
}

TEST_F(Services, APickupFileReadsEachListOnItsOwn)
{
    m_client.Put("FromAddr", "ann@a.test").Put("ToAddr", "a@x.org").Put("CCAddr", "postmaster");
    const TempFolder pickup;
    EXPECT_TRUE(m_client.Put("BCCAddr", "b@y.org").Call("SendToQueue", pickup.Path()));
    ASSERT_EQ(pickup.Names().size(), 1u);
    EXPECT_TRUE(ReadBytes(pickup / pickup.Names()[0])
                    .starts_with("x-sender: <ann@a.test>\r\nx-receiver: <a@x.org>\r\nx-receiver: <postmaster>\r\n"
                                 "x-receiver: <b@y.org>\r\n"));
}

TEST_F(Services, NothingUnsoundIsQueued)
{
    const TempFolder pickup;
    const std::string noAddresses = "121 [Error: No recipients and/or sender found]";
    const std::array<std::string, 4> cases[] = {
        {pickup.Path(), "", "bob@b.test", "121 [Error: No sender address found]"},
        {pickup.Path(), "ann@a.test", "<>, <>", noAddresses},
        {pickup.Path(), "ann@a.test", "<bob@b.test\r\nx-receiver: eve@b.test>", noAddresses},
        {pickup.Path(), "ann@a.test", "bob@b.test, иван@пример.рф",
         "121 [Error: An address that is not ASCII, its domain aside, needs SMTPUTF8, which this client does not "
         "speak]"},
        {pickup / "missing", "ann@a.test", "bob@b.test", "132 [Error: Failed to save queued message file]"},
    };
    for (const auto& [folder, sender, recipients, error] : cases)
    {
        EXPECT_FALSE(m_client.Call("SendToQueueEx", folder, sender, recipients));
        EXPECT_EQ(Error(), error);
    }
    EXPECT_EQ(pickup.Names(), Lines{});
}

TEST_F(Services, MembersActOnTheHeldMessage)
{
    const Value message = New<CMessage>();
    m_client.Put("Message", message);
    const std::pair<const char*, Value> properties[] = {
        {"FromAddr", "f@a.test"}, {"ToAddr", "t@a.test"}, {"CCAddr", "c@a.test"}, {"BCCAddr", "b@a.test"},
        {"Subject", "subject"},   {"BodyText", "body"},   {"AltBodyText", "alt"}, {"BodyFormat", 1},
        {"BodyEncoding", 3},      {"AltBodyEncoding", 0}, {"Charset", "koi8-r"},  {"Enable8bitEncoding", true},
    };
    for (const auto& [pszName, value] : properties)
    {
        EXPECT_EQ(m_client.Put(pszName, value).Get(pszName), value) << pszName;
        EXPECT_EQ(message.Get(pszName), value) << pszName;
    }
    EXPECT_TRUE(m_client.Call("ImportBodyText", m_folder.Write("more.txt", "+"), false, true));
    EXPECT_TRUE(m_client.Call("ImportAltBodyText", m_folder / "more.txt", true));
    EXPECT_EQ(message.Get("BodyText").Text() + message.Get("AltBodyText").Text(), "body+alt+");

    m_client.Put("Message", nullptr);
    EXPECT_EQ(m_client.Put("Charset", "utf-8").Get("Charset"), "");
    EXPECT_FALSE(m_client.Call("AddHeader", "A", "b"));
    EXPECT_FALSE(m_client.Call("Send"));
    EXPECT_EQ(Error(), "121 [Error: message is empty]");
    EXPECT_FALSE(m_client.Call("SendToQueue", m_folder.Path()));
    EXPECT_EQ(Error(), "121 [Error: message is empty]");

    m_client.Call("ResetMessage");
    EXPECT_EQ(m_client.Get("Charset"), "utf-8");
}

TEST_F(Services, TheRelayIsTheBestExchangerOrTheDomainItself)
{
    const std::pair<DnsAnswer, const char*> cases[] = {
        {MxAnswer({{20, "backup.b.test"}, {10, "mx.b.test"}}), "mx.b.test"},
        {MxAnswer({}), "b.test"},
        {NoSuchDomain(), ""},
    };
    for (const auto& [answer, pszRelay] : cases)
    {
        // A server that takes a moment, as all real ones do, must be waited for without a Timeout too.
        DnsResponder dns([&](const std::string& query) { return Sleep(100), answer(query); });
        if (!dns.IsListening())
            GTEST_SKIP();
        EXPECT_EQ(m_client.Call("GetRelayServerFromEmailAddress", "bob@b.test", ";" + dns.Host()), pszRelay);
        EXPECT_EQ(m_client.Call("GetRelayServerFromEmailAddress", "b.test", dns.Host()), "");
        EXPECT_EQ(dns.Queries().size(), 1u);
    }
}

TEST_F(Services, TheSecondDnsServerIsAskedUnlessOneAttemptIsWanted)
{
    const DnsResponder silent(NoAnswer());
    const DnsResponder second(MxAnswer({{10, "mx.b.test"}}));
    if (!silent.IsListening())
        GTEST_SKIP();
    const std::string servers = silent.Host() + ";" + second.Host();
    EXPECT_EQ(m_client.Call("GetRelayServerFromEmailAddress", "bob@b.test", servers, true, 1), "");
    EXPECT_EQ(m_client.Call("GetRelayServerFromEmailAddress", "bob@b.test", servers, false, 1), "mx.b.test");
}

TEST_F(Services, NamesResolveWithEventsOffAndOn)
{
    for (const bool bEvents : {false, true})
        EXPECT_EQ(m_client.Put("EnableEvents", bEvents).Call("ResolveHostName", "localhost"), "127.0.0.1");
}

} // namespace

} // namespace corvane::test
