// The peers' side, native to the host: GMime and curl's library. Buffers have their final size from the start wherever
// a caller could know it, so that the peers are measured at their best.
#include "Job.h"

#include <curl/curl.h>
#include <gmime/gmime.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>

namespace corvane::bench
{

namespace
{

// 512 KiB. It is a long because curl_easy_setopt is variadic and reads these sizes as long.
constexpr long kTransferBufferSize = 512 * 1024;

// The function to free with is part of the type, so the pointer carries no extra state. The
// default drops one GObject reference; types that are not GObjects must name their own function.
template <class T, auto Free = g_object_unref>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

using Stream = Owned<GMimeStream>;
using Curl = Owned<CURL, curl_easy_cleanup>;

// What Parse returns: the message for its headers, and the decoded parts in the order in which the
// walk met them.
struct ParsedMessage
{
    Owned<GMimeMessage> pMessage;
    std::vector<Owned<void, g_free>> texts; // in UTF-8
    std::vector<Stream> attachments;
};

// nRoom is capacity and not length: the stream starts empty, and grows if more is written.
Stream NewBuffer(size_t nRoom)
{
    Stream pStream(g_mime_stream_mem_new_with_byte_array(g_byte_array_sized_new(nRoom)));
    // A stream made around an existing array does not own it. Without this the array would leak
    // when the stream goes.
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(pStream.get()), true);
    return pStream;
}

// The array still belongs to the stream. Its data pointer may move when bytes are appended, so
// fetch it after the last write.
GByteArray* BytesOf(const Stream& pStream)
{
    return g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(pStream.get()));
}

// Callers that use the result as a temporary have the file closed at the end of their statement.
Owned<FILE, fclose> Open(const std::string& path, const char* pszMode)
{
    Owned<FILE, fclose> pFile(fopen(path.c_str(), pszMode));
    Require(bool(pFile), "opening " + path);
    return pFile;
}

Stream ReadFile(const std::string& path)
{
    const size_t nSize = std::filesystem::file_size(path);
    Stream pStream = NewBuffer(nSize);
    // Sets the length as well as the room, so that fread can fill the array directly, with no copy
    // in between.
    GByteArray* pBytes = g_byte_array_set_size(BytesOf(pStream), nSize);
    Require(fread(pBytes->data, 1, nSize, Open(path, "rb").get()) == nSize, "reading " + path);
    return pStream;
}

// Called for each node of the message's tree. Containers such as multiparts match neither test and
// are passed over, as the walk visits their children by itself.
void DecodePart(GMimeObject*, GMimeObject* pPart, void* pParsed)
{
    // Text has to be tested first: a text part is also a GMimePart, and would otherwise end up
    // among the attachments.
    auto& parsed = *static_cast<ParsedMessage*>(pParsed);
    if (GMIME_IS_TEXT_PART(pPart))
        parsed.texts.emplace_back(g_mime_text_part_get_text(GMIME_TEXT_PART(pPart)));
    else if (GMIME_IS_PART(pPart))
    {
        GMimeDataWrapper* pContent = g_mime_part_get_content(GMIME_PART(pPart));
        // The length is that of the encoded content, which is enough for the decoded bytes: 400
        // characters of base64 give at most 300 bytes.
        parsed.attachments.push_back(NewBuffer(g_mime_stream_length(g_mime_data_wrapper_get_stream(pContent))));
        // Decodes the transfer encoding while it writes.
        g_mime_data_wrapper_write_to_stream(pContent, parsed.attachments.back().get());
    }
}

ParsedMessage Parse(const Stream& pText)
{
    // ParseOftenJob parses one stream many times, and each parse must start at its beginning.
    g_mime_stream_reset(pText.get());
    const Owned<GMimeParser> pParser(g_mime_parser_new_with_stream(pText.get()));
    ParsedMessage parsed;
    parsed.pMessage.reset(g_mime_parser_construct_message(pParser.get(), nullptr));
    Require(bool(parsed.pMessage), "parsing");
    // Decoding the parts belongs to Parse, so it is included in the time measured.
    g_mime_message_foreach(parsed.pMessage.get(), DecodePart, &parsed);
    return parsed;
}

