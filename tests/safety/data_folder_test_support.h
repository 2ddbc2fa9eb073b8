#pragma once
// Temporary folders and small file helpers for the data-folder command tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "core/call.h"
#include "core/router.h"
#include "platform/file_system.h"
#include "support/test_system.h"

namespace pivoine::testing {

inline std::filesystem::path make_temp_folder_in(const std::filesystem::path& parent)
{
    return testing_support::make_temp_folder_in(parent, "pivoine-data-");
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file and folder under `root`, by relative path: a file's bytes, "<dir>" or "-> target".
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root)
{
    std::map<std::string, std::string> tree;
    std::error_code error;
    if (!std::filesystem::exists(root, error))
        return tree;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
        auto relative = generic_utf8_of(it->path().lexically_relative(root));
        if (it->is_symlink())
            tree[relative] = "-> " + generic_utf8_of(std::filesystem::read_symlink(it->path()));
        else if (it->is_directory())
            tree[relative] = "<dir>";
        else if (it->is_regular_file())
            tree[relative] = read_file(it->path());
        else
            tree[relative] = "<special>";  // never read: a named pipe would block
    }
    return tree;
}

// Calls a registered command the way a page does and returns its answer.
inline Result<Json> call(const Router& router, const std::string& name, const Json& args)
{
    std::optional<Result<Json>> answer;
    router.dispatch(Call{name, args, "main"}, Responder([&](Result<Json> result) { answer = std::move(result); }));
    EXPECT_TRUE(answer.has_value()) << name;
    return answer ? std::move(*answer) : Result<Json>(Error{"no answer"});
}

}  // namespace pivoine::testing
