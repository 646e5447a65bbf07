// Signed and encrypted messages. The good inputs come from `openssl cms`.
#include "compat/cms/SignedData.h"
#include "mime/codecs/Base64.h"
#include "mutation/Targets.h"
#include "smime/SMIME.h"

namespace corvane::test
{

namespace
{

constexpr btext kSignedContent = "Content-Type: text/plain\r\n\r\nSigned text.\r\n";

bstring Base64Part(btext type, btext der)
{
    bstring bsPart = Concat("Content-Type: ", type, "\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    return Base64Encode(bsPart, der, true, true);
}

Value Open(btext text)
{
    const Value message = New<CMessage>();
    message.Call("ImportFromMemory", Value::ByteArray(text));
    return New<CSMIME>().Put("Message", message);
}

} // namespace

bool ReadSignedMessage(btext input)
{
    const Value smime = Open(input);
    if (!smime.Call("Verify"))
        return false;
    if (smime.Get("Message").Get("BodyText") != "Signed text.\r\n")
        throw std::runtime_error("an altered text verifies");
    ReadEverything(smime);
    return true;
}

bool ReadSignature(btext input)
{
    cms::IsSignatureAbout(input, kSignedContent);
    return ReadSignedMessage(Base64Part("application/pkcs7-mime; smime-type=signed-data", input)) ||
           ReadSignedMessage(Concat("Content-Type: multipart/signed; boundary=b\r\n\r\n--b\r\n", kSignedContent,
                                    "\r\n--b\r\n", Base64Part("application/pkcs7-signature; name=smime.p7s", input),
                                    "\r\n--b--\r\n"));
}

bool ReadEnvelope(btext input)
{
    const Value smime = Open(Base64Part("application/pkcs7-mime; name=smime.p7m", input));
    const std::string key = Setting("CORVANE_CERT_DIR_WIN") + "/bob.pfx";
    return bool(smime.Call("DecryptAndVerify", key, kStorePfx, Setting("CORVANE_PFX_PASSWORD")));
}

} // namespace corvane::test
