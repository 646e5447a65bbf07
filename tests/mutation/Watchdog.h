// Ends the program with a report when an input makes it crash, abort or hang.
#pragma once

#include <string>

namespace corvane::test
{

struct Attempt
{
    std::string origin; // how to get this input again
    std::string input;
};

void StartWatchdog();
// The attempt must live until the next is announced, or null is.
void Announce(const Attempt* pAttempt);
// Also leaves the input in a file.
[[noreturn]] void ReportFault(const char* pszFault);

} // namespace corvane::test
