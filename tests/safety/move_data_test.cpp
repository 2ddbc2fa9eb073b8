#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "safety/data_folder_commands.h"
#include "safety/move_data.h"
#include "data_folder_test_support.h"
#include "core/main_loop.h"

namespace pivoine::testing {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// A data folder with the three entries and a legacy file that must stay behind.
Tree fill_data_folder(const fs::path& folder)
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

TEST_F(MoveData, MovesTheThreeEntriesToAnEmptyFolderAfterReleasingTheSource)
{
    Tree data = fill_data_folder(m_source);
    Tree before = snapshot(m_source);
    auto answer = move(m_source.string(), m_target.string() + "/");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(*answer, Json(true));

    EXPECT_EQ(snapshot(m_target), data);
    EXPECT_EQ(snapshot(m_source), (Tree{{"data.json", "legacy"}}));
    ASSERT_EQ(m_released, std::vector<fs::path>{m_source});
    EXPECT_EQ(m_at_release.first, before);
    EXPECT_EQ(m_at_release.second, Tree{});
}

// The folder in which a move keeps the target's former data set, and what it held; the
// folder's entries are taken out of `tree`.
std::pair<std::string, Tree> take_set_aside(Tree& tree)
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

// A target that holds a data set of its own (an older copy on a USB key, say): nothing of it
// is lost. It is kept in a folder of its own beside the data that arrived.
TEST_F(MoveData, KeepsTheTargetsOwnDataSetAside)
{
    Tree data = fill_data_folder(m_source);
    write_file(m_target / "data.sqlite", "older database");
    write_file(m_target / "data.sqlite-journal", "its journal");
    write_file(m_target / "settings.json", "old settings");
    write_file(m_target / "pictures" / "photo.jpg", "old picture");
    write_file(m_target / "snapshots" / "2020-01-01_00-00-00" / "data.sqlite", "older snapshot");
    write_file(m_target / "notes.txt", "not ours");
    Tree target_before = snapshot(m_target);
    target_before.erase("notes.txt");
    ASSERT_TRUE(move(m_source.string(), m_target.string()).ok());

    Tree arrived = snapshot(m_target);
    auto [folder, aside] = take_set_aside(arrived);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(aside, target_before);
    Tree expected = data;
    expected["notes.txt"] = "not ours";
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(snapshot(m_source), (Tree{{"data.json", "legacy"}}));
    // The target was still whole when the source was released.
    EXPECT_EQ(m_at_release.second.at("data.sqlite"), "older database");
}

TEST_F(MoveData, AFailedMovePutsTheTargetsOwnDataSetBack)
{
    fill_data_folder(m_source);
    Tree source_before = snapshot(m_source);
    write_file(m_target / "data.sqlite", "older database");
    write_file(m_target / "pictures" / "photo.jpg", "old picture");
    Tree target_before = snapshot(m_target);
    for (const char* failing_entry : {"settings.json", "data.sqlite", "pictures"}) {
        auto failing = [&](const fs::path& from, const fs::path& to) -> std::error_code {
            if (from == m_source / failing_entry)
                return std::make_error_code(std::errc::permission_denied);
            return commands::system_rename(from, to);
        };
        EXPECT_FALSE(commands::move_data(m_source.string(), m_target.string(), {}, failing)) << failing_entry;
        EXPECT_EQ(snapshot(m_source), source_before) << failing_entry;
        EXPECT_EQ(snapshot(m_target), target_before) << failing_entry;
    }
    // Across file systems too, where a failed copy is removed.
    ASSERT_EQ(::mkfifo((m_source / "pictures" / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(commands::move_data(m_source.string(), m_target.string(), {},
                                     [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::cross_device_link); }));
    EXPECT_EQ(snapshot(m_target), target_before);
}

// A power cut at any moment of a move, then a start: config.json still names the source, so
// the move is undone, and both folders are as they were; once config.json names the target,
// the move stands.
TEST_F(MoveData, AMoveCutOffAtAnyMomentIsUndoneAtTheNextStart)
{
    const fs::path journal = m_root / "config" / "data-move.json";
    const fs::path config = m_root / "config" / "config.json";
    fs::create_directories(journal.parent_path());
    fill_data_folder(m_source);
    write_file(m_source / "snapshots" / "2026-12-16_14-00-00" / "data.sqlite", "snapshot");
    const Tree source_before = snapshot(m_source);
    write_file(m_target / "data.sqlite", "older database");
    write_file(m_target / "pictures" / "photo.jpg", "old picture");
    const Tree target_before = snapshot(m_target);

    // Killed after that many of the four renames; 4: once the move has answered, before the
    // page recorded the new folder.
    for (int renames_done = 0; renames_done <= 4; ++renames_done) {
        write_file(config, Json{{"dataPath", m_source.string() + "/"}}.dump());
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int count = 0;
            auto cut_off = [&](const fs::path& from, const fs::path& to) {
                if (count++ == renames_done)
                    ::kill(::getpid(), SIGKILL);
                return commands::system_rename(from, to);
            };
            (void)commands::move_data(m_source.string(), m_target.string(), {}, cut_off, journal);
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << renames_done;
        ASSERT_TRUE(fs::exists(journal)) << renames_done;

        commands::finish_interrupted_move(journal, config);
        EXPECT_EQ(snapshot(m_source), source_before) << renames_done;
        EXPECT_EQ(snapshot(m_target), target_before) << renames_done;
        EXPECT_FALSE(fs::exists(journal)) << renames_done;
    }

    ASSERT_TRUE(commands::move_data(m_source.string(), m_target.string(), {}, commands::system_rename, journal));
    write_file(config, Json{{"dataPath", m_target.string()}}.dump());
    const Tree moved = snapshot(m_target);
    commands::finish_interrupted_move(journal, config);
    EXPECT_EQ(snapshot(m_target), moved);
    EXPECT_EQ(snapshot(m_source), (Tree{{"data.json", "legacy"}}));
    EXPECT_FALSE(fs::exists(journal));
}

TEST_F(MoveData, TheSnapshotsGoAlongAndTheTargetsOwnAreKept)
{
    Tree data = fill_data_folder(m_source);
    write_file(m_source / "snapshots" / "2026-12-16_14-00-00" / "data.sqlite", "snapshot");
    write_file(m_target / "snapshots" / "2020-01-01_00-00-00" / "data.sqlite", "someone else's");
    ASSERT_TRUE(move(m_source.string(), m_target.string()).ok());

    Tree expected = data;
    expected["snapshots"] = "<dir>";
    expected["snapshots/2026-12-16_14-00-00"] = "<dir>";
    expected["snapshots/2026-12-16_14-00-00/data.sqlite"] = "snapshot";
    Tree arrived = snapshot(m_target);
    EXPECT_EQ(take_set_aside(arrived).second.at("snapshots/2020-01-01_00-00-00/data.sqlite"), "someone else's");
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(snapshot(m_source), (Tree{{"data.json", "legacy"}}));
}

TEST_F(MoveData, SourceWithoutSettingsFailsAndKeepsItsData)
{
    fill_data_folder(m_source);
    fs::remove(m_source / "settings.json");
    Tree before = snapshot(m_source);
    write_file(m_target / "settings.json", "old settings");

    auto answer = move(m_source.string(), m_target.string());
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "No such file or directory (os error 2)");
    EXPECT_EQ(snapshot(m_source), before);
    // The target's own settings are back where they were.
    EXPECT_EQ(snapshot(m_target), (Tree{{"settings.json", "old settings"}}));
    // The program goes on in the source: its files are given back to their holder, whole.
    EXPECT_EQ(m_taken_up, std::vector<Tree>{before});
}

TEST_F(MoveData, TheSameFolderInAnySpellingIsRefusedAndNothingIsTouched)
{
    fill_data_folder(m_source);
    Tree before = snapshot(m_source);
    fs::create_symlink(m_source, m_root / "link");
    const std::string source = m_source.string();
    const std::vector<std::string> spellings = {
        source,
        source + "/",
        source + "//",
        m_target.string() + "/../source",
        source + "/./",
        (m_root / "link").string(),
        (m_root / "link").string() + "/",
    };
    for (const auto& spelling : spellings) {
        for (bool swapped : {false, true}) {
            auto answer = swapped ? move(spelling, source) : move(source, spelling);
            ASSERT_FALSE(answer.ok()) << spelling;
            EXPECT_NE(answer.error().message.find("data folder itself"), std::string::npos) << answer.error().message;
            EXPECT_EQ(snapshot(m_source), before) << spelling;
        }
    }
    EXPECT_TRUE(m_released.empty());
}

TEST_F(MoveData, UnsafeTargetsAreRefused)
{
    fill_data_folder(m_source);
    Tree before = snapshot(m_source);
    for (const std::string& target : {std::string(""), std::string("relative/folder"),
                                      (m_source / "pictures").string(), (m_source / "pictures" / "2024").string()}) {
        auto answer = move(m_source.string(), target);
        ASSERT_FALSE(answer.ok()) << target;
        EXPECT_EQ(snapshot(m_source), before) << target;
    }
    ASSERT_FALSE(move("", m_target.string()).ok());
    EXPECT_TRUE(m_released.empty());
}

// Clearing the target first must never reach the source: a data folder kept inside what the
// move would replace (the target's pictures, most likely) is refused, however it is reached.
TEST_F(MoveData, ATargetWhoseReplacedEntriesHoldTheSourceIsRefused)
{
    const fs::path outer = m_root / "A";
    fs::create_directories(outer);
    fs::create_symlink(outer, m_root / "link-to-A");
    struct Case {
        fs::path source;
        fs::path target;
    };
    const std::vector<Case> cases = {
        {outer / "pictures" / "pivoine", outer},
        {outer / "pictures", outer},
        {outer / "pictures" / "pivoine", m_root / "link-to-A"},
        {outer / "pictures", m_root / "link-to-A" / ""},
        {m_root / "link-to-A" / "pictures" / "pivoine", outer},
    };
    for (const auto& [source, target] : cases) {
        fs::remove_all(outer / "pictures");
        fs::create_directories(source);
        fill_data_folder(source);
        Tree before = snapshot(outer);
        auto answer = move(source.string(), target.string());
        ASSERT_FALSE(answer.ok()) << source << " -> " << target;
        EXPECT_NE(answer.error().message.find("nothing was moved"), std::string::npos) << answer.error().message;
        EXPECT_EQ(snapshot(outer), before) << source << " -> " << target;
    }
    EXPECT_TRUE(m_released.empty());
}

TEST_F(MoveData, ARenameFailingHalfWayPutsBackWhatHadMoved)
{
    Tree data = fill_data_folder(m_source);
    Tree before = snapshot(m_source);
    std::vector<std::string> renames;
    auto failing = [&](const fs::path& from, const fs::path& to) -> std::error_code {
        renames.push_back(from.filename().string() + (from.parent_path() == m_source ? " out" : " back"));
        if (from == m_source / "data.sqlite")
            return std::make_error_code(std::errc::permission_denied);
        return commands::system_rename(from, to);
    };
    auto status = commands::move_data(m_source.string(), m_target.string(), {}, failing);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "Permission denied (os error 13)");
    EXPECT_EQ(renames, (std::vector<std::string>{"settings.json out", "data.sqlite out", "settings.json back"}));
    EXPECT_EQ(snapshot(m_source), before);
    EXPECT_EQ(snapshot(m_target), Tree{});
}

TEST_F(MoveData, ARenameThatCannotBeUndoneIsNamedInTheError)
{
    fill_data_folder(m_source);
    auto failing = [&](const fs::path& from, const fs::path& to) -> std::error_code {
        if (from == m_source / "pictures" || from.parent_path() == m_target)
            return std::make_error_code(std::errc::io_error);
        return commands::system_rename(from, to);
    };
    auto status = commands::move_data(m_source.string(), m_target.string(), {}, failing);
    ASSERT_FALSE(status.ok());
    const auto& text = status.error().message;
    EXPECT_EQ(text.rfind("Input/output error (os error 5); ", 0), 0u) << text;
    EXPECT_NE(text.find("data.sqlite stays in " + m_target.string()), std::string::npos) << text;
    EXPECT_NE(text.find("settings.json stays in " + m_target.string()), std::string::npos) << text;
    // Nothing is lost: each entry is whole in one folder or the other.
    EXPECT_TRUE(fs::exists(m_target / "settings.json") && fs::exists(m_target / "data.sqlite"));
    EXPECT_TRUE(fs::exists(m_source / "pictures" / "a.jpg"));
}

std::error_code cross_device(const fs::path&, const fs::path&) { return std::make_error_code(std::errc::cross_device_link); }

TEST_F(MoveData, AnotherFileSystemIsReachedByCopyingThenRemovingTheOriginals)
{
    Tree data = fill_data_folder(m_source);
    fs::create_symlink("a.jpg", m_source / "pictures" / "link.jpg");
    data["pictures/link.jpg"] = "-> a.jpg";
    ::chmod((m_source / "data.sqlite").c_str(), 0640);
    write_file(m_target / "settings.json", "old settings");

    auto status = commands::move_data(m_source.string(), m_target.string(), {}, cross_device);
    ASSERT_TRUE(status.ok()) << status.error().message;
    Tree arrived = snapshot(m_target);
    EXPECT_EQ(take_set_aside(arrived).second, (Tree{{"settings.json", "old settings"}}));
    EXPECT_EQ(arrived, data);
    EXPECT_EQ(snapshot(m_source), (Tree{{"data.json", "legacy"}}));
    EXPECT_EQ(fs::status(m_target / "data.sqlite").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(MoveData, AFailedCopyRemovesThePartialCopiesAndKeepsTheSourceWhole)
{
    fill_data_folder(m_source);
    // A named pipe is no picture: the copy refuses it half-way through the pictures folder.
    ASSERT_EQ(::mkfifo((m_source / "pictures" / "2024" / "pipe").c_str(), 0600), 0);
    Tree before = snapshot(m_source);
    write_file(m_target / "notes.txt", "not ours");

    auto status = commands::move_data(m_source.string(), m_target.string(), {}, cross_device);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "Operation not supported (os error 95)");
    EXPECT_EQ(snapshot(m_source), before);
    EXPECT_EQ(snapshot(m_target), (Tree{{"notes.txt", "not ours"}}));
}

TEST_F(MoveData, SourceWithoutSettingsAcrossFileSystemsKeepsItsData)
{
    fill_data_folder(m_source);
    fs::remove(m_source / "settings.json");
    Tree before = snapshot(m_source);
    auto status = commands::move_data(m_source.string(), m_target.string(), {}, cross_device);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "No such file or directory (os error 2)");
    EXPECT_EQ(snapshot(m_source), before);
    EXPECT_EQ(snapshot(m_target), Tree{});
}

TEST_F(MoveData, RealMoveToAnotherFileSystem)
{
    struct stat here {}, shm {};
    if (::stat(m_root.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm is not another writable file system here";
    fs::path other = make_temp_folder_in("/dev/shm");
    Tree data = fill_data_folder(m_source);

    auto answer = move(m_source.string(), other.string());
    Tree arrived = snapshot(other);
    Tree left = snapshot(m_source);
    std::error_code ignored;
    fs::remove_all(other, ignored);

    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(arrived, data);
    EXPECT_EQ(left, (Tree{{"data.json", "legacy"}}));
    EXPECT_EQ(m_released, std::vector<fs::path>{m_source});
    EXPECT_TRUE(m_taken_up.empty());
}

}  // namespace
}  // namespace pivoine::testing
