#pragma once
// The user-interface thread runs the program's main loop (GLib's default main context in both
// Linux transports, a queue of the program's own on Windows). Other threads hand work back to
// it through post().
#include <chrono>
#include <functional>

namespace pivoine::main_loop {

using Task = std::function<void()>;

// Runs `task` on the main context's thread (soon; never inline). Wakes a loop that sleeps.
void post(Task task);

// Runs work waiting for the loop, without blocking, from the loop thread (for loops driven
// from outside, and tests). Answers whether anything ran.
bool dispatch_pending();

// From the loop thread: sleeps until work is posted or `timeout` passes, then runs what
// waits. Answers whether any work ran.
bool wait_and_dispatch(std::chrono::milliseconds timeout);

// Runs the loop on the calling thread, sleeping between tasks, until quit() is handled.
void run();

// Ends run() once the work posted before it has run. From any thread.
void quit();

// True when called from the thread that owns the main context.
bool on_loop_thread();

// Records the calling thread as the loop thread; called once at start-up.
void bind_to_current_thread();

}  // namespace pivoine::main_loop
