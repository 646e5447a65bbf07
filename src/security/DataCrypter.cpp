#include "security/DataCrypter.h"

#include "core/DebugTrace.h"

#include <algorithm>

namespace corvane
{

namespace
{

constexpr int kEncryptFailed = -1;
constexpr char kAlertRecord = 21;

std::span<char> FindBuffer(std::span<const SecBuffer> buffers, ULONG nType)
{
    const auto found = std::ranges::find(buffers, nType, &SecBuffer::BufferType);
    return found == buffers.end() ? std::span<char>() : std::span(static_cast<char*>(found->pvBuffer), found->cbBuffer);
}

DecryptedRecord::Status StatusOf(SECURITY_STATUS nStatus, bool bAlert)
{
    switch (nStatus)
    {
    case SEC_E_OK:
        // Not every Schannel announces the close notify, but it is the one alert that a server sends without an error.
        return bAlert ? DecryptedRecord::kExpired : DecryptedRecord::kDecrypted;
    case SEC_E_INCOMPLETE_MESSAGE:
        return DecryptedRecord::kIncomplete;
    case SEC_I_RENEGOTIATE:
        return DecryptedRecord::kRenegotiate;
    case SEC_E_CONTEXT_EXPIRED:
    case SEC_I_CONTEXT_EXPIRED:
        return DecryptedRecord::kExpired;
    default:
        return DecryptedRecord::kFailed;
    }
}

} // namespace

int CDataCrypter::EncryptData(btext plaintext, bstring& bsRecords)
{
    if (!m_bMaySend)
        return kEncryptFailed;

    const ULONG nTaken = std::min<ULONG>(plaintext.length(), m_sizes.cbMaximumMessage);
    bsRecords.make_room(m_sizes.cbHeader + nTaken + m_sizes.cbTrailer);
    char* pRecord = bsRecords.pData + bsRecords.nSize;
    char* pData = pRecord + m_sizes.cbHeader;
    plaintext.copy(pData, nTaken);

    SecBuffer buffers[] = {
        {m_sizes.cbHeader, SECBUFFER_STREAM_HEADER, pRecord},
        {nTaken, SECBUFFER_DATA, pData},
        {m_sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, pData + nTaken},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc message{SECBUFFER_VERSION, std::size(buffers), buffers};
    if (EncryptMessage(m_hContext.get(), 0, &message, 0) != SEC_E_OK)
        return kEncryptFailed;
    bsRecords.nSize += static_cast<int>(buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
    return static_cast<int>(nTaken);
}

DecryptedRecord CDataCrypter::DecryptData(std::span<char> ciphertext)
{
    const bool bAlert = ciphertext.front() == kAlertRecord;
    SecBuffer buffers[4] = {{static_cast<ULONG>(ciphertext.size()), SECBUFFER_DATA, ciphertext.data()}};
    SecBufferDesc message{SECBUFFER_VERSION, std::size(buffers), buffers};
    const SECURITY_STATUS nStatus = DecryptMessage(m_hContext.get(), &message, 0, nullptr);
    Trace("DecryptMessage return:", nStatus);

    const DecryptedRecord::Status status = StatusOf(nStatus, bAlert);
    if (status == DecryptedRecord::kExpired)
        m_bMaySend = false;
    if (status != DecryptedRecord::kDecrypted && status != DecryptedRecord::kRenegotiate)
        return {status};

    const auto results = std::span(buffers).subspan(1);
    const std::span<char> plaintext = FindBuffer(results, SECBUFFER_DATA);
    Trace("Data buffer content length:", plaintext.size());
    return {status, btext(plaintext.data(), plaintext.size()),
            ciphertext.last(FindBuffer(results, SECBUFFER_EXTRA).size())};
}

} // namespace corvane
