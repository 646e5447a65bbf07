// The client's side of TLS over Schannel: the handshake, the check of the server, and the close notify. A channel
// serves one socket at a time, from Init until that socket disconnects. Either of the two may go away first; the
// connection then closes.
//
// Results are 0, a TlsError, a CertError or a negative SSPI status.
#pragma once

#include "net/WS2.h"
#include "security/CertManager.h"
#include "security/DataCrypter.h"

namespace corvane
{

enum TlsError
{
    kErrTlsSocket = 8,
    kErrTlsActive = 12,
    kErrSspi = 31, // the status is in SSLSpecificError
};

class CSSLCrypt : public CCertManager, public CDataCrypter
{
public:
    // After a failure the caller disconnects. Nothing can be sent to a server that has failed the check.
    int Init(WS2& socket);
    // Returns the new SSLError.
    int SetError(int nCode);

protected:
    static constexpr ALG_ID kAnyAlgorithm = 0;

    ~CSSLCrypt();

    // Acquires `m_hCreds` for the selection.
    int PrepareCredentials();

    bool m_bVerifyServerCert = true;
    DWORD m_dwProtocols = 0; // lets the system choose

    // The client certificate. After a search the names are those of the one that was found.
    bstring m_bsStore; // empty for none
    int m_nStoreType = kStoreSystem;
    bstring m_bsPfxPassword;
    bstring m_bsIssuedTo;
    bstring m_bsIssuedBy;
    bstring m_bsFriendlyName;
    FILETIME m_clientCertExpiry{};

    bstring m_bsServerStore = "ROOT";
    int m_nServerStoreType = kStoreSystem;
    SspiCredentials m_hCreds; // for the next handshake
    Certificate m_pRemoteCert;
    int m_nSSLError = 0;
    int m_nSSLSpecificError = 0;

private:
    struct HandshakeStep;

    bool Renegotiate(bstring& bsHeld) override;
    void OnDisconnect() noexcept override;

    int Establish();
    int TakeCredentials();
    int PerformHandshake(bstring& bsExtra);
    bool SpeaksAllowedProtocol();
    int ClientHandshakeLoop(bool bReadFirst, bstring& bsHeld);
    HandshakeStep Advance(const char* pszTarget, bstring* pbsInput);
    bool ReceiveMore(bstring& bsHeld);
    int QueryConnection();
    int CheckServer();
    int Shutdown();
    void ForgetConnection();

    WS2* m_pSocket = nullptr;
    SspiCredentials m_hConnectionCreds; // apart, so that a new selection does not pull them from under the connection
};

} // namespace corvane
