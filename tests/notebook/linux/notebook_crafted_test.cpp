// Notebooks crafted with Python's zipfile: damaged, hostile or lying about their contents.
#include <cstdlib>

#include "../notebook_fixture.h"

namespace pivoine::testing {
namespace {

// The scripts go through the shell in double quotes: a double quote in them is written \x22.

// The sentences a teacher reads after "Le fichier « … » n'a pas été importé. ".
const std::string not_a_notebook = "Ce fichier n'est pas un carnet Pivoine.";
const std::string damaged = "Ce carnet est abîmé ou incomplet : demandez à la personne qui vous l'a transmis de l'exporter à nouveau.";
const std::string too_large = "Il est bien plus gros qu'un carnet Pivoine ne peut l'être.";
const std::string newer = "Il a été écrit par une version plus récente de Pivoine : installez la dernière version de Pivoine pour l'importer.";

// Every refused file leaves the data folder as it was: no staging folder, no photo, and
// nothing written beside or above it. The teacher reads plain French naming the file she
// chose, never what lies inside it nor what the archive library says.
TEST_F(Notebook, AFaultyOrHostileFileIsRefusedInFrenchAndLeavesNothing)
{
    fs::path valid = exported();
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
        std::string expected;  // what follows the file's name
        std::function<void(const fs::path&)> make = {};
    };
    notebook::Limits limits;
    limits.years = 1 << 20;
    limits.year_values = 10'000;
    limits.picture = 1 << 20;
    const std::vector<Case> cases = {
        {"not an archive", "", not_a_notebook, [](const fs::path& f) { write_file(f, "Bonjour"); }},
        {"a ZIP of holiday photos", "out.writestr('IMG_0001.jpg', b'jpeg')\nout.writestr('IMG_0002.jpg', b'jpeg')", not_a_notebook},
        {"truncated", "", damaged,
         [&](const fs::path& f) {
             fs::copy_file(valid, f);
             fs::resize_file(f, fs::file_size(valid) / 2);
         }},
        {"a photo altered, its manifest kept",
         "[out.writestr(i.filename, b'other' if i.filename=='pictures/photo-1.jpg' else src.read(i)) for i in src.infolist()]", damaged},
        {"a year altered, its manifest kept",
         "[out.writestr(i.filename, src.read(i).replace(b'Mars', b'Juin') if i.filename=='year-1.json' else src.read(i)) for i in src.infolist()]",
         damaged},
        // Written as stored bytes, then one byte of the photo flipped: the inflater fails.
        {"a photo whose compressed bytes are damaged",
         "[out.writestr(i.filename, src.read(i)) for i in src.infolist()]\nout.close()\n"
         "d=bytearray(open(sys.argv[2],'rb').read())\nz=zipfile.ZipFile(sys.argv[2])\n"
         "o=z.getinfo('pictures/photo-1.jpg').header_offset+30+len('pictures/photo-1.jpg')+3\nd[o]^=0xff\n"
         "open(sys.argv[2]+'.raw','wb').write(bytes(d))\nout=zipfile.ZipFile(sys.argv[2]+'.ignored','w')",
         damaged},
        {"no manifest", "[out.writestr(i.filename, src.read(i)) for i in src.infolist() if i.filename!='manifest.json']", not_a_notebook},
        {"a backup's manifest", rebuilt("", "", "m['format']='pivoine-backup'"), not_a_notebook},
        {"a foreign member", rebuilt("", listed("data.sqlite", "b'SQLite format 3'")), not_a_notebook},
        {"from a newer version", rebuilt("", "", "m['version']=2"), newer},
        {"a damaged manifest", "[out.writestr(i.filename, b'{' if i.filename=='manifest.json' else src.read(i)) for i in src.infolist()]",
         damaged},
        {"a member the manifest does not list", rebuilt("", "out.writestr('pictures/photo-3.jpg', b'x')"), damaged},
        {"a listed member missing", rebuilt("'pictures/photo-2.png'", ""), damaged},
        {"a year missing in the middle", rebuilt("'year-1.json'", "", "m['files']=[f for f in m['files'] if f['path']!='year-1.json']"),
         damaged},
        {"a year that is not an object", rebuilt("'year-2.json'", listed("year-2.json", "b'[1,2]'"),
                                                 "m['files']=[f for f in m['files'] if f['path']!='year-2.json']"),
         damaged},
        {"a name climbing out", rebuilt("", "out.writestr('../evil.txt', b'x')"), not_a_notebook},
        {"an absolute name", rebuilt("", "out.writestr('/tmp/pivoine-evil.txt', b'x')"), not_a_notebook},
        {"a hidden name in pictures", rebuilt("", "out.writestr('pictures/.photo-1.jpg', b'x')"), not_a_notebook},
        {"a link", rebuilt("", "z=zipfile.ZipInfo('pictures/photo-3.jpg')\nz.external_attr=0o120777<<16\nout.writestr(z, '/etc/passwd')"),
         not_a_notebook},
        {"a folder", rebuilt("", "out.writestr(zipfile.ZipInfo('pictures/'), b'')"), not_a_notebook},
        {"a member twice", rebuilt("", "out.writestr('year-1.json', src.read('year-1.json'))"), damaged},
        // Deflated zeros: some kilobytes in the file, megabytes once extracted.
        {"a decompression bomb as a year", rebuilt("", listed("year-3.json", "b' ' * (8 << 20)")), too_large},
        {"years each under the cap, together over it",
         rebuilt("", listed("year-3.json", "b'{\\x22a\\x22:\\x22' + b'x' * (600 << 10) + b'\\x22}'") + "\n" +
                         listed("year-4.json", "b'{\\x22a\\x22:\\x22' + b'x' * (600 << 10) + b'\\x22}'")),
         too_large},
        // A few kilobytes of "{}," are thousands of values, each of which costs the parser far more.
        {"a year of tiny values", rebuilt("", listed("year-3.json", "b'{\\x22pad\\x22:[' + b'{},' * 20000 + b'{}]}'")), too_large},
        {"an oversized photo", rebuilt("", listed("pictures/photo-3.jpg", "bytes(3 << 20)")), too_large},
        // Written to a pipe, the members give no size; with the central directory cut off,
        // nothing in the file says how large the photo is until it is read.
        {"a bomb that gives no size",
         "import io\nclass Pipe(io.RawIOBase):\n def __init__(s): s.b=bytearray()\n def writable(s): return True\n"
         " def write(s, d): s.b+=d; return len(d)\n"
         "p=Pipe()\nz=zipfile.ZipFile(p,'w',zipfile.ZIP_DEFLATED)\n"
         "with z.open('pictures/photo-1.jpg','w') as m:\n [m.write(bytes(1<<20)) for _ in range(8)]\n"
         "z.close()\nb=bytes(p.b)\nopen(sys.argv[2]+'.raw','wb').write(b[:b.rfind(b'PK\\x01\\x02')])",
         too_large},
    };
    const auto before = contents(m_root);
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fault);
        const std::string name = "case-" + std::to_string(index++) + ".pivoine";
        fs::path crafted = m_root / "crafted" / name;
        fs::create_directories(crafted.parent_path());
        if (test.make) {
            test.make(crafted);
        } else {
            fs::path made = craft(valid, "made", test.python);
            if (fs::exists(made.string() + ".raw")) {
                fs::rename(made.string() + ".raw", crafted);
                fs::remove(made);
                fs::remove(made.string() + ".ignored");
            } else {
                fs::rename(made, crafted);
            }
        }
        fs::path staging = m_data / ".notebook-import-fault1";
        auto read = notebook::read_notebook(crafted, staging, limits);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, "Le fichier « " + name + " » n'a pas été importé. " + test.expected);
        EXPECT_FALSE(fs::exists(staging));
        fs::remove_all(m_root / "crafted");
        EXPECT_EQ(contents(m_root), before);
        EXPECT_FALSE(fs::exists("/tmp/pivoine-evil.txt"));
    }
}

}  // namespace
}  // namespace pivoine::testing