// Puts out subject, texts and attachments in the same order as Describe in Speed.cpp, so that the
// outputs can be compared.
std::string Describe(const ParsedMessage& parsed)
{
    std::string content = g_mime_message_get_subject(parsed.pMessage.get());
    for (const auto& pText : parsed.texts)
        std::erase(content.append(static_cast<const char*>(pText.get())), '\r');
    // Appended after the carriage returns were removed, so the bytes of an attachment stay as they
    // are.
    for (const Stream& pAttachment : parsed.attachments)
        content.append(reinterpret_cast<const char*>(BytesOf(pAttachment)->data), BytesOf(pAttachment)->len);
    return content;
}

Owned<GMimeMessage> Compose(const std::string& subject, const std::string& text, const std::string& attachmentPath)
{
    const Owned<GMimeTextPart> pText(g_mime_text_part_new());
    g_mime_text_part_set_text(pText.get(), text.c_str());

    const Owned<GMimePart> pFile(g_mime_part_new());
    // The wrapper takes its own reference to the stream, so the temporary from ReadFile may go.
    // The default encoding says that these bytes are not encoded yet.
    const Owned<GMimeDataWrapper> pContent(
        g_mime_data_wrapper_new_with_stream(ReadFile(attachmentPath).get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(pFile.get(), pContent.get());
    g_mime_part_set_filename(pFile.get(), std::filesystem::path(attachmentPath).filename().c_str());
    // Takes effect when the message is written, in Save.
    g_mime_part_set_content_encoding(pFile.get(), GMIME_CONTENT_ENCODING_BASE64);

    const Owned<GMimeMultipart> pMixed(g_mime_multipart_new());
    // The multipart holds references of its own, as does the message below, so the local owners
    // can let go on return.
    g_mime_multipart_add(pMixed.get(), GMIME_OBJECT(pText.get()));
    g_mime_multipart_add(pMixed.get(), GMIME_OBJECT(pFile.get()));

    Owned<GMimeMessage> pMessage(g_mime_message_new(true));
    g_mime_message_add_mailbox(pMessage.get(), GMIME_ADDRESS_TYPE_FROM, nullptr, "alice@example.test");
    g_mime_message_add_mailbox(pMessage.get(), GMIME_ADDRESS_TYPE_TO, nullptr, "bob@example.test");
    g_mime_message_set_subject(pMessage.get(), subject.c_str(), nullptr);
    g_mime_message_set_mime_part(pMessage.get(), GMIME_OBJECT(pMixed.get()));
    return pMessage;
}

// Builds the whole message in memory and writes it out in one call. nRoom is only an estimate: too
// small a value costs reallocations and loses nothing.
void Save(GMimeMessage* pMessage, size_t nRoom, const std::string& path)
{
    const Owned<GMimeFormatOptions, g_mime_format_options_free> pFormat(g_mime_format_options_new());
    // Ends lines with CR LF, as mail requires.
    g_mime_format_options_set_newline_format(pFormat.get(), GMIME_NEWLINE_FORMAT_DOS);
    const Stream pText = NewBuffer(nRoom);
    g_mime_object_write_to_stream(GMIME_OBJECT(pMessage), pFormat.get(), pText.get());
    const GByteArray* pBytes = BytesOf(pText);
    Require(fwrite(pBytes->data, 1, pBytes->len, Open(path, "wb").get()) == pBytes->len, "writing " + path);
}

Curl NewTransfer(const std::string& scheme, const std::string& port, const std::string& path)
{
    Curl pCurl(curl_easy_init());
    // curl copies its string options, so the temporary URL need not outlive this statement.
    curl_easy_setopt(pCurl.get(), CURLOPT_URL, (scheme + "://127.0.0.1:" + port + path).c_str());
    curl_easy_setopt(pCurl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(pCurl.get(), CURLOPT_BUFFERSIZE, kTransferBufferSize);
    curl_easy_setopt(pCurl.get(), CURLOPT_UPLOAD_BUFFERSIZE, kTransferBufferSize);
    return pCurl;
}

// Takes the handle over, so the connection is closed on return and ending the session counts
// towards the time.
void Perform(Curl pCurl)
{
    const CURLcode nResult = curl_easy_perform(pCurl.get());
    Require(nResult == CURLE_OK, std::string("curl (") + curl_easy_strerror(nResult) + ")");
}

// curl passes 1 as the unit size, so nSize is the number of bytes. Returning any other number
// would abort the transfer.
size_t AppendReceived(const guint8* pData, size_t, size_t nSize, GByteArray* pBytes)
{
    g_byte_array_append(pBytes, pData, nSize);
    return nSize;
}

ParsedMessage Download(Curl pCurl, const std::string& user)
{
    // 67108864 bytes, as the length is not known before the transfer. A longer message still fits,
    // but the array then has to grow.
    constexpr size_t kAmpleRoom = 64 << 20;
    const Stream pText = NewBuffer(kAmpleRoom);
    curl_easy_setopt(pCurl.get(), CURLOPT_USERPWD, (user + ':' + Setting("PASSWORD")).c_str());
    curl_easy_setopt(pCurl.get(), CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
    curl_easy_setopt(pCurl.get(), CURLOPT_WRITEFUNCTION, AppendReceived);
    // The array's own address stays the same when it grows. Only its data moves.
    curl_easy_setopt(pCurl.get(), CURLOPT_WRITEDATA, BytesOf(pText));
    Perform(std::move(pCurl));
    return Parse(pText);
}

void ImportJob(const Arguments& arguments)
{
    // Reading the file is part of the timed work. Describe runs after the clock has stopped.
    Measure([&] { return Parse(ReadFile(arguments.at(0))); }, Describe);
}

void BuildJob(const Arguments& arguments)
{
    Measure([&] {
        const auto pMessage = Compose(arguments.at(0), arguments.at(1), arguments.at(2));
        // Base64 turns 3 bytes into 4 and adds line breaks. A file of 3000000 bytes becomes about
        // 4.1 million, and the room of 4500000 leaves the rest for text and headers.
        Save(pMessage.get(), std::filesystem::file_size(arguments.at(2)) * 3 / 2, arguments.at(3));
    });
}

void ParseOftenJob(const Arguments& arguments)
{
    // Read once and outside the work, so that only parsing is timed.
    const Stream pText = ReadFile(arguments.at(0));
    const auto work = [&] {
        // With 3 the loop parses twice and the return makes the third. With 1 or less there is
        // still one parse, as a result is needed.
        for (int nLeft = std::stoi(arguments.at(1)); nLeft > 1; --nLeft)
            Parse(pText);
        return Parse(pText);
    };
    Measure(work, Describe);
}

void Pop3Job(const Arguments& arguments)
{
    Measure([&] { return Download(NewTransfer("pop3", Setting("POP3_PORT"), "/1"), arguments.at(0)); }, Describe);
}

void Imap4Job(const Arguments& arguments)
{
    Measure([&] { return Download(NewTransfer("imap", Setting("IMAP_PORT"), "/INBOX;MAILINDEX=1"), arguments.at(0)); },
            Describe);
}

void RelayJob(const Arguments& arguments)
{
    Measure([&] {
        // Opened inside the work because Measure runs it twice, and the second run must send the
        // file from its start.
        const auto pFile = Open(arguments.at(0), "rb");
        const Owned<curl_slist, curl_slist_free_all> pRecipients(curl_slist_append(nullptr, "bob@example.test"));
        Curl pCurl = NewTransfer("smtp", arguments.at(1), "/localhost");
        curl_easy_setopt(pCurl.get(), CURLOPT_MAIL_FROM, "alice@example.test");
        // curl does not copy this list. It has to live until Perform is done, and so does the
        // file.
        curl_easy_setopt(pCurl.get(), CURLOPT_MAIL_RCPT, pRecipients.get());
        curl_easy_setopt(pCurl.get(), CURLOPT_UPLOAD, 1L);
        // With no read function set, curl reads from this FILE itself.
        curl_easy_setopt(pCurl.get(), CURLOPT_READDATA, pFile.get());
        Perform(std::move(pCurl));
    });
}

} // namespace

size_t PeakMemory()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives the figure in units of 1024 bytes. It is a high-water mark that never falls,
    // which is why Measure takes the difference.
    return usage.ru_maxrss * 1024;
}

} // namespace corvane::bench

int main(int argc, char** argv)
{
    using namespace corvane::bench;
    // Both libraries have to be set up before a job uses them.
    g_mime_init();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return RunJob({{"import", ImportJob},
                   {"build", BuildJob},
                   {"parse-often", ParseOftenJob},
                   {"pop3", Pop3Job},
                   {"imap4", Imap4Job},
                   {"relay", RelayJob}},
                  argc, argv);
}
