#include "safety/backup_archive.h"

#include "backup_fixture.h"

namespace pivoine::testing {
namespace {

// Teachers name their folders and photographs in French: a backup of a data folder whose
// path and picture names leave ASCII restores into another such folder, byte for byte.
TEST_F(Backup, NamesOutsideAsciiSurviveABackupAndARestore)
{
    const fs::path data = m_root / path_from_utf8("Données de l'école ✿");
    make_data_folder(data);
    const std::string photo = pattern_bytes(5000, 3);
    write_file(data / "pictures" / path_from_utf8("Élodie à la fête") / path_from_utf8("goûter été.jpg"), photo);
    const fs::path usb = m_root / path_from_utf8("Clé USB Noël");
    fs::create_directories(usb);

    auto written = commands::write_backup(data, commands::backup_path_in(usb));
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(written->skipped_pictures, 0u);
    EXPECT_EQ(written->archive.parent_path(), usb);

    const fs::path fresh = m_root / path_from_utf8("Nouvelle année Ça");
    fs::create_directories(fresh / "pictures");
    create_schema(open_sqlite(fresh / "data.sqlite").get());
    auto restored = commands::restore_backup(fresh, written->archive, {});
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(snapshot(fresh / "pictures"), snapshot(data / "pictures"));
    EXPECT_EQ(read_file(fresh / "pictures" / path_from_utf8("Élodie à la fête") / path_from_utf8("goûter été.jpg")), photo);
    auto counts = commands::count_contents(fresh / "data.sqlite");
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(counts->classrooms, 2);
}

// The database and the settings are replaced together or not at all: whichever of the two
// cannot be put in place, the data folder keeps its own pair.
TEST_F(Backup, ARestoreThatCannotPutOneFileInPlaceKeepsTheCurrentDatabaseAndSettings)
{
    auto archive = backup();
    for (const char* missing : {"data.sqlite", "settings.json"}) {
        fs::path fresh = fresh_data_folder();
        const std::string settings_before = read_file(fresh / "settings.json");
        // Once the connections are released, the staged file disappears: its rename fails.
        auto restored = commands::restore_backup(fresh, archive, [&](const fs::path& folder) -> std::function<void()> {
            fs::remove(folder / commands::staging_folder_name / missing);
            return {};
        });
        ASSERT_FALSE(restored) << missing;
        EXPECT_NE(restored.error().message.find(std::string(missing) + " cannot be replaced"), std::string::npos)
            << restored.error().message;
        EXPECT_EQ(read_file(fresh / "settings.json"), settings_before) << missing;
        auto counts = commands::count_contents(fresh / "data.sqlite");
        ASSERT_TRUE(counts) << missing;
        EXPECT_EQ(counts->classrooms, 0) << missing;
        fs::remove_all(fresh);
    }
}

// A restore cut off by a crash leaves its staging folder, as large as the archive; the next
// start removes it before it measures the free space for its snapshot.
TEST_F(Backup, TheStartRemovesAStagingFolderLeftByARestoreCutOff)
{
    main_loop::bind_to_current_thread();
    write_file(m_data / commands::staging_folder_name / "pictures" / "a1.jpg", "half a restore");
    Router router;
    EventHub events;
    WorkerPool pool(1);
    register_safety_commands(router, events, pool, {}, {});
    auto answer = call(router, "take_snapshot", {{"dataFolder", m_data.string()}, {"reason", "start"}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_FALSE(fs::exists(m_data / commands::staging_folder_name));
    EXPECT_TRUE(fs::exists(m_data / "pictures" / "a1.jpg"));
}

}  // namespace
}  // namespace pivoine::testing
