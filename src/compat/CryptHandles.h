// Owners of CryptoAPI's handles, and the ways in which bytes go into and come out of its functions.
#pragma once

#include "core/Handle.h"
#include "core/bstring.h"

#include <wincrypt.h>

#include <optional>

namespace corvane
{

// CryptoAPI takes the certificate encoding and the message encoding or'ed into one value.
constexpr DWORD kCertEncodings = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Gives the call the one-argument form that Handle takes. With flags of 0, contexts taken from the
// store stay valid after this.
inline void CloseCertStore(HCERTSTORE hStore)
{
    CertCloseStore(hStore, 0);
}

inline void ReleaseCryptProvider(HCRYPTPROV hProvider)
{
    CryptReleaseContext(hProvider, 0);
}

// A certificate keeps the store that it came from alive.
using Certificate = Handle<PCCERT_CONTEXT, CertFreeCertificateContext>;
using Crl = Handle<PCCRL_CONTEXT, CertFreeCRLContext>;
using CertChain = Handle<PCCERT_CHAIN_CONTEXT, CertFreeCertificateChain>;
using CertStore = Handle<HCERTSTORE, CloseCertStore>;
using CryptProvider = Handle<HCRYPTPROV, ReleaseCryptProvider>;
using CryptKey = Handle<HCRYPTKEY, CryptDestroyKey>;
using CryptMsg = Handle<HCRYPTMSG, CryptMsgClose>;

// CryptoAPI declares many of its input pointers without const, hence the cast. Where the callee
// writes, as in CryptGenRandom, the bytes must belong to a buffer of the caller's own.
inline BYTE* BytePointer(btext bytes)
{
    return reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
}

// The blob borrows the bytes, so they must outlive it.
inline CRYPT_DATA_BLOB ToBlob(btext bytes)
{
    return {static_cast<DWORD>(bytes.size()), BytePointer(bytes)};
}

inline btext ToText(const BYTE* pBytes, DWORD dwSize)
{
    return {reinterpret_cast<const char*>(pBytes), dwSize};
}

// A view into the context, valid for as long as the caller holds the certificate.
inline btext EncodingOf(PCCERT_CONTEXT pCert)
{
    return ToText(pCert->pbCertEncoded, pCert->cbCertEncoded);
}

// Calls `call(pBuffer, pdwSize)` twice: for the size, then for the bytes.
template <class Call>
std::optional<bstring> FetchBytes(Call&& call)
{
    DWORD dwSize = 0;
    if (!call(nullptr, &dwSize))
        return std::nullopt;
    bstring bsBytes;
    bsBytes.reserve(int64_t{dwSize} + 1);
    if (!call(reinterpret_cast<BYTE*>(bsBytes.pData), &dwSize))
        return std::nullopt;
    // The first call may report more than the second one writes. With 1200 and then 1190, nSize
    // becomes 1190, so it is set only now.
    bsBytes.nSize = static_cast<int>(dwSize);
    return bsBytes;
}

// Gives nothing when the certificate lacks the property.
inline std::optional<bstring> CertProperty(PCCERT_CONTEXT pCert, DWORD dwProperty)
{
    return FetchBytes([&](BYTE* pOut, DWORD* pdwSize) {
        return CertGetCertificateContextProperty(pCert, dwProperty, pOut, pdwSize);
    });
}

inline CertStore NewMemoryStore()
{
    return CertStore(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
}

// The store's certificates in its own order.
inline std::vector<Certificate> CertificatesOf(HCERTSTORE hStore)
{
    std::vector<Certificate> certificates;
    // The enumeration frees the context that it is given, so release() hands over the previous one
    // and reset() takes the next. The vector needs duplicates, because its entries would otherwise
    // be freed by the following step. A null result ends the loop.
    for (Certificate pCert; pCert.reset(CertEnumCertificatesInStore(hStore, pCert.release())), pCert;)
        certificates.push_back(Certificate(CertDuplicateCertificateContext(pCert.get())));
    return certificates;
}

inline std::vector<Crl> CrlsOf(HCERTSTORE hStore)
{
    std::vector<Crl> crls;
    for (Crl pCrl; pCrl.reset(CertEnumCRLsInStore(hStore, pCrl.release())), pCrl;)
        crls.push_back(Crl(CertDuplicateCRLContext(pCrl.get())));
    return crls;
}

} // namespace corvane
