// The file helpers keep their promises on every system: a replaced file is whole, under a
// folder whose name is not ASCII as well; a rename never takes a name in use; partial files are
// found again by their pattern.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/file_system.h"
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

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(utf8_of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

class FileSystem : public ::testing::Test {
protected:
    void SetUp() override { root = testing_support::make_temp_folder("pivoine-files-"); }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

TEST_F(FileSystem, AtomicWriteReplacesTheWholeFileUnderANameThatIsNotAscii)
{
    // "Élève Zoë/paramètres.json": UTF-8 inside the program, whatever the system's code page.
    const std::string folder_text = utf8_of(root) + "/\xC3\x89l\xC3\xA8ve Zo\xC3\xAB";
    const fs::path folder = path_from_utf8(folder_text);
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string file = folder_text + "/param\xC3\xA8tres.json";

    ASSERT_TRUE(write_file_atomically(file, "{\"old\":true}").ok());
    auto replaced = write_file_atomically(file, "{\"new\":true}");
    ASSERT_TRUE(replaced.ok()) << replaced.error().message;

    EXPECT_EQ(read_text(path_from_utf8(file)), "{\"new\":true}");
    // Only the file itself: no temporary left beside it, no second file under a mangled name.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"param\xC3\xA8tres.json"});
    EXPECT_EQ(utf8_of(path_from_utf8(file)), file);
}

TEST_F(FileSystem, RenameWithoutReplacingLeavesATakenNameAsItWas)
{
    const fs::path from = root / "new.zip", to = root / "Sauvegarde.zip";
    std::ofstream(from, std::ios::binary) << "new";
    std::ofstream(to, std::ios::binary) << "kept";

    EXPECT_EQ(rename_without_replacing(from, to), std::errc::file_exists);
    EXPECT_EQ(read_text(to), "kept");
    EXPECT_EQ(read_text(from), "new");

    fs::remove(to);
    EXPECT_FALSE(rename_without_replacing(from, to));
    EXPECT_EQ(read_text(to), "new");
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(FileSystem, HiddenPartialsAreUniqueAndOnlyStaleOnesAreDiscarded)
{
    auto first = create_hidden_partial(root, "Zo\xC3\xAB.pdf");
    auto second = create_hidden_partial(root, "Zo\xC3\xAB.pdf");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(utf8_of(first->filename()).starts_with(".Zo\xC3\xAB.pdf.part-"));

    // Fresh ones may be a write still going on; an old one is what a crash left.
    EXPECT_EQ(discard_stale_partials(root, ".pdf", std::chrono::hours(1)), 0);
    fs::last_write_time(*first, fs::file_time_type::clock::now() - std::chrono::hours(2));
    EXPECT_EQ(discard_stale_partials(root, ".pdf", std::chrono::hours(1)), 1);
    EXPECT_FALSE(fs::exists(*first));
    EXPECT_TRUE(fs::exists(*second));
}

TEST_F(FileSystem, DurableCopyCopiesTheBytesAndRefusesAMissingSource)
{
    const fs::path from = root / "data.sqlite", to = root / "copy.sqlite";
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    std::ofstream(from, std::ios::binary) << bytes;

    EXPECT_FALSE(copy_file_durably(from, to));
    EXPECT_EQ(read_text(to), bytes);
    EXPECT_EQ(copy_file_durably(root / "missing", root / "other"), std::errc::no_such_file_or_directory);
}

TEST_F(FileSystem, CopyReplacesAFileOfTheSameDriveUnderANameThatIsNotAscii)
{
    // A working copy is made under a name taken first: the copy goes over that empty file.
    const fs::path from = path_from_utf8(utf8_of(root) + "/Photo \xC3\x89l\xC3\xA8ve.jpg"), to = root / "working.jpg";
    std::ofstream(from, std::ios::binary) << "photo";
    std::ofstream(to, std::ios::binary) << "";

    EXPECT_FALSE(copy_file_replacing(from, to));
    EXPECT_EQ(read_text(to), "photo");
    EXPECT_EQ(read_text(from), "photo");
    EXPECT_TRUE(copy_file_replacing(root / "missing.jpg", to));
    EXPECT_EQ(read_text(to), "photo");
}

}  // namespace
}  // namespace pivoine
