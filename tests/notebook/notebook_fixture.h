#pragma once
// Notebooks written from a small data folder, and files crafted from them, as the notebook tests share them.
#include "notebook/notebook_archive.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/test_system.h"

namespace pivoine::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every file below `folder` with its bytes.
inline std::map<std::string, std::string> contents(const fs::path& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        tree[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? read_file(entry.path()) : "<dir>";
    return tree;
}

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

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
        m_root = testing_support::make_temp_folder("notebook-");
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

}  // namespace pivoine::testing
