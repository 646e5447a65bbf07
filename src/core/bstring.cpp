// Ownership, appending, editing and comparing. The template's other members are included here too, so that it is
// instantiated once.
#include "core/bstring.h"

#include "core/Chars.h"
#include "core/StringHeap.h"
#include "core/bstringConvert.inl"
#include "core/bstringSearch.inl"

#include <algorithm>
#include <charconv>
#include <new>
#include <utility>

namespace corvane
{

namespace
{

template <class Char, class Test>
std::basic_string_view<Char> Trimmed(std::basic_string_view<Char> text, Test isTrimmed)
{
    while (!text.empty() && isTrimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back()))
        text.remove_suffix(1);
    return text;
}

template <class Char>
std::basic_string_view<Char> WithoutEnds(std::basic_string_view<Char> text)
{
    return text.substr(1, text.size() - 2);
}

// Like the runtime's case-blind comparison, this one ends at a zero that both texts hold.
template <class Char>
int CompareFolded(const Char* pLeft, const Char* pRight, int nCount)
{
    using Unit = std::make_unsigned_t<Char>;
    for (int i = 0; i < nCount; ++i)
    {
        const Unit left = ToAsciiLower(pLeft[i]);
        const Unit right = ToAsciiLower(pRight[i]);
        if (left != right)
            return left < right ? -1 : 1;
        if (left == 0)
            break;
    }
    return 0;
}

} // namespace

template <class Char>
basic_bstring<Char>::basic_bstring(int nReserve)
    : pData(static_cast<Char*>(AllocateStringBuffer((std::max(nReserve, 0) + size_t{1}) * sizeof(Char)))),
      nCapacity(std::max(nReserve, 0))
{}

template <class Char>
basic_bstring<Char>::basic_bstring(const basic_bstring& other)
{
    if (other.is_borrowed())
        attach(other);
    else
        append(other);
}

template <class Char>
basic_bstring<Char>::basic_bstring(basic_bstring&& other) noexcept
    : pData(std::exchange(other.pData, nullptr)), nSize(std::exchange(other.nSize, 0)),
      nCapacity(std::exchange(other.nCapacity, 0))
{}

template <class Char>
basic_bstring<Char> basic_bstring<Char>::borrow(Text text)
{
    if (text.size() > kMaxStringLength)
        throw std::bad_alloc();
    basic_bstring borrowed;
    borrowed.pData = const_cast<Char*>(text.data());
    borrowed.nSize = text.length();
    borrowed.nCapacity = kBorrowed;
    return borrowed;
}

