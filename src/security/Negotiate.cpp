#include "security/Negotiate.h"

#include "core/DebugTrace.h"

namespace corvane
{

namespace
{

constexpr int kMaxTokenSize = 12288;
constexpr ULONG kRequestFlags = ISC_REQ_MUTUAL_AUTH | ISC_REQ_CONFIDENTIALITY | ISC_REQ_CONNECTION | ISC_REQ_INTEGRITY;

// RFC 4752: a byte of layer bits, then three bytes of the largest message that the sender will take.
constexpr size_t kLayerOfferSize = 4;
constexpr char kNoSecurityLayer = 0x01;

SecBuffer BufferOf(ULONG nType, btext bytes)
{
    return {static_cast<ULONG>(bytes.size()), nType, BytePointer(bytes)};
}

btext BytesIn(const SecBuffer& buffer)
{
    return {static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer};
}

bool YieldsFirstToken(SECURITY_STATUS nStatus)
{
    return nStatus == SEC_E_OK || nStatus == SEC_I_CONTINUE_NEEDED || nStatus == SEC_I_COMPLETE_NEEDED ||
           nStatus == SEC_I_COMPLETE_AND_CONTINUE;
}

} // namespace

SECURITY_STATUS CNegotiate::CreateRequest(bstring& bsToken)
{
    SECURITY_STATUS nStatus = AcquireCredentials();
    if (nStatus == SEC_E_OK)
        nStatus = NextToken(bsToken, nullptr);
    if (!m_hContext)
        bsToken.clear();
    return nStatus;
}

SECURITY_STATUS CNegotiate::CreateResponse(bstring& bsToken, btext challenge)
{
    SecBuffer buffer = BufferOf(SECBUFFER_TOKEN, challenge);
    SecBufferDesc input{SECBUFFER_VERSION, 1, &buffer};
    const SECURITY_STATUS nStatus = m_hContext ? NextToken(bsToken, &input) : SEC_E_INVALID_HANDLE;
    if (nStatus != SEC_E_OK)
        bsToken.clear();
    return nStatus;
}

SECURITY_STATUS CNegotiate::CreateFinalResponse(bstring& bsReply, btext serverToken)
{
    bstring bsOffer;
    const SECURITY_STATUS nStatus = m_hContext ? Unwrap(bsOffer, serverToken) : SEC_E_INVALID_HANDLE;
    bsReply.clear();
    if (nStatus != SEC_E_OK)
        return nStatus;
    std::optional<bstring> choice = ChooseSecurityLayer(bsOffer);
    return choice ? Wrap(bsReply, std::move(*choice)) : kLayerRequired;
}

std::optional<bstring> CNegotiate::ChooseSecurityLayer(btext offer)
{
    if (offer.size() < kLayerOfferSize || (offer[0] & kNoSecurityLayer) == 0)
        return std::nullopt;
    return Concat(kNoSecurityLayer, '\0', '\0', '\0');
}

bstring& CNegotiate::BuildTargetName(bstring& bsName, btext target, btext service, btext host)
{
    return bsName = target.empty() ? Concat(service, '/', host) : bstring(target);
}

SECURITY_STATUS CNegotiate::AcquireCredentials()
{
    SEC_WINNT_AUTH_IDENTITY_A identity{
        .User = BytePointer(m_bsUser.c_str()),
        .UserLength = static_cast<ULONG>(m_bsUser.nSize),
        .Domain = BytePointer(m_bsDomain.c_str()),
        .DomainLength = static_cast<ULONG>(m_bsDomain.nSize),
        .Password = BytePointer(m_bsPassword.c_str()),
        .PasswordLength = static_cast<ULONG>(m_bsPassword.nSize),
        .Flags = SEC_WINNT_AUTH_IDENTITY_ANSI,
    };
    CredHandle hCredentials{};
    TimeStamp expiry;
    const SECURITY_STATUS nStatus = AcquireCredentialsHandleA(
        nullptr, const_cast<char*>(m_bKerberos ? "Kerberos" : "NTLM"), SECPKG_CRED_OUTBOUND, nullptr,
        m_bsUser.empty() ? nullptr : &identity, nullptr, nullptr, &hCredentials, &expiry);
    if (nStatus == SEC_E_OK)
        m_hCredentials.reset(hCredentials);
    return nStatus;
}

SECURITY_STATUS CNegotiate::NextToken(bstring& bsToken, SecBufferDesc* pInput)
{
    bstring bsTarget;
    BuildTargetName(bsTarget, m_bsTargetName, m_bsService, m_bsHost).null_terminate();
    std::vector<char> token(kMaxTokenSize);
    SecBuffer buffer = BufferOf(SECBUFFER_TOKEN, {token.data(), token.size()});
    SecBufferDesc output{SECBUFFER_VERSION, 1, &buffer};

    CtxtHandle hFirst{};
    CtxtHandle* phContext = m_hContext.get();
    ULONG nAttributes = 0;
    TimeStamp expiry;
    const SECURITY_STATUS nStatus = Platform().InitializeSecurityContextA(
        m_hCredentials.get(), phContext, m_bKerberos ? bsTarget.pData : nullptr, kRequestFlags, 0,
        SECURITY_NETWORK_DREP, pInput, 0, phContext ? phContext : &hFirst, &output, &nAttributes, &expiry);
    if (!m_hContext && YieldsFirstToken(nStatus))
        m_hContext.reset(hFirst);
    if (SUCCEEDED(nStatus))
        bsToken.assign(BytesIn(buffer));
    return nStatus;
}

// The buffers are part of a login, so the trace gets only their lengths.
SECURITY_STATUS CNegotiate::Unwrap(bstring& bsData, btext token)
{
    const bstring bsWorkspace(token);
    SecBuffer buffers[] = {BufferOf(SECBUFFER_STREAM, bsWorkspace), BufferOf(SECBUFFER_DATA, {})};
    SecBufferDesc message{SECBUFFER_VERSION, std::size(buffers), buffers};
    ULONG nQuality = 0;
    Trace("CreateFinalResponse data before DecryptMessage begin");
    Trace("Length: ", token.size());
    const SECURITY_STATUS nStatus = Platform().DecryptMessage(m_hContext.get(), &message, 0, &nQuality);
    Trace("CreateFinalResponse DecryptMessage return: ", nStatus);
    if (nStatus == SEC_E_OK)
        bsData.assign(BytesIn(buffers[1]));
    return nStatus;
}

SECURITY_STATUS CNegotiate::Wrap(bstring& bsToken, bstring bsData)
{
    SecPkgContext_Sizes sizes{};
    if (const SECURITY_STATUS nStatus = QueryContextAttributesA(m_hContext.get(), SECPKG_ATTR_SIZES, &sizes))
        return nStatus;

    std::vector<char> trailer(sizes.cbSecurityTrailer);
    std::vector<char> padding(sizes.cbBlockSize);
    SecBuffer buffers[] = {BufferOf(SECBUFFER_TOKEN, {trailer.data(), trailer.size()}),
                           BufferOf(SECBUFFER_DATA, bsData),
                           BufferOf(SECBUFFER_PADDING, {padding.data(), padding.size()})};
    SecBufferDesc message{SECBUFFER_VERSION, std::size(buffers), buffers};
    const SECURITY_STATUS nStatus = Platform().EncryptMessage(m_hContext.get(), SECQOP_WRAP_NO_ENCRYPT, &message, 0);
    Trace("CreateFinalResponse EncryptMessage return: ", nStatus);
    Trace("Lengths: ", buffers[0].cbBuffer, " ", buffers[1].cbBuffer, " ", buffers[2].cbBuffer);
    if (nStatus == SEC_E_OK)
        bsToken = Concat(BytesIn(buffers[0]), BytesIn(buffers[1]), BytesIn(buffers[2]));
    return nStatus;
}

} // namespace corvane
