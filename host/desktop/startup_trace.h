#pragma once
// With PIVOINE_TRACE_STARTUP=1 the desktop prints one line per start-up stage with a monotonic
// time stamp (the clock of g_get_monotonic_time()), which the start-up benchmark reads.
namespace pivoine::desktop {

// Whether PIVOINE_TRACE_STARTUP=1 was set for this run.
bool startup_trace_enabled();

// Prints "pivoine-startup <stage> monotonic-us=<time>" the first time `stage` is reached.
void trace_startup(const char* stage);

}  // namespace pivoine::desktop
