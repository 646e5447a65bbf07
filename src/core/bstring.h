// The string of the whole system: `bstring` holds any bytes, `wbstring` UTF-16 code units.
//
// A string owns its buffer or borrows someone else's. It grows to exactly the size asked for, so a loop that
// appends calls `reserve` or `make_room` first. The text is not zero-terminated until `null_terminate` is called.
#pragma once

#include <windows.h>

#include <wtypes.h>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane
{

constexpr int kMaxStringLength = std::numeric_limits<int>::max();

// What the string operations read: a literal, a zero-terminated text (null counts as empty), a view or a string.
template <class Char>
struct basic_text : std::basic_string_view<Char>
{
    using View = std::basic_string_view<Char>;

    constexpr basic_text() = default;
    constexpr basic_text(const Char* psz) : View(psz ? View(psz) : View()) {}
    constexpr basic_text(const Char* p, size_t n) : View(p, n) {}

    template <std::convertible_to<View> Source>
    requires std::is_class_v<Source>
    constexpr basic_text(const Source& source) : View(static_cast<View>(source)) {}

    constexpr int length() const { return static_cast<int>(View::size()); }
};

using btext = basic_text<char>;
using wbtext = basic_text<wchar_t>;

// All characters of a BSTR, embedded zeros included.
wbtext BstrText(BSTR bstr);

template <class Char>
class basic_bstring
{
    static constexpr bool kNarrow = std::same_as<Char, char>;
    static constexpr int kBorrowed = -1;

public:
    using Text = basic_text<Char>;
    using View = std::basic_string_view<Char>;
    using Vector = std::vector<basic_bstring>;

    Char* pData = nullptr;
    int nSize = 0;
    int nCapacity = 0; // -1 when borrowed; an owned buffer has one more place, for the terminating zero

    // Construction and ownership. A string constructed from a borrowed one borrows too; one that is assigned to
    // always owns the result. Changing a borrowed string never changes the lender's text.

    basic_bstring() = default;
    explicit basic_bstring(int nReserve);
    basic_bstring(const Char* psz) : basic_bstring(Text(psz)) {}
    basic_bstring(const Char* p, int n) : basic_bstring(Text(p, n)) {}
    explicit basic_bstring(Text text) { append(text); }
    basic_bstring(const basic_bstring& other);
    basic_bstring(basic_bstring&& other) noexcept;
    ~basic_bstring() { free(); }

    basic_bstring& operator=(const basic_bstring& other) { return assign(other); }
    basic_bstring& operator=(basic_bstring&& other) { return other.move_to(*this); }

    static basic_bstring borrow(Text text);
    // Borrows [nFrom, nTo), both cut to the text; -1 is the end.
    basic_bstring slice(int nFrom, int nTo = -1) const;
    basic_bstring& attach(const basic_bstring& lender);
    basic_bstring& move_to(basic_bstring& target);
    void free() noexcept;
    basic_bstring& reset() noexcept;
    // Empties the text and keeps the buffer.
    basic_bstring& clear() noexcept;

    // Capacity. A length beyond kMaxStringLength is out of memory.

    basic_bstring& reserve(int64_t n) { return reserve(n, nSize); }
    basic_bstring& reserve(int64_t n, int nKeep);
    // For a guess at the final size, which is capped rather than refused.
    basic_bstring& reserve_estimate(int64_t n);
    // Room for nMore further characters, growing by half at least so that a loop of appends stays linear.
    basic_bstring& make_room(int64_t nMore);
    basic_bstring& null_terminate();
    basic_bstring& update_length();
    const Char* c_str();

    // Reading

    bool empty() const { return nSize == 0; }
    bool is_borrowed() const { return nCapacity == kBorrowed; }
    View view() const { return {pData, static_cast<size_t>(nSize)}; }
    operator View() const { return view(); }
    const Char* begin() const { return pData; }
    const Char* end() const { return pData + nSize; }
    Char operator[](int i) const { return pData[i]; }
    Char last_char() const { return empty() ? Char() : pData[nSize - 1]; }
    // Leading white space, a sign, digits; a number that does not fit gives the nearest that does.
    int to_int() const { return parse_int(10); }
    int hex_to_int() const { return parse_int(16); }

    // Assigning and appending. The source may lie inside this very string.

    basic_bstring& assign(Text text);
    basic_bstring& append(Text text);
    basic_bstring& append(const Char* p, int n) { return append(n < 0 ? Text(p) : Text(p, n)); }
    basic_bstring& append(Char c) { return append(Text(&c, 1)); }
    basic_bstring& append_mid(const basic_bstring& source, int nStart, int nCount);
    basic_bstring& append_range(const basic_bstring& source, int nFrom, int nTo);
    basic_bstring& append_int(int nValue, int nRadix = 10);

    // BSTRs and code pages. A negative code page is the ANSI code page. The caller owns a returned BSTR.

    basic_bstring& append_bstr(BSTR bstr);
    basic_bstring& assign_bstr(BSTR bstr) { return clear().append_bstr(bstr); }

    basic_bstring& assign_bstr(BSTR bstr, int nCodepage) requires kNarrow;
    basic_bstring& assign_bstr_utf8(BSTR bstr) requires kNarrow { return assign_bstr(bstr, CP_UTF8); }
    // Code page 0 is the calling thread's, and then an empty text gives a null BSTR.
    BSTR to_bstr(int nCodepage) const requires kNarrow;
    BSTR to_bstr(int nCodepage, int nStart, int nLength) const requires kNarrow;
    BSTR to_bstr_bytes() const requires kNarrow;

    BSTR to_bstr() const requires(!kNarrow);
    basic_bstring<char>& export_bstring(basic_bstring<char>& bsOut, int nCodepage) const requires(!kNarrow);
    // Bytes that the code page cannot convert at all are read in the ANSI code page.
    basic_bstring& import_bstring(btext source, int nCodepage) requires(!kNarrow);
    basic_bstring& import_bstring_append(btext source, int nCodepage) requires(!kNarrow);
    basic_bstring& import_bstring_slice(const basic_bstring<char>& bsSource, int nStart, int nEnd,
                                        int nCodepage) requires(!kNarrow);

    // Editing in place. Case is ASCII case; `pairs` lists opening and closing characters, as in "<>()".

    basic_bstring& to_lower();
    basic_bstring& to_upper();
    basic_bstring& trim();
    basic_bstring& trim_whitespace();
    basic_bstring& remove_whitespace();
    basic_bstring& trim_unquote();
    basic_bstring& unquote();
    basic_bstring& strip_pairs(Text pairs, bool bRepeat = false);
    basic_bstring& replace(Char from, Char to);
    basic_bstring& replace(Text from, Text to);
    basic_bstring& replace_into(basic_bstring& out, Text from, Text to, bool bAppend = false) const;

    // Comparing. There is no operator== on purpose: say `equals_nocase`, or compare `view()` for exact equality.

    bool is_enclosed_by(Text pairs) const;
    bool equals_nocase(Text text) const;
    bool equals_at(int nPos, int nLength, Text text) const;
    bool equals_at(int nPos, int nLength, const Char* p, int n) const { return equals_at(nPos, nLength, Text(p, n)); }
    bool equals_at(int nPos, Text text) const { return equals_at(nPos, text.length(), text); }
    // Case-sensitive, over the first n characters or the whole string when that is shorter.
    bool starts_with(Text text, int n) const;
    // Shorter strings come first.
    int compare_nocase(const basic_bstring& other) const;
    bool operator<(const basic_bstring& other) const { return compare_nocase(other) < 0; }

    // Searching, case-sensitive. The result is an index or -1; an end of -1 is the end of the text.

    int find(Char c) const { return find(0, -1, c); }
    int find(int nStart, Char c) const { return find(nStart, -1, c); }
    int find(int nStart, Char c, int nCount) const;
    int find(int nStart, int nEnd, Char c) const;
    int find(Text needle) const { return find(0, -1, needle); }
    int find(const Char* p, int n) const { return find(0, -1, Text(p, n)); }
    int find(int nStart, Text needle) const { return find(nStart, -1, needle); }
    int find(int nStart, const Char* p, int n) const { return find(nStart, -1, Text(p, n)); }
    int find(int nStart, int nEnd, Text needle) const;
    int find(int nStart, int nEnd, const Char* p, int n) const { return find(nStart, nEnd, Text(p, n)); }
    bool contains(Text needle) const { return find(needle) >= 0; }
    int find_first_of(int nStart, int nEnd, Text set, Char& matched) const;
    int reverse_find(Char c, int nBefore = -1) const;
    // The place of a CR, or of the character before an LF: the next line begins two places on.
    int find_line_end() const;
    int reverse_find_line_end(int nFrom) const;
    int reverse_find_line_end() const { return reverse_find_line_end(nSize - 1); }

    // Splitting replaces `out` by owned copies of the pieces.

    // Without bAll, everything after the first piece stays whole.
    void split(Vector& out, Char separator, bool bAll) const { split(out, Text(&separator, 1), bAll, false); }
    void split(Vector& out, Text separator, bool bAll, bool bKeepEmpty) const;
    // Cuts outside double quotes; a last piece whose quote is never closed is dropped, and the result is false. With
    // bPairs a backslash inside quotes takes the next character as it is.
    bool split_unquoted(Vector& out, Char separator, bool bPairs = false) const;
    // Cuts at `delimiters` outside `pairs`. In address mode a piece without an address joins the next one, and without
    // bKeepEmpty a blank piece is dropped.
    void split_list(Vector& out, Text delimiters, Text pairs, bool bKeepEmpty, bool bAddressMode) const;
    // Cuts into plain pieces and pieces with their brackets; brackets inside `quotes` do not count.
    void split_bracketed(Vector& out, Text brackets, Text quotes, bool bKeepEmpty) const;
    // Cuts into the text before each marked span, even when empty, and the span with its markers.
    void split_marked(Vector& out, Text startMarker, Text endMarker) const;
    basic_bstring& join(const Vector& pieces, Text separator);

private:
    basic_bstring& own() { return is_borrowed() ? reserve(nSize) : *this; }
    basic_bstring& keep_only(View part);
    int clamp_end(int nEnd) const { return nEnd == -1 || nEnd > nSize ? nSize : nEnd; }
    int parse_int(int nRadix) const;
    void add_piece(Vector& out, int nFrom, int nTo, bool bKeepEmpty) const;
};

using bstring = basic_bstring<char>;
using wbstring = basic_bstring<wchar_t>;

// Conversions that return their result.
bstring ToBytes(wbtext text, int nCodepage = CP_ACP);
// Nothing when the code page cannot hold every character, where ToBytes would put another in its place.
std::optional<bstring> ToBytesExactly(wbtext text, int nCodepage);
wbstring ToWide(btext bytes, int nCodepage = CP_ACP);

namespace detail
{

template <class Char, class Piece>
void AppendPiece(basic_bstring<Char>& out, const Piece& piece)
{
    if constexpr (std::same_as<Piece, Char>)
        out.make_room(1).append(piece);
    else if constexpr (std::integral<Piece> || std::is_enum_v<Piece>)
        out.make_room(12).append_int(static_cast<int>(piece));
    else
    {
        const basic_text<Char> text(piece);
        out.make_room(text.length()).append(text);
    }
}

} // namespace detail

// Appends texts, characters and numbers (in decimal) with room to spare, so it is safe to call in a loop.
// No piece may lie inside `out`.
template <class Char, class... Pieces>
basic_bstring<Char>& AppendAll(basic_bstring<Char>& out, const Pieces&... pieces)
{
    (detail::AppendPiece(out, pieces), ...);
    return out;
}

template <class... Pieces>
bstring Concat(const Pieces&... pieces)
{
    bstring bsOut;
    AppendAll(bsOut, pieces...);
    return bsOut;
}

template <class... Pieces>
wbstring ConcatW(const Pieces&... pieces)
{
    wbstring wbsOut;
    AppendAll(wbsOut, pieces...);
    return wbsOut;
}

} // namespace corvane
