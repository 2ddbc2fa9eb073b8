/*
 * Exercises taking, listing, thinning out and restoring snapshots on a real SQLite database in a
 * temporary folder. Tests pass the time in through SnapshotOptions, so names, daily limits and
 * retention can be checked without waiting. A snapshot is a folder under `snapshots` with its own
 * data.sqlite and settings.json, and its name is the key that restore_snapshot takes. Restoring
 * adds a snapshot of the current state first, so the tests follow both the data folder and the
 * list.
 */
#include "safety/snapshots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "safety/data_restore.h"
#include "data_folder_test_support.h"
#include "pivoine_database_fixture.h"

namespace pivoine::testing {
namespace {

namespace fs = std::filesystem;
using commands::Clock;
using commands::SnapshotOptions;

// Gives a whole hour in UTC, the zone snapshot names are expected in: utc_day(2026, 12, 16, 14)
// leads to the name "2026-12-16_14-00-00".
Clock::time_point utc_day(int year, unsigned month, unsigned day, int hour = 8)
{
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / day} + hours{hour};
}

std::vector<std::string> names_of(const std::vector<commands::SnapshotInfo>& list)
{
    std::vector<std::string> names;
    for (const auto& info : list)
        names.push_back(info.name);
    return names;
}

class Snapshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = make_temp_folder_in(::testing::TempDir());
        m_data = m_root / "data";
        make_data_folder(m_data);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Returns the new snapshot's name, or an empty string both when taking it failed and when it
    // succeeded without making one; only the failure is recorded as a test failure.
    std::string take(std::string_view reason, Clock::time_point now)
    {
        auto taken = commands::take_snapshot(m_data, reason, SnapshotOptions{now});
        EXPECT_TRUE(taken) << (taken ? "" : taken.error().message);
        return taken && *taken ? **taken : std::string();
    }

    fs::path m_root;
    fs::path m_data;
};

TEST_F(Snapshots, ASnapshotTakenWhileTheProgramWritesIsWholeAndHoldsEveryCommittedWrite)
{
    std::atomic<long long> committed = 0;
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        auto db = open_sqlite(m_data / "data.sqlite");
        for (long long i = 1; !stop; ++i) {
            exec(db.get(), "BEGIN; INSERT INTO classroom VALUES ('c" + std::to_string(i) +
                               "','Classe',2026,FALSE); INSERT INTO student VALUES ('p" + std::to_string(i) +
                               "','c" + std::to_string(i) + "','Élève',''); COMMIT;");
            // Stored only after COMMIT has returned, so a reader that sees i knows that
            // transactions 1 to i are in the database.
            committed = i;
            // The program writes between pauses; a loop with none can hold the database's
            // write lock so steadily, on a loaded machine, that the copy's read lock waits
            // out its whole busy timeout.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // A failed assertion returns early: the writer must still be stopped and joined, or the
    // thread's destructor aborts the run and hides the failure's message.
    struct StopWriter {
        std::atomic<bool>& stop;
        std::thread& writer;
        ~StopWriter()
        {
            stop = true;
            writer.join();
        }
    } stop_writer{stop, writer};
    // Makes sure the writer is well under way before the first snapshot, so that the copy really
    // competes with writes.
    while (committed < 20)
        std::this_thread::yield();

    for (int round = 0; round < 5; ++round) {
        long long before = committed;
        // Each round is dated a day later than the one before, so the five snapshots fall on
        // different days however quickly the rounds run.
        auto name = take("start", Clock::now() + std::chrono::hours(24 * round));
        long long after = committed;
        ASSERT_FALSE(name.empty());
        auto copy = m_data / "snapshots" / name / "data.sqlite";
        ASSERT_TRUE(commands::check_database(copy)) << "round " << round;
        auto db = open_sqlite(copy);
        // The prefixes pick out the writer's rows alone: the fixture's classrooms are "ms" and
        // "gs", and its pupils' ids begin with those names too, not with "p".
        long long classrooms = single_number(db.get(), "SELECT COUNT(*) FROM classroom WHERE id LIKE 'c%'");
        // Every transaction committed before the snapshot began is in it, none of those after
        // it ended, and none half: each classroom came with its pupil in one transaction.
        EXPECT_GE(classrooms, before);
        EXPECT_LE(classrooms, after);
        EXPECT_EQ(single_number(db.get(), "SELECT COUNT(*) FROM student WHERE id LIKE 'p%'"), classrooms);
        EXPECT_EQ(read_file(m_data / "snapshots" / name / "settings.json"), read_file(m_data / "settings.json"));
    }
}

TEST_F(Snapshots, AYearOfDailyStartsKeepsTheTenNewestAndTheNewestOfEachOfTwelveMonths)
{
    using namespace std::chrono;
    std::size_t most = 0;
    // Starting in December 2025 covers thirteen months, one more than is kept, so the oldest month
    // has to disappear by the end.
    for (auto day = sys_days{2025y / 12 / 1}; day <= sys_days{2026y / 12 / 31}; day += days{1}) {
        SnapshotOptions options{day + hours{8}};
        options.once_a_day = true;
        ASSERT_TRUE(commands::take_snapshot(m_data, "start", options));
        // A second start the same day takes none.
        options.now = day + hours{17};
        // Nothing to do counts as success here: the result holds an empty optional, not an error.
        auto again = commands::take_snapshot(m_data, "start", options);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->has_value());
        most = std::max(most, commands::list_snapshots(m_data).size());
    }
    // December 31 down to 22 are the ten newest. December's own newest is among them, so the
    // twelve months add only the last days of November back to January: 10 + 11 = 21 names, newest
    // first.
    std::vector<std::string> expected;
    for (int day = 31; day >= 22; --day)
        expected.push_back("2026-12-" + std::to_string(day) + "_08-00-00");
    for (const char* last : {"2026-11-30", "2026-10-31", "2026-09-30", "2026-08-31", "2026-07-31", "2026-06-30",
                             "2026-05-31", "2026-04-30", "2026-03-31", "2026-02-28", "2026-01-31"})
        expected.push_back(std::string(last) + "_08-00-00");
    EXPECT_EQ(names_of(commands::list_snapshots(m_data)), expected);
    // The limit held on every day of the run, not just the last: at most ten recent ones plus
    // twelve monthly ones, if none coincide.
    EXPECT_LE(most, 10u + 12u);
}

