/*
 * Encrypts content for a list of certificates as CMS enveloped data, and opens such messages. Seal
 * makes a new content key, wraps it with RSA once for each recipient and encrypts the content with
 * it. Open goes the other way: it finds a recipient whose private key is at hand, unwraps the
 * content key and decrypts. Both take the cipher from one table and load the key through
 * ImportContentKey. Errors are thrown as failures inside the two exported functions, which run
 * their work through Reported.
 */
#include "compat/StandIns.h"
#include "compat/cms/Keys.h"
#include "compat/cms/Syntax.h"

#include <algorithm>
#include <span>

namespace corvane::wine
{

using namespace cms;

namespace
{

constexpr char kVersion = 0;
// More than the padding and the longer length fields that any content adds to an envelope.
constexpr DWORD kMaxGrowth = 64;

// All in CBC mode, with the initialisation vector as their one parameter.
struct Cipher
{
    btext objectId;
    ALG_ID algId;
    int nKeySize;
    int nBlockSize;
};

// Sizes are in bytes. The block size is also the length of the initialisation vector, so AES-256
// goes with a 32-byte key and a 16-byte vector.
constexpr Cipher kCiphers[] = {
    {szOID_RSA_DES_EDE3_CBC, CALG_3DES, 24, 8},
    {szOID_NIST_AES128_CBC, CALG_AES_128, 16, 16},
    {szOID_NIST_AES192_CBC, CALG_AES_192, 24, 16},
    {szOID_NIST_AES256_CBC, CALG_AES_256, 32, 16},
};

// The predicate sees only the object id. Callers differ in what they compare it with: dotted text
// when encrypting, an encoded element when decrypting.
template <class Predicate>
const Cipher& FindCipher(Predicate&& isWanted)
{
    const auto found = std::ranges::find_if(kCiphers, isWanted, &Cipher::objectId);
    Require(found != std::end(kCiphers), CRYPT_E_UNKNOWN_ALGO);
    return *found;
}

bstring RandomBytes(const CryptProvider& hProvider, int nSize)
{
    bstring bsBytes(nSize);
    Check(CryptGenRandom(hProvider.get(), nSize, BytePointer(bsBytes)));
    // CryptGenRandom writes straight into the buffer, so the size has to be set by hand.
    bsBytes.nSize = nSize;
    return bsBytes;
}

CryptKey ImportContentKey(const CryptProvider& hProvider, const Cipher& cipher, btext key, btext iv)
{
    // On decryption both values come out of the message. CryptSetKeyParam is told no length for
    // the vector and reads a whole block, so a shorter one must be refused here.
    Require(key.length() == cipher.nKeySize && iv.length() == cipher.nBlockSize, NTE_BAD_DATA);
    // The layout of a PLAINTEXTKEYBLOB: an 8-byte header, a 4-byte key size, then the key itself.
    // For AES-128 that makes 12 + 16 = 28 bytes.
    const struct
    {
        BLOBHEADER header;
        int nKeySize;
    } prefix{{PLAINTEXTKEYBLOB, CUR_BLOB_VERSION, 0, cipher.algId}, cipher.nKeySize};
    const bstring bsBlob = Concat(btext(reinterpret_cast<const char*>(&prefix), sizeof prefix), key);

    CryptKey hKey;
    Check(CryptImportKey(hProvider.get(), BytePointer(bsBlob), bsBlob.nSize, 0, 0, hKey.put()));
    Check(CryptSetKeyParam(hKey.get(), KP_IV, BytePointer(iv), 0));
    return hKey;
}

bstring Seal(const Cipher& cipher, std::span<PCCERT_CONTEXT> recipients, btext content)
{
    const CryptProvider hProvider = NewProvider();
    const bstring bsKey = RandomBytes(hProvider, cipher.nKeySize);
    const bstring bsIv = RandomBytes(hProvider, cipher.nBlockSize);

    bstring bsRecipients;
    for (const PCCERT_CONTEXT pCert : recipients)
        AppendAll(bsRecipients,
                  Encode(kSequence, EncodeSmallInteger(kVersion), EncodeCertificateId(pCert),
                         EncodeAlgorithm(szOID_RSA_RSA), Encode(kOctetString, PublicKey(pCert).Wrap(bsKey))));
    // The vector travels unencrypted as the cipher's parameter, which is where Open reads it
    // again.
    const bstring bsEncrypted =
        Encode(kSequence, EncodeObjectId(szOID_RSA_data),
               Encode(kSequence, EncodeObjectId(cipher.objectId), Encode(kOctetString, bsIv)),
               Encode(kPrimitive0, Encrypt(ImportContentKey(hProvider, cipher, bsKey, bsIv), content)));
    return EncodeContentInfo(szOID_RSA_envelopedData,
                             Encode(kSequence, EncodeSmallInteger(kVersion), Encode(kSet, bsRecipients), bsEncrypted));
}

// Uses the first recipient whose private key is in the store.
bstring UnwrapContentKey(Reader recipients, HCERTSTORE hStore)
{
    while (!recipients.AtEnd())
    {
        const Element recipient = recipients.Read();
        if (recipient.tag != kSequence)
            continue; // one with an agreed key or a password
        Reader fields(recipient.content);
        fields.Read(kInteger); // version
        const Certificate pCert = FindCertificateById(hStore, fields.Read());
        // Having the certificate is not enough, since the store may hold it without its key. The
        // search then goes on to the next recipient.
        if (!pCert || !PrivateKey::Exists(pCert.get()))
            continue;
        // From here on the recipient is settled: another key algorithm or a failed unwrapping ends
        // the search instead of trying the next one.
        Require(IsObjectId(fields.Enter(kSequence).Read(), szOID_RSA_RSA), CRYPT_E_UNKNOWN_ALGO);
        return PrivateKey(pCert.get()).Unwrap(fields.Read(kOctetString).content);
    }
    // Also reached when the set of recipients is empty.
    throw Failure{static_cast<DWORD>(CRYPT_E_NO_DECRYPT_CERT)};
}

bstring Open(btext message, HCERTSTORE hStore)
{
    Reader fields = EnterContentInfo(message, szOID_RSA_envelopedData);
    fields.Read(kInteger);   // version
    fields.ReadIf(kTagged0); // originator
    // Only set aside here. The cipher stands further on in the message, and an unknown one fails
    // before any private key is used.
    const Reader recipients = fields.Enter(kSet);

    Reader encrypted = fields.Enter(kSequence);
    encrypted.Read(kObjectId); // content type
    Reader algorithm = encrypted.Enter(kSequence);
    const Element cipherId = algorithm.Read();
    const Cipher& cipher = FindCipher([&](btext objectId) { return IsObjectId(cipherId, objectId); });
    const btext iv = algorithm.Read(kOctetString).content;

    const CryptProvider hProvider = NewProvider();
    const CryptKey hKey = ImportContentKey(hProvider, cipher, UnwrapContentKey(recipients, hStore), iv);
    // The encrypted content may come whole or in pieces, which OctetsOf joins before decryption.
    return Decrypt(hKey, OctetsOf(encrypted.Read()));
}

} // namespace

BOOL WINAPI CryptEncryptMessage(PCRYPT_ENCRYPT_MESSAGE_PARA pParameters, DWORD dwRecipients,
                                PCCERT_CONTEXT pRecipients[], const BYTE* pContent, DWORD dwSize, BYTE* pOut,
                                DWORD* pdwSize)
{
    return Reported([&] {
        const btext wanted = pParameters->ContentEncryptionAlgorithm.pszObjId;
        const Cipher& cipher = FindCipher([&](btext objectId) { return objectId == wanted; });
        const std::span recipients(pRecipients, dwRecipients);
        // A size query seals empty content to measure what surrounds it. With AES, the padding
        // alone then fills a 16-byte block, so 1000 bytes of content count as 1016 where 1008 are
        // needed. The answer is an upper limit, and the real call sets the exact size.
        if (pOut)
            Deliver(Seal(cipher, recipients, ToText(pContent, dwSize)), pOut, pdwSize);
        else
            *pdwSize = Seal(cipher, recipients, {}).nSize + dwSize + kMaxGrowth;
    });
}

BOOL WINAPI CryptDecryptMessage(PCRYPT_DECRYPT_MESSAGE_PARA pParameters, const BYTE* pMessage, DWORD dwSize, BYTE* pOut,
                                DWORD* pdwSize, PCCERT_CONTEXT*)
{
    return Reported([&] {
        // A size query decrypts nothing: the content is shorter than the message around it, so the
        // message's size is enough. The caller must supply at least one store.
        if (pOut)
            Deliver(Open(ToText(pMessage, dwSize), pParameters->rghCertStore[0]), pOut, pdwSize);
        else
            *pdwSize = dwSize;
    });
}

} // namespace corvane::wine
