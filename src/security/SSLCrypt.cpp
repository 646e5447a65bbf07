/*
 * Runs the client side of a TLS connection through Schannel on top of a plain socket. Init takes
 * credentials, exchanges handshake messages until Schannel is satisfied, hands itself to the
 * socket with any bytes left over, and then checks the server's certificate. The handshake loop
 * feeds received bytes to Advance, which makes one Schannel call and says what to send back;
 * Renegotiate uses the same loop later on. `m_pSocket` marks the channel as in use, and
 * `m_bMaySend` is true only while the present server certificate counts as accepted.
 */
#include "security/SSLCrypt.h"

#include "core/DebugTrace.h"
#include "core/OperationScope.h"

namespace corvane
{

namespace
{

// ISC_REQ_ALLOCATE_MEMORY lets Schannel allocate the output tokens, which is why Advance passes a
// null buffer and frees the result. ISC_REQ_EXTENDED_ERROR asks for alert tokens when a handshake
// fails.
constexpr ULONG kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                  ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_EXTENDED_ERROR | ISC_REQ_STREAM;
constexpr int kHandshakeReadSize = 0x10000;
constexpr int kMaxCertificateRequests = 3;

// SEC_E_INCOMPLETE_MESSAGE is a failure code by its sign, yet it only asks for more bytes, so this
// test has to come before a bare FAILED counts as the end.
bool GoesOn(SECURITY_STATUS nStatus)
{
    return nStatus == SEC_I_CONTINUE_NEEDED || nStatus == SEC_E_INCOMPLETE_MESSAGE ||
           nStatus == SEC_I_INCOMPLETE_CREDENTIALS;
}

// A status that only informs, such as that of a close notify, must not pass for one of our positive codes.
SECURITY_STATUS AsFailure(SECURITY_STATUS nStatus)
{
    return FAILED(nStatus) ? nStatus : SEC_E_INTERNAL_ERROR;
}

// Compares the whole encoded certificates. Two missing certificates do not count as the same one.
bool IsSameCertificate(const Certificate& pLeft, const Certificate& pRight)
{
    const auto encoded = [](const Certificate& pCert) { return ToText(pCert->pbCertEncoded, pCert->cbCertEncoded); };
    return pLeft && pRight && encoded(pLeft) == encoded(pRight);
}

} // namespace

// `output` is a view into the memory that `pToken` owns, so the step must live until SendTo has
// returned.
struct CSSLCrypt::HandshakeStep
{
    SECURITY_STATUS nStatus;
    ContextBuffer pToken;
    btext output; // what the server is to get of the token

