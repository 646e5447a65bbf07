// libytnef takes a short read for success, allocates whatever size a stream claims, leaks a repeated attribute and
// walks all earlier files for each new one. So the stream's framing is checked here, and the library is shown one
// file's attributes at a time, and every other attribute alone.
#include "mime/Tnef.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>

extern "C"
{
#include <ytnef.h>
}

namespace corvane
{

namespace
{

constexpr std::string_view kSignature = "\x78\x9f\x3e\x22";
constexpr size_t kStreamHeaderSize = 6;    // signature, key
constexpr size_t kAttributeHeaderSize = 9; // level, id, size
constexpr size_t kChecksumSize = 2;
constexpr int kMaxAttributeMegabytes = 2047;

enum AttributeId : uint32_t
{
    kStartOfFile = 0x00069002,
    kTitle = 0x00018010,
    kData = 0x0006800F,
    kProperties = 0x00069005,
};

// The attributes of one file, each with its header and checksum, and those of the message or the file that give no
// part of it.
struct FileRecord
{
    std::string_view title;
    std::string_view data;
    std::string_view properties;
    std::vector<std::string_view> others;
};

template <class Number>
Number NumberAt(std::string_view bytes, size_t nPos)
{
    Number number;
    std::memcpy(&number, bytes.data() + nPos, sizeof number);
    return number;
}

// The attribute that `rest` begins with, if it is whole and its checksum is right.
std::optional<std::string_view> FirstAttribute(std::string_view rest)
{
    if (rest.size() < kAttributeHeaderSize + kChecksumSize)
        return std::nullopt;
    const size_t nSize = NumberAt<uint32_t>(rest, 5);
    if (nSize > rest.size() - kAttributeHeaderSize - kChecksumSize)
        return std::nullopt;

    const auto* pValue = reinterpret_cast<const uint8_t*>(rest.data()) + kAttributeHeaderSize;
    const auto nChecksum = static_cast<uint16_t>(std::accumulate(pValue, pValue + nSize, 0u));
    if (nChecksum != NumberAt<uint16_t>(rest, kAttributeHeaderSize + nSize))
        return std::nullopt;
    return rest.substr(0, kAttributeHeaderSize + nSize + kChecksumSize);
}

void AddAttribute(std::vector<FileRecord>& records, std::string_view attribute)
{
    const uint32_t nId = NumberAt<uint32_t>(attribute, 1);
    const bool bOfFile = nId == kTitle || nId == kData || nId == kProperties;
    if (nId == kStartOfFile)
        records.emplace_back();
    else if (!bOfFile)
        records.back().others.push_back(attribute);
    else if (attribute.size() == kAttributeHeaderSize + kChecksumSize)
        return; // the library refuses an empty value, and with it an empty file
    else if (nId == kTitle)
        records.back().title = attribute;
    else if (nId == kData)
        records.back().data = attribute;
    else
        records.back().properties = attribute;
}

std::optional<std::vector<FileRecord>> FindRecords(std::string_view stream)
{
    if (stream.size() < kStreamHeaderSize || !stream.starts_with(kSignature))
        return std::nullopt;

    std::vector<FileRecord> records(1);
    // Some gateways end the stream with a line break.
    for (std::string_view rest = stream.substr(kStreamHeaderSize); rest.find_first_not_of("\r\n") != rest.npos;)
    {
        const auto attribute = FirstAttribute(rest);
        if (!attribute)
            return std::nullopt;
        AddAttribute(records, *attribute);
        rest.remove_prefix(attribute->size());
    }
    return records;
}

// Not every text of the library is terminated.
std::string TextOf(const variableLength& value)
{
    const auto* pText = reinterpret_cast<const char*>(value.data);
    return pText ? std::string(pText, strnlen(pText, value.size)) : std::string();
}

class FileParser
{
public:
    FileParser()
    {
        TNEFInitialize(&m_tnef);
        m_tnef.attachmentSize = kMaxAttributeMegabytes;
    }

    FileParser(const FileParser&) = delete;

    ~FileParser()
    {
        TNEFFreeAttachment(&m_tnef.starting_attach); // the one record that TNEFFree leaves out
        TNEFFree(&m_tnef);
    }

    // Whether the library takes an attribute that gives no part of a file, such as the version, as it would inside
    // the whole stream.
    bool Accepts(std::string_view streamHeader, std::string_view attribute)
    {
        return Run(std::string(streamHeader).append(attribute));
    }

    std::optional<TnefFile> Parse(std::string_view streamHeader, const FileRecord& record)
    {
        if (!Run(std::string(streamHeader).append(record.title).append(record.properties).append(record.data)))
            return std::nullopt;

        TnefFile file;
        file.title = TextOf(m_tnef.starting_attach.Title);
        if (const variableLength* pName = FindLongName(PT_UNICODE))
        {
            // The library has made it terminated UTF-8, but left its size that of the UTF-16.
            file.longName = reinterpret_cast<const char*>(pName->data);
            file.bLongNameIsUtf8 = true;
        }
        else if ((pName = FindLongName(PT_STRING8)))
            file.longName = TextOf(*pName);
        if (const variableLength& data = m_tnef.starting_attach.FileData; data.data)
            file.content.assign(reinterpret_cast<const char*>(data.data), data.size);
        return file;
    }

private:
    bool Run(std::string stream)
    {
        return TNEFParseMemory(reinterpret_cast<BYTE*>(stream.data()), static_cast<long>(stream.size()), &m_tnef) == 0;
    }

    const variableLength* FindLongName(unsigned nType)
    {
        const variableLength* pName =
            MAPIFindProperty(&m_tnef.starting_attach.MAPI, PROP_TAG(nType, PR_ATTACH_LONG_FILENAME));
        return pName != MAPI_UNDEFINED && pName && pName->data ? pName : nullptr;
    }

    TNEFStruct m_tnef{};
};

} // namespace

std::optional<std::vector<TnefFile>> ReadTnefFiles(std::string_view stream)
{
    const auto records = FindRecords(stream);
    if (!records)
        return std::nullopt;

    std::vector<TnefFile> files;
    const std::string_view streamHeader = stream.substr(0, kStreamHeaderSize);
    for (const FileRecord& record : *records)
    {
        const auto isRefused = [&](std::string_view attribute) {
            return !FileParser().Accepts(streamHeader, attribute);
        };
        if (std::ranges::any_of(record.others, isRefused))
            return std::nullopt;
        auto file = FileParser().Parse(streamHeader, record);
        if (!file)
            return std::nullopt;
        if (!file->title.empty() || !file->longName.empty())
            files.push_back(std::move(*file));
    }
    return files;
}

} // namespace corvane
