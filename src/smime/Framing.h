// The MIME side of S/MIME: what gets signed, the messages that carry a signature or an envelope, and how received ones
// are recognised and taken apart. No cryptography happens here.
#pragma once

#include "mime/Message.h"

namespace corvane
{

// The message's body under its own content headers.
bstring BuildContentToSign(const bstring& bsRawBody);

// Each is a new message with the source's addresses and headers.
ComPtr<CMessage> BuildMultipartSigned(CMessage& source, btext content, btext signature, btext digestAlgorithm);
ComPtr<CMessage> BuildEnveloped(CMessage& source, btext envelope);

enum class SignatureForm
{
    kNone,
    kDetached,
    kOpaque,
};

struct DetectedSignature
{
    SignatureForm form = SignatureForm::kNone;
    bstring bsData = {};
};

bool IsEnvelopedMessage(const bstring& bsRawBody);
DetectedSignature DetectSignedMessage(const bstring& bsRawBody);
// The bytes of a body in base64.
bstring DecodePartBody(const bstring& bsRawBody);

struct SignedPart
{
    btext content; // a view into the raw text
    bstring bsSignature;
};

// Cuts a multipart/signed as the reader does. Nothing unless it holds just the content and its signature, for the
// reader would show anything else as if it had been signed.
std::optional<SignedPart> ExtractSignedPart(const bstring& bsRawBody);

// The signature's own headers are not signed. With a Content-ID or Content-Location that occurs in the body, it would
// count as an embedded object, and a link to it would be shown in the place of that text.
bool BodyRefersToSignature(const CMessage& multipartSigned);

} // namespace corvane
