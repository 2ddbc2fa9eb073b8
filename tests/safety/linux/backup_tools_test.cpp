// Backups checked with the system's own tools (unzip, Python's zipfile), a process killed half-way, links.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

#include "../backup_fixture.h"

namespace pivoine::testing {
namespace {

// Pictures brought in from outside under names a restore would refuse are left out and
// counted, so that the backup that is reported as made restores.
TEST_F(Backup, PicturesWithNamesARestoreRefusesAreLeftOutAndCounted)
{
    write_file(m_data / "pictures" / "back\\slash.jpg", "one");
    write_file(m_data / "pictures" / std::string("latin1-\xE9t\xE9.jpg"), "two");
    auto written = commands::write_backup(m_data, commands::backup_path_in(m_target));
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(written->skipped_pictures, 2u);

    fs::path fresh = fresh_data_folder();
    auto restored = commands::restore_backup(fresh, written->archive, {});
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(read_file(fresh / "pictures" / "2024" / "b2.png"), read_file(m_data / "pictures" / "2024" / "b2.png"));
    EXPECT_FALSE(fs::exists(fresh / "pictures" / "back\\slash.jpg"));
}

TEST_F(Backup, TheArchiveOpensWithTheSystemsToolAndRestoresIntoAFreshDataFolder)
{
    std::vector<std::uint64_t> progress;
    auto archive = commands::backup_path_in(m_target);
    EXPECT_EQ(archive.filename().string().substr(0, 19), "Pivoine-sauvegarde-");
    ASSERT_TRUE(commands::write_backup(m_data, archive, [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_LE(done, total);
        progress.push_back(done);
    }));
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(snapshot(m_target), (std::map<std::string, std::string>{{archive.filename().string(), read_file(archive)}}));

    // unzip checks every member's CRC; then the extracted files are the data folder's own.
    fs::path opened = m_root / "opened";
    ASSERT_EQ(run("unzip -tq " + quoted(archive) + " >/dev/null"), 0);
    ASSERT_EQ(run("unzip -q " + quoted(archive) + " -d " + quoted(opened)), 0);
    EXPECT_EQ(read_file(opened / "pictures" / "2024" / "b2.png"), read_file(m_data / "pictures" / "2024" / "b2.png"));
    EXPECT_EQ(read_file(opened / "settings.json"), read_file(m_data / "settings.json"));
    EXPECT_TRUE(commands::check_database(opened / "data.sqlite"));
    EXPECT_TRUE(fs::exists(opened / "manifest.json"));

    fs::path fresh = fresh_data_folder();
    write_file(fresh / "pictures" / "own.jpg", "a picture of the fresh folder");
    ASSERT_TRUE(commands::restore_backup(fresh, archive, {}));
    auto counts = commands::count_contents(fresh / "data.sqlite");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->classrooms, 2);
    EXPECT_EQ(counts->pupils, 5);
    EXPECT_EQ(counts->results, 5);
    EXPECT_EQ(read_file(fresh / "settings.json"), read_file(m_data / "settings.json"));
    auto restored_pictures = snapshot(fresh / "pictures");
    restored_pictures.erase("own.jpg");
    EXPECT_EQ(restored_pictures, snapshot(m_data / "pictures"));
    // The fresh folder's state before the restore was kept.
    auto list = commands::list_snapshots(fresh);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].reason, "restore");
    EXPECT_FALSE(fs::exists(fresh / commands::staging_folder_name));
}

