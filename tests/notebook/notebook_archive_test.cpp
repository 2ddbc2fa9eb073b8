#include "notebook/notebook_archive.h"

#include "notebook_fixture.h"

#include <set>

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
    ASSERT_TRUE(notebook::place_pictures(staging, m_data / "pictures", {one, two}));
    ASSERT_TRUE(notebook::settle_import(staging, m_data / "pictures", {one, two}));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(read_file(m_data / "pictures" / two), "photo two");
}

// Keys the format does not know are not sent on to the page; what it knows comes back whole.
TEST_F(Notebook, OnlyTheMembersTheFormatKnowsAreRead)
{
    Json padded = years;
    padded[0]["pad"] = Json::array({Json::object(), Json::object()});
    padded[0]["skills"][2]["extra"] = "x";
    padded[0]["skills"].push_back(42);
    padded[1]["synthesis"] = Json{{"model", "fin-maternelle-2031"}, {"notes", Json::array({1, 2})}};
    auto written = notebook::write_notebook(m_root / "usb", "Ada - carnet.pivoine", padded, {}, "id", "Ada");
    ASSERT_TRUE(written) << written.error().message;
    auto read = notebook::read_notebook(written->file, m_data / ".notebook-import-known1");
    ASSERT_TRUE(read) << read.error().message;
    Json expected = years;
    expected[0]["skills"].push_back(nullptr);
    expected[1]["synthesis"] = padded[1]["synthesis"];
    EXPECT_EQ(read->years, expected);
    EXPECT_EQ(read->manifest.size(), 7u) << read->manifest.dump();
}

// A file becomes a pupil with one year more, which must export again: the export takes up to
// max_years, the import one less; and neither writes nor reads more than the years' caps.
TEST_F(Notebook, TheImportTakesNoMoreYearsThanTheExportCanWriteAgain)
{
    Json many = Json::array();
    for (int year = 0; year < notebook::max_years; ++year)
        many.push_back(years[1]);
    auto fifty = notebook::write_notebook(m_root / "usb", "Ada - carnet.pivoine", many, {}, "id", "Ada");
    ASSERT_TRUE(fifty) << fifty.error().message;
    auto refused = notebook::read_notebook(fifty->file, m_data / ".notebook-import-many01");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Le fichier « Ada - carnet.pivoine » n'a pas été importé. Il contient trop d'années scolaires : "
                                       "avec celle de votre classe, un élève ne peut pas en avoir plus de 50.");
    EXPECT_FALSE(fs::exists(m_data / ".notebook-import-many01"));

    many.erase(many.begin());
    auto forty_nine = notebook::write_notebook(m_root / "usb", "Ada - carnet.pivoine", many, {}, "id", "Ada");
    ASSERT_TRUE(forty_nine) << forty_nine.error().message;
    auto read = notebook::read_notebook(forty_nine->file, m_data / ".notebook-import-many02");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->years.size(), 49u);

    many.push_back(years[1]);
    many.push_back(years[1]);
    auto too_many = notebook::write_notebook(m_root / "usb", "Ada - carnet.pivoine", many, {}, "id", "Ada");
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().message, "il a plus de 50 années scolaires, plus qu'un carnet ne peut en contenir.");

    notebook::Limits limits;
    limits.year_values = 50;
    auto heavy = notebook::write_notebook(m_root / "usb", "Ada - carnet.pivoine", years, {}, "id", "Ada", limits);
    ASSERT_FALSE(heavy);
    EXPECT_EQ(heavy.error().message, "ses années scolaires tiennent plus de place qu'un carnet ne peut en contenir.");
    limits = {};
    limits.years = to_compact_json(years[0]).size() + to_compact_json(years[1]).size();
    EXPECT_TRUE(notebook::write_notebook(m_root / "usb", "Ada - carnet.pivoine", years, {}, "id", "Ada", limits));
    limits.years -= 1;
    EXPECT_FALSE(notebook::write_notebook(m_root / "usb", "Ada - carnet.pivoine", years, {}, "id", "Ada", limits));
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

