#include "core/DebugTrace.h"

#include "core/Files.h"
#include "core/LogFile.h"
#include "core/OperationScope.h"

#include <algorithm>
#include <charconv>
#include <new>

namespace corvane
{

namespace
{

constexpr size_t kMaxLineLength = 2047;

struct LineBuffer
{
    char text[kMaxLineLength + 1];
    size_t nLength;
};

thread_local LineBuffer t_line;

// Runs one step of tracing so that the traced code cannot tell.
template <class Step>
void Quietly(Step step) noexcept
{
    const DWORD dwError = GetLastError();
    try
    {
        step();
    }
    catch (const std::bad_alloc&)
    {
        // The line is lost; the work that it describes goes on.
    }
    SetLastError(dwError);
}

void WriteTraceLine(btext text)
{
    // The trace holds headers and received mail: a person turns it on by making the file, and a link that someone
    // else put there must not send it elsewhere.
    const KernelHandle hFile = OpenUnlinkedForAppending(kDebugTracePath);
    if (!hFile)
    {
        if (OperationScope* pScope = OperationScope::Current())
            pScope->m_bTraceUnavailable = true;
        return;
    }
    bstring bsThread;
    bsThread.append_int(static_cast<int>(GetCurrentThreadId()), 16);
    WriteAll(hFile, FormatLogLine(Concat(bsThread, '\t', text)));
}

} // namespace

bool IsTraceWorthTrying() noexcept
{
    const OperationScope* pScope = OperationScope::Current();
    return !pScope || !pScope->m_bTraceUnavailable;
}

void DebugTrace(const char* pText, int nLength) noexcept
{
    if (!IsTraceWorthTrying())
        return;
    const btext text = !pText ? btext(t_line.text, t_line.nLength) : nLength < 0 ? btext(pText) : btext(pText, nLength);
    Quietly([&] { WriteTraceLine(text); });
}

void DebugTraceW(const wchar_t* pszText) noexcept
{
    if (IsTraceWorthTrying())
        Quietly([&] { WriteTraceLine(ToBytes(pszText)); });
}

void DebugTraceReset() noexcept
{
    t_line.nLength = 0;
}

void DebugTraceAppend(btext text) noexcept
{
    LineBuffer& line = t_line;
    const std::string_view fitting = text.substr(0, kMaxLineLength - line.nLength);
    line.nLength += fitting.copy(line.text + line.nLength, fitting.find('\0'));
}

void DebugTraceAppendW(wbtext text) noexcept
{
    Quietly([&] { DebugTraceAppend(ToBytes(text.substr(0, kMaxLineLength))); });
}

void DebugTraceAppendNumber(int64_t nValue) noexcept
{
    char digits[20];
    DebugTraceAppend(std::string_view(digits, std::to_chars(std::begin(digits), std::end(digits), nValue).ptr));
}

} // namespace corvane
