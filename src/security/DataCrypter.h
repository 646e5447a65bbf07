// The record layer of a TLS connection, over an established Schannel context.
#pragma once

#include "net/TlsChannel.h"
#include "security/SspiHandle.h"

namespace corvane
{

class CDataCrypter : public TlsChannel
{
public:
    int EncryptData(btext plaintext, bstring& bsRecords) override;
    DecryptedRecord DecryptData(std::span<char> ciphertext) override;

protected:
    ~CDataCrypter() = default;

    SspiContext m_hContext;
    SecPkgContext_StreamSizes m_sizes{};
    bool m_bMaySend = false; // from the acceptance of the server's certificate to its close notify
};

} // namespace corvane
