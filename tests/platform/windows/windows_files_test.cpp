// What differs on Windows: drive letters, UNC paths and backslashes; names that Windows would
// read as a device or a stream, or quietly change; a file another program holds open while
// it is replaced; a user name that is not ASCII in the configuration folder; modules found
// only in the program's own folder.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/file_system.h"
#include "platform/platform.h"
#include "support/test_system.h"

namespace pivoine {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override { root = testing_support::make_temp_folder("pivoine-windows-"); }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

TEST(WindowsPaths, LiesWithinReadsDriveLettersUncPathsAndBothSeparators)
{
    struct Case {
        const char* inner;
        const char* folder;
        bool within;
    };
    for (const auto& [inner, folder, within] : std::vector<Case>{
             {"C:\\Pivoine\\data\\data.sqlite", "C:\\Pivoine\\data", true},
             {"C:\\Pivoine\\data\\data.sqlite", "C:\\Pivoine\\data\\", true},
             {"C:/Pivoine/data/data.sqlite", "C:\\Pivoine\\data", true},
             {"C:\\Pivoine\\data-old\\data.sqlite", "C:\\Pivoine\\data", false},
             {"D:\\Pivoine\\data\\data.sqlite", "C:\\Pivoine\\data", false},
             {"\\\\ecole\\partage\\Pivoine\\data.sqlite", "\\\\ecole\\partage", true},
             {"\\\\ecole\\autre\\data.sqlite", "\\\\ecole\\partage", false},
             {"C:\\ecole\\partage\\data.sqlite", "\\\\ecole\\partage", false},
         }) {
        EXPECT_EQ(lies_within(path_from_utf8(inner), path_from_utf8(folder)), within) << inner << " in " << folder;
    }
    EXPECT_EQ(std::string(1, platform::separator), "\\");
}

TEST_F(WindowsFiles, NamesThatWindowsReadsAsSomethingElseAreRefusedAndNothingIsWritten)
{
    // A device in every folder, a stream of another file, a name whose trailing dot or space
    // Windows would drop, a character it forbids.
    for (const char* name : {"CON", "con.json", "NUL", "LPT1.txt", "COM9", "notes.", "notes ", "a:b", "x?y", "a<b"}) {
        const std::string path = utf8_of(root) + "\\" + name;
        auto written = write_file_atomically(path, "{}");
        EXPECT_FALSE(written.ok()) << name;
        auto partial = create_hidden_partial(root, name);
        EXPECT_FALSE(partial.ok()) << name;
    }
    // Nothing at all was made, under the name given or any other.
    EXPECT_TRUE(fs::is_empty(root));
    // Names close to those are ordinary names.
    for (const char* name : {"CONTRAT.json", "console", "COM10", "notes.txt", ".notes"})
        EXPECT_TRUE(write_file_atomically(utf8_of(root) + "\\" + name, "{}").ok()) << name;
}

TEST_F(WindowsFiles, RenameWithoutReplacingRefusesADeviceName)
{
    const fs::path from = root / "new.zip";
    std::ofstream(from, std::ios::binary) << "new";
    EXPECT_EQ(rename_without_replacing(from, root / "AUX.zip"), std::errc::invalid_argument);
    EXPECT_EQ(read_text(from), "new");
}

TEST_F(WindowsFiles, AFileHeldOpenElsewhereIsNeverLeftHalfReplaced)
{
    const fs::path file = root / "settings.json";
    ASSERT_TRUE(write_file_atomically(utf8_of(file), "old").ok());

    // A program that holds the file open (exclusively, or letting others delete it as viewers
    // do): Windows refuses to replace a file that is open. The write fails with the system's
    // reason; the old file is whole and no partial file is left beside it.
    for (DWORD sharing : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
        HANDLE holder =
            ::CreateFileW(file.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        auto written = write_file_atomically(utf8_of(file), "new");
        ::CloseHandle(holder);
        ASSERT_FALSE(written.ok()) << sharing;
        EXPECT_NE(written.error().message.find("failed to write " + utf8_of(file)), std::string::npos)
            << written.error().message;
        EXPECT_EQ(read_text(file), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    }
    // Once it is closed, the write goes through.
    ASSERT_TRUE(write_file_atomically(utf8_of(file), "new").ok());
    EXPECT_EQ(read_text(file), "new");
}

TEST(WindowsPaths, TheConfigurationFolderIsTheRoamingKnownFolderReadAsUtf8)
{
    PWSTR roaming = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)));
    const fs::path expected = fs::path(roaming) / "fr.pivoine-app";
    ::CoTaskMemFree(roaming);

    const fs::path config = platform::app_config_dir();
    EXPECT_EQ(config, expected);
    // Through UTF-8 and back unchanged: a profile named "Éloïse Nguyễn" (outside any narrow
    // code page) keeps its name.
    EXPECT_EQ(path_from_utf8(utf8_of(config)), config);
    const fs::path profile = fs::path(L"C:\\Users\\\u00C9lo\u00EFse Nguy\u1EC5n\\AppData\\Roaming") / "fr.pivoine-app";
    EXPECT_EQ(utf8_of(profile), "C:\\Users\\\xC3\x89lo\xC3\xAFse Nguy\xE1\xBB\x85n\\AppData\\Roaming\\fr.pivoine-app");
    EXPECT_EQ(path_from_utf8(utf8_of(profile)), profile);
}

TEST(WindowsModules, AModuleIsLookedForInTheProgramsFolderOnly)
{
    auto program = platform::program_file();
    ASSERT_TRUE(program.ok());
    EXPECT_EQ(program->extension(), ".exe");
    // kernel32.dll is in System32, not beside the program: a module of that name is not
    // taken from the system's search path.
    auto loaded = platform::load_program_module("kernel32.dll", "GetTickCount");
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().message.find(utf8_of(program->parent_path())), std::string::npos) << loaded.error().message;
}

}  // namespace
}  // namespace pivoine
