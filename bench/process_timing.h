#pragma once
// Timing for the benchmarks: medians, CPU time, and programs run as their own process (no
// shell) with their wall time, CPU time and peak resident memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace pivoine::bench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

inline double cpu_ms(const struct rusage& usage)
{
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

inline double own_cpu_ms()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return cpu_ms(usage);
}

struct Run {
    double milliseconds = 0;
    double cpu = 0;
    long peak_kib = 0;
    bool ok = false;
};

// Runs a program (no shell) and reports its wall time and its own peak resident memory.
inline Run run_program(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.peak_kib = usage.ru_maxrss;
    run.cpu = cpu_ms(usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

struct Figures {
    std::string name;
    double median_ms = 0;
    double median_cpu = 0;
    long peak_kib = 0;
    bool ok = true;
};

inline Figures measure(const std::string& name, const std::vector<std::string>& arguments, int runs)
{
    Figures figures{name};
    std::vector<double> times, cpu;
    for (int i = 0; i < runs; ++i) {
        Run run = run_program(arguments);
        figures.ok = figures.ok && run.ok;
        times.push_back(run.milliseconds);
        cpu.push_back(run.cpu);
        figures.peak_kib = std::max(figures.peak_kib, run.peak_kib);
    }
    figures.median_ms = median(times);
    figures.median_cpu = median(cpu);
    return figures;
}

}  // namespace pivoine::bench
