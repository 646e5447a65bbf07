#include "compat/cms/Keys.h"
#include "security/CertManager.h"
#include "support/Fixtures.h"

namespace corvane::test
{

namespace
{

bstring Pfx(const std::string& name)
{
    return ReadPfxFile(Setting("CORVANE_CERT_DIR_WIN") + "/" + name + ".pfx").value();
}

bool HoldsKeyOf(const CRYPT_KEY_PROV_INFO& key, PCCERT_CONTEXT pCert)
{
    CryptProvider hProvider;
    return CryptAcquireContextW(hProvider.put(), key.pwszContainerName, key.pwszProvName, key.dwProvType, 0) &&
           cms::HoldsKeyOf(hProvider, key.dwKeySpec, pCert);
}

TEST(Certificates, APersistedKeySurvivesOtherImportsAndGoesWithItsOwner)
{
    const std::string password = Setting("CORVANE_PFX_PASSWORD");
    std::optional<PersistedPfx> alice(std::in_place, Pfx("alice"), password);
    ASSERT_TRUE(alice->Store());
    const Certificate pCert = FindByNames(alice->Store(), {}, NameCase::kExact);
    const auto keyInfo = CertProperty(pCert.get(), CERT_KEY_PROV_INFO_PROP_ID);
    ASSERT_TRUE(keyInfo);
    const auto& key = *reinterpret_cast<CRYPT_KEY_PROV_INFO*>(keyInfo->pData);

    ASSERT_TRUE(ImportPfx(Pfx("bob"), password));
    EXPECT_TRUE(HoldsKeyOf(key, pCert.get()));
    alice.reset();
    EXPECT_FALSE(HoldsKeyOf(key, pCert.get()));
}

TEST(Certificates, AnEmptyKeyUsageGivesNoChainInsteadOfACrash)
{
    std::string root = ReadBytes(Setting("CORVANE_CERT_DIR_WIN") + "/ca.cer");
    root.replace(root.find("\x04\x04\x03\x02\x01\x06"), 6, "\x04\x04\x03\x81\x01\x06");
    const Certificate pCert(CertCreateCertificateContext(X509_ASN_ENCODING, BytePointer(root), root.size()));
    ASSERT_TRUE(pCert);
    EXPECT_EQ(ChainError(BuildChain(pCert.get(), 0), CERT_CHAIN_POLICY_BASE), CERT_E_CHAINING);
}

TEST(Certificates, APfxFileGivesCredentialsAndItsNames)
{
    CCertManager manager;
    CertNames names;
    CredHandle hCreds;
    FILETIME expiry;
    const bstring bsPath = Concat(Setting("CORVANE_CERT_DIR_WIN"), "/client.pfx");
    const auto create = [&](btext password) {
        return manager.CreateCredential(bsPath, kStorePfx, 0, 0, names.bsIssuedTo, names.bsIssuedBy,
                                        names.bsFriendlyName, bstring(password), hCreds, expiry);
    };
    EXPECT_EQ(create("wrong"), kErrPfxImport);
    ASSERT_EQ(create(Setting("CORVANE_PFX_PASSWORD")), 0);
    FreeCredentialsHandle(&hCreds);
    EXPECT_EQ(names.bsIssuedTo.view(), "client");

    names.bsIssuedTo.to_upper();
    EXPECT_EQ(create(Setting("CORVANE_PFX_PASSWORD")), kErrCertRejected);
}

} // namespace

} // namespace corvane::test
