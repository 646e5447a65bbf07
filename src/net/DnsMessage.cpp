#include "net/DnsMessage.h"

#include "core/Chars.h"
#include "core/DebugTrace.h"

#include <bcrypt.h>

#include <algorithm>

namespace corvane
{

namespace
{

constexpr int kRecursionDesired = 0x0100;
constexpr int kResponseCodeMask = 0x000F;
constexpr int kClassInternet = 1;

constexpr int kMaxLabelLength = 63;
constexpr int kMaxNameLength = 255;
constexpr int kPointerMark = 0xC0;
constexpr int kPointerOffsetMask = 0x3FFF;

constexpr int kFlagsOffset = 2;
constexpr int kQuestionCountOffset = 4;
constexpr int kAnswerCountOffset = 6;
constexpr int kAuthorityCountOffset = 8;
constexpr int kAdditionalCountOffset = 10;
constexpr int kHeaderSize = 12;
constexpr int kQuestionFieldsSize = 4; // type and class
constexpr int kRecordFieldsSize = 10;  // type, class, time to live and data length
constexpr int kWordSize = 2;

enum RecordType
{
    kTypeA = 1,
    kTypeNS = 2,
    kTypeCNAME = 5,
    kTypeMX = 15,
};

struct Record
{
    int nType;
    int nDataStart;
    int nEnd;
};

// A forger who cannot see our queries must guess the id.
std::optional<int> UnpredictableId()
{
    uint16_t nId = 0;
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&nId), sizeof nId, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return std::nullopt;
    return nId;
}

void AppendWords(bstring& bsMessage, std::initializer_list<int> words)
{
    for (const int nWord : words)
        AppendAll(bsMessage, static_cast<char>(nWord >> 8), static_cast<char>(nWord));
}

// Beyond the end there are only zeros, which end every name.
int ByteAt(btext message, int nPos)
{
    return nPos < message.length() ? static_cast<unsigned char>(message[nPos]) : 0;
}

int WordAt(btext message, int nPos)
{
    return ByteAt(message, nPos) << 8 | ByteAt(message, nPos + 1);
}

bool IsPointerAt(btext message, int nPos)
{
    return (ByteAt(message, nPos) & kPointerMark) == kPointerMark;
}

std::optional<bstring> EncodeDnsName(btext name)
{
    bstring bsLabels;
    while (!name.empty())
    {
        const btext label = name.substr(0, name.find('.'));
        if (label.empty() || label.length() > kMaxLabelLength)
            return std::nullopt;
        AppendAll(bsLabels, static_cast<char>(label.length()), label);
        name.remove_prefix(std::min(label.size() + 1, name.size()));
    }
    bsLabels.append('\0');
    return bsLabels.nSize <= kMaxNameLength ? std::optional(bsLabels) : std::nullopt;
}

// Empty for a name that runs off the end, since half a name is another host's. Pointers lead only backwards and the
// length is limited, so no loop goes on for ever.
bstring DecodeDnsName(btext message, int nPos)
{
    bstring bsName;
    while (bsName.nSize < kMaxNameLength)
    {
        const int nLength = ByteAt(message, nPos);
        const bool bPointer = IsPointerAt(message, nPos);
        const int nNext = nPos + (bPointer ? kWordSize : 1 + nLength);
        const int nTarget = WordAt(message, nPos) & kPointerOffsetMask;
        if (nNext > message.length())
            return {};
        if (nLength == 0 || (bPointer && nTarget >= nPos))
            break;
        if (!bPointer)
            AppendAll(bsName, bsName.empty() ? "" : ".", message.substr(nPos + 1, nLength));
        nPos = bPointer ? nTarget : nNext;
    }
    bsName.nSize = std::min(bsName.nSize, kMaxNameLength);
    return bsName;
}

int SkipName(btext message, int nPos)
{
    while (ByteAt(message, nPos) != 0 && !IsPointerAt(message, nPos))
        nPos += 1 + ByteAt(message, nPos);
    return nPos + (IsPointerAt(message, nPos) ? kWordSize : 1);
}

// Nothing for a record that is cut off.
std::optional<Record> RecordAt(btext message, int nPos)
{
    const int nFields = SkipName(message, nPos);
    const int nDataStart = nFields + kRecordFieldsSize;
    const int nEnd = nDataStart + WordAt(message, nDataStart - kWordSize);
    if (nEnd > message.length())
        return std::nullopt;
    return Record{WordAt(message, nFields), nDataStart, nEnd};
}

MXList ReadExchangers(btext answer, std::optional<Record> record, size_t nMaxExchangers)
{
    int nRecords = WordAt(answer, kAnswerCountOffset) + WordAt(answer, kAuthorityCountOffset) +
                   WordAt(answer, kAdditionalCountOffset);
    MXList list;
    for (; record && nRecords > 0 && list.size() < nMaxExchangers; record = RecordAt(answer, record->nEnd), --nRecords)
    {
        if (record->nType == kTypeMX)
        {
            bstring bsExchanger = DecodeDnsName(answer.substr(0, record->nEnd), record->nDataStart + kWordSize);
            if (!bsExchanger.empty())
                list.push_back({WordAt(answer, record->nDataStart), std::move(bsExchanger)});
        }
        else if (record->nType != kTypeA && record->nType != kTypeNS && record->nType != kTypeCNAME)
            break;
    }
    return list;
}

void SortMXList(MXList& list)
{
    std::ranges::stable_sort(list, {}, &MXRecord::nPreference);
}

} // namespace

std::optional<bstring> BuildMXQuery(btext domain)
{
    const std::optional<bstring> name = EncodeDnsName(domain);
    const std::optional<int> id = UnpredictableId();
    if (!name || !id)
        return std::nullopt;
    bstring bsQuery;
    AppendWords(bsQuery, {*id, kRecursionDesired, /* questions */ 1, /* records of each kind */ 0, 0, 0});
    AppendWords(bsQuery.append(*name), {kTypeMX, kClassInternet});
    return bsQuery;
}

bool AnswersQuery(btext answer, btext query)
{
    // Names match in any case. No other byte of a question is a letter: label lengths stay below 64, and type and
    // class are small numbers.
    const btext question = query.substr(kHeaderSize);
    return answer.length() >= kHeaderSize + question.length() && WordAt(answer, 0) == WordAt(query, 0) &&
           WordAt(answer, kQuestionCountOffset) == 1 &&
           std::ranges::equal(answer.substr(kHeaderSize, question.length()), question, {}, ToAsciiLower<char>,
                              ToAsciiLower<char>);
}

MXResult MXLookup(btext answer)
{
    Trace("MX Lookup started");
    if (answer.length() < kHeaderSize)
        return {};

    int nAnswers = WordAt(answer, kAnswerCountOffset);
    if (nAnswers == 0)
    {
        const bool bExists = (WordAt(answer, kFlagsOffset) & kResponseCodeMask) == 0;
        if (bExists)
            Trace("because SMTP relay name is domain name itself.");
        return {std::nullopt, bExists};
    }

    const std::optional<Record> first = RecordAt(answer, SkipName(answer, kHeaderSize) + kQuestionFieldsSize);
    if (first && first->nType == kTypeCNAME && --nAnswers == 0)
        return {};
    MXList list = ReadExchangers(answer, first, nAnswers);
    SortMXList(list);
    return {std::move(list), true};
}

} // namespace corvane
