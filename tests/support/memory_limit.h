#pragma once
// Runs a piece of work in a child process whose address space is capped, as a machine short of
// memory would cap it: what the work would allocate past the cap fails there, not in the test.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace pivoine::testing {

struct LimitedRun {
    bool forked = false;
    int status = 0;       // as wait4 reports it
    long peak_kb = 0;     // the child's peak resident memory
};

// `work` runs in the child and answers its exit code; 3 means the cap could not be set.
template <typename Work>
LimitedRun run_with_address_space_limit(rlim_t limit, Work work)
{
    LimitedRun run;
    const pid_t child = ::fork();
    if (child < 0)
        return run;
    if (child == 0) {
        rlimit address_space{limit, limit};
        if (::setrlimit(RLIMIT_AS, &address_space) != 0)
            ::_exit(3);
        ::_exit(work());
    }
    rusage usage{};
    run.forked = ::wait4(child, &run.status, 0, &usage) == child;
    run.peak_kb = usage.ru_maxrss;
    return run;
}

}  // namespace pivoine::testing
