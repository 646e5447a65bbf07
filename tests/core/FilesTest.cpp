#include "core/Files.h"
#include "core/LogFile.h"
#include "support/Fixtures.h"

#include <regex>

using namespace std::literals;

namespace corvane::test
{

namespace
{

class Files : public testing::Test
{
protected:
    wbstring Path(const char* pszName) const { return ToWide(m_folder / pszName, CP_UTF8); }

    TempFolder m_folder;
};

TEST_F(Files, AreWrittenAndReadWhole)
{
    ASSERT_TRUE(WriteBStringToFile(Path("Жук"), AllBytes()));
    bstring bsRead = ">";
    EXPECT_TRUE(AppendFileToBString(Path("Жук"), bsRead));
    EXPECT_FALSE(AppendFileToBString(Path("missing"), bsRead));
    EXPECT_EQ(bsRead.view(), ">" + AllBytes());

    Variant array;
    EXPECT_FALSE(ReadFileToSafeArray(array, Path("missing")));
    EXPECT_EQ(array.vt, VT_EMPTY);
    ASSERT_TRUE(ReadFileToSafeArray(array, Path("Жук")));
    EXPECT_EQ(Value(array).Bytes(), AllBytes());

    EXPECT_TRUE(TruncateFile(Path("Жук")));
    EXPECT_TRUE(AppendFileToBString(Path("Жук"), bsRead.reset()) && bsRead.empty());
    EXPECT_FALSE(TruncateFile(Path("missing\\file")) || TruncateFile(L""));
}

TEST_F(Files, TakeTextInACodePage)
{
    EXPECT_TRUE(WriteTextToFile(Path("text"), L"ä", -1, false));
    EXPECT_TRUE(WriteTextToFile(Path("text"), L"ä", CP_UTF8, false));
    EXPECT_FALSE(WriteTextToFile(Path("text"), L"lost", 12345, true));
    EXPECT_EQ(ReadBytes(m_folder / "text"), "\xe4ä");
    EXPECT_TRUE(WriteTextToFile(Path("text"), L"", 0, true));
    EXPECT_EQ(ReadBytes(m_folder / "text"), "");
}

TEST_F(Files, LogLinesAreAppendedWithTheirTime)
{
    EXPECT_TRUE(WriteLogLine(Path("log"), "[one]") && WriteLogLine(Path("log"), ""));
    EXPECT_FALSE(WriteLogLine(L"", "[lost]"));
    EXPECT_TRUE(
        std::regex_match(ReadBytes(m_folder / "log"), std::regex(R"(\d\d:\d\d:\d\d \[one\]\r\n\d\d:\d\d:\d\d \r\n)")));
}

TEST_F(Files, ALockedFileKeepsOthersOut)
{
    KernelHandle hFile = OpenAndLockFile(Path("lock"));
    ASSERT_TRUE(hFile);
    EXPECT_FALSE(OpenAndLockFile(Path("lock")));
    EXPECT_TRUE(UnlockAndCloseFile(std::move(hFile)));
    EXPECT_TRUE(OpenAndLockFile(Path("lock")));
}

TEST_F(Files, ATreeIsDeletedWithOrWithoutItsRoot)
{
    for (const char* pszName : {"top", "top\\sub"})
        CreateDirectoryW(Path(pszName).c_str(), nullptr);
    m_folder.Write("top\\sub\\file", "x");
    EXPECT_EQ(GetPathType(Path("top\\sub\\file")), kPathFile);
    EXPECT_FALSE(DeleteDirectoryTree(Path("top\\sub\\file"), true, true));

    EXPECT_TRUE(DeleteDirectoryTree(Path("top"), false, true));
    EXPECT_EQ(GetPathType(Path("top\\sub")), kPathMissing);
    EXPECT_EQ(GetPathType(Path("top\\")), kPathDirectory);

    EXPECT_TRUE(DeleteDirectoryTree(Path("top\\"), true, true));
    EXPECT_TRUE(m_folder.Names().empty());
    EXPECT_TRUE(DeleteDirectoryTree(Path("top"), false, false));
}

TEST(Paths, AStrangersNameMustBeAnOrdinaryFile)
{
    for (const wbtext name : {L"a.txt", L".profile", L"console.txt", L"com10", L"a nul", L"Жук"})
        EXPECT_TRUE(IsPlainFileName(name)) << Utf8(name);
    for (const wbtext name : {L""sv, L"."sv, L".."sv, L".. "sv, L"a\\b"sv, L"a/b"sv, L"a:stream"sv, L"a.asp\0.jpg"sv,
                              L"CON"sv, L"nul .tar.gz"sv, L"Com1.txt"sv, L"LPT²"sv, L"conout$"sv})
        EXPECT_FALSE(IsPlainFileName(name)) << Utf8(name);
}

TEST(Paths, AStrangersNameBecomesAnOrdinaryFile)
{
    const std::pair<wbtext, wbtext> names[] = {
        {L"Why?.png", L"Why_.png"},
        {L"Screenshot \"final\".png", L"Screenshot _final_.png"},
        {L"a<b>.png", L"a_b_.png"},
        {L"pipe|.png", L"pipe_.png"},
        {L"star*.png", L"star_.png"},
        {L"a\\b/c:d", L"a_b_c_d"},
        {L"tab\there\r\n.png", L"tab_here__.png"},
        {L"CON.png", L"_CON.png"},
        {L"nul .tar.gz", L"_nul .tar.gz"},
        {L"LPT\u00b2", L"_LPT\u00b2"},
        {L"console.txt", L"console.txt"},
        {L"\u8868\u793a.png", L"\u8868\u793a.png"},
    };
    for (const auto& [name, plain] : names)
    {
        EXPECT_EQ(PlainFileName(name).view(), plain) << Utf8(name);
        EXPECT_TRUE(IsPlainFileName(plain)) << Utf8(name);
        EXPECT_FALSE(IsPlainFileName(name) && name != plain) << Utf8(name);
    }
    // Nothing makes these a file's name.
    for (const wbtext name : {L"", L"..", L". ."})
        EXPECT_EQ(PlainFileName(name).view(), name);
}

TEST(Paths, AbsoluteMeansABackslashOrADrive)
{
    EXPECT_TRUE(IsAbsolutePath(L"\\\\host\\share") && IsAbsolutePath(L"c:"));
    EXPECT_FALSE(IsAbsolutePath(L"/a") || IsAbsolutePath(L"c") || IsAbsolutePath(L"1:") || IsAbsolutePath(L""));
}

TEST(Paths, GuidTextsDiffer)
{
    wbstring wbsFirst, wbsSecond;
    EXPECT_NE(CreateGuidString(wbsFirst).view(), CreateGuidString(wbsSecond).view());
    EXPECT_TRUE(std::regex_match(Utf8(wbsFirst), std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){2}-[0-9a-f]{16}")));
}

} // namespace

} // namespace corvane::test
