// The loop where GLib is not there (the Windows build): a queue of tasks that the loop thread
// runs through dispatch_pending(). A window's message loop will call it when woken.
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "core/main_loop.h"

namespace pivoine::main_loop {

namespace {
std::atomic<std::thread::id> g_loop_thread{std::this_thread::get_id()};
std::mutex g_mutex;
std::deque<Task> g_tasks;
}  // namespace

void post(Task task)
{
    std::lock_guard lock(g_mutex);
    g_tasks.push_back(std::move(task));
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

bool on_loop_thread() { return std::this_thread::get_id() == g_loop_thread.load(); }

void bind_to_current_thread() { g_loop_thread = std::this_thread::get_id(); }

}  // namespace pivoine::main_loop
