/*
 * Prints each start-up stage to standard output at its first call only, and nothing at all unless
 * the environment asks for it.
 */
#include "desktop/startup_trace.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace pivoine::desktop {

bool startup_trace_enabled()
{
    // Read once, on the first call: a later change of the variable has no effect.
    static const bool enabled = [] {
        const char* value = std::getenv("PIVOINE_TRACE_STARTUP");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void trace_startup(const char* stage)
{
    if (!startup_trace_enabled())
        return;
    static std::mutex mutex;
    static std::set<std::string> reached;
    std::lock_guard lock(mutex);
    if (!reached.insert(stage).second)
        return;
    std::printf("pivoine-startup %s monotonic-us=%lld\n", stage, static_cast<long long>(g_get_monotonic_time()));
    // Flushed at once, or a line written into a pipe could sit in the buffer.
    std::fflush(stdout);
}

}  // namespace pivoine::desktop
