#include "support/Fixtures.h"

using namespace std::literals;

namespace corvane::test
{

namespace
{

using Pieces = std::vector<std::string>;

template <class Split>
Pieces PiecesOf(btext text, Split split)
{
    bstring::Vector pieces = {"stale"};
    split(bstring(text), pieces);
    Pieces texts;
    for (const bstring& bsPiece : pieces)
        texts.emplace_back(bsPiece.view());
    return texts;
}

TEST(String, GrowsToExactlyWhatIsAsked)
{
    bstring bs;
    EXPECT_EQ(bs.append("").null_terminate().pData, nullptr);
    EXPECT_EQ(bs.append("abc").nCapacity, 3);
    EXPECT_EQ(bs.append('d').nCapacity, 4);
    EXPECT_EQ(bs.reserve(10).reserve(5).nCapacity, 10);
    EXPECT_STREQ(bs.c_str(), "abcd");

    std::strcpy(bs.pData, "longer");
    EXPECT_EQ(bs.update_length().view(), "longer");
}

TEST(String, MakingRoomKeepsALoopOfAppendsLinear)
{
    bstring bs;
    int nMoves = 0;
    for (int i = 0; i < 100'000; ++i)
    {
        const int nBefore = bs.nCapacity;
        nMoves += AppendAll(bs, "line ", i, '\n').nCapacity != nBefore;
    }
    EXPECT_LT(nMoves, 40);
}

TEST(String, ALengthBeyondTheLimitIsOutOfMemory)
{
    bstring bs = "kept";
    EXPECT_THROW(bs.reserve(int64_t{kMaxStringLength} + 1), std::bad_alloc);
    EXPECT_THROW(bs.make_room(kMaxStringLength), std::bad_alloc);
    EXPECT_THROW(bs.append(bs.pData, kMaxStringLength - 1), std::bad_alloc);
    EXPECT_EQ(bs.view(), "kept");
    EXPECT_EQ(bs.reserve_estimate(int64_t{kMaxStringLength} * 2).nCapacity, kMaxStringLength);
}

TEST(String, ABorrowerNeverChangesOrFreesTheLender)
{
    const bstring bsLender = " Mixed ";
    const bstring bsBorrowed = bsLender.slice(0);
    EXPECT_EQ(bstring(bsBorrowed).pData, bsLender.pData);
    EXPECT_EQ(bstring(bsBorrowed).append('!').nCapacity, bsLender.nSize + 1);
    EXPECT_EQ(bstring(bsBorrowed).trim().to_upper().view(), "MIXED");
    EXPECT_STREQ(bsLender.slice(1, 3).c_str(), "Mi");

    bstring bsAssigned, bsMoved;
    bsAssigned = bsBorrowed;
    bsMoved = bsLender.slice(1, 4);
    EXPECT_FALSE(bsAssigned.is_borrowed() || bsMoved.is_borrowed());
    EXPECT_EQ(bsMoved.view(), "Mix");
    EXPECT_EQ(bsLender.view(), " Mixed ");
}

TEST(String, TakesItsOwnBytesAsSource)
{
    bstring bs = "abc";
    EXPECT_EQ(bs.append(bs).view(), "abcabc");
    EXPECT_EQ(bs.assign(bs).view(), "abcabc");
    EXPECT_EQ(bs.append_mid(bs, 1, 2).append_range(bs, 0, 1).view(), "abcabcbca");
    EXPECT_EQ(bs.assign(bs.slice(2)).view(), "cabcbca");
    EXPECT_EQ((bs = bs.slice(4)).view(), "bca");
}

TEST(String, ConvertsNumbers)
{
    EXPECT_EQ(Concat(INT_MIN, ' ', 0).view(), "-2147483648 0");
    EXPECT_EQ(bstring().append_int(255, 16).append_int(-1, 16).view(), "ffffffffff");
    const std::pair<btext, int> cases[] = {{"", 0},
                                           {"  42abc", 42},
                                           {"-7", -7},
                                           {"+7 8", 7},
                                           {"x1", 0},
                                           {"99999999999", INT_MAX},
                                           {"-99999999999", INT_MIN}};
    for (const auto& [text, nValue] : cases)
        EXPECT_EQ(bstring(text).to_int(), nValue) << text;
    EXPECT_EQ(bstring("1Fz").hex_to_int(), 31);
    EXPECT_EQ(wbstring(L" 0x10").hex_to_int(), 16);
}

TEST(String, TrimsAndUnquotes)
{
    EXPECT_EQ(bstring(" \ta b\r\n ").trim().view(), "a b\r\n");
    EXPECT_EQ(bstring("\f a b\r\n").trim_whitespace().view(), "a b");
    EXPECT_EQ(bstring(" a\tb\r\n\fc").remove_whitespace().view(), "abc");
    EXPECT_EQ(bstring(" \"a b\" \r\n").trim_unquote().view(), "a b");
    EXPECT_EQ(bstring("\"").trim_unquote().view(), "\"");
    EXPECT_EQ(bstring("'a'").unquote().view(), "a");
    EXPECT_EQ(bstring("'a\"").unquote().view(), "'a\"");
    EXPECT_EQ(bstring("((a))").strip_pairs("()").view(), "(a)");
    EXPECT_EQ(bstring("(<>)").strip_pairs("<>()", true).view(), "");
    EXPECT_EQ(bstring("(a)").strip_pairs("()<").view(), "(a)");
    EXPECT_FALSE(bstring(")a<").is_enclosed_by("()<>"));
}

TEST(String, ComparesWithoutCaseAndOrdersByLengthFirst)
{
    const bstring bs = "Content-Type";
    EXPECT_TRUE(bs.equals_nocase("content-type"));
    EXPECT_FALSE(bs.equals_nocase("content-typ"));
    EXPECT_FALSE(bstring("\xc4").equals_nocase("\xe4"));
    EXPECT_TRUE(bstring("a\0b"sv).equals_nocase("A\0c"sv));
    EXPECT_TRUE(bstring().equals_nocase(nullptr));
    EXPECT_TRUE(bs.equals_at(8, "TYPE"));
    EXPECT_FALSE(bs.equals_at(8, "TYPES") || bs.equals_at(-1, "C") || bs.equals_at(0, 4, "Con"));
    EXPECT_TRUE(bs.starts_with("Contour", 4));
    EXPECT_FALSE(bs.starts_with("content", 4) || bstring("abc").starts_with("ab", 5));
    EXPECT_LT(bstring("z").compare_nocase("aa"), 0);
    EXPECT_GT(bstring("\xe4").compare_nocase("Z"), 0);
}

TEST(String, FindsWhatTheStandardLibraryFinds)
{
    // Repetitive, and with needles on both sides of the length at which the method changes.
    const std::string text = Repeat("aab", 40) + Repeat("a", 150) + "b" + Repeat("aab", 40) + "\0c"s;
    const bstring bs(text);
    for (const size_t nLength : {1, 2, 17, 80, 81, 130})
    {
        for (size_t nAt = 0; nAt + nLength <= text.size(); ++nAt)
        {
            const std::string needle = text.substr(nAt, nLength);
            ASSERT_EQ(bs.find(7, needle), static_cast<int>(text.find(needle, 7))) << needle;
            ASSERT_EQ(bs.find(0, 200, needle), static_cast<int>(text.substr(0, 200).find(needle))) << needle;
        }
    }
    EXPECT_EQ(bs.find('c'), bs.nSize - 1);
    EXPECT_EQ(bs.find(0, 'b', 2), -1);
    EXPECT_EQ(bs.find(""), -1);
    EXPECT_EQ(bs.find(bs.nSize, 'c'), -1);
    EXPECT_EQ(bs.reverse_find('b', 5), 2);
    char matched = 0;
    EXPECT_EQ(bs.find_first_of(3, -1, "cb", matched), 5);
    EXPECT_EQ(matched, 'b');
}

TEST(String, FindsLineEnds)
{
    EXPECT_EQ(bstring("ab\r\ncd").find_line_end(), 2);
    EXPECT_EQ(bstring("ab\ncd").find_line_end(), 1);
    EXPECT_EQ(bstring("\nab").find_line_end(), -1);
    EXPECT_EQ(bstring("a\r\nb\r\n").reverse_find_line_end(), 4);
    EXPECT_EQ(bstring("a\r\nb\r\n").reverse_find_line_end(4), 1);
}

TEST(String, Replaces)
{
    EXPECT_EQ(bstring("aaaaa").replace("aa", "b").view(), "bba");
    EXPECT_EQ(bstring("a.b").replace(".", "<dot><dot>").view(), "a<dot><dot>b");
    EXPECT_EQ(bstring("ab").replace("", "x").replace('a', 'b').view(), "bb");
    bstring bsOut = ">";
    EXPECT_EQ(bstring("a-b").replace_into(bsOut, "-", "", true).view(), ">ab");
}

TEST(String, SplitsAndJoins)
{
    EXPECT_EQ(PiecesOf(",a,,b,", [](auto bs, auto& out) { bs.split(out, ',', true); }), (Pieces{"a", "b"}));
    EXPECT_EQ(PiecesOf(",a,b,c", [](auto bs, auto& out) { bs.split(out, ',', false); }), (Pieces{"a", "b,c"}));
    EXPECT_EQ(PiecesOf("a\r\n\r\nb\r\n", [](auto bs, auto& out) { bs.split(out, "\r\n", true, true); }),
              (Pieces{"a", "", "b"}));
    EXPECT_EQ(PiecesOf("a;b=\";\";;c=\"open;", [](auto bs, auto& out) { bs.split_unquoted(out, ';'); }),
              (Pieces{"a", "b=\";\""}));
    EXPECT_EQ(PiecesOf("a=\"\\\";\\\\\";b=\"\\\"", [](auto bs, auto& out) { bs.split_unquoted(out, ';', true); }),
              (Pieces{"a=\"\\\";\\\\\""}));
    EXPECT_EQ(PiecesOf("=?a?= b =?c?==?d", [](auto bs, auto& out) { bs.split_marked(out, "=?", "?="); }),
              (Pieces{"", "=?a?=", " b ", "=?c?=", "=?d"}));
    EXPECT_EQ(bstring("old").join({"a", "", "b"}, ", ").view(), "a, , b");
    EXPECT_EQ(bstring("old").join({}, ", ").view(), "");
}

TEST(String, SplitsAddressLists)
{
    const auto addresses = [](auto bs, auto& out) { bs.split_list(out, ",;", "\"\"()<>", false, true); };
    EXPECT_EQ(PiecesOf(",Last, First <a@b>;;\"x,y\"@z (p;q),<local>,rest", addresses),
              (Pieces{"Last, First <a@b>", "\"x,y\"@z (p;q)", "<local>", "rest"}));
    EXPECT_EQ(PiecesOf("a@b, , ;c@d,\t", addresses), (Pieces{"a@b", "c@d"}));
    wbstring::Vector wide;
    wbstring(L"<local>,a@b").split_list(wide, L",", L"<>", false, true);
    EXPECT_EQ(wide.size(), 1u);

    const auto bracketed = [](auto bs, auto& out) { bs.split_bracketed(out, "<>()", "\"\"[]", false); };
    EXPECT_EQ(PiecesOf("\"a <b>\" <c>(d) (e", bracketed), (Pieces{"\"a <b>\" ", "<c>", "(d)", " ", "(e"}));
    EXPECT_EQ(PiecesOf("5\" [[ <c>", bracketed), (Pieces{"5\" [[ ", "<c>"}));
}

TEST(String, ConvertsBetweenCodePages)
{
    EXPECT_EQ(ToBytes(L"ä€😀", CP_UTF8).view(), "ä€😀");
    EXPECT_EQ(ToBytes(L"ä\0Ж"sv, -1).view(), "\xe4\0?"sv);
    EXPECT_EQ(ToWide("\xf6", 20866).view(), L"Ж");
    EXPECT_EQ(wbstring(L">").import_bstring_slice("xäx", 1, 3, CP_UTF8).view(), L">ä");
    for (const int nMissing : {12345, 50225})
        EXPECT_EQ(ToWide("abc", nMissing).import_bstring_append("\xe4", nMissing).view(), L"abcä");
}

TEST(String, CrossesComAsBstr)
{
    EXPECT_FALSE(Bstr(bstring().to_bstr(0)));
    EXPECT_TRUE(Bstr(bstring().to_bstr(CP_UTF8)) && Bstr(wbstring().to_bstr()));
    const Bstr text(bstring("-a\0\xe4-"sv).to_bstr(0, 1, 3));
    EXPECT_EQ(BstrText(text.get()), L"a\0ä"sv);
    EXPECT_EQ(bstring("old").assign_bstr_utf8(text.get()).append_bstr(text.get()).view(), "a\0äa\0\xe4"sv);
    EXPECT_EQ(wbstring(L"old").assign_bstr(nullptr).view(), L"");
    EXPECT_EQ(SysStringByteLen(Bstr(bstring("abc").to_bstr_bytes()).get()), 3u);
}

} // namespace

} // namespace corvane::test
