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

#include "commands/picture_fixtures.h"
#include "commands/picture_import.h"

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
