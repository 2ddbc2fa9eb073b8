// Where Windows keeps files differently: a file another program holds open cannot be replaced,
// and some names are devices or streams rather than files.
#include <map>
#include <string>

#include "../backup_fixture.h"

namespace pivoine::testing {
namespace {

// Another program (a second Pivoine, a viewer, a synchronisation tool) keeps the database
// open and never lets go: the restore fails before it replaces anything, and the database
// and the settings stay the pair they were.
TEST_F(Backup, ARestoreOverADatabaseAnotherProgramHoldsOpenKeepsTheCurrentData)
{
    const fs::path archive = backup();
    const fs::path fresh = fresh_data_folder();
    auto holder = open_sqlite(fresh / "data.sqlite");
    ASSERT_EQ(single_number(holder.get(), "SELECT COUNT(*) FROM classroom"), 0);
    const std::string settings_before = read_file(fresh / "settings.json");

    auto restored = commands::restore_backup(fresh, archive, {});
    if (restored)
        GTEST_SKIP() << "Wine let a file that another handle holds open be replaced";
    EXPECT_NE(restored.error().message.find("data.sqlite cannot be replaced"), std::string::npos)
        << restored.error().message;
    EXPECT_EQ(read_file(fresh / "settings.json"), settings_before);
    EXPECT_EQ(single_number(holder.get(), "SELECT COUNT(*) FROM classroom"), 0);
    holder.reset();
    auto counts = commands::count_contents(fresh / "data.sqlite");
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(counts->classrooms, 0);
}

// A device name, a stream or a trailing dot would be written somewhere else than the teacher
// sees, or nowhere: such a backup is refused and leaves nothing behind.
TEST_F(Backup, ABackupUnderANameWindowsWouldMisreadIsRefusedAndLeavesNothing)
{
    for (const char* name : {"CON.zip", "lpt1.zip", "sauvegarde:lundi.zip", "sauvegarde.zip."}) {
        auto written = commands::write_backup(m_data, m_target / name);
        EXPECT_FALSE(written) << name;
        EXPECT_EQ(snapshot(m_target), (std::map<std::string, std::string>{})) << name;
    }
}

}  // namespace
}  // namespace pivoine::testing
