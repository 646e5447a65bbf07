// What our program and the peers' have in common. Each is started for one job, and times only that: it prints a line
// of figures and then whatever the job produced, for the driver to check.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::bench
{

using Arguments = std::vector<std::string>;
using Jobs = std::map<std::string, void (*)(const Arguments&)>;

inline void Require(bool bCondition, const std::string& what)
{
    if (!bCondition)
        throw std::runtime_error(what + " failed");
}

// A variable of the sandbox, named without its prefix.
inline std::string Setting(const std::string& name)
{
    const char* pszValue = std::getenv(("CORVANE_" + name).c_str());
    Require(pszValue, "reading CORVANE_" + name);
    return pszValue;
}

// The most that the process has had in memory, in bytes. Each program defines it.
size_t PeakMemory();

// The first run gives the peak memory and leaves libraries loaded and caches warm; the second is timed. `describe`
// turns what `work` returned into the bytes that the driver expects.
template <class Work, class Describe>
void Measure(Work work, Describe describe)
{
    const size_t nBefore = PeakMemory();
    work();
    const size_t nPeak = PeakMemory() - nBefore;

    const auto start = std::chrono::steady_clock::now();
    const auto result = work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    const std::string output = describe(result);
    std::printf("%f %zu\n", elapsed.count(), nPeak);
    std::fwrite(output.data(), 1, output.size(), stdout);
}

// For work whose result is in a file or at a server.
template <class Work>
void Measure(Work work)
{
    Measure([&] { return work(), true; }, [](bool) { return std::string(); });
}

// The command line is the job's name and its arguments.
inline int RunJob(const Jobs& jobs, int argc, char** argv)
try
{
    Require(argc > 1 && jobs.contains(argv[1]), "finding the job");
    jobs.at(argv[1])(Arguments(argv + 2, argv + argc));
    return EXIT_SUCCESS;
}
catch (const std::exception& error)
{
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return EXIT_FAILURE;
}

} // namespace corvane::bench
