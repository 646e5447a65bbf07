// The IMAP protocol engine. It tags commands, takes each response as soon as its line is whole, keeps the counters of
// the selected mailbox, and knows when the reply to a command has ended and what it means.
#pragma once

#include "imap4/Envelope.h"
#include "imap4/Tokenizer.h"
#include "net/GenericMailer.h"

namespace corvane
{

enum IMAP4Error
{
    IMAP4_ERR_OK = 0,
    IMAP4_ERR_CANCELLED = 302,
    IMAP4_ERR_NO_USER_NAME = 303,
    IMAP4_ERR_AUTH_METHOD = 304,
    IMAP4_ERR_NOT_SELECTED = 305,
    IMAP4_ERR_CREDENTIALS = 306,
    IMAP4_ERR_UNSENDABLE = 307, // an argument that the command cannot carry
    IMAP4_ERR_BAD = 311,
    IMAP4_ERR_NO = 312,
    IMAP4_ERR_UNEXPECTED_REPLY = 313,
    IMAP4_ERR_NO_MESSAGE_DATA = 314,
    IMAP4_ERR_FILE_NOT_FOUND = 321,
};

// The event codes of OnStatusChange.
enum MailboxChange
{
    kMessageExpunged = 1,
    kMessageCountChanged = 3,
    kRecentCountChanged = 4,
};

class IMAP4Mailer : public GenericMailer
{
public:
    // The parse of the reply goes too: a long line of short words makes many items.
    void ReleaseReply() noexcept override;

protected:
    // While it lives, each FETCH response with an ENVELOPE joins the collection as soon as it has arrived.
    class EnvelopeStream
    {
    public:
        EnvelopeStream(IMAP4Mailer& engine, CEnvelopes& envelopes) : m_engine(engine)
        {
            engine.m_pStreamed = &envelopes;
        }
        EnvelopeStream(const EnvelopeStream&) = delete;
        ~EnvelopeStream() { m_engine.m_pStreamed = nullptr; }

    private:
        IMAP4Mailer& m_engine;
    };

    IMAP4Mailer() = default;
    ~IMAP4Mailer() = default;

    // Prepares for a new reply. The tag is kept when the reply will belong to the same command, as after a literal;
    // without a tag the reply is the greeting.
    void ResetResponseState(bool bKeepTag);
    void FreeResponses();
    void ResetCounters() { m_nExists = m_nRecent = m_nUnseen = m_nUidNext = m_nUidValidity = 0; }
    // Bytes that came behind the end of one reply begin the next, unless they are dropped.
    void DropEarlyBytes() { m_bsEarlyBytes.clear(); }
    const bstring& NextTag();
    void BuildCommand(btext tag, bool bSmartParsing, btext command);
    // Goes on with the reply to IDLE from its continuation to its tagged end, and sends DONE when OnIdle says so.
    bool ReceiveWhileIdle();

    // What the last reply means, as an error code.
    IMAP4Error ReplyError() const;
    bool EndedInContinuation() const
    {
        return m_pFinalResponse && m_pFinalResponse->m_nType == CIMAP4Response::kContinuation;
    }
    // After a response that cannot be parsed, there is no telling where the next one begins.
    bool IsOutOfStep() const { return m_tokenizer.IsInvalid(); }
    // The keyword and the text of the response that ended the reply.
    const bstring& GetLastResponseText() const { return m_bsLastResponseText; }

    // False ends the exchange as cancelled; from OnIdle it only ends the IDLE.
    virtual bool OnAlert(const bstring& bsText) = 0;
    virtual bool OnIdle() = 0;
    virtual bool OnStatusChange(MailboxChange nChange, int nMessage, int nValue) = 0;
    virtual bool OnEnvelopeDownloaded(int nDataLength, CEnvelope& envelope, int nMessage) = 0;

    bool IsResponseOk() override { return ReplyError() == IMAP4_ERR_OK; }
    bool IsResponseReceived() override;
    bool ReceiveServerResponse() override;

    std::vector<ComPtr<CIMAP4Response>> m_vResponses; // of the last reply, as they arrived, but for streamed envelopes
    ComPtr<CIMAP4Response> m_pFinalResponse;
    int m_nTagCounter = 0;
    int m_nParseOptions = 1; // the `AltBodyOptions` of fetched messages

    // The counters of the selected mailbox
    int m_nExists = 0;
    int m_nRecent = 0;
    int m_nUnseen = 0;
    int m_nUidNext = 0;
    int m_nUidValidity = 0;

private:
    enum class IdleState
    {
        Off,
        Waiting,
        Done, // DONE has been sent
    };

    // A sink has cancelled or aborted. Nothing more is reported then, however much has been received.
    bool IsStopped() const { return m_bCancelled || !m_context.socket.m_bKeepGoing; }
    bool ReceiveUntilComplete();
    // False, with the connection of no more use, once a line outside the literals has passed its limit.
    bool IsWithinLineLimit();
    bool AwaitDataWhileIdle();
    void MakeRoomForLiteral();

    void ExtractResponses();
    void ClassifyParsedResponses(const ComPtr<CIMAP4Response>& pResponse);
    bool ReadResponseCode(const CIMAP4Response& response);
    bool ReadMailboxChange(const CIMAP4Response& response);
    bool StreamEnvelope(const CIMAP4Response& response);
    bool IsFinal(const CIMAP4Response& response) const;

    IMAP4Tokenizer m_tokenizer{m_context.bsResponseBuf};
    bstring m_bsActiveTag;
    bstring m_bsEarlyBytes;
    bstring m_bsLastResponseText; // a copy, because a client may empty the reply
    IdleState m_idleState = IdleState::Off;
    CEnvelopes* m_pStreamed = nullptr;
};

} // namespace corvane
