// Files, the debug trace, the sandbox's settings and failing allocations, for tests.
#pragma once

#include "support/Value.h"

#include <functional>
#include <string>
#include <vector>

namespace corvane::test
{

// Paths are UTF-8. Reading a file that is missing fails the test.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::string_view bytes);
bool Exists(const std::string& path);

// The texts of a protocol log's lines, without their times.
std::vector<std::string> ReadLog(const std::string& path);

// A variable that scripts/sandbox sets, such as "CORVANE_IMAP_PORT".
std::string Setting(const char* pszName);
// A path of the host as Wine's programs know it.
std::string WindowsPath(std::string hostPath);

std::string Repeat(std::string_view text, int nTimes);
// The memory that this process has taken for itself, in bytes.
size_t PrivateBytes();
// Every byte value in turn, over and over.
std::string AllBytes(int nSize = 256);

// A new, empty folder that goes away with all it holds.
class TempFolder
{
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    ~TempFolder();

    const std::string& Path() const { return m_path; }
    std::string operator/(std::string_view name) const { return m_path + "\\" + std::string(name); }
    // Returns the file's path.
    std::string Write(std::string_view name, std::string_view bytes) const;
    // Sorted.
    std::vector<std::string> Names() const;

private:
    std::string m_path;
};

// Turns the debug trace on while it lives. There is one trace file for all, so the test belongs in a "Serial" suite.
class TraceCapture
{
public:
    TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    ~TraceCapture();

    std::string Text() const;
};

// Calls a COM member again and again: first with the thread's first allocation failing, then its second, and so on,
// until none is left to fail. Each of those calls must answer E_OUTOFMEMORY or succeed; `check` runs after each.
void FailEachAllocation(const std::function<HRESULT()>& call, const std::function<void()>& check = {});

} // namespace corvane::test
