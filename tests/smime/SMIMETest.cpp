/*
 * Runs an S/MIME object through signing, encrypting, verifying and decrypting, and checks return
 * values, error codes and the raw message text. The fixture holds one such object and one message;
 * Compose and Receive put a new message in place, built from fields or from raw text. A typical
 * test takes the text from Raw, alters it, hands it back through Receive and looks at what the
 * object then reports. Assigning a message drops the chosen certificates and algorithms, so these
 * have to be selected after Compose or Receive and before the operation that needs them.
 */
#include "smime/SMIME.h"
#include "mime/codecs/Base64.h"
#include "support/Fixtures.h"

namespace corvane::test
{

namespace
{

// The configured folder has to hold alice and bob as both .pfx and .cer, and expired-signer as
// .pfx; the tests ask for these names.
std::string CertFile(const std::string& name)
{
    return Setting("CORVANE_CERT_DIR_WIN") + "/" + name;
}

std::string Password()
{
    return Setting("CORVANE_PFX_PASSWORD");
}

// Changes the first match only and leaves the caller's string alone, since text is a copy. If from
// does not occur, find gives npos and replace throws std::out_of_range, so a pattern that no
// longer fits fails the test instead of letting it run on unchanged text.
std::string Replaced(std::string text, std::string_view from, std::string_view to)
{
    return text.replace(text.find(from), from.size(), to);
}

// ADamagedSignatureNeverCrashes searches a signed message for this output, so it has to equal,
// byte for byte, what signing wrote there. The result is copied into a string because bsText ends
// with the function.
std::string Base64(btext bytes)
{
    bstring bsText;
    return std::string(Base64Encode(bsText, bytes, false, true).view());
}

// A system store that no other test knows.
class PrivateSystemStore
{
public:
    // With CERT_STORE_DELETE_FLAG the call deletes the store instead of opening it and returns
    // null even on success, so there is no handle to close.
    ~PrivateSystemStore()
    {
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_DELETE_FLAG,
                      name.c_str());
    }

    // The process id keeps test processes that run side by side apart, and the tick count
    // separates a later run that gets the same id. The result looks like Test4242-98765.
    const std::string name = "Test" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
};

// GoogleTest builds a new fixture for each test, so certificates and errors do not carry over from
// one test to the next. Within a test they do, until another message is assigned.
class SMIME : public testing::Test
{
protected:
    SMIME() { Compose(); }

    // Tests rely on the default body literally: they turn "Pay 10" into "Pay 99" and compare the
    // decrypted text with it. Calling this again in the middle of a test also discards the
    // selected sender and recipients.
    void Compose(const std::string& body = "Pay 10 to Bob")
    {
        message = New<CMessage>();
        message.Put("FromAddr", "alice@example.test").Put("Subject", "Grüße").Put("BodyText", body);
        smime.Put("Message", message);
    }

    // The text is imported before the message is assigned, so the S/MIME object meets it complete.
    // A new object is made each time, which keeps the results of an earlier message out of the
    // next check.
    void Receive(const std::string& raw)
    {
        message = New<CMessage>();
        message.Call("ImportFromMemory", Value::ByteArray(raw));
        smime.Put("Message", message);
    }

    // Asks the S/MIME object for its message instead of using the fixture's member, so the text is
    // the one that counts after an operation. The copy is made while the pinned body is still
    // held, that is, before the full expression ends.
    std::string Raw() const
    {
        return std::string(ObjectFrom<CMessage>(smime.Get("Message").Object())->PinRawBody()->view());
    }
    std::string Body() const { return smime.Get("Message").Get("BodyText").Text(); }
    // Zero does not prove success: an operation that does not apply, such as Verify on an unsigned
    // message, returns false and also leaves 0. Tests therefore check the returned value as well.
    int Error() const { return smime.Get("SMIMEError").Int(); }

    // The name serves twice, for the file and as the name to look for inside it: "bob" opens
    // bob.pfx and picks the certificate of bob.
    Value SelectSender(const std::string& name) const
    {
        return smime.Call("SelectSenderCert", CertFile(name + ".pfx"), kStorePfx, name, "", "", "", Password());
    }