// An import's photos reach the pictures folder before the database takes it, recorded first
// in the staging folder; whatever cuts it off, settling keeps what the database names and
// deletes the rest, placed or staged. Each case is the state a kill leaves and what the
// database then names.
TEST_F(Notebook, AnImportCutOffAtAnyPointLeavesOnlyThePhotosTheDatabaseNames)
{
    const std::string a = "0b3f1f8e-1c2d-4e5f-8a9b-0c1d2e3f4a5b.jpg", b = "1b3f1f8e-1c2d-4e5f-8a9b-0c1d2e3f4a5b.png",
                      unnamed = "2b3f1f8e-1c2d-4e5f-8a9b-0c1d2e3f4a5b.jpg";
    struct Case {
        std::string cut;
        std::vector<std::string> placed;  // what place_pictures moved before the cut
        std::vector<std::string> named;   // what the database names once the cut is past
        std::set<std::string> in_pictures;
    };
    const std::vector<Case> cases = {
        {"once read, never placed (a preview left open)", {}, {}, {}},
        {"placed, the transaction not committed", {a, b}, {}, {}},
        {"the transaction committed, the folder not yet settled", {a, b}, {a, b}, {a, b}},
        // An earlier version moved its photos only once the database had taken them.
        {"committed by an earlier version, nothing placed", {}, {a}, {a}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.cut);
        fs::remove_all(m_data);
        write_file(m_data / "pictures" / "own.jpg", "the teacher's");
        const fs::path staging = m_data / ".notebook-import-cut001";
        for (const auto& name : {a, b, unnamed})
            write_file(staging / "pictures" / name, "staged " + name);
        ASSERT_TRUE(notebook::place_pictures(staging, m_data / "pictures", test.placed));

        // The next start: what is pending, then settled with what the database names.
        auto pending = notebook::pending_imports(m_data);
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].staging, ".notebook-import-cut001");
        EXPECT_EQ(std::set<std::string>(pending[0].names.begin(), pending[0].names.end()), (std::set<std::string>{a, b, unnamed}));
        ASSERT_TRUE(notebook::settle_import(staging, m_data / "pictures", test.named));

        std::set<std::string> in_pictures;
        for (const auto& entry : fs::directory_iterator(m_data / "pictures"))
            if (entry.path().filename() != "own.jpg")
                in_pictures.insert(entry.path().filename().string());
        EXPECT_EQ(in_pictures, test.in_pictures);
        for (const auto& name : in_pictures)
            EXPECT_EQ(read_file(m_data / "pictures" / name), "staged " + name);
        EXPECT_EQ(read_file(m_data / "pictures" / "own.jpg"), "the teacher's");
        EXPECT_FALSE(fs::exists(staging));
        EXPECT_TRUE(notebook::pending_imports(m_data).empty());
    }
}

// The names a page sends are the staged photos' own: nothing else of the data folder moves
// or goes, and a name already taken in the pictures folder is never replaced.
TEST_F(Notebook, OnlyStagedPhotosArePlacedOrDeleted)
{
    const std::string a = "0b3f1f8e-1c2d-4e5f-8a9b-0c1d2e3f4a5b.jpg";
    const fs::path staging = m_data / ".notebook-import-names1";
    write_file(staging / "pictures" / a, "staged");
    for (const char* name : {"../../data.sqlite", "a.jpg", "0B3F1F8E-1C2D-4E5F-8A9B-0C1D2E3F4A5B.jpg", "1b3f1f8e-1c2d-4e5f-8a9b-0c1d2e3f4a5b.jpg"})
        EXPECT_FALSE(notebook::place_pictures(staging, m_data / "pictures", {name})) << name;
    EXPECT_TRUE(notebook::is_staged_picture_name(a));
    EXPECT_FALSE(notebook::is_staged_picture_name(a + ".sh"));

    write_file(m_data / "pictures" / a, "the teacher's");
    EXPECT_FALSE(notebook::place_pictures(staging, m_data / "pictures", {a}));
    EXPECT_EQ(read_file(m_data / "pictures" / a), "the teacher's");
    EXPECT_EQ(read_file(staging / "pictures" / a), "staged");
}

}  // namespace
}  // namespace pivoine::testing
