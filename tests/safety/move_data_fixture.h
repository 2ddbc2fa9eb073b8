#pragma once
// Data folders to move, and the move_data command behind a router, as the move tests share them.
#include "safety/data_folder_commands.h"

#include <gtest/gtest.h>
#include <vector>

#include "safety/move_data.h"
#include "data_folder_test_support.h"
#include "core/main_loop.h"

namespace pivoine::testing {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// A data folder with the three entries and a legacy file that must stay behind.
inline Tree fill_data_folder(const fs::path& folder)
{
    std::string picture(200000, '\0');
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i * 7 + 3);
    write_file(folder / "settings.json", R"({"password":""})");
    write_file(folder / "data.sqlite", std::string("SQLite format 3\0", 16) + "rows");
    write_file(folder / "pictures" / "a.jpg", picture);
    write_file(folder / "pictures" / "2024" / "b.png", "png bytes");
    fs::create_directories(folder / "pictures" / "empty");
    write_file(folder / "data.json", "legacy");
    Tree moved = snapshot(folder);
    moved.erase("data.json");
    return moved;
}

class MoveData : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_loop::bind_to_current_thread();
        m_root = make_temp_folder_in(::testing::TempDir());
        m_source = m_root / "source";
        m_target = m_root / "target";
        fs::create_directories(m_source);
        fs::create_directories(m_target);
        register_data_folder_commands(m_router, [this](const fs::path& folder) -> std::function<void()> {
            m_released.push_back(folder);
            // At release time nothing may have moved yet, and the target is not yet cleared.
            m_at_release = {snapshot(m_source), snapshot(m_target)};
            return [this] { m_taken_up.push_back(snapshot(m_source)); };
        });
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    Result<Json> move(const std::string& source, const std::string& target)
    {
        return call(m_router, "move_data", {{"srcFolder", source}, {"targetFolder", target}});
    }

    fs::path m_root, m_source, m_target;
    Router m_router;
    std::vector<fs::path> m_released;
    std::pair<Tree, Tree> m_at_release;
    // What the source held each time a failed move gave the files back to their holder.
    std::vector<Tree> m_taken_up;
};

// The folder in which a move keeps the target's former data set, and what it held; the
// folder's entries are taken out of `tree`.
inline std::pair<std::string, Tree> take_set_aside(Tree& tree)
{
    const std::string prefix = "Pivoine-anciennes-donnees-";
    std::string folder;
    for (const auto& [path, bytes] : tree)
        if (path.starts_with(prefix) && path.find('/') == std::string::npos)
            folder = path;
    Tree aside;
    for (auto it = tree.begin(); !folder.empty() && it != tree.end();) {
        if (it->first == folder) {
            it = tree.erase(it);
        } else if (it->first.starts_with(folder + "/")) {
            aside[it->first.substr(folder.size() + 1)] = it->second;
            it = tree.erase(it);
        } else {
            ++it;
        }
    }
    return {folder, aside};
}

// A rename that finds the target on another file system.
inline std::error_code cross_device(const fs::path&, const fs::path&) { return std::make_error_code(std::errc::cross_device_link); }

}  // namespace pivoine::testing