// Each fault is made with Python's zipfile, which writes archives as any other tool would.
TEST_F(Backup, ADamagedArchiveIsRefusedAndNothingChanges)
{
    auto archive = backup();
    auto size = fs::file_size(archive);
    struct Case {
        const char* fault;
        std::function<void(const fs::path&)> make;
    };
    auto python = [&](const fs::path& damaged, const std::string& body) {
        ASSERT_EQ(run("python3 -c \"import zipfile,sys\nsrc=zipfile.ZipFile(sys.argv[1])\n"
                      "out=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n" + body + "\nout.close()\" " +
                      quoted(archive) + " " + quoted(damaged)),
                  0);
    };
    const std::vector<Case> cases = {
        {"truncated", [&](const fs::path& damaged) {
             fs::copy_file(archive, damaged);
             fs::resize_file(damaged, size / 2);
         }},
        {"one byte altered", [&](const fs::path& damaged) {
             fs::copy_file(archive, damaged);
             std::string bytes = read_file(damaged);
             bytes[size / 3] ^= 0x5A;
             write_file(damaged, bytes);
         }},
        {"a picture missing", [&](const fs::path& damaged) {
             python(damaged, "[out.writestr(i, src.read(i)) for i in src.infolist() if i.filename != 'pictures/a1.jpg']");
         }},
        {"a picture replaced, manifest kept", [&](const fs::path& damaged) {
             python(damaged, "[out.writestr(i, b'other' if i.filename == 'pictures/a1.jpg' else src.read(i)) for i in "
                             "src.infolist()]");
         }},
        {"no manifest", [&](const fs::path& damaged) {
             python(damaged, "[out.writestr(i, src.read(i)) for i in src.infolist() if i.filename != 'manifest.json']");
         }},
        {"a member outside the data folder", [&](const fs::path& damaged) {
             python(damaged, "[out.writestr(i, src.read(i)) for i in src.infolist()]\nout.writestr('../evil.txt', 'x')");
         }},
        {"not an archive", [&](const fs::path& damaged) { write_file(damaged, "Bonjour"); }},
    };

    fs::path fresh = fresh_data_folder();
    auto before = snapshot(fresh);
    int index = 0;
    for (const auto& test : cases) {
        fs::path damaged = m_root / ("damaged-" + std::to_string(index++) + ".zip");
        test.make(damaged);
        bool released = false;
        auto restored = commands::restore_backup(fresh, damaged, [&](const fs::path&) -> std::function<void()> {
            released = true;
            return {};
        });
        EXPECT_FALSE(restored) << test.fault;
        EXPECT_FALSE(released) << test.fault;
        EXPECT_EQ(snapshot(fresh), before) << test.fault;
        EXPECT_FALSE(fs::exists(m_root / "evil.txt"));
    }
}

// Archives crafted to exhaust memory or disk: they are refused before they can, whatever
// their members claim, and nothing of the data folder changes.
TEST_F(Backup, AnArchiveThatWouldExhaustMemoryOrDiskIsCutOff)
{
    auto archive = backup();
    std::error_code error;
    const auto available = fs::space(m_root, error).available;
    ASSERT_FALSE(error);
    struct Case {
        const char* fault;
        std::string python;          // writes sys.argv[2] from the whole backup sys.argv[1]
        std::uintmax_t allowed;      // what the disk may take in all, above the reserve
        std::string expected_error;  // part of the refusal
    };
    // Deflated zeros: a few kilobytes in the archive, megabytes once extracted.
    const std::string copy_all = "src=zipfile.ZipFile(sys.argv[1])\n"
                                 "out=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n"
                                 "[out.writestr(i.filename, src.read(i)) for i in src.infolist() if i.filename!='manifest.json']\n";
    const std::vector<Case> cases = {
        {"a manifest of 17 MB",
         copy_all + "out.writestr('manifest.json', src.read('manifest.json') + b' ' * (17 << 20))\nout.close()",
         std::uintmax_t(1) << 40, "manifest is larger"},
        // Written to a pipe, the members' headers give no size; with the central directory cut
        // off, the archive is read as a stream and nothing says how large a member is.
        {"a member that gives no size, larger than the free space",
         "import io\nclass Pipe(io.RawIOBase):\n def __init__(s): s.b=bytearray()\n def writable(s): return True\n"
         " def write(s, d): s.b+=d; return len(d)\n"
         "p=Pipe()\nout=zipfile.ZipFile(p,'w',zipfile.ZIP_DEFLATED)\n"
         "with out.open('pictures/huge.jpg','w') as m:\n [m.write(bytes(1<<20)) for _ in range(64)]\n"
         "out.close()\nb=bytes(p.b)\nopen(sys.argv[2],'wb').write(b[:b.rfind(b'PK\\x01\\x02')])",
         // Other programs write too: the margin is wide, the refusal may name an earlier member.
         std::uintmax_t(4) << 20, "not enough free space to restore"},
    };
    fs::path fresh = fresh_data_folder();
    auto before = snapshot(fresh);
    int index = 0;
    for (const auto& test : cases) {
        fs::path crafted = m_root / ("crafted-" + std::to_string(index++) + ".zip");
        ASSERT_EQ(run("python3 -c \"import zipfile,sys\n" + test.python + "\" " + quoted(archive) + " " + quoted(crafted)), 0)
            << test.fault;
        commands::SnapshotOptions options;
        options.free_space_floor = available > test.allowed ? available - test.allowed : 0;
        auto restored = commands::restore_backup(fresh, crafted, {}, {}, options);
        ASSERT_FALSE(restored) << test.fault;
        EXPECT_NE(restored.error().message.find(test.expected_error), std::string::npos)
            << test.fault << ": " << restored.error().message;
        EXPECT_EQ(snapshot(fresh), before) << test.fault;
    }
}

