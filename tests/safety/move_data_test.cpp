/*
 * Moves data folders and compares the complete trees of source and target before and after. Tests
 * that go through the router also see when the source was released and what both folders held
 * then; those that call move_data directly pass their own rename function to make a chosen step
 * fail. The rule behind them is that a move either completes, with the target's former data kept
 * aside, or puts both folders back, and that an entry which cannot be put back is named in the
 * error.
 */
#include "move_data_fixture.h"

namespace pivoine::testing {
namespace {

TEST_F(MoveData, MovesTheThreeEntriesToAnEmptyFolderAfterReleasingTheSource)
{
    Tree data = fill_data_folder(m_source);
    Tree before = snapshot(m_source);
    auto answer = move(m_source.string(), m_target.string() + "/");
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_EQ(*answer, Json(true));

    EXPECT_EQ(snapshot(m_target), data);
    EXPECT_EQ(snapshot(m_source), (Tree{{"data.json", "legacy"}}));
    // A single release is required first, because m_at_release keeps only the trees seen at the
    // latest one.
    ASSERT_EQ(m_released, std::vector<fs::path>{m_source});
    EXPECT_EQ(m_at_release.first, before);
    EXPECT_EQ(m_at_release.second, Tree{});
}


// A target that holds a data set of its own (an older copy on a USB key, say): nothing of it
// is lost. It is kept in a folder of its own beside the data that arrived.
TEST_F(MoveData, KeepsTheTargetsOwnDataSetAside)
{
    Tree data = fill_data_folder(m_source);
    write_file(m_target / "data.sqlite", "older database");
    // SQLite finds a rollback journal by the database's name. Left in place, this one could be
    // taken for the journal of the database that arrives, so it has to be set aside too.
    write_file(m_target / "data.sqlite-journal", "its journal");
    write_file(m_target / "settings.json", "old settings");
    write_file(m_target / "pictures" / "photo.jpg", "old picture");
    write_file(m_target / "snapshots" / "2020-01-01_00-00-00" / "data.sqlite", "older snapshot");
    write_file(m_target / "notes.txt", "not ours");
    Tree target_before = snapshot(m_target);
    // A move does not replace notes.txt, so it is expected to stay in place and not in the folder
    // kept aside.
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
    // The entries move in this order, so the undo is tried with none, one and two of them already
    // in the target.
    for (const char* failing_entry : {"settings.json", "data.sqlite", "pictures"}) {
        auto failing = [&](const fs::path& from, const fs::path& to) -> std::error_code {
            // Only a rename out of the source is refused; those that put entries back go through,
            // so the undo itself can succeed.
            if (from == m_source / failing_entry)
                return std::make_error_code(std::errc::permission_denied);
            return commands::system_rename(from, to);
        };
        EXPECT_FALSE(commands::move_data(m_source.string(), m_target.string(), {}, failing)) << failing_entry;
        EXPECT_EQ(snapshot(m_source), source_before) << failing_entry;
        EXPECT_EQ(snapshot(m_target), target_before) << failing_entry;
    }
}

TEST_F(MoveData, TheSnapshotsGoAlongAndTheTargetsOwnAreKept)
{
    Tree data = fill_data_folder(m_source);
    write_file(m_source / "snapshots" / "2026-12-16_14-00-00" / "data.sqlite", "snapshot");
    write_file(m_target / "snapshots" / "2020-01-01_00-00-00" / "data.sqlite", "someone else's");
    ASSERT_TRUE(move(m_source.string(), m_target.string()).ok());

    // fill_data_folder returned its tree before the snapshot was written, so its entries are added
    // here, folders included, because the tree lists each folder as well.
    Tree expected = data;
    expected["snapshots"] = "<dir>";
    expected["snapshots/2026-12-16_14-00-00"] = "<dir>";
    expected["snapshots/2026-12-16_14-00-00/data.sqlite"] = "snapshot";
    Tree arrived = snapshot(m_target);
    // The lookup with at throws when the path is absent, which fails the test, so a lost snapshot
    // cannot pass as an empty text.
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

    // The missing file stops the move only after the source was released. That is why the function
    // returned by the release callback is expected to have run once.
    auto answer = move(m_source.string(), m_target.string());
    ASSERT_FALSE(answer.ok());
    // The system's text for a missing file (ENOENT, ERROR_FILE_NOT_FOUND: both 2).
    EXPECT_TRUE(answer.error().message.ends_with(" (os error 2)")) << answer.error().message;
    EXPECT_EQ(snapshot(m_source), before);
    // The target's own settings are back where they were.
    EXPECT_EQ(snapshot(m_target), (Tree{{"settings.json", "old settings"}}));
    // The program goes on in the source: its files are given back to their holder, whole.
    EXPECT_EQ(m_taken_up, std::vector<Tree>{before});
}

TEST_F(MoveData, UnsafeTargetsAreRefused)
{
    fill_data_folder(m_source);
    Tree before = snapshot(m_source);
    // An empty or relative path depends on the working directory for its meaning. The last two lie
    // inside the pictures folder, which would have to be moved into itself.
    for (const std::string& target : {std::string(""), std::string("relative/folder"),
                                      (m_source / "pictures").string(), (m_source / "pictures" / "2024").string()}) {
        auto answer = move(m_source.string(), target);
        ASSERT_FALSE(answer.ok()) << target;
        EXPECT_EQ(snapshot(m_source), before) << target;
    }
    ASSERT_FALSE(move("", m_target.string()).ok());
    // One check covers all five calls, since m_released grows with each release and is not emptied
    // in between.
    EXPECT_TRUE(m_released.empty());
}

TEST_F(MoveData, ARenameFailingHalfWayPutsBackWhatHadMoved)
{
    Tree data = fill_data_folder(m_source);
    Tree before = snapshot(m_source);
    std::vector<std::string> renames;
    auto failing = [&](const fs::path& from, const fs::path& to) -> std::error_code {
        // With an empty target there is nothing to set aside, so a rename that does not start in
        // the source is part of the undo.
        renames.push_back(from.filename().string() + (from.parent_path() == m_source ? " out" : " back"));
        if (from == m_source / "data.sqlite")
            return std::make_error_code(std::errc::permission_denied);
        return commands::system_rename(from, to);
    };
    auto status = commands::move_data(m_source.string(), m_target.string(), {}, failing);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "Permission denied (os error 13)");
    // settings.json leaves and data.sqlite is refused, so only settings.json has to return. The
    // entry that failed is not put back, and pictures is not even tried.
    EXPECT_EQ(renames, (std::vector<std::string>{"settings.json out", "data.sqlite out", "settings.json back"}));
    EXPECT_EQ(snapshot(m_source), before);
    EXPECT_EQ(snapshot(m_target), Tree{});
}

TEST_F(MoveData, ARenameThatCannotBeUndoneIsNamedInTheError)
{
    fill_data_folder(m_source);
    auto failing = [&](const fs::path& from, const fs::path& to) -> std::error_code {
        // Two failures are combined: pictures cannot leave the source, and nothing can leave the
        // target, so the undo of the two entries already moved fails as well.
        if (from == m_source / "pictures" || from.parent_path() == m_target)
            return std::make_error_code(std::errc::io_error);
        return commands::system_rename(from, to);
    };
    auto status = commands::move_data(m_source.string(), m_target.string(), {}, failing);
    ASSERT_FALSE(status.ok());
    const auto& text = status.error().message;
    // Searching backwards from position 0 matches only at the start: the cause of the failure must
    // come first, and what could not be undone after it.
    EXPECT_EQ(text.rfind("Input/output error (os error 5); ", 0), 0u) << text;
    EXPECT_NE(text.find("data.sqlite stays in " + m_target.string()), std::string::npos) << text;
    EXPECT_NE(text.find("settings.json stays in " + m_target.string()), std::string::npos) << text;
    // Nothing is lost: each entry is whole in one folder or the other.
    EXPECT_TRUE(fs::exists(m_target / "settings.json") && fs::exists(m_target / "data.sqlite"));
    EXPECT_TRUE(fs::exists(m_source / "pictures" / "a.jpg"));
}


TEST_F(MoveData, SourceWithoutSettingsAcrossFileSystemsKeepsItsData)
{
    fill_data_folder(m_source);
    fs::remove(m_source / "settings.json");
    Tree before = snapshot(m_source);
    // The rename function answers cross-device without looking at the file, so error 2 shows that
    // the missing file itself is reported and not the refused rename.
    auto status = commands::move_data(m_source.string(), m_target.string(), {}, cross_device);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().message.ends_with(" (os error 2)")) << status.error().message;
    EXPECT_EQ(snapshot(m_source), before);
    EXPECT_EQ(snapshot(m_target), Tree{});
}

}  // namespace
}  // namespace pivoine::testing
