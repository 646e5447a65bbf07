// RSA keys and hashes, in the one provider that also knows SHA-2 and AES. Signatures and wrapped keys are in the byte
// order of messages, which is the reverse of CryptoAPI's.
#pragma once

#include "compat/CryptHandles.h"

namespace corvane::cms
{

// Holds the PRIVATEKEYBLOB of a key that was imported without being persisted. Unlike a provider handle, which Wine
// never releases, it goes away with the certificate. Wine allows no properties of our own, and has no use for this one.
constexpr DWORD kEphemeralKeyProperty = CERT_PVK_FILE_PROP_ID;

// One that stores nothing.
CryptProvider NewProvider();
bstring DigestOf(ALG_ID algId, btext data);
bool HoldsKeyOf(const CryptProvider& hProvider, DWORD dwKeySpec, PCCERT_CONTEXT pCert);

class PublicKey
{
public:
    explicit PublicKey(PCCERT_CONTEXT pCert);

    void Verify(ALG_ID hashId, btext data, btext signature) const;
    bstring Wrap(btext contentKey) const;

private:
    CryptProvider m_hProvider = NewProvider();
    CryptKey m_hKey;
};

class PrivateKey
{
public:
    static bool Exists(PCCERT_CONTEXT pCert);
    explicit PrivateKey(PCCERT_CONTEXT pCert);

    bstring Sign(ALG_ID hashId, btext data) const;
    bstring Unwrap(btext wrappedKey) const;

private:
    void OpenContainer(const CRYPT_KEY_PROV_INFO& info);

    CryptProvider m_hProvider;
    CryptKey m_hKey;
    DWORD m_dwKeySpec = AT_KEYEXCHANGE;
};

// Each takes the data as a whole.
bstring Encrypt(const CryptKey& hKey, btext plaintext);
bstring Decrypt(const CryptKey& hKey, bstring bsCiphertext);

} // namespace corvane::cms
