// The loop's run and quit, the same over GLib and over the queue: quit() is itself posted
// work, so what was posted before it runs first.
#include <atomic>

#include "core/main_loop.h"

namespace pivoine::main_loop {

namespace {
std::atomic<bool> g_stop{false};
}  // namespace

void run()
{
    while (!g_stop.exchange(false))
        wait_and_dispatch(std::chrono::hours(1));
}

void quit()
{
    post([] { g_stop = true; });
}

}  // namespace pivoine::main_loop
