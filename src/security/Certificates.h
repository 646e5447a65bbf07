// Certificate stores, PFX files, and a certificate's names, expiry and chain, as both TLS and S/MIME need them. After a
// failure the thread's last error tells why.
#pragma once

#include "compat/CryptHandles.h"

namespace corvane
{

// The StoreType arguments of the interfaces.
enum StoreType
{
    kStoreSystem = 0,
    kStoreFile = 1,
    kStorePfx = 2,
};

// A store of the current user, such as "MY".
CertStore OpenSystemStore(btext name);
// Ask before adding: Wine never closes, and so never saves, a store that was offered a certificate it already had.
bool StoreHolds(HCERTSTORE hStore, PCCERT_CONTEXT pCert);
// `dwForm` is CERT_STORE_SAVE_AS_STORE or CERT_STORE_SAVE_AS_PKCS7.
bool SaveStoreToFile(HCERTSTORE hStore, DWORD dwForm, btext path);

// Nothing for a file that cannot be read or is no PFX file.
std::optional<bstring> ReadPfxFile(btext path);
// The keys live in memory and go away with their certificates.
CertStore ImportPfx(btext pfx, btext password);

// A PFX file imported for Schannel, which works in another process and so needs the keys on disk. They are deleted
// from there with this object.
class PersistedPfx
{
public:
    PersistedPfx(btext pfx, btext password);
    PersistedPfx(const PersistedPfx&) = delete;
    ~PersistedPfx();

    // Null when the import failed.
    HCERTSTORE Store() const { return m_hStore.get(); }

private:
    CertStore m_hStore;
};

// In the ANSI code page. As criteria for a search, an empty name matches any.
struct CertNames
{
    bstring bsIssuedTo;
    bstring bsIssuedBy;
    bstring bsFriendlyName;
    bstring bsEmail;

    bool empty() const { return bsIssuedTo.empty() && bsIssuedBy.empty() && bsFriendlyName.empty() && bsEmail.empty(); }
};

enum class NameCase
{
    kExact,
    kIgnored,
};

CertNames NamesOf(PCCERT_CONTEXT pCert);
// The first that matches, or null.
Certificate FindByNames(HCERTSTORE hStore, const CertNames& criteria, NameCase nameCase);

// 0.0 for a time that a DATE cannot hold.
DATE ToLocalDate(const FILETIME& utc);

// The certificates that came with this one, in a handshake, a message or a file, may serve as links. `dwFlags` asks for
// revocation checks. A chain built for a use marks a certificate that its extended key usage keeps from it.
CertChain BuildChain(PCCERT_CONTEXT pCert, DWORD dwFlags, LPCSTR pszUsage = nullptr);
// What a policy finds wrong with the chain, 0 for nothing. A chain that does not reach a root is never good.
HRESULT ChainError(const CertChain& pChain, LPCSTR pszPolicy, void* pPolicyParameters = nullptr);

} // namespace corvane
