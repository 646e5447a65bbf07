#include "mutation/Watchdog.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <span>
#include <thread>

namespace corvane::test
{

namespace
{

// Inputs take milliseconds, so this tells a hang from a busy machine.
constexpr DWORD kHangMilliseconds = 30'000;
constexpr char kInputFile[] = CORVANE_FAILED_INPUT;

std::atomic<const Attempt*> g_pAttempt;
std::atomic<uint64_t> g_nAnnounced;

void PrintStack()
{
    void* frames[24];
    std::fprintf(stderr, "stack, for addr2line:");
    for (const void* pFrame : std::span(frames, CaptureStackBackTrace(0, std::size(frames), frames, nullptr)))
        std::fprintf(stderr, " %llx", reinterpret_cast<uintptr_t>(pFrame));
    std::fprintf(stderr, "\n");
}

LONG WINAPI OnException(EXCEPTION_POINTERS* pException)
{
    const EXCEPTION_RECORD& record = *pException->ExceptionRecord;
    std::fprintf(stderr, "exception %lx at %p\n", record.ExceptionCode, record.ExceptionAddress);
    PrintStack();
    ReportFault(record.ExceptionCode == EXCEPTION_ILLEGAL_INSTRUCTION ? "undefined behaviour" : "crash");
}

void OnAbort(int)
{
    PrintStack();
    ReportFault("failed assertion");
}

void WatchForHang()
{
    for (uint64_t nSeen = 0; g_nAnnounced != nSeen || nSeen == 0; Sleep(kHangMilliseconds))
        nSeen = g_nAnnounced;
    ReportFault("hang");
}

} // namespace

void StartWatchdog()
{
    ULONG nStackForReport = 128 << 10;
    SetThreadStackGuarantee(&nStackForReport);
    SetUnhandledExceptionFilter(OnException);
    std::signal(SIGABRT, OnAbort);
    std::thread(WatchForHang).detach();
}

void Announce(const Attempt* pAttempt)
{
    g_pAttempt = pAttempt;
    ++g_nAnnounced;
}

void ReportFault(const char* pszFault)
{
    const Attempt* pAttempt = g_pAttempt;
    std::fprintf(stderr, "FAILED (%s): %s\n", pszFault, pAttempt ? pAttempt->origin.c_str() : "between inputs");
    std::fflush(stderr);
    if (pAttempt && std::ofstream(kInputFile, std::ios::binary) << pAttempt->input)
        std::fprintf(stderr, "The input is in %s\n", kInputFile);
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
    std::_Exit(EXIT_FAILURE);
}

} // namespace corvane::test
