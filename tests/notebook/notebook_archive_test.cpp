#include "notebook/notebook_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace pivoine::testing {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every file below `folder` with its bytes.
std::map<std::string, std::string> contents(const fs::path& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        tree[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? read_file(entry.path()) : "<dir>";
    return tree;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

const Json years = Json::array({
    Json{{"classroom", "PS Les Coccinelles"}, {"startYear", 2023}, {"pupil", "Ada"}, {"evaluation", "<p>Une belle année.</p>"},
         {"skills", Json::array({Json{{"id", "d1"}, {"parent", nullptr}, {"title", "Langage"}, {"depth", 0}, {"data", nullptr}},
                                 Json{{"id", "s1"}, {"parent", "d1"}, {"title", "Parler"}, {"depth", 1}, {"data", nullptr}},
                                 Json{{"id", "k1"}, {"parent", "s1"}, {"title", "Dire son prénom"}, {"depth", 2},
                                      {"data", R"({"valid":true,"obtainingMonth":"Mars","picture":"pictures/photo-1.jpg"})"}}})}},
    Json{{"classroom", "MS Les Coccinelles"}, {"startYear", 2024}, {"pupil", "Ada"}, {"evaluation", ""}, {"skills", Json::array()}},
});

class Notebook : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::path(::testing::TempDir()) / ("notebook-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        m_data = m_root / "data";
        write_file(m_data / "pictures" / "a.jpg", std::string(5000, 'a') + "photo one");
        write_file(m_data / "pictures" / "b.png", "photo two");
        fs::create_directories(m_root / "usb");
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path exported()
    {
        auto written = notebook::write_notebook(m_root / "usb", "Ada - carnet.pivoine", years,
                                                {{"pictures/photo-1.jpg", m_data / "pictures" / "a.jpg"},
                                                 {"pictures/photo-2.png", m_data / "pictures" / "b.png"}},
                                                "7d1c1a9e-0000-4000-8000-000000000001", "Ada");
        EXPECT_TRUE(written) << written.error().message;
        return written->file;
    }

    // Writes `crafted` with Python's zipfile from the valid notebook `source`; the script
    // sees `src` (the valid one, open), `out` (the crafted one, deflated), `json` and `sha`.
    fs::path craft(const fs::path& source, const std::string& name, const std::string& body)
    {
        fs::path crafted = m_root / (name + ".pivoine");
        std::string script = "import zipfile,sys,json,hashlib\n"
                             "sha=lambda b: hashlib.sha256(b).hexdigest()\n"
                             "src=zipfile.ZipFile(sys.argv[1])\n"
                             "out=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n" + body + "\nout.close()\n";
        EXPECT_EQ(std::system(("python3 -c \"" + script + "\" " + quoted(source) + " " + quoted(crafted)).c_str()), 0) << name;
        return crafted;
    }

    fs::path m_root, m_data;
};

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

// Every refused file leaves the data folder as it was: no staging folder, no photo, and
// nothing written beside or above it.
TEST_F(Notebook, AFaultyOrHostileFileIsRefusedInFrenchAndLeavesNothing)
{
    fs::path valid = exported();
    const std::string size = std::to_string(fs::file_size(valid));
    // The valid members and manifest, less what `drop` names; `extra` runs before the manifest.
    auto rebuilt = [](const std::string& drop, const std::string& extra, const std::string& manifest_change = "") {
        return "m=json.loads(src.read('manifest.json'))\n"
               "[out.writestr(i.filename, src.read(i)) for i in src.infolist() if i.filename not in ('manifest.json'," + drop + ")]\n" +
               manifest_change + "\n" + extra + "\nout.writestr('manifest.json', json.dumps(m))";
    };
    auto listed = [](const std::string& name, const std::string& bytes) {
        return "b=" + bytes + "\nout.writestr('" + name + "', b)\nm['files'].append({'path':'" + name +
               "','size':len(b),'sha256':sha(b)})";
    };
    struct Case {
        std::string fault;
        std::string python;    // empty: `make` writes the file
        std::string expected;  // part of the refusal
        std::function<void(const fs::path&)> make = {};
    };
    notebook::Limits limits;
    limits.year = 1 << 20;
    limits.picture = 1 << 20;
    const std::vector<Case> cases = {
        {"not an archive", "", "pas un carnet Pivoine", [](const fs::path& f) { write_file(f, "Bonjour"); }},
        {"truncated", "", "abîmé ou incomplet",
         [&](const fs::path& f) {
             fs::copy_file(valid, f);
             fs::resize_file(f, fs::file_size(valid) / 2);
         }},
        {"a photo altered, its manifest kept",
         "[out.writestr(i.filename, b'other' if i.filename=='pictures/photo-1.jpg' else src.read(i)) for i in src.infolist()]",
         "sa somme de contrôle ne correspond plus"},
        {"a year altered, its manifest kept",
         "[out.writestr(i.filename, src.read(i).replace(b'Mars', b'Juin') if i.filename=='year-1.json' else src.read(i)) for i in src.infolist()]",
         "« year-1.json » a été modifié"},
        {"no manifest", "[out.writestr(i.filename, src.read(i)) for i in src.infolist() if i.filename!='manifest.json']",
         "il n'a pas de sommaire"},
        {"a backup's manifest", rebuilt("", "", "m['format']='pivoine-backup'"), "pas un carnet Pivoine"},
        {"a foreign member", rebuilt("", listed("data.sqlite", "b'SQLite format 3'")), "« data.sqlite », qu'un carnet Pivoine ne contient jamais"},
        {"from a newer version", rebuilt("", "", "m['version']=2"), "version plus récente de Pivoine"},
        {"a damaged manifest", "[out.writestr(i.filename, b'{' if i.filename=='manifest.json' else src.read(i)) for i in src.infolist()]",
         "son sommaire est abîmé"},
        {"a member the manifest does not list", rebuilt("", "out.writestr('pictures/photo-3.jpg', b'x')"),
         "« pictures/photo-3.jpg », que son sommaire ne cite pas"},
        {"a listed member missing", rebuilt("'pictures/photo-2.png'", ""), "« pictures/photo-2.png » manque"},
        {"a year missing in the middle", rebuilt("'year-1.json'", "", "m['files']=[f for f in m['files'] if f['path']!='year-1.json']"),
         "l'année 1 manque"},
        {"a year that is not an object", rebuilt("'year-2.json'", listed("year-2.json", "b'[1,2]'"),
                                                 "m['files']=[f for f in m['files'] if f['path']!='year-2.json']"),
         "l'année 2 est abîmée"},
        {"a name climbing out", rebuilt("", "out.writestr('../evil.txt', b'x')"), "« ../evil.txt »"},
        {"an absolute name", rebuilt("", "out.writestr('/tmp/pivoine-evil.txt', b'x')"), "qu'un carnet Pivoine ne contient jamais"},
        {"a hidden name in pictures", rebuilt("", "out.writestr('pictures/.photo-1.jpg', b'x')"), "ne contient jamais"},
        {"a link", rebuilt("", "z=zipfile.ZipInfo('pictures/photo-3.jpg')\nz.external_attr=0o120777<<16\nout.writestr(z, '/etc/passwd')"),
         "« pictures/photo-3.jpg », qu'un carnet Pivoine ne contient jamais"},
        {"a folder", rebuilt("", "out.writestr(zipfile.ZipInfo('pictures/'), b'')"), "« pictures/ »"},
        {"a member twice", rebuilt("", "out.writestr('year-1.json', src.read('year-1.json'))"), "deux fois « year-1.json »"},
        // Deflated zeros: some kilobytes in the file, megabytes once extracted.
        {"a decompression bomb as a year", rebuilt("", listed("year-3.json", "b' ' * (8 << 20)")),
         "« year-3.json » est bien plus gros"},
        {"an oversized photo", rebuilt("", listed("pictures/photo-3.jpg", "bytes(3 << 20)")), "« pictures/photo-3.jpg » est bien plus gros"},
        // Written to a pipe, the members give no size; with the central directory cut off,
        // nothing in the file says how large the photo is until it is read.
        {"a bomb that gives no size",
         "import io\nclass Pipe(io.RawIOBase):\n def __init__(s): s.b=bytearray()\n def writable(s): return True\n"
         " def write(s, d): s.b+=d; return len(d)\n"
         "p=Pipe()\nz=zipfile.ZipFile(p,'w',zipfile.ZIP_DEFLATED)\n"
         "with z.open('pictures/photo-1.jpg','w') as m:\n [m.write(bytes(1<<20)) for _ in range(8)]\n"
         "z.close()\nb=bytes(p.b)\nopen(sys.argv[2]+'.raw','wb').write(b[:b.rfind(b'PK\\x01\\x02')])",
         "« pictures/photo-1.jpg » est bien plus gros"},
    };
    const auto before = contents(m_root);
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fault);
        fs::path crafted = m_root / "crafted" / ("case-" + std::to_string(index++) + ".pivoine");
        fs::create_directories(crafted.parent_path());
        if (test.make) {
            test.make(crafted);
        } else {
            fs::path made = craft(valid, "made", test.python);
            if (fs::exists(made.string() + ".raw")) {
                fs::rename(made.string() + ".raw", crafted);
                fs::remove(made);
            } else {
                fs::rename(made, crafted);
            }
        }
        fs::path staging = m_data / ".notebook-import-fault1";
        auto read = notebook::read_notebook(crafted, staging, limits);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().message.find(test.expected), std::string::npos) << read.error().message;
        EXPECT_TRUE(read.error().message.starts_with("Ce fichier ne peut pas être importé : ")) << read.error().message;
        EXPECT_FALSE(fs::exists(staging));
        fs::remove_all(m_root / "crafted");
        EXPECT_EQ(contents(m_root), before);
        EXPECT_FALSE(fs::exists("/tmp/pivoine-evil.txt"));
    }
}

// An import killed after the database took it leaves its photos staged: the next import
// moves them in, since the database may name them; a fresh staging folder is left alone.
TEST_F(Notebook, PhotosOfAnImportCutOffAreMovedInLater)
{
    write_file(m_data / ".notebook-import-old123" / "pictures" / "c.jpg", "staged");
    write_file(m_data / ".notebook-import-new123" / "pictures" / "d.jpg", "staged now");
    fs::last_write_time(m_data / ".notebook-import-old123", fs::file_time_type::clock::now() - std::chrono::hours(48));
    notebook::settle_leftover_staging(m_data, std::chrono::hours(24));
    EXPECT_EQ(read_file(m_data / "pictures" / "c.jpg"), "staged");
    EXPECT_FALSE(fs::exists(m_data / ".notebook-import-old123"));
    EXPECT_TRUE(fs::exists(m_data / ".notebook-import-new123" / "pictures" / "d.jpg"));
}

}  // namespace
}  // namespace pivoine::testing
