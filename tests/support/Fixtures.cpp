#include "support/Fixtures.h"

#include "core/DebugTrace.h"
#include "core/Files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace
{

// Counts down to the allocation that fails.
DWORD g_dwFailingThread;
int g_nAllocationsLeft;

} // namespace

void* operator new(size_t nBytes)
{
    const bool bFails = g_dwFailingThread == GetCurrentThreadId() && g_nAllocationsLeft-- == 0;
    if (void* p = bFails ? nullptr : std::malloc(nBytes))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace corvane::test
{

namespace
{

std::filesystem::path PathOf(const std::string& path)
{
    return std::u8string(path.begin(), path.end());
}

std::filesystem::path TraceFolder()
{
    return std::filesystem::path(kDebugTracePath).parent_path();
}

} // namespace

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(PathOf(path), std::ios::binary);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, std::string_view bytes)
{
    EXPECT_TRUE(std::ofstream(PathOf(path), std::ios::binary) << bytes) << "cannot write " << path;
}

bool Exists(const std::string& path)
{
    return std::filesystem::exists(PathOf(path));
}

std::vector<std::string> ReadLog(const std::string& path)
{
    bstring::Vector lines;
    bstring(ReadBytes(path)).split(lines, "\r\n", true, true);
    std::vector<std::string> texts;
    for (const bstring& bsLine : lines)
        texts.emplace_back(bsLine.slice(btext("00:00:00 ").length()).view());
    return texts;
}

std::string Setting(const char* pszName)
{
    const wchar_t* pszValue = _wgetenv(ToWide(pszName).c_str());
    if (!pszValue)
        throw std::runtime_error(std::string(pszName) + " is not set: run the test inside scripts/sandbox");
    return Utf8(pszValue);
}

std::string WindowsPath(std::string hostPath)
{
    std::ranges::replace(hostPath, '/', '\\');
    return "Z:" + hostPath;
}

std::string Repeat(std::string_view text, int nTimes)
{
    std::string repeated;
    while (nTimes-- > 0)
        repeated += text;
    return repeated;
}

// The committed pages of the process's own memory, as Wine reports no private usage.
size_t PrivateBytes()
{
    size_t nCommitted = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* p = nullptr; VirtualQuery(p, &region, sizeof region) == sizeof region;
         p = static_cast<const char*>(region.BaseAddress) + region.RegionSize)
    {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            nCommitted += region.RegionSize;
    }
    return nCommitted;
}

std::string AllBytes(int nSize)
{
    std::string bytes(nSize, '\0');
    std::ranges::generate(bytes, [n = 0]() mutable { return static_cast<char>(n++); });
    return bytes;
}

TempFolder::TempFolder()
{
    wbstring wbsName;
    const auto path = std::filesystem::temp_directory_path() / CreateGuidString(wbsName).view();
    std::filesystem::create_directory(path);
    m_path = Utf8(path.native());
}

TempFolder::~TempFolder()
{
    EXPECT_TRUE(DeleteDirectoryTree(ToWide(m_path, CP_UTF8), true, false)) << "a file was left open in " << m_path;
}

std::string TempFolder::Write(std::string_view name, std::string_view bytes) const
{
    WriteBytes(*this / name, bytes);
    return *this / name;
}

std::vector<std::string> TempFolder::Names() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(m_path)))
        names.push_back(Utf8(entry.path().filename().native()));
    std::ranges::sort(names);
    return names;
}

TraceCapture::TraceCapture()
{
    std::filesystem::create_directory(TraceFolder());
    TruncateFile(kDebugTracePath);
}

TraceCapture::~TraceCapture()
{
    DeleteDirectoryTree(TraceFolder().c_str(), true, false);
}

std::string TraceCapture::Text() const
{
    return ReadBytes(Utf8(kDebugTracePath));
}

void FailEachAllocation(const std::function<HRESULT()>& call, const std::function<void()>& check)
{
    for (int nFailing = 0;; ++nFailing)
    {
        g_nAllocationsLeft = nFailing;
        g_dwFailingThread = GetCurrentThreadId();
        const HRESULT hr = call();
        g_dwFailingThread = 0;
        if (g_nAllocationsLeft >= 0)
        {
            EXPECT_EQ(hr, S_OK);
            EXPECT_GT(nFailing, 0) << "the call allocates nothing";
            return;
        }
        EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == S_OK) << "allocation " << nFailing << ": " << hr;
        if (check)
            check();
    }
}

} // namespace corvane::test
