#include "security/Md5.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace corvane
{

namespace
{

constexpr size_t kBlockSize = 64;
constexpr char kInnerPad = 0x36;
constexpr char kOuterPad = 0x5C;

using Block = std::array<char, kBlockSize>;
using Digest = std::array<char, 16>;
using State = std::array<uint32_t, 4>;

// Words and the bit count are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little);

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kRotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

struct Md5Context
{
    State state;
    uint64_t count; // of bytes
    Block buffer;
};

template <size_t N>
btext BytesOf(const std::array<char, N>& bytes)
{
    return {bytes.data(), N};
}

void Md5Transform(State& state, const char* pBlock)
{
    uint32_t words[16];
    std::memcpy(words, pBlock, sizeof words);

    auto [a, b, c, d] = state;
    // Unrolled, each step keeps only its own round's function and word.
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i)
    {
        const int nRound = i / 16;
        const uint32_t mixes[] = {d ^ (b & (c ^ d)), c ^ (d & (b ^ c)), b ^ c ^ d, c ^ (b | ~d)};
        const int places[] = {i, 5 * i + 1, 3 * i + 5, 7 * i};
        const uint32_t nSum = a + kSines[i] + words[places[nRound] % 16] + mixes[nRound];
        a = d;
        d = c;
        c = b;
        b += std::rotl(nSum, kRotations[nRound][i % 4]);
    }
    state = {state[0] + a, state[1] + b, state[2] + c, state[3] + d};
}

Md5Context Md5Init()
{
    return {{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, 0, {}};
}

void Md5Update(Md5Context& context, btext data)
{
    while (!data.empty())
    {
        const size_t nHeld = context.count % kBlockSize;
        const size_t nTaken = data.copy(context.buffer.data() + nHeld, kBlockSize - nHeld);
        data.remove_prefix(nTaken);
        context.count += nTaken;
        if (nHeld + nTaken == kBlockSize)
            Md5Transform(context.state, context.buffer.data());
    }
}

Digest Md5Final(Md5Context& context)
{
    constexpr Block kPadding = {'\x80'};
    const auto bitCount = std::bit_cast<std::array<char, 8>>(context.count * 8);
    Md5Update(context, btext(kPadding.data(), kBlockSize - (context.count + bitCount.size()) % kBlockSize));
    Md5Update(context, BytesOf(bitCount));

    const auto digest = std::bit_cast<Digest>(context.state);
    // The buffer may hold a password.
    SecureZeroMemory(&context, sizeof context);
    return digest;
}

Digest Md5Digest(btext data, btext moreData = {})
{
    Md5Context context = Md5Init();
    Md5Update(context, data);
    Md5Update(context, moreData);
    return Md5Final(context);
}

Digest KeyedDigest(btext key, char pad, btext text)
{
    Block padded{};
    key.copy(padded.data(), kBlockSize);
    for (char& c : padded)
        c ^= pad;
    const Digest digest = Md5Digest(BytesOf(padded), text);
    SecureZeroMemory(padded.data(), kBlockSize);
    return digest;
}

Digest HmacMd5(btext text, btext key)
{
    if (key.size() > kBlockSize)
        return HmacMd5(text, BytesOf(Md5Digest(key)));
    return KeyedDigest(key, kOuterPad, BytesOf(KeyedDigest(key, kInnerPad, text)));
}

bstring ToHex(const Digest& digest)
{
    constexpr char kDigits[] = "0123456789abcdef";
    bstring bsHex;
    for (const unsigned char nByte : digest)
        AppendAll(bsHex, kDigits[nByte >> 4], kDigits[nByte & 15]);
    return bsHex;
}

} // namespace

bstring Md5Hex(btext data)
{
    return ToHex(Md5Digest(data));
}

bstring HmacMd5Hex(btext text, btext key)
{
    return ToHex(HmacMd5(text, key));
}

} // namespace corvane
