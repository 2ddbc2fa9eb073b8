// The loop where GLib is not there (the Windows build): a queue of tasks that the loop thread
// runs, sleeping on a condition variable until work is posted. A window's message loop will
// call dispatch_pending() when woken instead.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/main_loop.h"

namespace pivoine::main_loop {

namespace {
std::atomic<std::thread::id> g_loop_thread{std::this_thread::get_id()};
std::mutex g_mutex;
std::condition_variable g_posted;
std::deque<Task> g_tasks;
}  // namespace

void post(Task task)
{
    {
        std::lock_guard lock(g_mutex);
        g_tasks.push_back(std::move(task));
    }
    g_posted.notify_one();
}

bool dispatch_pending()
{
    Task task;
    {
        std::lock_guard lock(g_mutex);
        if (g_tasks.empty())
            return false;
        task = std::move(g_tasks.front());
        g_tasks.pop_front();
    }
    task();
    return true;
}

bool wait_and_dispatch(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock lock(g_mutex);
        if (!g_posted.wait_for(lock, timeout, [] { return !g_tasks.empty(); }))
            return false;
    }
    // Only the loop thread takes tasks: what woke it is still there.
    return dispatch_pending();
}

bool on_loop_thread() { return std::this_thread::get_id() == g_loop_thread.load(); }

void bind_to_current_thread() { g_loop_thread = std::this_thread::get_id(); }

}  // namespace pivoine::main_loop