TEST_F(Snapshots, SnapshotsInOneSecondGetDistinctNamesAndAreListedNewestFirstWithTheirContent)
{
    auto now = utc_day(2026, 12, 16, 14);
    EXPECT_EQ(take("delete-classroom", now), "2026-12-16_14-00-00");
    // The second snapshot of the same second gets the suffix "-2" and counts as the newer one in
    // the list.
    EXPECT_EQ(take("delete-pupil", now), "2026-12-16_14-00-00-2");
    auto list = commands::list_snapshots(m_data);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "2026-12-16_14-00-00-2");
    EXPECT_EQ(list[0].reason, "delete-pupil");
    ASSERT_TRUE(list[0].counts);
    // The fixture has 3 + 2 pupils with one acquired skill each, so the skills not yet acquired
    // are left out of the 5 results.
    EXPECT_EQ(list[0].counts->classrooms, 2);
    EXPECT_EQ(list[0].counts->pupils, 5);
    EXPECT_EQ(list[0].counts->results, 5);
}

TEST_F(Snapshots, TheEarlierYearsOfAHandedOverNotebookAreNotCountedAsClassrooms)
{
    {
        auto db = open_sqlite(m_data / "data.sqlite");
        exec(db.get(), "CREATE TABLE imported_classroom (classroom VARCHAR(36) PRIMARY KEY,notebook VARCHAR(64) NOT NULL,"
                       "importedAt TEXT)");
        // The tables now hold 3 classrooms and 6 pupils; the row in imported_classroom takes this
        // one, its pupil and its result out of the counts, back to 2, 5 and 5.
        add_classroom(db.get(), "ps-elsewhere", 1);
        exec(db.get(), "INSERT INTO imported_classroom VALUES ('ps-elsewhere','notebook-1','2026-09-01')");
    }
    take("delete-pupil", utc_day(2026, 12, 16, 14));
    auto list = commands::list_snapshots(m_data);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].counts);
    EXPECT_EQ(list[0].counts->classrooms, 2);
    EXPECT_EQ(list[0].counts->pupils, 5);
    EXPECT_EQ(list[0].counts->results, 5);
}

TEST_F(Snapshots, AFolderLeftByASnapshotCutOffIsNeverListedAndIsRemovedNextTime)
{
    // The ".partial-" prefix marks the folder as unfinished. It is dated a day before the snapshot
    // that has to clear it away.
    write_file(m_data / "snapshots" / ".partial-2026-12-15_10-00-00" / "data.sqlite", "half");
    EXPECT_TRUE(commands::list_snapshots(m_data).empty());
    take("start", utc_day(2026, 12, 16));
    EXPECT_FALSE(fs::exists(m_data / "snapshots" / ".partial-2026-12-15_10-00-00"));
    EXPECT_EQ(commands::list_snapshots(m_data).size(), 1u);
}