    bool SendTo(WS2& socket) const { return output.empty() || socket.SendRaw(output) == 0; }
};

CSSLCrypt::~CSSLCrypt()
{
    if (m_pSocket)
        m_pSocket->Disconnect();
}

// Splits one result code over two fields. kErrTlsSocket gives SSLError 8 and a specific error of
// 0, while a negative SSPI status gives SSLError 31 and is itself kept as the specific error.
int CSSLCrypt::SetError(int nCode)
{
    m_nSSLSpecificError = std::min(nCode, 0);
    return m_nSSLError = nCode < 0 ? kErrSspi : nCode;
}

int CSSLCrypt::Init(WS2& socket)
{
    const OperationScope scope;
    Trace("SSLCrypt Init started");
    if (m_pSocket || socket.IsTlsActive())
        return kErrTlsActive;

    // Until the socket holds the channel, nothing else would make the channel let go of the socket.
    struct Undo
    {
        CSSLCrypt& channel;

        ~Undo()
        {
            if (!channel.m_pSocket->IsTlsActive())
                channel.ForgetConnection();
        }
    };
    m_pSocket = &socket;
    // Runs after the return value has been worked out. A failed handshake releases everything, but
    // a failed certificate check comes after AttachTls, so the connection then stays until the
    // socket disconnects.
    const Undo undo{*this};
    const int nError = Establish();
    return nError != 0 ? nError : CheckServer();
}

int CSSLCrypt::Establish()
{
    if (const int nError = TakeCredentials())
        return nError;
    bstring bsExtra;
    if (const int nError = PerformHandshake(bsExtra))
        return nError;
    m_pSocket->AttachTls(*this, bsExtra);
    return 0;
}

int CSSLCrypt::PrepareCredentials()
{
    m_hCreds.reset();
    CredHandle hCreds{};
    const int nError = CreateCredential(m_bsStore, m_nStoreType, kAnyAlgorithm, m_dwProtocols, m_bsIssuedTo,
                                        m_bsIssuedBy, m_bsFriendlyName, m_bsPfxPassword, hCreds, m_clientCertExpiry);
    if (nError == 0)
        m_hCreds.reset(hCreds);
    return nError;
}

// Moving empties `m_hCreds`, so a selection is used for one handshake and the next call acquires
// it afresh.
int CSSLCrypt::TakeCredentials()
{
    const int nError = m_hCreds ? 0 : PrepareCredentials();
    if (nError == 0)
        m_hConnectionCreds = std::move(m_hCreds);
    return nError;
}

int CSSLCrypt::PerformHandshake(bstring& bsExtra)
{
    const HandshakeStep hello = Advance(bstring(m_pSocket->HostName()).c_str(), nullptr);
    // The first call has no input, so it can only ask for the server's answer. Even SEC_E_OK is a
    // failure here, and AsFailure turns it into a negative code.
    if (hello.nStatus != SEC_I_CONTINUE_NEEDED)
        return AsFailure(hello.nStatus);
    if (!hello.SendTo(*m_pSocket))
        return kErrTlsSocket;
    if (const int nError = ClientHandshakeLoop(true, bsExtra))
        return nError;
    return SpeaksAllowedProtocol() ? QueryConnection() : SEC_E_ALGORITHM_MISMATCH;
}

// A Schannel that lacks TLS 1.3 may take a demand for it as no demand at all.
bool CSSLCrypt::SpeaksAllowedProtocol()
{
    // Zeroed first, so that a failed query leaves no protocol bit and a restricted choice is
    // refused. If only TLS 1.3 is allowed and TLS 1.2 was agreed, the two masks share no bit and
    // the handshake fails.
    SecPkgContext_ConnectionInfo connection{};
    QueryContextAttributesA(m_hContext.get(), SECPKG_ATTR_CONNECTION_INFO, &connection);
    return m_dwProtocols == 0 || (connection.dwProtocol & m_dwProtocols) != 0;
}

// The first handshake must read before it can go on, whereas Renegotiate already holds the
// server's message in `bsHeld`. On success `bsHeld` keeps the bytes that follow the handshake.
int CSSLCrypt::ClientHandshakeLoop(bool bReadFirst, bstring& bsHeld)
{
    Trace("ClientHandshakeLoop started");
    int nCertificateRequests = 0;
    for (bool bRead = bReadFirst;;)
    {
        if (bRead && !ReceiveMore(bsHeld))
            return kErrTlsSocket;
        const HandshakeStep step = Advance(nullptr, &bsHeld);
        // Sending comes before the status is judged, because a failed step may carry an alert for
        // the server.
        if (!step.SendTo(*m_pSocket))
            return kErrTlsSocket;
        if (!GoesOn(step.nStatus))
            return step.nStatus == SEC_E_OK ? 0 : AsFailure(step.nStatus);

        const bool bWantsCertificate = step.nStatus == SEC_I_INCOMPLETE_CREDENTIALS;
        // Three requests are answered; the fourth ends the handshake.
        if (bWantsCertificate && ++nCertificateRequests > kMaxCertificateRequests)
            return SEC_E_NO_CREDENTIALS;
        if (const int nError = bWantsCertificate ? TakeCredentials() : 0)
            return nError;
        // After a certificate request the same input is presented again, since Advance has left it
        // untouched. Otherwise a read is needed only if nothing is left or the message is
        // incomplete; waiting with a whole message in hand could block for good.
        bRead = !bWantsCertificate && (bsHeld.empty() || step.nStatus == SEC_E_INCOMPLETE_MESSAGE);
    }
}

// One call of Schannel. What it has used is taken off the input.
CSSLCrypt::HandshakeStep CSSLCrypt::Advance(const char* pszTarget, bstring* pbsInput)
{
    // The second buffer starts out empty, and Schannel uses it to report input that it did not
    // consume.
    SecBuffer inputs[2] = {};
    if (pbsInput)
        inputs[0] = {static_cast<ULONG>(pbsInput->nSize), SECBUFFER_TOKEN, pbsInput->pData};
    SecBuffer token{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc input{SECBUFFER_VERSION, std::size(inputs), inputs};
    SecBufferDesc output{SECBUFFER_VERSION, 1, &token};
    CtxtHandle hNewContext{};
    ULONG nAttributes = 0;
    const SECURITY_STATUS nStatus =
        InitializeSecurityContextA(m_hConnectionCreds.get(), m_hContext.get(), const_cast<char*>(pszTarget),
                                   kContextRequest, 0, SECURITY_NATIVE_DREP, pbsInput ? &input : nullptr, 0,
                                   m_hContext ? m_hContext.get() : &hNewContext, &output, &nAttributes, nullptr);

    HandshakeStep step{nStatus, ContextBuffer(token.pvBuffer), {}};
    const bool bAdvanced = nStatus == SEC_E_OK || nStatus == SEC_I_CONTINUE_NEEDED;
    const bool bAlert = FAILED(nStatus) && !GoesOn(nStatus) && (nAttributes & ISC_RET_EXTENDED_ERROR);
    const bool bCloseNotify = nStatus == SEC_I_CONTEXT_EXPIRED;
    if (step.pToken && (bAdvanced || bAlert || bCloseNotify))
        step.output = btext(static_cast<const char*>(token.pvBuffer), token.cbBuffer);
    // Only the first successful call creates a context; later calls update the one that is held.
    if (bAdvanced && !m_hContext)
        m_hContext.reset(hNewContext);
    if (bAdvanced && pbsInput)
    {
        // The unused bytes lie at the end of the input. Of 1500 bytes with 200 reported as extra,
        // slice(1300) keeps the last 200; with none reported, slice(1500) leaves nothing.
        const ULONG nUnused = inputs[1].BufferType == SECBUFFER_EXTRA ? inputs[1].cbBuffer : 0;
        pbsInput->assign(pbsInput->slice(pbsInput->nSize - static_cast<int>(nUnused)));
    }
    return step;
}

bool CSSLCrypt::ReceiveMore(bstring& bsHeld)
{
    // New bytes go behind those already held, as a message may arrive in pieces. Room is made
    // before `pData` is read, for growing may move the buffer.
    bsHeld.make_room(kHandshakeReadSize);
    int nRead = 0;
    if (m_pSocket->GetRaw({bsHeld.pData + bsHeld.nSize, kHandshakeReadSize}, nRead) != 0)
        return false;
    bsHeld.nSize += nRead;
    return true;
}

int CSSLCrypt::QueryConnection()
{
    const SECURITY_STATUS nStatus =
        QueryContextAttributesA(m_hContext.get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, m_pRemoteCert.put());
    return nStatus != SEC_E_OK ? nStatus
                               : QueryContextAttributesA(m_hContext.get(), SECPKG_ATTR_STREAM_SIZES, &m_sizes);
}

int CSSLCrypt::CheckServer()
{
    const int nError = m_bVerifyServerCert ? VerifyServerCertificate(m_pRemoteCert.get(), m_nServerStoreType,
                                                                     m_bsServerStore, m_pSocket->HostName())
                                           : 0;
    m_bMaySend = nError == 0;
    return nError;
}

bool CSSLCrypt::Renegotiate(bstring& bsHeld)
{
    // Sending stays barred during the new handshake and after a failed one. A server that had not
    // been accepted before cannot become so here.
    const bool bAccepted = std::exchange(m_bMaySend, false);
    const Certificate pKnownCert = std::move(m_pRemoteCert);
    if (!bAccepted || ClientHandshakeLoop(false, bsHeld) != 0 || QueryConnection() != 0)
        return false;
    // TLS 1.3 comes here for every session ticket, so only another certificate is worth another check.
    m_bMaySend = IsSameCertificate(pKnownCert, m_pRemoteCert);
    return m_bMaySend || CheckServer() == 0;
}

void CSSLCrypt::OnDisconnect() noexcept
{
    // The close notify needs both the context and the socket, so it goes out before they are
    // forgotten. With no caller to return to, an error is left in the error fields.
    if (const int nError = Shutdown())
        SetError(nError);
    ForgetConnection();
}

int CSSLCrypt::Shutdown()
{
    DWORD dwControl = SCHANNEL_SHUTDOWN;
    SecBuffer token{sizeof dwControl, SECBUFFER_TOKEN, &dwControl};
    SecBufferDesc control{SECBUFFER_VERSION, 1, &token};
    // The control token only tells Schannel to shut down; the Advance call after it produces the
    // close notify itself.
    if (const SECURITY_STATUS nStatus = ApplyControlToken(m_hContext.get(), &control); FAILED(nStatus))
        return nStatus;

    const HandshakeStep closeNotify = Advance(nullptr, nullptr);
    if (FAILED(closeNotify.nStatus))
        return closeNotify.nStatus;
    closeNotify.SendTo(*m_pSocket); // the server may have gone already
    return 0;
}

// Leaves `m_hCreds` alone, so credentials prepared for the next handshake survive the end of this
// connection.
void CSSLCrypt::ForgetConnection()
{
    m_bMaySend = false;
    m_pRemoteCert.reset();
    m_hContext.reset();
    m_hConnectionCreds.reset();
    m_pSocket = nullptr;
}

} // namespace corvane
