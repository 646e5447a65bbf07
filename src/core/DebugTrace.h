// The debug trace: one file for the whole process, on while that file exists and is no link. Tracing never fails and
// leaves the thread's last error alone. No secret may be passed to it.
#pragma once

#include "core/bstring.h"

namespace corvane
{

constexpr wchar_t kDebugTracePath[] = L"C:\\Temp\\corvane_debug.txt";

// Writes one line. A negative length means a zero-terminated text; a null text means the thread's line buffer.
void DebugTrace(const char* pText, int nLength = -1) noexcept;
void DebugTraceW(const wchar_t* pszText) noexcept;

// The thread's line buffer takes 2047 bytes and drops the rest. A text ends at its first zero.
void DebugTraceReset() noexcept;
void DebugTraceAppend(btext text) noexcept;
void DebugTraceAppendW(wbtext text) noexcept;
void DebugTraceAppendNumber(int64_t nValue) noexcept;

// False once the current OperationScope has found that the file cannot be opened.
bool IsTraceWorthTrying() noexcept;

// Writes one line made of byte texts, UTF-16 texts and numbers.
template <class... Pieces>
void Trace(const Pieces&... pieces) noexcept
{
    if (!IsTraceWorthTrying())
        return;
    const auto append = []<class Piece>(const Piece& piece) {
        if constexpr (std::integral<Piece> || std::is_enum_v<Piece>)
            DebugTraceAppendNumber(static_cast<int64_t>(piece));
        else if constexpr (std::convertible_to<const Piece&, wbtext>)
            DebugTraceAppendW(piece);
        else
            DebugTraceAppend(piece);
    };
    DebugTraceReset();
    (append(pieces), ...);
    DebugTrace(nullptr);
}

} // namespace corvane
