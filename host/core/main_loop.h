#pragma once
// The user-interface thread runs the program's main loop (GLib's default main context in both
// Linux transports). Other threads hand work back to it through post().
#include <functional>

namespace pivoine::main_loop {

using Task = std::function<void()>;

// Runs `task` on the main context's thread (soon; never inline).
void post(Task task);

// Runs work waiting for the loop, without blocking, from the loop thread (for loops driven
// from outside, and tests). Answers whether anything ran.
bool dispatch_pending();

// True when called from the thread that owns the main context.
bool on_loop_thread();

// Records the calling thread as the loop thread; called once at start-up.
void bind_to_current_thread();

}  // namespace pivoine::main_loop
