// The console's end requests (Ctrl+C, Ctrl+Break, the console closed, the session's end, the
// machine's shutdown), handed to the program. The system calls the handler on a thread of its
// own; for a close, a log-off or a shutdown it ends the process as soon as the handler returns.
#include "platform/windows/win32.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/platform.h"

namespace pivoine::platform {

namespace {

// The system gives a closing console about 5 s, a session's end or a shutdown a little more.
constexpr auto longest_hold = std::chrono::milliseconds(4500);

std::mutex g_mutex;
std::condition_variable g_released;
std::function<void()> g_ask;  // empty when no watch lives

BOOL WINAPI on_console_event(DWORD event)
{
    std::unique_lock lock(g_mutex);
    if (!g_ask)
        return FALSE;  // the system's default: the process ends
    // Nothing may leave this thread of the system's: a failure to ask leaves the default.
    try {
        g_ask();
    } catch (...) {
        return FALSE;
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    g_released.wait_for(lock, longest_hold, [] { return !g_ask; });
    return TRUE;
}

}  // namespace

EndRequestWatch::EndRequestWatch(std::function<void()> ask)
{
    {
        std::lock_guard lock(g_mutex);
        g_ask = std::move(ask);
    }
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

EndRequestWatch::~EndRequestWatch()
{
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    {
        std::lock_guard lock(g_mutex);
        g_ask = nullptr;
    }
    g_released.notify_all();
}

bool release_own_console()
{
    // The program is alone in its console when nobody started it from a command line.
    DWORD processes[2];
    if (::GetConsoleWindow() == nullptr || ::GetConsoleProcessList(processes, 2) != 1)
        return false;
    return ::FreeConsole() != FALSE;
}

}  // namespace pivoine::platform
