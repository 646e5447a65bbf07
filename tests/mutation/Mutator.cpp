#include "mutation/Mutator.h"

#include <algorithm>
#include <string_view>

namespace corvane::test
{

namespace
{

using namespace std::literals;

constexpr size_t kMaxInputSize = 64 << 10;

// What means something to one reader or another. The words of each format come from the good inputs, by splicing.
constexpr std::string_view kTokens[] = {"\r\n",
                                        "\r\n\r\n",
                                        "\r\n ",
                                        "\r\n.\r\n",
                                        "\r\n--",
                                        "\r",
                                        "\n",
                                        "\0"sv,
                                        " ",
                                        "\t",
                                        "\"",
                                        "\"\"",
                                        "'",
                                        "\\",
                                        "(",
                                        ")",
                                        "()",
                                        "<",
                                        ">",
                                        "[",
                                        "]",
                                        "{",
                                        "}",
                                        ",",
                                        ";",
                                        ":",
                                        "=",
                                        "@",
                                        ".",
                                        "..\\",
                                        "/",
                                        "*",
                                        "+",
                                        "-",
                                        "%",
                                        "&",
                                        "&#",
                                        "&#x",
                                        "=?",
                                        "?=",
                                        "=\r\n",
                                        "*0*=",
                                        "<!--",
                                        "NIL",
                                        "{1}\r\n",
                                        "xn--",
                                        "\xFF\xFE",
                                        "\xC3",
                                        "\xED\xA0\x80",
                                        "\xF0\x9F\x98\x80"};

constexpr std::string_view kNumerals[] = {
    "0",       "1",          "-1",         "00",          "13",         "32",         "60",
    "255",     "256",        "1600",       "9999",        "55296",      "65535",      "65536",
    "1114112", "2147483647", "2147483648", "-2147483648", "4294967295", "4294967296", "99999999999999999999"};

constexpr uint32_t kBinaryNumbers[] = {0,      1,      2,          3,          4,          0x7F,      0x80,
                                       0x81,   0x84,   0xC0,       0xFF,       0x100,      1000,      0x7FFF,
                                       0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFC, 0xFFFFFFFF};

class Mutator
{
public:
    Mutator(std::span<const std::string> goodInputs, uint64_t nState) : m_goodInputs(goodInputs), m_nState(nState) {}

    std::string Run()
    {
        static constexpr void (Mutator::*kChanges[])() = {
            &Mutator::FlipBit,        &Mutator::SetByte,     &Mutator::NudgeByte,   &Mutator::SetBinaryNumber,
            &Mutator::ReplaceNumeral, &Mutator::InsertToken, &Mutator::InsertToken, &Mutator::Erase,
            &Mutator::Erase,          &Mutator::Splice,      &Mutator::Splice,      &Mutator::Repeat,
            &Mutator::Truncate};

        m_text = OneOf(m_goodInputs);
        for (size_t nLeft = Small(4); nLeft > 0; --nLeft)
        {
            (this->*OneOf(kChanges))();
            m_text.resize(std::clamp<size_t>(m_text.size(), nLeft > 1, kMaxInputSize));
        }
        return m_text;
    }

private:
    struct Range
    {
        size_t nStart;
        size_t nLength;
    };

    // The library's distributions differ from one version to the next; this does not.
    size_t Below(size_t nLimit)
    {
        uint64_t n = m_nState += 0x9E3779B97F4A7C15;
        n = (n ^ n >> 30) * 0xBF58476D1CE4E5B9;
        n = (n ^ n >> 27) * 0x94D049BB133111EB;
        return (n ^ n >> 31) % nLimit;
    }

    // From 1 to 2^nBits, and the smaller the likelier.
    size_t Small(size_t nBits) { return 1 + Below(size_t{1} << Below(nBits + 1)); }
    size_t Place() { return Below(m_text.size()); }

    template <class Choices>
    auto OneOf(const Choices& choices) -> decltype(choices[0])
    {
        return choices[Below(std::size(choices))];
    }

    // Any bytes, or whole words, or whole lines.
    Range RangeOf(std::string_view text)
    {
        static constexpr std::string_view kSeparators[] = {"", " ;,=(<\n", "\n"};
        const std::string_view separators = OneOf(kSeparators);
        const size_t nStart = Below(text.size());
        const size_t nEnd = std::min(nStart + Small(7), text.size());
        if (separators.empty())
            return {nStart, nEnd - nStart};
        const size_t nFrom = nStart == 0 ? 0 : text.find_last_of(separators, nStart - 1) + 1;
        return {nFrom, std::min(text.find_first_of(separators, nEnd - 1), text.size() - 1) + 1 - nFrom};
    }

    void FlipBit()
    {
        char& c = m_text[Place()];
        c ^= static_cast<char>(1 << Below(8));
    }

    void SetByte() { m_text[Place()] = static_cast<char>(Below(256)); }

    // A length that is nearly right.
    void NudgeByte() { m_text[Place()] += static_cast<char>(Below(9) - 4); }

    void SetBinaryNumber()
    {
        const uint32_t nValue = OneOf(kBinaryNumbers);
        std::string bytes(reinterpret_cast<const char*>(&nValue), 1 << Below(3));
        if (Below(2))
            std::ranges::reverse(bytes);
        m_text.replace(Place(), bytes.size(), bytes);
    }

    void ReplaceNumeral()
    {
        constexpr std::string_view kDigits = "0123456789";
        const size_t nDigit = std::min(m_text.find_first_of(kDigits, Place()), m_text.size());
        const size_t nStart = nDigit == 0 ? 0 : m_text.find_last_not_of(kDigits, nDigit - 1) + 1;
        m_text.replace(nStart, m_text.find_first_not_of(kDigits, nStart) - nStart, OneOf(kNumerals));
    }

    void InsertToken()
    {
        const size_t nPlace = Below(m_text.size() + 1);
        const size_t nReplaced = Below(2);
        m_text.replace(nPlace, nReplaced, OneOf(kTokens));
    }

    void Erase()
    {
        const Range range = RangeOf(m_text);
        m_text.erase(range.nStart, range.nLength);
    }

    void Splice()
    {
        const std::string& donor = OneOf(m_goodInputs);
        const Range from = RangeOf(donor);
        const Range to = RangeOf(m_text);
        m_text.replace(to.nStart, Below(2) ? to.nLength : 0, donor, from.nStart, from.nLength);
    }

    // Makes deep nests, long lines and long lists.
    void Repeat()
    {
        const Range range = RangeOf(m_text);
        std::string copies;
        for (size_t nLeft = Small(10); nLeft > 0 && copies.size() < kMaxInputSize; --nLeft)
            copies.append(m_text, range.nStart, range.nLength);
        m_text.insert(range.nStart, copies);
    }

    void Truncate() { m_text.resize(Place()); }

    std::span<const std::string> m_goodInputs;
    uint64_t m_nState;
    std::string m_text; // never empty when a change begins
};

} // namespace

std::string Mutate(std::span<const std::string> goodInputs, uint32_t nSeed, uint32_t nNumber)
{
    return Mutator(goodInputs, uint64_t{nSeed} << 32 | nNumber).Run();
}

} // namespace corvane::test
