// Wine's Kerberos takes a GSSAPI token to be the data buffer followed by the token buffer. Windows takes one stream,
// and gives token, data and padding.
#include "compat/StandIns.h"

#include <algorithm>

namespace corvane::wine
{

namespace
{

// A bit mask and a three-byte size.
constexpr ULONG kOfferSize = 4;

char* BytesOf(const SecBuffer& buffer)
{
    return static_cast<char*>(buffer.pvBuffer);
}

} // namespace

SECURITY_STATUS WINAPI DecryptMessage(PCtxtHandle phContext, PSecBufferDesc pMessage, ULONG nSequence, PULONG pQuality)
{
    const SecBuffer& stream = pMessage->pBuffers[0];
    if (stream.cbBuffer <= kOfferSize)
        return SEC_E_INVALID_TOKEN;
    SecBuffer buffers[] = {{kOfferSize, SECBUFFER_DATA, stream.pvBuffer},
                           {stream.cbBuffer - kOfferSize, SECBUFFER_TOKEN, BytesOf(stream) + kOfferSize}};
    SecBufferDesc message{SECBUFFER_VERSION, std::size(buffers), buffers};
    const SECURITY_STATUS nStatus = ::DecryptMessage(phContext, &message, nSequence, pQuality);
    pMessage->pBuffers[1] = buffers[0];
    return nStatus;
}

SECURITY_STATUS WINAPI EncryptMessage(PCtxtHandle phContext, ULONG nQuality, PSecBufferDesc pMessage, ULONG nSequence)
{
    if (const SECURITY_STATUS nStatus = ::EncryptMessage(phContext, nQuality, pMessage, nSequence))
        return nStatus;
    const SecBuffer& token = pMessage->pBuffers[0];
    const SecBuffer& data = pMessage->pBuffers[1];
    const bstring bsWhole = Concat(btext(BytesOf(data), data.cbBuffer), btext(BytesOf(token), token.cbBuffer));
    std::copy_n(bsWhole.begin(), token.cbBuffer, BytesOf(token));
    std::copy_n(bsWhole.begin() + token.cbBuffer, data.cbBuffer, BytesOf(data));
    pMessage->pBuffers[2].cbBuffer = 0;
    return SEC_E_OK;
}

} // namespace corvane::wine
