// For tests that run once in each mode of the socket, and that act from a pumped window message.
//
//     using Pop3Timeouts = InBothModes;
//     INSTANTIATE_IN_BOTH_MODES(Pop3Timeouts);
//     TEST_P(Pop3Timeouts, EndTheLogin) { pop3.Put("EnableEvents", EventMode()); ... }
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

namespace corvane::test
{

class InBothModes : public testing::TestWithParam<bool>
{
protected:
    bool EventMode() const { return GetParam(); }
};

#define INSTANTIATE_IN_BOTH_MODES(Suite)                                                                               \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::Bool(),                                                                 \
                             [](const auto& mode) { return mode.param ? "Events" : "Blocking"; })

// Runs the action on the creating thread when that thread pumps the message that Post has sent.
class PumpedAction
{
public:
    explicit PumpedAction(std::function<void()> action);
    PumpedAction(const PumpedAction&) = delete;
    ~PumpedAction();

    // From any thread, such as a scripted server's.
    void Post() const;

private:
    std::function<void()> m_action;
    HWND m_hWindow;
};

} // namespace corvane::test
