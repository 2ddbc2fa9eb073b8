#pragma once
// What the picture import benchmarks share: the child mode that imports once in a fresh
// process, and the temporary folder a run works in.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pictures/picture_fixtures.h"
#include "pictures/picture_import.h"
#include "process_timing.h"

namespace pivoine::bench {

// `--import SRC DST`: one import in this process, measured from outside like the external
// tools. Answers the exit status, or nothing when the arguments ask for something else.
inline std::optional<int> child_import(int argc, char** argv)
{
    if (argc != 4 || std::string(argv[1]) != "--import")
        return std::nullopt;
    auto answer = import_picture(argv[2], argv[3]);
    return answer.ok() && *answer ? 0 : 1;
}

// A timed import that failed, or that did nothing (a source without an extension is left
// alone), would give a fast figure for no work: the run stops there, loudly.
inline void require_imported(const Result<bool>& answer, const char* what)
{
    if (answer.ok() && *answer)
        return;
    std::fprintf(stderr, "%s: import failed: %s\n", what, answer.ok() ? "nothing imported" : answer.error().message.c_str());
    std::exit(1);
}

// The table of programs run as their own process, each beside the first (our own). A run
// that failed has no figure worth comparing: its row says so, and the answer is false so
// that the benchmark ends with a failure status once everything is printed.
inline bool print_process_rows(const std::vector<Figures>& table)
{
    bool all_ok = true;
    for (const auto& row : table) {
        if (!row.ok) {
            std::printf("%-28s FAILED: at least one run did not exit with status 0\n", row.name.c_str());
            all_ok = false;
            continue;
        }
        std::printf("%-28s %10.1f %10.1f %13.1f %10.2f %10.2f\n", row.name.c_str(), row.median_ms, row.median_cpu,
                    row.peak_kib / 1024.0, row.median_ms / table[0].median_ms, row.median_cpu / table[0].median_cpu);
    }
    return all_ok;
}

// A fresh folder under $TMPDIR (or /tmp) with a private runtime folder of its own; empty
// when it cannot be made.
inline std::filesystem::path bench_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path root = picture_testing::make_temp_folder(tmp && *tmp ? tmp : "/tmp");
    if (root.empty()) {
        std::perror("mkdtemp");
        return root;
    }
    std::filesystem::create_directories(root / "runtime");
    ::chmod((root / "runtime").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    return root;
}

}  // namespace pivoine::bench
