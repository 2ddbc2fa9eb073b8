#include "notebook/notebook_archive.h"

#include "notebook_fixture.h"

namespace pivoine::testing {
namespace {

TEST_F(Notebook, EveryYearAndPhotoComeBackAsTheyWereWritten)
{
    fs::path file = exported();
    EXPECT_EQ(file.filename(), "Ada - carnet.pivoine");
    // A second export is numbered, never written over the first.
    EXPECT_EQ(exported().filename(), "Ada - carnet (2).pivoine");

    fs::path staging = m_data / ".notebook-import-abcdef";
    auto read = notebook::read_notebook(file, staging);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->years, years);
    EXPECT_EQ(read->manifest["notebook"], "7d1c1a9e-0000-4000-8000-000000000001");
    EXPECT_EQ(read->manifest["format"], "pivoine-notebook");
    EXPECT_FALSE(read->manifest.contains("files"));
    ASSERT_EQ(read->pictures.size(), 2u);
    // Staged under fresh names that keep the extension, then moved in beside the others.
    std::string one = read->pictures["pictures/photo-1.jpg"], two = read->pictures["pictures/photo-2.png"];
    EXPECT_TRUE(one.ends_with(".jpg") && two.ends_with(".png")) << one << " " << two;
    EXPECT_EQ(read_file(staging / "pictures" / one), read_file(m_data / "pictures" / "a.jpg"));
    EXPECT_EQ(contents(staging).size(), 3u) << "only the photos stay staged";
    ASSERT_TRUE(notebook::place_pictures(staging, m_data / "pictures"));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(read_file(m_data / "pictures" / two), "photo two");
}

TEST_F(Notebook, APhotoNoLongerOnDiskIsLeftOutAndNamed)
{
    fs::remove(m_data / "pictures" / "b.png");
    auto written = notebook::write_notebook(m_root / "usb", "Ada - carnet.pivoine", years,
                                            {{"pictures/photo-1.jpg", m_data / "pictures" / "a.jpg"},
                                             {"pictures/photo-2.png", m_data / "pictures" / "b.png"}},
                                            "id", "Ada");
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(written->missing, std::vector<std::string>{"pictures/photo-2.png"});
    auto read = notebook::read_notebook(written->file, m_data / ".notebook-import-000001");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->pictures.size(), 1u);
}

TEST_F(Notebook, OnlyTheFormatsNamesAreMembers)
{
    for (const char* name : {"manifest.json", "year-1.json", "year-50.json", "pictures/photo-1.jpg", "pictures/photo-4999.jpeg",
                             "pictures/photo-12.png"})
        EXPECT_TRUE(notebook::is_notebook_member(name)) << name;
    for (const char* name : {"", "year-0.json", "year-01.json", "year-51.json", "year-1.json/", "Year-1.json", "../year-1.json",
                             "/year-1.json", "pictures/photo-1.exe", "pictures/photo-1.jpg/", "pictures/../manifest.json",
                             "pictures/photo-1.JPG.sh", "pictures/photo-.jpg", "pictures/photo-1", "pictures/a/photo-1.jpg",
                             "data.sqlite", "./manifest.json"})
        EXPECT_FALSE(notebook::is_notebook_member(name)) << name;
}

// An import killed after the database took it leaves its photos staged: the next import
// moves them in, since the database may name them; a fresh staging folder is left alone.
TEST_F(Notebook, PhotosOfAnImportCutOffAreMovedInLater)
{
    write_file(m_data / ".notebook-import-old123" / "pictures" / "c.jpg", "staged");
    write_file(m_data / ".notebook-import-new123" / "pictures" / "d.jpg", "staged now");
    std::error_code aged;
    fs::last_write_time(m_data / ".notebook-import-old123", fs::file_time_type::clock::now() - std::chrono::hours(48), aged);
#ifdef _WIN32
    if (aged)
        GTEST_SKIP() << "MinGW's C++ library cannot set a folder's time (it opens the folder as a file): " << aged.message();
#endif
    ASSERT_FALSE(aged) << aged.message();
    notebook::settle_leftover_staging(m_data, std::chrono::hours(24));
    EXPECT_EQ(read_file(m_data / "pictures" / "c.jpg"), "staged");
    EXPECT_FALSE(fs::exists(m_data / ".notebook-import-old123"));
    EXPECT_TRUE(fs::exists(m_data / ".notebook-import-new123" / "pictures" / "d.jpg"));
}

}  // namespace
}  // namespace pivoine::testing
