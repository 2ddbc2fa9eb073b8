// Moves that need the system's own means: a process killed half-way, links, modes, a named pipe, /dev/shm.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../move_data_fixture.h"

namespace pivoine::testing {
namespace {

// Across file systems too, where a failed copy (a named pipe is no picture) is removed.
TEST_F(MoveData, AFailedCopyPutsTheTargetsOwnDataSetBack)
{
    fill_data_folder(m_source);
    write_file(m_target / "data.sqlite", "older database");
    write_file(m_target / "pictures" / "photo.jpg", "old picture");
    Tree target_before = snapshot(m_target);
    ASSERT_EQ(::mkfifo((m_source / "pictures" / "pipe").c_str(), 0600), 0);
    // cross_device answers every rename with the cross-device error, so the copying path is forced
    // although both folders lie under one temporary root.
    EXPECT_FALSE(commands::move_data(m_source.string(), m_target.string(), {}, cross_device));
    EXPECT_EQ(snapshot(m_target), target_before);
}

// A power cut at any moment of a move, then a start: config.json still names the source, so
// the move is undone, and both folders are as they were; once config.json names the target,
// the move stands.
TEST_F(MoveData, AMoveCutOffAtAnyMomentIsUndoneAtTheNextStart)
{
    // The journal and config.json live outside both data folders, so the snapshots compared below
    // never contain them.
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
        // The recorded path ends in a slash that the path given to move_data lacks, so the
        // decision to undo cannot hang on the two being spelled alike.
        write_file(config, Json{{"dataPath", m_source.string() + "/"}}.dump());
        // The move runs in a child because SIGKILL lets no destructor or undo code run: the parent
        // finds the folders exactly as the last finished rename left them.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int count = 0;
            auto cut_off = [&](const fs::path& from, const fs::path& to) {
                // The count is tested before the rename is made. With renames_done at 2, the calls
                // numbered 0 and 1 go through and the third kills the process, so two renames are
                // on disk. With 4, none of the four calls matches and the kill after move_data
                // ends the child.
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
        // The journal is what the next start works from, so it has to outlive the process even
        // when all the renames were done.
        ASSERT_TRUE(fs::exists(journal)) << renames_done;

        commands::finish_interrupted_move(journal, config);
        // The same two trees serve every round, since a full undo is also the starting state of
        // the next one.
        EXPECT_EQ(snapshot(m_source), source_before) << renames_done;
        EXPECT_EQ(snapshot(m_target), target_before) << renames_done;
        EXPECT_FALSE(fs::exists(journal)) << renames_done;
    }

    // A successful move still leaves its journal, as the round with 4 showed. Once config.json
    // names the target, finish_interrupted_move has only the journal to remove.
    ASSERT_TRUE(commands::move_data(m_source.string(), m_target.string(), {}, commands::system_rename, journal));
    write_file(config, Json{{"dataPath", m_target.string()}}.dump());
    const Tree moved = snapshot(m_target);
    commands::finish_interrupted_move(journal, config);
    EXPECT_EQ(snapshot(m_target), moved);
    EXPECT_EQ(snapshot(m_source), (Tree{{"data.json", "legacy"}}));
    EXPECT_FALSE(fs::exists(journal));
}

TEST_F(MoveData, TheSameFolderInAnySpellingIsRefusedAndNothingIsTouched)
{
    fill_data_folder(m_source);
    Tree before = snapshot(m_source);
    fs::create_symlink(m_source, m_root / "link");
    const std::string source = m_source.string();
    // Only the first spelling equals the source as text. The others need slashes and dots
    // resolved, and the link needs the file system to tell that both paths lead to one folder.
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
        // Each spelling stands once as the target and once as the source, since either argument
        // may be the oddly written one.
        for (bool swapped : {false, true}) {
            auto answer = swapped ? move(spelling, source) : move(source, spelling);
            ASSERT_FALSE(answer.ok()) << spelling;
            EXPECT_NE(answer.error().message.find("data folder itself"), std::string::npos) << answer.error().message;
            EXPECT_EQ(snapshot(m_source), before) << spelling;
        }
    }
    // Refusal has to come before the release: the holder of the files must not be made to let go
    // for a move that cannot start.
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
    // The first two cases put the source below the target's pictures and at pictures itself. The
    // other three repeat these layouts with a link on one side, where comparing the path text
    // would show no nesting.
    const std::vector<Case> cases = {
        {outer / "pictures" / "pivoine", outer},
        {outer / "pictures", outer},
        {outer / "pictures" / "pivoine", m_root / "link-to-A"},
        {outer / "pictures", m_root / "link-to-A" / ""},
        {m_root / "link-to-A" / "pictures" / "pivoine", outer},
    };
    for (const auto& [source, target] : cases) {
        // The cases fill pictures at different depths, so what the previous one left must go, or
        // the source would hold foreign entries.
        fs::remove_all(outer / "pictures");
        fs::create_directories(source);
        fill_data_folder(source);
        // The outer folder contains both source and target in each case, so this one tree covers
        // the two of them.
        Tree before = snapshot(outer);
        auto answer = move(source.string(), target.string());
        ASSERT_FALSE(answer.ok()) << source << " -> " << target;
        EXPECT_NE(answer.error().message.find("nothing was moved"), std::string::npos) << answer.error().message;
        EXPECT_EQ(snapshot(outer), before) << source << " -> " << target;
    }
    EXPECT_TRUE(m_released.empty());
}

TEST_F(MoveData, AnotherFileSystemIsReachedByCopyingThenRemovingTheOriginals)
{
    Tree data = fill_data_folder(m_source);
    // The link itself must arrive, not a copy of the picture it points to. It is added to the
    // expected tree by hand because fill_data_folder took that tree before the link existed.
    fs::create_symlink("a.jpg", m_source / "pictures" / "link.jpg");
    data["pictures/link.jpg"] = "-> a.jpg";
    ::chmod((m_source / "data.sqlite").c_str(), 0640);
    write_file(m_target / "settings.json", "old settings");

    auto status = commands::move_data(m_source.string(), m_target.string(), {}, cross_device);
    ASSERT_TRUE(status.ok()) << status.error().message;
    Tree arrived = snapshot(m_target);
    // take_set_aside also strips the kept folder out of arrived, so it has to run before arrived
    // is compared with the moved data.
    EXPECT_EQ(take_set_aside(arrived).second, (Tree{{"settings.json", "old settings"}}));
    EXPECT_EQ(arrived, data);
    EXPECT_EQ(snapshot(m_source), (Tree{{"data.json", "legacy"}}));
    // The mode is the 0640 given to the source file: a copy created with plain defaults, 0644
    // under the usual umask, would fail here.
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
    // 95 is EOPNOTSUPP on Linux, so number and text tie this check to that system.
    EXPECT_EQ(status.error().message, "Operation not supported (os error 95)");
    EXPECT_EQ(snapshot(m_source), before);
    EXPECT_EQ(snapshot(m_target), (Tree{{"notes.txt", "not ours"}}));
}

TEST_F(MoveData, RealMoveToAnotherFileSystem)
{
    struct stat here {}, shm {};
    // Equal device numbers mean one file system, where a plain rename would succeed and the copy
    // would go untested.
    if (::stat(m_root.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm is not another writable file system here";
    fs::path other = make_temp_folder_in("/dev/shm");
    Tree data = fill_data_folder(m_source);

    // This folder lies outside m_root, which is all that TearDown removes. Both trees are
    // therefore read and the folder deleted before the first ASSERT, which would leave the test
    // early on failure.
    auto answer = move(m_source.string(), other.string());
    Tree arrived = snapshot(other);
    Tree left = snapshot(m_source);
    std::error_code ignored;
    fs::remove_all(other, ignored);

    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(arrived, data);
    EXPECT_EQ(left, (Tree{{"data.json", "legacy"}}));
    EXPECT_EQ(m_released, std::vector<fs::path>{m_source});
    // After a successful move the holder must not take the source up again, as its database is no
    // longer there.
    EXPECT_TRUE(m_taken_up.empty());
}

}  // namespace
}  // namespace pivoine::testing
