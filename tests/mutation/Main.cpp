// Feeds damaged copies of good inputs to everything that reads outside bytes. README.md says how to run it.
#include "core/OperationScope.h"
#include "mutation/GuardedHeap.h"
#include "mutation/Mutator.h"
#include "mutation/Targets.h"
#include "mutation/Watchdog.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <span>

namespace corvane::test
{

namespace
{

struct Target
{
    std::string_view name; // also of the folder with its good inputs
    bool (*read)(btext input);
    uint32_t nCost = 1; // a slow target gets only one in so many of the inputs asked for
};

// Some entries share a reader and differ only in their folder and cost, as "pop3" and "pop3-ntlm"
// do.
constexpr Target kTargets[] = {
    {"message", ReadMessage, 4},
    {"header", ReadHeader},
    {"body", ReadBody},
    {"html", ReadHtml},
    {"address", ReadAddresses},
    {"date", ReadDate},
    {"utf7", ReadMailboxName},
    {"tnef", ReadTnef},
    {"tnef-properties", ReadTnefProperties},
    {"dns", ReadDnsAnswer},
    {"upload", ReadUpload},
    {"pop3", TalkPop3, 4},
    {"pop3-ntlm", TalkPop3, 200},
    {"imap4", TalkImap4, 4},
    {"imap4-ntlm", TalkImap4, 200},
    {"imap4-response", ReadImap4Responses},
    {"smime-message", ReadSignedMessage, 10},
    {"smime-signature", ReadSignature, 4},
    {"smime-envelope", ReadEnvelope, 20},
    {"smtp", TalkSmtp, 4},
    {"smtp-ntlm", TalkSmtp, 200},
};

struct Options
{
    std::string target; // empty for all
    uint32_t nSeed = 1;
    uint32_t nCount = 1000;
    std::optional<uint32_t> number; // of the one input to run
};

// Options come in pairs. A name without a value is read as an empty name and ends in the usage
// message, so the step by two never passes the end.
Options ParseOptions(std::span<char*> arguments)
{
    Options options;
    for (; !arguments.empty(); arguments = arguments.subspan(2))
    {
        const std::string_view name = arguments.size() < 2 ? "" : arguments[0];
        if (name == "--target")
            options.target = arguments[1];
        else if (name == "--seed")
            options.nSeed = std::stoul(arguments[1]);
        else if (name == "--count")
            options.nCount = std::stoul(arguments[1]);
        else if (name == "--number")
            options.number = std::stoul(arguments[1]);
        else
            throw std::runtime_error("usage: mutation_test [--target NAME] [--seed N] [--count N | --number N]");
    }
    return options;
}

// Gives one input to a target and returns whether it was accepted. Being turned away is no fault,
// but an exception is.
bool Feed(const Target& target, const Attempt& attempt)
{
    Announce(&attempt);
    const auto read = [&] {
        const OperationScope scope; // or looking for the trace file would take most of the time
        // The guarded copy lives until the reader has returned and is gone before the buffers are
        // counted again, so it is not taken for a leftover.
        return target.read(GuardedText<char>(attempt.input).Text());
    };
    try
    {
        size_t nBuffers = CountLiveBuffers();
        const bool bAccepted = read();
        // A cache grows only the first time.
        if (std::exchange(nBuffers, CountLiveBuffers()) < nBuffers && (read(), nBuffers < CountLiveBuffers()))
            ReportFault("leak");
        // Both callers pass a temporary, so the pointer must not stay announced after the return.
        Announce(nullptr);
        return bAccepted;
    }
    catch (const std::exception& error)
    {
        ReportFault(error.what());
    }
}

// Each must be read to its end, or its damaged copies would be turned away at the door too.
std::vector<std::string> LoadGoodInputs(const Target& target)
{
    // A map, because a directory is listed in no fixed order. Mutate gets the inputs as a list,
    // and the same seed and number should find the same list again.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(InputPath(target.name)))
        files[entry.path().string()] = ReadBytes(entry.path().string());

    std::vector<std::string> inputs;
    for (const auto& [path, bytes] : files)
    {
        if (!Feed(target, {path, bytes}))
            throw std::runtime_error(path + " is not accepted");
        inputs.push_back(bytes);
    }
    return inputs;
}

void Run(const Target& target, const Options& options)
{
    const std::vector<std::string> goodInputs = LoadGoodInputs(target);
    const std::string name(target.name);
    // With the number added, this is the command line that runs the same input again.
    const std::string origin = "--target " + name + " --seed " + std::to_string(options.nSeed) + " --number ";
    const uint32_t nFirst = options.number.value_or(0);
    // With the default of 1000, a target of cost 4 gets 250 inputs and one of cost 200 gets 5. A
    // count below the cost gives none, though the good inputs are still read. For a single number
    // the cost is ignored.
    const uint32_t nCount = options.number ? 1 : options.nCount / target.nCost;
    const ULONGLONG tStart = GetTickCount64();

    uint32_t nAccepted = 0;
    // Comparing the difference keeps this right at the largest number too: the counter wraps to 0,
    // the difference becomes 1, and the loop ends after one input.
    for (uint32_t nNumber = nFirst; nNumber - nFirst < nCount; ++nNumber)
        nAccepted += Feed(target, {origin + std::to_string(nNumber), Mutate(goodInputs, options.nSeed, nNumber)});
    std::printf("%-16s %8u inputs %8u accepted %8llu ms\n", name.c_str(), nCount, nAccepted, GetTickCount64() - tStart);
    std::fflush(stdout);
}

void RunAll(const Options& options)
{
    const auto isWanted = [&](const Target& target) { return options.target.empty() || options.target == target.name; };
    // Without this a misspelt name would run nothing and still look like a success.
    if (std::ranges::none_of(kTargets, isWanted))
        throw std::runtime_error("there is no target " + options.target);
    for (const Target& target : kTargets)
    {
        if (isWanted(target))
            Run(target, options);
    }
}

} // namespace

} // namespace corvane::test

// The whole body is a try block, so bad options, a missing folder and a good input that is turned
// away all end in a message and a failing exit code.
int main(int argc, char** argv)
try
{
    using namespace corvane::test;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    StartWatchdog();
    RunAll(ParseOptions({argv + 1, argv + argc}));
    CoUninitialize();
    return EXIT_SUCCESS;
}
catch (const std::exception& error)
{
    std::fprintf(stderr, "%s\n", error.what());
    return EXIT_FAILURE;
}