TEST_F(Snapshots, NoSnapshotIsWrittenWhenTheDiskWouldBeLeftTooFull)
{
    SnapshotOptions options{utc_day(2026, 12, 16)};
    // 2^60 bytes, about a million terabytes, is more than a test machine has free, so the refusal
    // does not depend on its disk.
    options.free_space_floor = std::uintmax_t(1) << 60;
    auto taken = commands::take_snapshot(m_data, "start", options);
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().message.find("not enough free space"), std::string::npos);
    // The helper returns an empty tree for a missing folder too, so this holds whether or not
    // `snapshots` was created; a leftover partial folder would fail it.
    EXPECT_TRUE(snapshot(m_data / "snapshots").empty());
}

TEST_F(Snapshots, AClassroomDeletedByMistakeComesBackAndTheRestoreCanItselfBeUndone)
{
    auto before_delete = take("delete-classroom", utc_day(2026, 12, 16, 9));
    {
        // The connection lives only in this block, so it is closed before the restore begins.
        auto db = open_sqlite(m_data / "data.sqlite");
        exec(db.get(), "DELETE FROM student_skill WHERE student LIKE 'gs-%'; DELETE FROM student WHERE classroom = 'gs';"
                       "DELETE FROM classroom WHERE id = 'gs'");
    }
    write_file(m_data / "settings.json", R"({"schoolName":"Changed"})");
    std::vector<fs::path> released;
    int taken_up = 0;
    auto release = [&](const fs::path& folder) -> std::function<void()> {
        released.push_back(folder);
        // The returned function would give the folder back to its holder; the count must stay at 0
        // when a restore succeeds.
        return [&] { ++taken_up; };
    };

    ASSERT_TRUE(commands::restore_snapshot(m_data, before_delete, release, SnapshotOptions{utc_day(2026, 12, 16, 10)}));
    EXPECT_EQ(released, std::vector<fs::path>{m_data});
    EXPECT_EQ(taken_up, 0);
    {
        auto db = open_sqlite(m_data / "data.sqlite");
        EXPECT_EQ(single_number(db.get(), "SELECT COUNT(*) FROM student WHERE classroom = 'gs'"), 2);
    }
    EXPECT_EQ(read_file(m_data / "settings.json"), R"({"schoolName":"École des Lilas"})");
    EXPECT_FALSE(fs::exists(m_data / commands::staging_folder_name));

    // The state just before the restore was kept: restoring it undoes the restore.
    auto list = commands::list_snapshots(m_data);
    // The list holds the snapshot from 9:00 and the one the restore made at 10:00. The later one
    // comes first and has 1 classroom, since "gs" was already deleted by then.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].reason, "restore");
    EXPECT_EQ(list[0].counts->classrooms, 1);
    ASSERT_TRUE(commands::restore_snapshot(m_data, list[0].name, release, SnapshotOptions{utc_day(2026, 12, 16, 11)}));
    auto db = open_sqlite(m_data / "data.sqlite");
    EXPECT_EQ(single_number(db.get(), "SELECT COUNT(*) FROM classroom"), 1);
    EXPECT_EQ(read_file(m_data / "settings.json"), R"({"schoolName":"Changed"})");
}

TEST_F(Snapshots, ADamagedOrUnknownSnapshotIsRefusedAndNothingChanges)
{
    auto name = take("start", utc_day(2026, 12, 16, 9));
    auto copy = m_data / "snapshots" / name / "data.sqlite";
    // Half a file still exists under a valid name, so the restore has to examine the database
    // itself to refuse it.
    fs::resize_file(copy, fs::file_size(copy) / 2);
    // Covers the `snapshots` folder as well, so a refused restore may not even leave behind a
    // snapshot of the current state.
    auto before = snapshot(m_data);
    bool released = false;
    auto release = [&](const fs::path&) -> std::function<void()> {
        released = true;
        return {};
    };
    // In turn: the damaged snapshot, a name that steps out of the `snapshots` folder, and a
    // well-formed name that does not exist.
    for (std::string wanted : {name, std::string("../data"), std::string("2026-01-01_00-00-00")}) {
        EXPECT_FALSE(commands::restore_snapshot(m_data, wanted, release, SnapshotOptions{utc_day(2026, 12, 16, 10)}))
            << wanted;
        EXPECT_EQ(snapshot(m_data), before) << wanted;
    }
    // The refusal must come before the folder's holder is asked to let go of its files.
    EXPECT_FALSE(released);
}

}  // namespace
}  // namespace pivoine::testing
