#include "mime/codecs/Base64.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane
{

namespace
{

using Byte = unsigned char;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupsPerLine = 19;
constexpr int kPad = 64;
constexpr int kSkipped = 65;
constexpr uint32_t kNotData = 0xFF000000;

// The two characters of every twelve bits, so that a group takes two look-ups.
constexpr auto kCharPairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {kAlphabet[i / 64], kAlphabet[i % 64]};
    return pairs;
}();

constexpr auto kCharValues = [] {
    std::array<Byte, 256> values{};
    values.fill(kSkipped);
    for (size_t i = 0; i < kAlphabet.size(); ++i)
        values[kAlphabet[i]] = static_cast<Byte>(i);
    values['='] = kPad;
    return values;
}();

constexpr int Base64CharValue(Byte c)
{
    return kCharValues[c];
}

// For each place in a group, a character's bits where they lie in the three bytes of output. ORed together they are
// the decoded group, and one test of the fourth byte tells whether all four characters were data.
constexpr auto kGroupBits = [] {
    std::array<std::array<uint32_t, 256>, 4> bits{};
    for (int nPlace = 0; nPlace < 4; ++nPlace)
    {
        for (int c = 0; c < 256; ++c)
        {
            const uint32_t nValue = Base64CharValue(static_cast<Byte>(c));
            bits[nPlace][c] = nValue < kPad ? __builtin_bswap32(nValue << (26 - 6 * nPlace)) : kNotData;
        }
    }
    return bits;
}();

char* EncodeGroups(char* pOut, const Byte* p, size_t nGroups)
{
#pragma GCC unroll kGroupsPerLine
    for (; nGroups > 0; --nGroups, p += 3, pOut += 4)
    {
        const uint32_t nBits = p[0] << 16 | p[1] << 8 | p[2];
        std::memcpy(pOut, &kCharPairs[nBits >> 12], 2);
        std::memcpy(pOut + 2, &kCharPairs[nBits & 0xFFF], 2);
    }
    return pOut;
}

char* EncodePadded(char* pOut, btext data)
{
    const auto* p = reinterpret_cast<const Byte*>(data.data());
    pOut = EncodeGroups(pOut, p, data.size() / 3);
    if (const size_t nLeft = data.size() % 3)
    {
        Byte last[3] = {};
        std::copy_n(p + data.size() - nLeft, nLeft, last);
        pOut = EncodeGroups(pOut, last, 1);
        std::fill(pOut - (3 - nLeft), pOut, '=');
    }
    return pOut;
}

// Stops at the first group that holds anything but data. Each step writes one byte more than it keeps.
const Byte* DecodeWholeGroups(char*& pOut, const Byte* p, const Byte* pEnd)
{
    char* pNext = pOut;
    for (; pEnd - p >= 4; p += 4, pNext += 3)
    {
        const uint32_t nBytes = kGroupBits[0][p[0]] | kGroupBits[1][p[1]] | kGroupBits[2][p[2]] | kGroupBits[3][p[3]];
        if (nBytes & kNotData)
            break;
        std::memcpy(pNext, &nBytes, sizeof nBytes);
    }
    pOut = pNext;
    return p;
}

// Collects, one character at a time, a group that is padded or interrupted.
class SlowGroup
{
public:
    bool IsEmpty() const { return m_nCount == 0; }

    char* Add(char* pOut, int nValue)
    {
        if (nValue == kSkipped)
            return pOut;
        m_values[m_nCount++] = nValue;
        if (m_nCount < 4)
            return pOut;

        m_nCount = 0;
        const auto [q0, q1, q2, q3] = m_values;
        *pOut++ = static_cast<char>((q0 << 2) + (q1 >> 4));
        if (q2 != kPad)
            *pOut++ = static_cast<char>((q1 << 4) + (q2 >> 2));
        if (q2 != kPad && q3 != kPad)
            *pOut++ = static_cast<char>((q2 << 6) + q3);
        return pOut;
    }

private:
    std::array<int, 4> m_values{};
    int m_nCount = 0;
};

} // namespace

int64_t Base64EncodedSize(int64_t nBytes, bool bLineBreaks)
{
    const int64_t nGroups = (nBytes + 2) / 3;
    return nGroups * 4 + (bLineBreaks ? nGroups / kGroupsPerLine * 2 : 0);
}

bstring& Base64Encode(bstring& bsOut, btext data, bool bAppend, bool bLineBreaks)
{
    if (!bAppend)
        bsOut.clear();
    char* pOut = bsOut.make_room(Base64EncodedSize(data.length(), bLineBreaks)).pData + bsOut.nSize;

    constexpr size_t kBytesPerLine = kGroupsPerLine * 3;
    // A last group fills its line even when it is short.
    while (bLineBreaks && data.size() > kBytesPerLine - 3)
    {
        const btext line = data.substr(0, kBytesPerLine);
        pOut = std::copy_n("\r\n", 2, EncodePadded(pOut, line));
        data.remove_prefix(line.size());
    }
    bsOut.nSize = static_cast<int>(EncodePadded(pOut, data) - bsOut.pData);
    return bsOut;
}

bstring& Base64Decode(bstring& bsOut, btext text, int nStart, int nEnd)
{
    const bstring bsRange = bstring::borrow(text).slice(nStart, std::max(nEnd, -1));
    char* pOut = bsOut.clear().reserve(bsRange.nSize / 4 * 3 + 4).pData;

    SlowGroup group;
    const auto* p = reinterpret_cast<const Byte*>(bsRange.pData);
    for (const Byte* pEnd = p + bsRange.nSize; p != pEnd;)
    {
        if (group.IsEmpty())
            p = DecodeWholeGroups(pOut, p, pEnd);
        if (p != pEnd)
            pOut = group.Add(pOut, Base64CharValue(*p++));
    }
    // Some senders leave the padding out.
    for (int i = 0; i < bsRange.nSize % 4; ++i)
        pOut = group.Add(pOut, kPad);

    bsOut.nSize = static_cast<int>(pOut - bsOut.pData);
    return bsOut;
}

std::optional<bstring> Base64DecodeExactly(btext text)
{
    const btext data = text.substr(0, text.find_last_not_of('=') + 1);
    const bool bPadding = text.size() - data.size() <= 2 && (data.size() == text.size() || text.size() % 4 == 0);
    const bool bData = std::ranges::all_of(data, [](char c) { return Base64CharValue(static_cast<Byte>(c)) < kPad; });
    if (!bPadding || !bData || data.size() % 4 == 1)
        return std::nullopt;
    bstring bsOut;
    return std::move(Base64Decode(bsOut, data));
}

} // namespace corvane
