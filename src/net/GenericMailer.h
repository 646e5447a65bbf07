// The base of the three protocol engines: it sends a command and receives until the reply is whole. What a whole reply
// and a positive one look like is for each engine to say.
//
// A failed exchange leaves the connection open, and the reason in the socket's `m_nError`, `m_bCancelled`,
// `m_bLastComplete` and the response buffer.
#pragma once

#include "core/SharedText.h"
#include "net/WS2.h"

namespace corvane
{

struct MailerContext
{
    static constexpr int kInitialBufferSize = 0x10000;

    WS2 socket;
    bstring bsRequestBuf{kInitialBufferSize};
    bstring bsResponseBuf{kInitialBufferSize}; // the last reply
};

class GenericMailer
{
public:
    // These two read no reply. SendString counts as a new command; SendData continues the last, and copies nothing.
    bool SendString(btext text);
    bool SendData(btext data);

    // True for a reply that is whole and positive.
    bool GetResponse();
    bool SendCommandGetResponse();
    bool SendStringGetResponse(btext text);
    // Sends the request as it stands, but from then on the request and the record of what was sent hold `shown`, so
    // that neither a caller nor a sink can read a secret.
    bool SendConcealedGetResponse(btext shown);

    // What the last read added to the reply.
    btext LastChunk() const;
    // What has been received of this reply, or sent of this command, since the last time of asking.
    btext TakeUnreportedReply();
    btext TakeUnreportedSent();
    // Starts the record of what is sent afresh, with bytes that are found in `bsSource`. A caller that names a string
    // of its own names `bsRequestBuf` again before that one goes away.
    void RecordSentFrom(const bstring& bsSource);
    // Makes `command` the last command, as if it had been sent whole.
    void RecordAsSent(btext command);

    // Room for the next reply, when its size can be guessed.
    void ReserveForReply(int64_t nSize);
    // Lets a message keep the bytes of a large reply in place of a copy. Null when that would tie up more than it
    // saves.
    SharedText ShareLargeReply();
    // Gives back the memory of a reply that has outgrown the usual buffer. Its beginning stays, to be logged.
    virtual void ReleaseReply() noexcept;

    // The default receive loop takes no more of a reply. A server's own words, such as the lines of an SMTP reply,
    // never come near it; data that a command asked for, such as a message, is not bounded by it.
    static constexpr int kMaxReplySize = 1 << 20;

    MailerContext m_context;
    bool m_bCancelled = false;    // the failure was an abort, or a refusal by OnDataReceived
    bool m_bLastComplete = false; // the last exchange got a whole reply

protected:
    GenericMailer() = default;
    ~GenericMailer() = default;

    virtual bool IsResponseOk() = 0;
    virtual bool IsResponseReceived() = 0;
    // False ends the exchange.
    virtual bool OnDataReceived(int /*nCount*/) { return true; }
    virtual bool OnDataSent(btext /*data*/) { return true; }
    virtual bool ReceiveServerResponse();
    // Whether the bytes past kMaxReplySize are data that the command asked for, after the server's own words.
    virtual bool IsDataPastReplyLimit() { return false; }

    // The pieces of the receive loop, for an engine that has its own.

    void DiscardReply();
    // Appends one read to the reply and sets `m_bLastComplete`.
    bool ReceiveChunk();
    // Calls OnDataReceived for that read.
    bool AnnounceChunk();
    // Sets `m_bCancelled` after a failure of the socket, and returns false.
    bool FailOnSocket();
    // Marks the connection as of no more use, and returns false.
    bool FailReplyTooLong();

    bstring m_bsResultText;

private:
    bool Exchange(btext command, int64_t nRecorded);
    // Counts the bytes of the record that the data stand for.
    bool Transmit(btext data, int64_t nRecorded);
    // False, with the connection marked as of no more use, when the reply has passed the limit.
    bool IsWithinReplyLimit();

    SharedText m_pSharedReply; // if set, the reply is borrowed from it
    const bstring* m_pLastSent = &m_context.bsRequestBuf;
    int64_t m_nBytesSent = 0;
    int64_t m_nLastSentReported = 0;
    int m_nLastReplyReported = 0;
    int m_nLastChunk = 0;
};

} // namespace corvane
