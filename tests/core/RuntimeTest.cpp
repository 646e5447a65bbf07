#include "core/Chars.h"
#include "core/Charset.h"
#include "core/DebugTrace.h"
#include "core/Files.h"
#include "core/OperationScope.h"
#include "core/Random.h"
#include "support/Fixtures.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace corvane::test
{

namespace
{

// A charset in the system's database, for as long as this lives.
class ListedCharset
{
public:
    ListedCharset(const char* pszName, const char* pszAlias) : m_key(std::string("MIME\\Database\\Charset\\") + pszName)
    {
        RegSetKeyValueA(HKEY_CLASSES_ROOT, m_key.c_str(), pszAlias ? "AliasForCharset" : "Other", REG_SZ,
                        pszAlias ? pszAlias : "", btext(pszAlias).length() + 1);
    }

    ~ListedCharset() { RegDeleteKeyA(HKEY_CLASSES_ROOT, m_key.c_str()); }

private:
    std::string m_key;
};

TEST(Charset, FollowsTheDatabaseAndThenTheBuiltInList)
{
    const ListedCharset alias("x-alias", "koi8-r"), ping("x-ping", "X-PONG"), pong("x-pong", "x-ping");
    const ListedCharset dangling("x-dangling", "GB18030"), hollow("x-hollow", nullptr);
    const std::pair<const char*, int> cases[] = {
        {"UTF-8", 65001}, {"x-alias", 20866}, {"gb18030", 54936}, {"tis-620", 874},  {"", -1},
        {"x-ping", -1},   {"x-dangling", -1}, {"x-hollow", -1},   {"x-unknown", -1}, {"iso-8859-13", 28603},
    };
    for (const auto& [pszName, nCodepage] : cases)
        EXPECT_EQ(GetCodepageFromCharset(pszName), nCodepage) << pszName;
}

TEST(Charset, IsLookedUpOnceInAScopeAndAfreshInTheNext)
{
    {
        const OperationScope scope;
        EXPECT_EQ(GetCodepageFromCharset("x-late"), -1);
        const ListedCharset late("x-late", "utf-8");
        const OperationScope inner;
        EXPECT_EQ(GetCodepageFromCharset("X-Late"), -1);
    }
    const ListedCharset late("x-late", "utf-8");
    const OperationScope scope;
    EXPECT_EQ(GetCodepageFromCharset("x-late"), 65001);
}

TEST(TraceSerial, WritesWholeLinesAndKeepsTheLastError)
{
    Trace("no folder yet");
    const TraceCapture trace;
    SetLastError(ERROR_DISK_FULL);
    DebugTrace("abcdef", 3);
    DebugTraceW(L"wide Ж");
    Trace("n=", -5, L" w", btext(" cut\0here", 9));
    Trace(Repeat("x", 3000));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_DISK_FULL});

    const std::string thread(bstring().append_int(GetCurrentThreadId(), 16).view());
    EXPECT_EQ(std::regex_replace(trace.Text(), std::regex(R"(\d\d:\d\d:\d\d )" + thread + "\t"), ">"),
              ">abc\r\n>wide ?\r\n>n=-5 w cut\r\n>" + Repeat("x", 2047) + "\r\n");
}

TEST(TraceSerial, IsNotTriedAgainInAScopeWhereItFailed)
{
    std::optional<OperationScope> scope(std::in_place);
    Trace("no folder yet");
    const TraceCapture trace;
    Trace("skipped");
    EXPECT_EQ(trace.Text(), "");
    scope.emplace();
    Trace("written");
    EXPECT_TRUE(trace.Text().ends_with("\twritten\r\n"));
}

TEST(TraceSerial, GoesOnlyIntoAFileMadeForItUnderNoOtherName)
{
    const TraceCapture trace;
    const TempFolder folder;
    const std::string other = folder.Write("other.txt", "mine");
    ASSERT_TRUE(DeleteFileW(kDebugTracePath));
    Trace("lost");
    EXPECT_EQ(GetPathType(kDebugTracePath), kPathMissing) << "the folder alone turns nothing on";

    ASSERT_TRUE(CreateHardLinkW(kDebugTracePath, ToWide(other, CP_UTF8).c_str(), nullptr));
    Trace("lost");
    EXPECT_EQ(ReadBytes(other), "mine");

    ASSERT_TRUE(DeleteFileW(kDebugTracePath) && TruncateFile(kDebugTracePath));
    Trace("written");
    EXPECT_TRUE(std::regex_match(trace.Text(), std::regex("[^\\n]*\twritten\r\n")));
}

TEST(Random, EachThreadHasASequenceOfItsOwn)
{
    std::set<std::vector<int>> sequences;
    for (int i = 0; i < 8; ++i)
    {
        std::jthread([&] {
            const std::vector<int> sequence = {NextRandom(), NextRandom(), NextRandom(), NextRandom()};
            EXPECT_TRUE(std::ranges::min(sequence) >= 0 && std::ranges::max(sequence) <= kMaxRandom);
            sequences.insert(sequence);
        }).join();
    }
    EXPECT_EQ(sequences.size(), 8u);
}

TEST(Chars, WordsAreCountedFromZero)
{
    const std::tuple<btext, int, btext> cases[] = {
        {"+OK 2 \t320", 0, "+OK"}, {"+OK 2 \t320", 2, "320"}, {"+OK 2 ", 2, ""}, {" a", 0, ""}, {" a", 1, "a"}};
    for (const auto& [text, nWord, expected] : cases)
    {
        bstring bsWord = "stale";
        EXPECT_EQ(GetWord(bsWord, text, nWord), !expected.empty());
        EXPECT_EQ(bsWord.view(), expected);
    }
}

} // namespace

} // namespace corvane::test
