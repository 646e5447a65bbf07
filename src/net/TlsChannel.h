// All that the socket knows of TLS: a channel that turns bytes into records and back. The bytes in transit stay with
// the socket, so they last exactly as long as its connection.
#pragma once

#include "core/bstring.h"

#include <span>

namespace corvane
{

struct DecryptedRecord
{
    enum Status
    {
        kDecrypted,
        kIncomplete,
        kRenegotiate,
        kExpired, // the peer's close notify
        kFailed,
    };

    Status status = kFailed;
    btext plaintext = {};       // may be empty in mid-stream
    std::span<char> extra = {}; // the ciphertext behind the record
};

class TlsChannel
{
public:
    // Appends one record and returns how much of the plaintext it holds, or a negative number.
    virtual int EncryptData(btext plaintext, bstring& bsRecords) = 0;
    // Decrypts the first record in place.
    virtual DecryptedRecord DecryptData(std::span<char> ciphertext) = 0;
    // `bsHeld` brings the bytes that followed the request, and takes back those that followed the handshake.
    virtual bool Renegotiate(bstring& bsHeld) = 0;
    // The connection is about to close, and the socket has let go of the channel.
    virtual void OnDisconnect() noexcept = 0;

protected:
    ~TlsChannel() = default;
};

} // namespace corvane