template <class Char>
basic_bstring<Char> basic_bstring<Char>::slice(int nFrom, int nTo) const
{
    nFrom = std::clamp(nFrom, 0, nSize);
    return borrow(Text(pData + nFrom, std::max(clamp_end(nTo), nFrom) - nFrom));
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::attach(const basic_bstring& lender)
{
    if (&lender == this)
        return *this;
    free();
    pData = lender.pData;
    nSize = lender.nSize;
    nCapacity = kBorrowed;
    return *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::move_to(basic_bstring& target)
{
    if (&target == this)
        return target;
    own(); // before the target lets go of its buffer, which may be the lender
    target.free();
    std::swap(pData, target.pData);
    std::swap(nSize, target.nSize);
    std::swap(nCapacity, target.nCapacity);
    return target;
}

template <class Char>
void basic_bstring<Char>::free() noexcept
{
    if (pData && !is_borrowed())
        FreeStringBuffer(pData);
    pData = nullptr;
    nSize = nCapacity = 0;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::reset() noexcept
{
    free();
    return *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::clear() noexcept
{
    nSize = 0;
    return is_borrowed() ? reset() : *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::reserve(int64_t n, int nKeep)
{
    if (n <= nCapacity)
        return *this;
    if (n > kMaxStringLength)
        throw std::bad_alloc();

    basic_bstring grown(std::max(static_cast<int>(n), nSize));
    View::traits_type::copy(grown.pData, pData, std::min(nKeep, grown.nCapacity));
    std::swap(pData, grown.pData);
    std::swap(nCapacity, grown.nCapacity);
    return *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::reserve_estimate(int64_t n)
{
    return reserve(std::min<int64_t>(n, kMaxStringLength));
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::make_room(int64_t nMore)
{
    constexpr int64_t kLeastGrowth = 32;
    const int64_t nNeeded = nSize + nMore;
    if (nNeeded <= nCapacity)
        return *this;
    const int64_t nAmple = std::min<int64_t>(int64_t{nSize} * 3 / 2 + kLeastGrowth, kMaxStringLength);
    return reserve(std::max(nNeeded, nAmple));
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::null_terminate()
{
    if (own().pData)
        pData[nSize] = Char();
    return *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::update_length()
{
    const Char* pEnd = pData + std::max(nCapacity, 0);
    const Char* pZero = std::find(begin(), pEnd, Char());
    if (pZero != pEnd)
        nSize = static_cast<int>(pZero - pData);
    return *this;
}

template <class Char>
const Char* basic_bstring<Char>::c_str()
{
    static constexpr Char kNothing{};
    return null_terminate().pData ? pData : &kNothing;
}

template <class Char>
int basic_bstring<Char>::parse_int(int nRadix) const
{
    View text = Trimmed(view(), [](Char c) { return IsWhiteSpace(c) || c == '\v'; });
    const bool bNegative = text.starts_with('-');
    if (bNegative || text.starts_with('+'))
        text.remove_prefix(1);
    if (nRadix == 16 && text.size() > 2 && text[0] == '0' && ToAsciiLower(text[1]) == 'x')
        text.remove_prefix(2);

    const int64_t nLimit = int64_t{std::numeric_limits<int>::max()} + bNegative;
    int64_t nValue = 0;
    for (const Char c : text)
    {
        const int nDigit = HexDigitValue(c);
        if (nDigit < 0 || nDigit >= nRadix)
            break;
        nValue = std::min(nValue * nRadix + nDigit, nLimit);
    }
    return static_cast<int>(bNegative ? -nValue : nValue);
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::assign(Text text)
{
    if (std::cmp_greater(text.size(), nCapacity))
        return basic_bstring(text).move_to(*this);
    View::traits_type::move(pData, text.data(), text.size());
    nSize = text.length();
    return *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::append(Text text)
{
    const int64_t nNeeded = nSize + static_cast<int64_t>(text.size());
    if (nNeeded > nCapacity)
    {
        // The text may lie in the old buffer, so that one goes last.
        basic_bstring grown = borrow(*this);
        return grown.reserve(nNeeded).append(text).move_to(*this);
    }
    View::traits_type::move(pData + nSize, text.data(), text.size());
    nSize += text.length();
    return *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::append_mid(const basic_bstring& source, int nStart, int nCount)
{
    return append(source.slice(nStart).slice(0, nCount));
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::append_range(const basic_bstring& source, int nFrom, int nTo)
{
    return append(source.slice(nFrom, nTo));
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::append_int(int nValue, int nRadix)
{
    char digits[32];
    const int64_t nShown = nRadix == 10 ? int64_t{nValue} : static_cast<uint32_t>(nValue);
    const auto nDigits = std::to_chars(std::begin(digits), std::end(digits), nShown, nRadix).ptr - digits;
    reserve(nSize + std::max<int64_t>(nDigits, 12));
    std::copy_n(digits, nDigits, pData + nSize);
    nSize += static_cast<int>(nDigits);
    return *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::to_lower()
{
    own();
    std::transform(begin(), end(), pData, ToAsciiLower<Char>);
    return *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::to_upper()
{
    own();
    std::transform(begin(), end(), pData, ToAsciiUpper<Char>);
    return *this;
}

// A borrowed string only narrows its view.
template <class Char>
basic_bstring<Char>& basic_bstring<Char>::keep_only(View part)
{
    if (is_borrowed())
        pData += part.data() - pData;
    else if (part.data() != pData)
        View::traits_type::move(pData, part.data(), part.size());
    nSize = static_cast<int>(part.size());
    return *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::trim()
{
    return keep_only(Trimmed(view(), IsBlank));
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::trim_whitespace()
{
    return keep_only(Trimmed(view(), IsWhiteSpace));
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::remove_whitespace()
{
    own();
    nSize = static_cast<int>(std::remove_if(pData, pData + nSize, IsWhiteSpace) - pData);
    return *this;
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::trim_unquote()
{
    static constexpr Char kDoubleQuotes[] = {'"', '"', 0};
    return keep_only(Trimmed(view(), [](Char c) { return IsWhiteSpace(c) && c != '\f'; })).strip_pairs(kDoubleQuotes);
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::unquote()
{
    static constexpr Char kQuotes[] = {'"', '"', '\'', '\'', 0};
    return strip_pairs(kQuotes);
}

template <class Char>
basic_bstring<Char>& basic_bstring<Char>::strip_pairs(Text pairs, bool bRepeat)
{
    View rest = view();
    while (rest.size() >= 2 && pairs.size() % 2 == 0)
    {
        const size_t nOpener = pairs.find(rest.front());
        if (nOpener == View::npos || nOpener % 2 != 0 || rest.back() != pairs[nOpener + 1])
            break;
        rest = WithoutEnds(rest);
        if (!bRepeat)
            break;
    }
    return keep_only(rest);
}

template <class Char>
bool basic_bstring<Char>::is_enclosed_by(Text pairs) const
{
    if (nSize < 2 || pairs.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < pairs.size(); i += 2)
    {
        if (pData[0] == pairs[i] && last_char() == pairs[i + 1])
            return true;
    }
    return false;
}

template <class Char>
bool basic_bstring<Char>::equals_nocase(Text text) const
{
    return std::cmp_equal(text.size(), nSize) && CompareFolded(pData, text.data(), nSize) == 0;
}

template <class Char>
bool basic_bstring<Char>::equals_at(int nPos, int nLength, Text text) const
{
    if (nPos < 0 || nLength < 0 || nLength > nSize - nPos || nLength > text.length())
        return false;
    if (empty() || text.empty())
        return empty() && text.empty();
    return CompareFolded(pData + nPos, text.data(), nLength) == 0;
}

template <class Char>
bool basic_bstring<Char>::starts_with(Text text, int n) const
{
    return empty() ? text.empty() : text.starts_with(slice(0, n).view());
}

template <class Char>
int basic_bstring<Char>::compare_nocase(const basic_bstring& other) const
{
    if (nSize != other.nSize)
        return nSize < other.nSize ? -1 : 1;
    return CompareFolded(pData, other.pData, nSize);
}

template class basic_bstring<char>;
template class basic_bstring<wchar_t>;

} // namespace corvane
