/*
 * Signs, verifies and encrypts through CryptoAPI handles. PublicKey takes its key from a
 * certificate; PrivateKey takes its own from a blob kept on the certificate or from a key
 * container. Both hash through Hash, encrypt through Encrypt and Decrypt, and turn signatures and
 * wrapped keys around at their own edge, so callers see message order only. A failed platform call
 * mostly ends in a Failure, but HoldsKeyOf answers false.
 */
#include "compat/cms/Keys.h"

#include "compat/cms/Failure.h"

#include <algorithm>

namespace corvane::cms
{

namespace
{

using CryptHash = Handle<HCRYPTHASH, CryptDestroyHash>;

template <class Call>
bstring Fetch(Call&& call)
{
    // Check reads the last error, so it has to follow this call directly.
    auto bytes = FetchBytes(call);
    Check(bytes.has_value());
    return std::move(*bytes);
}

bstring Reversed(btext bytes)
{
    bstring bsReversed(bytes);
    std::reverse(bsReversed.pData, bsReversed.pData + bsReversed.nSize);
    return bsReversed;
}

// Empty data skips CryptHashData and gives the digest of no bytes. The provider must outlive the
// returned handle, so callers keep it in an object that is destroyed later.
CryptHash Hash(const CryptProvider& hProvider, ALG_ID algId, btext data)
{
    CryptHash hHash;
    Check(CryptCreateHash(hProvider.get(), algId, 0, 0, hHash.put()));
    Check(data.empty() || CryptHashData(hHash.get(), BytePointer(data), data.length(), 0));
    return hHash;
}

int BlockSizeOf(const CryptKey& hKey)
{
    DWORD dwBits = 0;
    DWORD dwSize = sizeof dwBits;
    // KP_BLOCKLEN is in bits: an AES key gives 128 / 8 = 16 bytes, a 2048-bit RSA key 256, which
    // is also the length of its signatures and wrapped keys.
    Check(CryptGetKeyParam(hKey.get(), KP_BLOCKLEN, reinterpret_cast<BYTE*>(&dwBits), &dwSize, 0));
    return static_cast<int>(dwBits / 8);
}

} // namespace

CryptProvider NewProvider()
{
    CryptProvider hProvider;
    Check(CryptAcquireContextW(hProvider.put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
    return hProvider;
}

bstring DigestOf(ALG_ID algId, btext data)
{
    const CryptProvider hProvider = NewProvider();
    const CryptHash hHash = Hash(hProvider, algId, data);
    return Fetch(
        [&](BYTE* pOut, DWORD* pdwSize) { return CryptGetHashParam(hHash.get(), HP_HASHVAL, pOut, pdwSize, 0); });
}

bool HoldsKeyOf(const CryptProvider& hProvider, DWORD dwKeySpec, PCCERT_CONTEXT pCert)
{
    const auto info = FetchBytes([&](BYTE* pOut, DWORD* pdwSize) {
        return CryptExportPublicKeyInfo(hProvider.get(), dwKeySpec, X509_ASN_ENCODING,
                                        reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(pOut), pdwSize);
    });
    // The exported structure points into its own buffer, so info has to live until the comparison
    // is done.
    return info && CertComparePublicKeyInfo(X509_ASN_ENCODING, &pCert->pCertInfo->SubjectPublicKeyInfo,
                                            reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(info->pData));
}

PublicKey::PublicKey(PCCERT_CONTEXT pCert)
{
    CERT_PUBLIC_KEY_INFO& info = pCert->pCertInfo->SubjectPublicKeyInfo;
    Require(btext(info.Algorithm.pszObjId) == szOID_RSA_RSA, NTE_BAD_ALGID);
    Check(CryptImportPublicKeyInfo(m_hProvider.get(), X509_ASN_ENCODING, &info, m_hKey.put()));
}

void PublicKey::Verify(ALG_ID hashId, btext data, btext signature) const
{
    Require(signature.length() == BlockSizeOf(m_hKey), NTE_BAD_SIGNATURE);
    Check(CryptVerifySignatureW(Hash(m_hProvider, hashId, data).get(), BytePointer(Reversed(signature)),
                                signature.length(), m_hKey.get(), nullptr, 0));
}

bstring PublicKey::Wrap(btext contentKey) const
{
    return Reversed(Encrypt(m_hKey, contentKey));
}

bool PrivateKey::Exists(PCCERT_CONTEXT pCert)
{
    return CertProperty(pCert, kEphemeralKeyProperty) || CertProperty(pCert, CERT_KEY_PROV_INFO_PROP_ID);
}

PrivateKey::PrivateKey(PCCERT_CONTEXT pCert)
{
    // The blob wins when both properties are present. m_dwKeySpec then stays AT_KEYEXCHANGE, and
    // Sign asks the provider for that key.
    if (const auto blob = CertProperty(pCert, kEphemeralKeyProperty))
    {
        m_hProvider = NewProvider();
        Check(CryptImportKey(m_hProvider.get(), BytePointer(*blob), blob->nSize, 0, 0, m_hKey.put()));
        return;
    }
    const auto info = CertProperty(pCert, CERT_KEY_PROV_INFO_PROP_ID);
    Require(info.has_value(), CRYPT_E_NO_KEY_PROPERTY);
    OpenContainer(*reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(info->pData));
    // Some other program's PFX import may have replaced the container's key.
    Require(HoldsKeyOf(m_hProvider, m_dwKeySpec, pCert), NTE_BAD_PUBLIC_KEY);
}

// Wine's providers share their containers.
void PrivateKey::OpenContainer(const CRYPT_KEY_PROV_INFO& info)
{
    if (info.dwKeySpec == AT_SIGNATURE)
        m_dwKeySpec = AT_SIGNATURE;
    // Of the recorded flags only the machine keyset one is passed on; the recorded provider name
    // and type are not used.
    Check(CryptAcquireContextW(m_hProvider.put(), info.pwszContainerName, nullptr, PROV_RSA_AES,
                               info.dwFlags & CRYPT_MACHINE_KEYSET));
    Check(CryptGetUserKey(m_hProvider.get(), m_dwKeySpec, m_hKey.put()));
}

bstring PrivateKey::Sign(ALG_ID hashId, btext data) const
{
    const CryptHash hHash = Hash(m_hProvider, hashId, data);
    // CryptSignHash picks the key by its spec from the provider behind the hash, not through
    // m_hKey.
    return Reversed(Fetch([&](BYTE* pOut, DWORD* pdwSize) {
        return CryptSignHashW(hHash.get(), m_dwKeySpec, nullptr, 0, pOut, pdwSize);
    }));
}

bstring PrivateKey::Unwrap(btext wrappedKey) const
{
    Require(wrappedKey.length() == BlockSizeOf(m_hKey), NTE_BAD_DATA);
    return Decrypt(m_hKey, Reversed(wrappedKey));
}

bstring Encrypt(const CryptKey& hKey, btext plaintext)
{
    bstring bsData;
    // The call works in place and padding adds up to a whole block, so room for it is reserved
    // first: 32 bytes under AES become 48, and a 16-byte key under 2048-bit RSA becomes 256, which
    // fits in 16 + 256.
    bsData.reserve(plaintext.size() + BlockSizeOf(hKey)).append(plaintext);
    DWORD dwSize = bsData.nSize;
    Check(CryptEncrypt(hKey.get(), 0, TRUE, 0, BytePointer(bsData), &dwSize, bsData.nCapacity));
    bsData.nSize = static_cast<int>(dwSize);
    return bsData;
}

// Takes the ciphertext by value because CryptDecrypt overwrites it. Empty input is tested
// separately, since 0 % 16 == 0 would pass as whole blocks.
bstring Decrypt(const CryptKey& hKey, bstring bsCiphertext)
{
    DWORD dwSize = bsCiphertext.nSize;
    // One code for all, so that it tells nothing of the padding.
    Require(dwSize > 0 && dwSize % BlockSizeOf(hKey) == 0 &&
                CryptDecrypt(hKey.get(), 0, TRUE, 0, BytePointer(bsCiphertext), &dwSize),
            NTE_BAD_DATA);
    // The size now leaves out the padding: 48 bytes may shrink to 32.
    bsCiphertext.nSize = static_cast<int>(dwSize);
    return bsCiphertext;
}

} // namespace corvane::cms
