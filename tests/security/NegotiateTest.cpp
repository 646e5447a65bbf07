#include "security/Negotiate.h"
#include "support/Fixtures.h"

#include <winsock2.h>

namespace corvane::test
{

namespace
{

std::string Base64(btext bytes)
{
    std::string text(bytes.size() * 2 + 8, '\0');
    DWORD dwSize = text.size();
    CryptBinaryToStringA(BytePointer(bytes), bytes.size(), CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text.data(),
                         &dwSize);
    return text.c_str();
}

// Just enough IMAP to log in to the real server.
class ImapLogin
{
public:
    ImapLogin()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::stoi(Setting("CORVANE_IMAP_PORT")));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_hSocket.reset(socket(AF_INET, SOCK_STREAM, 0));
        EXPECT_EQ(connect(m_hSocket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ReadLine();
    }

    // "OK" or "NO" from the server, "SSPI" when a token could not be made, or "LAYER" when the server insists on a
    // security layer.
    std::string Run(CNegotiate& negotiate, bool bDamageOffer = false)
    {
        bstring bsToken;
        Exchange(negotiate.m_bKerberos ? "a AUTHENTICATE GSSAPI" : "a AUTHENTICATE NTLM");
        if (negotiate.CreateRequest(bsToken) < 0)
            return "SSPI";
        if (Exchange(Base64(bsToken)) && negotiate.CreateResponse(bsToken, Challenge()) < 0)
            return "SSPI";
        if (m_line.starts_with('+') && Exchange(Base64(bsToken)))
        {
            bstring bsOffer = Challenge();
            bsOffer.pData[bsOffer.nSize - 1] ^= bDamageOffer;
            const SECURITY_STATUS nStatus = negotiate.CreateFinalResponse(bsToken, bsOffer);
            if (nStatus == CNegotiate::kLayerRequired)
                return "LAYER";
            if (nStatus < 0)
                return "SSPI";
            Exchange(Base64(bsToken));
        }
        return m_line.substr(2, 2);
    }

private:
    void ReadLine()
    {
        m_line.clear();
        for (char c = 0; c != '\n' && recv(m_hSocket.get(), &c, 1, 0) == 1;)
            m_line += c;
    }

    // True when the server wants more.
    bool Exchange(std::string line)
    {
        line += "\r\n";
        send(m_hSocket.get(), line.data(), line.size(), 0);
        do
            ReadLine();
        while (m_line.starts_with('*'));
        return m_line.starts_with('+');
    }

    bstring Challenge() const
    {
        return FetchBytes([&](BYTE* pOut, DWORD* pdwSize) {
                   return CryptStringToBinaryA(m_line.c_str() + 2, 0, CRYPT_STRING_BASE64, pOut, pdwSize, nullptr,
                                               nullptr);
               })
            .value();
    }

    Handle<SOCKET, closesocket> m_hSocket;
    std::string m_line;
};

struct Identity
{
    std::string user, domain, password, target;
};

std::string LogIn(bool bKerberos, const Identity& identity, bool bDamageOffer = false)
{
    CNegotiate negotiate;
    negotiate.m_bKerberos = bKerberos;
    negotiate.m_bsService = "IMAP";
    negotiate.m_bsHost.assign(Setting("CORVANE_HOST"));
    negotiate.m_bsTargetName.assign(identity.target);
    negotiate.m_bsUser.assign(identity.user);
    negotiate.m_bsDomain.assign(identity.domain);
    negotiate.m_bsPassword.assign(identity.password);
    return ImapLogin().Run(negotiate, bDamageOffer);
}

TEST(Negotiate, NtlmProvesThePassword)
{
    const std::string domain = Setting("CORVANE_NTLM_DOMAIN");
    EXPECT_EQ(LogIn(false, {"negotiate", domain, Setting("CORVANE_PASSWORD"), ""}), "OK");
    EXPECT_EQ(LogIn(false, {"negotiate", domain, "wrong", ""}), "NO");
}

TEST(Negotiate, NtlmRefusesAnOverlongChallenge)
{
    for (const int nSize : {1400, 1401, 1900})
    {
        CNegotiate negotiate;
        negotiate.m_bsUser = negotiate.m_bsDomain = negotiate.m_bsPassword = "test";
        // No names, the flags for signing and sealing, a nonce, and an empty list of target details.
        std::string challenge("NTLMSSP\0\2\0\0\0\0\0\0\0\x30\0\0\0\x35\x82\x88\x60nonce..."
                              "\0\0\0\0\0\0\0\0\4\0\4\0\x30",
                              45);
        challenge.resize(nSize);
        bstring bsToken;
        ASSERT_GE(negotiate.CreateRequest(bsToken), 0);
        EXPECT_EQ(negotiate.CreateResponse(bsToken, challenge), nSize == 1400 ? SEC_E_OK : SEC_E_INVALID_TOKEN);
    }
}

TEST(Negotiate, TakesNoSecurityLayerOrNone)
{
    using namespace std::string_literals;
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"\x01\x00\x10\x00"s, "\x01\x00\x00\x00"s},
        {"\x07\xFF\xFF\xFF"s, "\x01\x00\x00\x00"s},
        {"\x06\x00\x10\x00"s, std::nullopt},
        {"\x02\x00\x10\x00"s, std::nullopt},
        {"\x01\x00\x10"s, std::nullopt},
        {""s, std::nullopt},
    };
    for (const auto& [offer, expected] : cases)
    {
        const std::optional<bstring> choice = CNegotiate::ChooseSecurityLayer(offer);
        EXPECT_EQ(choice ? std::optional<std::string>(choice->view()) : std::nullopt, expected) << Base64(offer);
    }
}

TEST(Negotiate, KerberosUsesTheTicketCacheWithoutAUser)
{
    EXPECT_EQ(LogIn(true, {"", "ignored", "ignored", ""}), "OK");
    EXPECT_EQ(LogIn(true, {"", "", "", "IMAP/elsewhere"}), "SSPI");
    // A damaged offer is not taken for one without "no security layer".
    EXPECT_EQ(LogIn(true, {}, true), "SSPI");
}

// A login with a password rewrites the ticket cache that all tests share.
TEST(NegotiateSerial, KerberosTakesAPasswordAndTracesNoBuffer)
{
    Identity identity{Setting("CORVANE_KRB5_USER"), Setting("CORVANE_KRB5_REALM"), "wrong", ""};
    EXPECT_EQ(LogIn(true, identity), "SSPI");

    const TraceCapture trace;
    identity.password = Setting("CORVANE_PASSWORD");
    EXPECT_EQ(LogIn(true, identity), "OK");
    const std::string text = trace.Text();
    EXPECT_NE(text.find("Lengths: "), text.npos);
    EXPECT_EQ(text.find("\x05\x04"), text.npos) << "the start of a wrapped token";
    EXPECT_EQ(text.find(identity.password), text.npos);
}

} // namespace

} // namespace corvane::test