    // Uses the .cer, which has no private key, as encrypting needs just the public one. The
    // certificate is found by address here, not by name as in SelectSender.
    Value AddRecipient(const std::string& name) const
    {
        return smime.Call("AddRecipientCert", CertFile(name + ".cer"), kStoreFile, "", "", "", name + "@EXAMPLE.test");
    }

    // Decrypting needs the private key, hence the .pfx. pszMethod lets the same arguments go to
    // DecryptAndVerify.
    Value DecryptAs(const std::string& name, const char* pszMethod = "Decrypt") const
    {
        return smime.Call(pszMethod, CertFile(name + ".pfx"), kStorePfx, Password());
    }

    // Replaces the fixture's message, so a test must be done with its current one before calling
    // this, and must pass the returned text to Receive to examine it. EXPECT is used because
    // ASSERT cannot leave a function that returns a value; after a failure the unsigned text still
    // comes back.
    std::string SignedBy(const std::string& name)
    {
        Compose();
        EXPECT_TRUE(SelectSender(name) && smime.Call("Sign")) << Error();
        return Raw();
    }

    const Value smime = New<CSMIME>();
    Value message;
};

TEST_F(SMIME, AssigningAMessageRestoresTheDefaults)
{
    // Both values differ from the defaults checked below, otherwise a reset that did not happen
    // would go unnoticed.
    smime.Put("AlgorithmSigning", szOID_NIST_sha256).Put("AlgorithmEncryption", szOID_NIST_AES256_CBC);
    smime.Put("CSP", MS_STRONG_PROV_A);
    EXPECT_EQ(smime.Get("CSP"), MS_STRONG_PROV_A);
    ASSERT_TRUE(SelectSender("alice") && AddRecipient("bob"));
    // Detaching the message keeps the sender; it takes the assignment of a real message in Compose
    // to clear it.
    smime.Put("Message", nullptr);
    EXPECT_TRUE(smime.Get("SenderCert").Get("Exists"));

    Compose();
    EXPECT_EQ(smime.Get("AlgorithmSigning"), "1.2.840.113549.1.1.5");
    EXPECT_EQ(smime.Get("AlgorithmEncryption"), "1.2.840.113549.3.7");
    EXPECT_FALSE(smime.Get("SenderCert").Get("Exists"));
    EXPECT_EQ(smime.Get("SenderCert").Get("Email"), "");
    // Bob was added before Compose, so code 43 shows that the recipients went with the old message
    // too.
    EXPECT_FALSE(smime.Call("Encrypt"));
    EXPECT_EQ(Error(), 43);
    EXPECT_EQ(smime.Get("Message").Object(), message.Object());

    // An unknown provider is reported at once with 49, and the property then names a real
    // provider, not the rejected text.
    smime.Put("CSP", "No such provider");
    EXPECT_EQ(Error(), 49);
    EXPECT_EQ(smime.Get("CSP"), "Microsoft Enhanced Cryptographic Provider v1.0");
}

TEST_F(SMIME, ChoosingACertificateFailsWithItsCode)
{
    // Each row is tried first as sender and then as recipient, where 0 means success. A store that
    // does not open gives 42 for a sender and 43 for a recipient, a name without a match gives 47
    // for both. The wrong password has its own code, 46, for the sender alone. "ALICE" succeeds,
    // so letter case is ignored, while a search with nothing filled in finds no certificate
    // instead of the first one.
    const struct
    {
        std::string path;
        int nType;
        std::string name, password;
        int nSenderError, nRecipientError;
    } cases[] = {
        {CertFile("alice.pfx"), kStorePfx, "ALICE", Password(), 0, 0},
        {CertFile("alice.pfx"), kStorePfx, "alice", "wrong", 46, 43},
        {CertFile("alice.pfx"), kStorePfx, "bob", Password(), 47, 47},
        {CertFile("alice.pfx"), kStorePfx, "", Password(), 47, 47},
        {CertFile("alice.pfx"), 3, "alice", Password(), 42, 43},
        {CertFile("alice.cer"), kStorePfx, "alice", "", 42, 43},
        {CertFile("missing"), kStoreFile, "alice", "", 42, 43},
        {"", kStoreSystem, "alice", "", 42, 43},
    };
    for (const auto& [path, nType, name, password, nSenderError, nRecipientError] : cases)
    {
        SCOPED_TRACE(path + " " + name);
        EXPECT_EQ(smime.Call("SelectSenderCert", path, nType, name, "", "", "", password), nSenderError == 0);
        EXPECT_EQ(Error(), nSenderError);
        EXPECT_EQ(smime.Call("AddRecipientCert", path, nType, name, "", "", "", password), nRecipientError == 0);
        EXPECT_EQ(Error(), nRecipientError);
        // This is read after the second call, so it belongs to the recipient: the general code is
        // 43 there, and the Windows error is what still tells that the password was wrong.
        if (password == "wrong")
        {
            EXPECT_EQ(smime.Get("SMIMESpecificError"), int{ERROR_INVALID_PASSWORD});
        }
    }
}

TEST_F(SMIME, OperationsThatDoNotApplyOrFailLeaveTheMessage)
{
    // The composed message is neither signed nor encrypted, which is no error: the methods return
    // false and the code stays 0.
    for (const char* pszMethod : {"Verify", "Decrypt", "DecryptAndVerify"})
    {
        EXPECT_FALSE(smime.Call(pszMethod)) << pszMethod;
        EXPECT_EQ(Error(), 0);
    }
    ASSERT_TRUE(AddRecipient("bob"));
    EXPECT_FALSE(smime.Call("SignAndEncrypt"));
    EXPECT_EQ(Error(), 47);
    // A certificate without a private key is accepted as sender; the lack shows up when Sign needs
    // the key, with 45.
    ASSERT_TRUE(smime.Call("SelectSenderCert", CertFile("alice.cer"), kStoreFile, "alice", "", "", "", ""));
    EXPECT_FALSE(smime.Call("Sign")) << "without a key";
    EXPECT_EQ(Error(), 45);
    // The unknown algorithm is not refused on assignment. Encrypt fails on it with 43, although
    // bob is still a recipient.
    smime.Put("AlgorithmEncryption", "no cipher");
    EXPECT_FALSE(smime.Call("Encrypt"));
    EXPECT_EQ(Error(), 43);
    // Comparing object identity shows that the failed calls above did not swap the message for a
    // half-finished one.
    EXPECT_EQ(smime.Get("Message").Object(), message.Object());
    EXPECT_FALSE(smime.Get("Signed") || smime.Get("Encrypted"));
}

TEST_F(SMIME, SignsTheCurrentContentOnceAndVerifiesItStraightAway)
{
    // The fixture assigned the message before this change, so the test proves that Sign reads the
    // content when called. The leading line break would be lost if it were taken for part of the
    // blank line after the headers.
    message.Put("BodyText", "\r\nChanged since");
    ASSERT_TRUE(SelectSender("alice") && smime.Call("Sign"));
    // A second Sign counts as not applicable: false, with code 0, and the signature stays valid.
    EXPECT_FALSE(smime.Call("Sign"));
    EXPECT_EQ(Error(), 0);
    EXPECT_TRUE(smime.Call("Verify"));

    Receive(Raw());
    EXPECT_TRUE(smime.Call("Verify"));
    EXPECT_EQ(Body(), "\r\nChanged since\r\n");
    // Editing the content withdraws the earlier result. Verify returns false, so the || goes on to
    // read Verified as well, and both have to be false.
    message.Put("BodyText", "Changed again");
    EXPECT_FALSE(smime.Call("Verify") || smime.Get("Verified"));
}

TEST_F(SMIME, AnEnvelopeKeepsTheHeadersOutsideAndEveryByteInside)
{
    const std::string raw = "From: alice@example.test\r\nX-Tag: 1\r\nTo: bob@example.test\r\n"
                            "Subject: =?utf-8?Q?=C3=BC?=\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\n"
                            "Message-ID: <1@example.test>\r\nContent-Type: application/octet-stream\r\n"
                            "Content-Disposition: inline; filename=hidden.bin\r\n\r\n" +
                            AllBytes();
    Receive(raw);
    // "hidden" stands in the blind copy address and in the file name, so a single search of the
    // sent text below covers both. The address has to remain on the message object, but not in the
    // text.
    message.Put("MinimalRebuild", true).Put("BCCAddr", "hidden@example.test");
    ASSERT_TRUE(AddRecipient("bob") && smime.Call("Encrypt"));
    EXPECT_EQ(smime.Get("Message").Get("BCCAddr"), "hidden@example.test");
    const std::string sent = Raw();
    EXPECT_EQ(sent.find("hidden"), sent.npos);
    for (const char* pszHeader : {"From: alice@example.test", "To: bob@example.test", "Subject: =?utf-8?Q?=C3=BC?=",
                                  "Date: Mon, 1 Jan 2024", "Message-ID: <1@example.test>", "X-Tag: 1"})
        EXPECT_NE(sent.find(pszHeader), sent.npos) << pszHeader;

    // Two failed attempts come first, with the wrong key and with the wrong password. Encrypted
    // has to remain true after them, so that bob can still open the same message.
    Receive(sent);
    EXPECT_FALSE(DecryptAs("alice"));
    EXPECT_EQ(Error(), 44);
    EXPECT_FALSE(smime.Call("Decrypt", CertFile("bob.pfx"), kStorePfx, "wrong"));
    EXPECT_EQ(Error(), 46);
    EXPECT_TRUE(smime.Get("Encrypted"));
    // There is no signature inside, and DecryptAndVerify succeeds all the same; Verified stays
    // false to tell the difference.
    EXPECT_TRUE(DecryptAs("bob", "DecryptAndVerify"));
    EXPECT_FALSE(smime.Get("Encrypted") || smime.Get("Signed") || smime.Get("Verified"));
    EXPECT_EQ(Raw(), raw);
}

TEST_F(SMIME, AnEnvelopeIsKnownByItsTypeWhateverItsFileIsCalled)
{
    ASSERT_TRUE(AddRecipient("bob") && smime.Call("Encrypt"));
    const std::string raw = Raw();
    // The piece starts with the line break that ends the Content-Type line and goes on with the
    // encoded envelope. Each case thus changes the type line alone, and the same bytes decrypt or
    // are passed over because of it.
    const std::string body = "\r\nContent-Transfer-Encoding: base64" + raw.substr(raw.find("\r\n\r\n"));
    const std::pair<std::string, bool> cases[] = {
        {"application/pkcs7-mime; name=smime.p7m", true},
        {"application/octet-stream; name=smime.p7m", true},
        {"Application/X-PKCS7-MIME; name=mail.bin", true},
        {"application/pkcs7-mime; smime-type=\"Enveloped-Data\"", true},
        {"application/pkcs7-mime; smime-type=certs-only", false},
        {"application/octet-stream; name=mail.p7m", false},
        {"application/pkcs7-signature", false},
        // By its name: whole, in any case, never for certificates.
        {"application/octet-stream; name=\"SMIME.P7M\"", true},
        {"application/octet-stream; filename=smime.p7m", true},
        {"text/plain; name=\"notsmime.p7m.txt\"", false},
        {"text/plain; x-note=smime.p7m", false},
        {"application/pkcs7-mime; smime-type=certs-only; name=smime.p7m", false},
        {"application/octet-stream; name*=us-ascii''smime.p7m", true},
        {"application/octet-stream; name=\"=?us-ascii?Q?SMIME.p7m?=\"", true},
        {"application/octet-stream; name*0=smime; name*1=.p7m", true},
        {"application/octet-stream; name*=us-ascii''smime.p7m.txt", false},
        // Comments are no part of a value, but a quoted string holds none.
        {"application/octet-stream; name=\"smime.p7m\" (encrypted)", true},
        {"application/octet-stream; (encrypted) name=\"smime.p7m\"", true},
        {"application/octet-stream (a (nested) \\) one); filename=smime.p7m(\"x\"; y)", true},
        {"application/octet-stream; name=\"smime.p7m (encrypted)\"", false},
        {"application/octet-stream; name=\"smime.p7m\" (never closed", false},
        {"application/octet-stream; name=\"(x) smime.p7m\"", false},
    };
    for (const auto& [type, bEnveloped] : cases)
    {
        SCOPED_TRACE(type);
        Receive("Content-Type: " + type + body);
        EXPECT_EQ(smime.Get("Encrypted"), bEnveloped);
        // When the type does not announce an envelope, the call returns false with code 0, as for
        // a plain message, even though the body could be decrypted.
        EXPECT_EQ(DecryptAs("bob", "DecryptAndVerify"), bEnveloped);
        EXPECT_EQ(Error(), 0);
        if (bEnveloped)
        {
            EXPECT_EQ(Body(), "Pay 10 to Bob");
        }
    }
}

TEST_F(SMIME, ABoundaryThatHoldsTheEnvelopesNameIsNoEnvelope)
{
    const std::string raw = SignedBy("alice");
    // Ten is the length of boundary=" including the quote, so nStart is the first character of the
    // value.
    const size_t nStart = raw.find("boundary=\"") + 10;
    const std::string boundary = raw.substr(nStart, raw.find('"', nStart) - nStart);
    std::string renamed = raw;
    // The header and the delimiters are renamed alike, so the message stays well formed. The
    // inserted name has 9 characters, so going on at boundary.size() + 10 lands behind the text
    // just written; starting again at n would find the same boundary without end.
    for (size_t n = 0; (n = renamed.find(boundary, n)) != renamed.npos; n += boundary.size() + 10)
        renamed.replace(n, boundary.size(), "smime.p7m" + boundary);
    ASSERT_NE(renamed.find("smime.p7m"), renamed.npos);

    Receive(renamed);
    EXPECT_FALSE(smime.Get("Encrypted"));
    EXPECT_TRUE(smime.Get("Signed"));
    // On a message that is signed but not encrypted, DecryptAndVerify goes straight to the
    // signature and succeeds.
    EXPECT_TRUE(DecryptAs("bob", "DecryptAndVerify")) << Error();
    EXPECT_TRUE(smime.Get("Verified"));
}

TEST_F(SMIME, KeysComeFromASystemStore)
{
    const PrivateSystemStore store;
    // The system store receives the certificate with a reference to its private key, not the key
    // itself, so alice stays in scope until the test ends.
    const PersistedPfx alice(ReadPfxFile(CertFile("alice.pfx")).value(), Password());
    ASSERT_TRUE(CertAddCertificateContextToStore(
        OpenSystemStore(store.name).get(), CertificatesOf(alice.Store()).at(0).get(), CERT_STORE_ADD_NEW, nullptr));
    ASSERT_TRUE(SelectSender("bob")) << "another import must not disturb the stored key";

    // Here a signature algorithm is given, not a bare digest as in the first test; the signed
    // message still has to declare sha-512, which the last line checks.
    smime.Put("AlgorithmSigning", szOID_RSA_SHA512RSA);
    ASSERT_TRUE(smime.Call("SelectSenderCert", store.name, kStoreSystem, "", "", "alice", "", ""));
    ASSERT_TRUE(smime.Call("AddRecipientCert", store.name, kStoreSystem, "alice", "", "", ""));
    ASSERT_TRUE(smime.Call("SignAndEncrypt"));
    Receive(Raw());
    // The name of a system store is enough: neither a store type nor a password is passed.
    EXPECT_TRUE(smime.Call("DecryptAndVerify", store.name));
    EXPECT_TRUE(smime.Get("Verified"));
    EXPECT_EQ(smime.Get("SignerCert").Get("IssuedTo"), "alice");
    EXPECT_NE(Raw().find("micalg=sha-512"), std::string::npos);
}

TEST_F(SMIME, SignersAccumulateInASystemStoreAndInAFile)
{
    const PrivateSystemStore store;
    const TempFolder folder;
    for (const auto& [name, nType] :
         {std::pair(store.name, kStoreSystem), std::pair(folder / "signers.p7b", kStoreFile)})
    {
        // Alice comes twice: adding a signer that is already in the store has to succeed again.
        for (const char* pszSigner : {"alice", "bob", "alice"})
        {
            Receive(SignedBy(pszSigner));
            EXPECT_TRUE(smime.Call("Verify") && smime.Call("SelectSignerCertStore", name, nType) &&
                        smime.Call("AddSignerToStore"))
                << Error();
        }
        // Recipient selection serves as the lookup here. Finding both names shows that a later
        // signer did not overwrite an earlier one.
        for (const char* pszSigner : {"alice", "bob"})
            EXPECT_TRUE(smime.Call("AddRecipientCert", name, nType, pszSigner, "", "", "")) << name;
    }

    const std::string other = folder.Write("other.txt", "no store");
    // Either call may refuse the file, hence the &&. The bytes are compared afterwards, so a file
    // that is no store must not be overwritten.
    EXPECT_FALSE(smime.Call("SelectSignerCertStore", other, kStoreFile) && smime.Call("AddSignerToStore"));
    EXPECT_EQ(Error(), 49);
    EXPECT_EQ(ReadBytes(other), "no store");
}

TEST_F(SMIME, OnlyASignerFoundGoodAndTrustedIsKept)
{
    const TempFolder folder;
    const std::string path = folder / "signers.p7b";
    const auto keep = [&] {
        return smime.Call("SelectSignerCertStore", path, kStoreFile) && smime.Call("AddSignerToStore");
    };
    // bVerify says whether Verify is called, bVerified what it returns. The second row has a good
    // signature that nobody checked, which is not enough. In the last row Verify returns true, yet
    // the signer is refused because its certificate has expired, and CERT_E_EXPIRED is the
    // specific error.
    const struct
    {
        std::string raw;
        bool bVerify, bVerified;
        HRESULT nChainError;
    } cases[] = {
        {"Content-Type: text/plain\r\n\r\nNot signed", true, false, S_OK},
        {SignedBy("alice"), false, false, S_OK},
        {Replaced(SignedBy("alice"), "Pay 10", "Pay 99"), true, false, S_OK},
        {SignedBy("expired-signer"), true, true, CERT_E_EXPIRED},
    };
    for (const auto& [raw, bVerify, bVerified, nChainError] : cases)
    {
        SCOPED_TRACE(raw.substr(0, 200));
        Receive(raw);
        EXPECT_EQ(bVerify && smime.Call("Verify"), bVerified);
        EXPECT_FALSE(keep());
        EXPECT_EQ(Error(), 41);
        EXPECT_EQ(smime.Get("SMIMESpecificError"), static_cast<int>(nChainError));
    }
    // The refused signers must not even leave an empty store file behind.
    EXPECT_TRUE(folder.Names().empty());

    Receive(SignedBy("alice"));
    ASSERT_TRUE(smime.Call("Verify") && keep()) << Error();
    // The very same text is received again: the result belongs to the message object, not to its
    // content.
    Receive(Raw());
    EXPECT_FALSE(keep()) << "a new message must be verified anew";
    EXPECT_TRUE(smime.Call("AddRecipientCert", path, kStoreFile, "alice", "", "", ""));

    // Decrypting finds the signature inside but checks nothing.
    Compose();
    ASSERT_TRUE(SelectSender("alice") && AddRecipient("bob") && smime.Call("SignAndEncrypt")) << Error();
    const std::string sealed = Raw();
    Receive(sealed);
    ASSERT_TRUE(DecryptAs("bob")) << Error();
    EXPECT_FALSE(keep());
    EXPECT_EQ(Error(), 41);
    // The previous object is already decrypted, so the sealed text is received afresh for
    // DecryptAndVerify.
    Receive(sealed);
    ASSERT_TRUE(DecryptAs("bob", "DecryptAndVerify")) << Error();
    EXPECT_TRUE(keep()) << Error();
}

TEST_F(SMIME, NothingUnsignedPassesForSigned)
{
    const std::string raw = SignedBy("alice");
    // Text and signature are taken from a message that was really signed, so most forgeries below
    // fail for their structure, not for a broken signature.
    const std::string content(ExtractSignedPart(bstring::borrow(raw)).value().content);
    const std::string signatureBody =
        "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(DetectSignedMessage(bstring::borrow(raw)).bsData);
    const std::string signature = "Content-Type: application/pkcs7-signature; name=smime.p7s" + signatureBody;
    const std::string forged = "Content-Type: text/plain\r\n\r\nPay 99 to Eve";
    const std::string head = "Content-Type: multipart/signed; boundary=BB\r\n\r\n";
    // Puts a delimiter line before each part and the closing one at the end: parts "a" and "b"
    // give "--BB\r\na\r\n--BB\r\nb\r\n--BB--\r\n". The line break after a part belongs to the next
    // delimiter, which matters because the signature covers the exact bytes of the part.
    const auto multipart = [](std::initializer_list<std::string> parts, const std::string& boundary = "BB") {
        std::string body;
        for (const std::string& part : parts)
            body += "--" + boundary + "\r\n" + part + "\r\n";
        return body + "--" + boundary + "--\r\n";
    };

    // The counterpart to the forgeries: the same pieces, in the right order, verify even with
    // forged text before and after them.
    Receive(head + forged + "\r\n" + multipart({content, signature}) + forged);
    EXPECT_TRUE(smime.Call("Verify"));
    EXPECT_EQ(Body(), "Pay 10 to Bob\r\n") << "neither preamble nor epilogue is shown";

    const std::string forgeries[] = {
        multipart({Replaced(content, "10", "99"), signature}),
        multipart({content}),
        multipart({content, signature, forged}),
        multipart({content, forged, signature}),
        multipart({forged, content, signature}),
        // The signed text lies in the preamble, between two mentions of the boundary that are no delimiters.
        "xBB\r\n" + content + "\r\nxxBB\r\n" + multipart({forged, signature}),
        multipart({content, "Content-Type: multipart/mixed; name=smime.p7s; boundary=CC\r\n\r\n" +
                                multipart({signature, forged}, "CC")}),
        multipart({content, "Content-Type: text/html; name=smime.p7s" + signatureBody}),
        multipart({content, "Content-Type: application/octet-stream; name=invoice.exe" + signatureBody}),
        Replaced(multipart({content, signature}), "--BB\r\n", "--BB\n\n"),
    };
    for (const std::string& body : forgeries)
    {
        // body refers into the array, so the pointer difference is the index of the forgery that
        // failed.
        SCOPED_TRACE(&body - forgeries);
        Receive(head + body);
        // Signed follows what the header announces, so it is true even for a forgery. Whether the
        // signature holds is told by Verify, and a failure must not leave a signer behind either.
        EXPECT_TRUE(smime.Get("Signed"));
        EXPECT_FALSE(smime.Call("Verify") || smime.Get("Verified") || smime.Get("SignerCert").Get("Exists"));
        EXPECT_EQ(Error(), 41);
    }
}

TEST_F(SMIME, TheSignatureCannotStandInForSignedText)
{
    Receive("Content-Type: text/html\r\n\r\nPay Bob, but NOT before May");
    ASSERT_TRUE(SelectSender("alice") && smime.Call("Sign"));
    const std::string raw = Raw();
    for (const auto& [label, bVerified] : {std::pair("Content-Location: but not Before May", false),
                                           {"Content-ID: < but not before May >", false},
                                           {"Content-ID: <1@gateway.example.test>", true}})
    {
        // The headers of the signature part are not covered by the signature. A label that repeats
        // words of the signed text, whatever its letter case or padding, has to make Verify fail;
        // an ordinary identifier must not.
        Receive(Replaced(raw, "Content-Disposition:", std::string(label) + "\r\nContent-Disposition:"));
        EXPECT_EQ(smime.Call("Verify"), bVerified) << label;
    }
}

TEST_F(SMIME, SigningLeavesTheLineFeedsOfBinaryContent)
{
    // The first pair fixes the element type, so the second can be a plain braced list. In "a\nb" a
    // line feed turned into a CRLF would make the search in the raw text fail.
    for (const auto& [encoding, content] : {std::pair("8bit", AllBytes()), {"Binary", "a\nb"}})
    {
        Receive("Content-Type: image/png\r\nContent-Transfer-Encoding: " + std::string(encoding) + "\r\n\r\n" +
                content);
        ASSERT_TRUE(SelectSender("alice") && smime.Call("Sign") && smime.Call("Verify"));
        EXPECT_NE(Raw().find(content), std::string::npos) << encoding;
    }
}

TEST_F(SMIME, AnAttachedSignatureIsNotTakenForTheMessagesOwn)
{
    // The sent message then has two parts called smime.p7s, the attachment within the signed
    // content and the signature itself; Verify has to pick the right one.
    ASSERT_TRUE(message.Call("AddStringAttachment", "forwarded", true, "smime.p7s"));
    ASSERT_TRUE(SelectSender("alice") && smime.Call("Sign"));
    Receive(Raw());
    EXPECT_TRUE(smime.Call("Verify"));
}

// Every third byte in turn is damaged, in one of the ways that upset a tag or a length.
std::vector<std::string> Damaged(btext data)
{
    constexpr BYTE kValues[] = {0x00, 0x7F, 0x80, 0x84, 0xFF};
    std::vector<std::string> variants;
    // A variant differs from the data in one byte. The step of 3 against 5 values uses each value
    // in turn: bytes 0, 3, 6, 9 and 12 get 0x00, 0x84, 0x7F, 0xFF and 0x80. For 9 bytes that makes
    // 3 variants, and the three below make 6.
    for (size_t i = 0; i < data.size(); i += 3)
        variants.emplace_back(data)[i] = static_cast<char>(kValues[i % std::size(kValues)]);
    variants.emplace_back(data.substr(0, data.size() / 2));
    variants.push_back(Repeat("\x30\x80", 100'000));
    variants.emplace_back();
    return variants;
}

TEST_F(SMIME, ADamagedSignatureNeverCrashes)
{
    const std::string raw = SignedBy("alice");
    const bstring bsSignature = DetectSignedMessage(bstring::borrow(raw)).bsData;
    for (const std::string& damaged : Damaged(bsSignature))
    {
        Receive(Replaced(raw, Base64(bsSignature), Base64(damaged)));
        // Damage outside the signer's key and signature does not make the signature wrong.
        const bool bVerified(smime.Call("Verify"));
        // Two outcomes are allowed, success with 0 or failure with 41. ASSERT stops at the first
        // variant that gives something else.
        ASSERT_EQ(Error(), bVerified ? 0 : 41);
    }
}

TEST_F(SMIME, ADamagedEnvelopeNeverCrashes)
{
    const PrivateSystemStore store;
    const PersistedPfx bob(ReadPfxFile(CertFile("bob.pfx")).value(), Password());
    CertAddCertificateContextToStore(OpenSystemStore(store.name).get(), CertificatesOf(bob.Store()).at(0).get(),
                                     CERT_STORE_ADD_NEW, nullptr);
    // The short body keeps the envelope small, and with it the number of variants, which grows by
    // one for every three bytes.
    Receive("\r\n\r\nshort");
    ASSERT_TRUE(AddRecipient("bob") && smime.Call("Encrypt"));
    for (const std::string& damaged : Damaged(DecodePartBody(bstring(Raw()))))
    {
        Receive("Content-Type: application/pkcs7-mime; name=smime.p7m\r\n\r\n" + Base64(damaged));
        const bool bDecrypted(smime.Call("Decrypt", store.name));
        // A false result with code 0 would mean that the message was not taken for an envelope at
        // all, so it fails here too.
        ASSERT_EQ(Error(), bDecrypted ? 0 : 44);
    }
}

} // namespace

} // namespace corvane::test
