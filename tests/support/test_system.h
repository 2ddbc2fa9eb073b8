#pragma once
// What the tests need from the system, the same on Linux and on Windows: a fresh temporary
// folder and the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "support/environment.h"

namespace pivoine::testing_support {

// A new folder of its own in `base` (by default the test's temporary folder), named `prefix`
// and six random characters. Made with create_directory, which never takes an existing folder.
inline std::filesystem::path make_temp_folder_in(const std::filesystem::path& base, const std::string& prefix)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(0, sizeof(letters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i)
            name.push_back(letters[pick(random)]);
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error))
            return base / name;
    }
    ADD_FAILURE() << "cannot make a temporary folder in " << base;
    return {};
}

inline std::filesystem::path make_temp_folder(const std::string& prefix)
{
    return make_temp_folder_in(::testing::TempDir(), prefix);
}

}  // namespace pivoine::testing_support
