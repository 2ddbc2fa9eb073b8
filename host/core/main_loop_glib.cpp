// The loop is GLib's default main context, which the GTK windows and the browser-mode
// server both run.
#include "core/main_loop.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace pivoine::main_loop {

namespace {
std::atomic<std::thread::id> g_loop_thread{std::this_thread::get_id()};

gboolean run_task(gpointer data)
{
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data)
{
    std::unique_ptr<Task> owned(static_cast<Task*>(data));
}
}  // namespace

void post(Task task)
{
    // Ownership passes to GLib, which gives it back through free_task.
    auto owned = std::make_unique<Task>(std::move(task));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_task, owned.release(), free_task);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

bool dispatch_pending() { return g_main_context_iteration(nullptr, FALSE) != FALSE; }

bool wait_and_dispatch(std::chrono::milliseconds timeout)
{
    // A timer ends the wait; its own dispatch is not work.
    bool timed_out = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::min<std::chrono::milliseconds::rep>(timeout.count(), G_MAXUINT)));
    g_source_set_callback(timer, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &timed_out, nullptr);
    g_source_attach(timer, g_main_context_default());
    bool ran = g_main_context_iteration(nullptr, TRUE) != FALSE;
    g_source_destroy(timer);
    g_source_unref(timer);
    if (timed_out)
        ran = dispatch_pending();
    return ran;
}

bool on_loop_thread() { return std::this_thread::get_id() == g_loop_thread.load(); }

void bind_to_current_thread() { g_loop_thread = std::this_thread::get_id(); }

}  // namespace pivoine::main_loop