TEST_F(Backup, ABackupKilledHalfWayLeavesNoArchiveUnderTheFinalName)
{
    write_file(m_data / "pictures" / "big.jpg", pattern_bytes(8 << 20, 3));
    auto archive = commands::backup_path_in(m_target);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)commands::write_backup(m_data, archive, [](std::uint64_t done, std::uint64_t total) {
            if (done > total / 2)
                ::kill(::getpid(), SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(fs::exists(archive));
    // What was written is hidden, under a name of its own.
    std::vector<fs::path> partials;
    for (const auto& entry : fs::directory_iterator(m_target))
        partials.push_back(entry.path());
    ASSERT_EQ(partials.size(), 1u);
    EXPECT_EQ(partials[0].filename().string().rfind("." + archive.filename().string() + ".part-", 0), 0u) << partials[0];

    // The next backup goes through and is whole; it leaves a partial file alone while it may
    // still be written, and removes it once it is plainly abandoned.
    auto again = backup();
    EXPECT_EQ(again, archive);
    EXPECT_EQ(run("unzip -tq " + quoted(again) + " >/dev/null"), 0);
    EXPECT_TRUE(fs::exists(partials[0]));
    fs::last_write_time(partials[0], fs::file_time_type::clock::now() - std::chrono::hours(2));
    auto third = backup();
    EXPECT_FALSE(fs::exists(partials[0]));
    EXPECT_EQ(run("unzip -tq " + quoted(third) + " >/dev/null"), 0);
}

// The name a backup was to take is taken while it is written (by a copy made meanwhile, or a
// link planted there): the file there is left as it is and the backup takes the next name.
TEST_F(Backup, ABackupNeverReplacesAFileThatTookItsName)
{
    auto archive = commands::backup_path_in(m_target);
    const fs::path elsewhere = m_root / "elsewhere.txt";
    write_file(elsewhere, "not a backup");
    auto written = commands::write_backup(m_data, archive, [&, planted = false](std::uint64_t, std::uint64_t) mutable {
        if (!planted)
            fs::create_symlink(elsewhere, archive);
        planted = true;
    });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_NE(written->archive, archive);
    EXPECT_TRUE(fs::is_symlink(archive));
    EXPECT_EQ(read_file(elsewhere), "not a backup");
    EXPECT_EQ(run("unzip -tq " + quoted(written->archive) + " >/dev/null"), 0);
}

}  // namespace
}  // namespace pivoine::testing
