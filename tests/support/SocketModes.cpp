/*
 * Runs a stored function from a window procedure. Post sends a pointer to it in a WM_APP message,
 * and the thread that made the message-only window runs it while dispatching messages.
 */
#include "support/SocketModes.h"

namespace corvane::test
{

namespace
{

LRESULT CALLBACK RunAction(HWND hWindow, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage != WM_APP)
        return DefWindowProcW(hWindow, nMessage, wParam, lParam);
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 0;
}

HWND CreateMessageWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RunAction;
    windowClass.lpszClassName = L"PumpedAction";
    // Fails from the second object on, which does not matter: the class is registered by then.
    RegisterClassW(&windowClass);
    return CreateWindowW(windowClass.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

} // namespace

PumpedAction::PumpedAction(std::function<void()> action) : m_action(std::move(action)), m_hWindow(CreateMessageWindow())
{
    EXPECT_TRUE(m_hWindow) << "no message window";
}

PumpedAction::~PumpedAction()
{
    DestroyWindow(m_hWindow);
}

void PumpedAction::Post() const
{
    PostMessageW(m_hWindow, WM_APP, 0, reinterpret_cast<LPARAM>(&m_action));
}

} // namespace corvane::test
