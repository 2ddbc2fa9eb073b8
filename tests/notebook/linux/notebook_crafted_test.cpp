// Notebooks crafted with Python's zipfile: damaged, hostile or lying about their contents.
#include <cstdlib>

#include "../notebook_fixture.h"

namespace pivoine::testing {
namespace {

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

}  // namespace
}  // namespace pivoine::testing
