// Exported notebooks: the names the host accepts, a file of the same name never replaced, and
// no file under a notebook's name until the whole notebook is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/host.h"
#include "core/main_loop.h"
#include "platform/file_system.h"
#include "printing/pdf_export.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder() : path(pivoine::testing_support::make_temp_folder("pivoine-pdf-export-")) {}
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A name of the pages (UTF-8) as a path of the system.
fs::path named(const std::string& name) { return pivoine::path_from_utf8(name); }

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PdfExport, AcceptsOnlyPlainPdfNamesOfOneComponent)
{
    EXPECT_TRUE(pivoine::check_pdf_file_name("Léa Martin - Grande section - Septembre-Juin.pdf").ok());
    for (const std::string& refused :
         {std::string("../Léa.pdf"), std::string("a/b.pdf"), std::string("..pdf"), std::string(".pdf"), std::string("Léa.txt"),
          std::string("Léa"), std::string("Lé\\a.pdf"), std::string("Léa:1.pdf"), std::string("L\néa.pdf"),
          std::string("L\0a.pdf", 6), std::string(" Léa.pdf"), std::string(300, 'a') + ".pdf"})
        EXPECT_FALSE(pivoine::check_pdf_file_name(refused).ok()) << refused;
}

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(pivoine::utf8_of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PdfExport, NumbersANewFileRatherThanReplacingOneOfTheSameName)
{
    TempFolder folder;
    const std::string name = "Léa Martin - CP - Septembre-Juin.pdf";
    std::ofstream(folder.path / named(name)) << "sent to the family in February";
#ifdef _WIN32
    // Taken by a file there: Windows links need a privilege that a teacher's account lacks.
    std::ofstream(folder.path / named("Léa Martin - CP - Septembre-Juin (2).pdf")) << "another";
#else
    // A link of the next name must not be followed either, even when it points nowhere.
    fs::create_symlink(folder.path / "elsewhere.pdf", folder.path / "Léa Martin - CP - Septembre-Juin (2).pdf");
#endif

    for (const std::string expected : {"Léa Martin - CP - Septembre-Juin (3).pdf", "Léa Martin - CP - Septembre-Juin (4).pdf"}) {
        auto partial = pivoine::create_partial_pdf(folder.path, name);
        ASSERT_TRUE(partial.ok()) << partial.error().message;
        EXPECT_EQ(pivoine::utf8_of(partial->filename()).rfind("." + name + ".part-", 0), 0u) << partial->filename();
        std::ofstream(*partial) << "%PDF-1.5 " << expected;
        auto published = pivoine::publish_pdf(*partial, folder.path, name);
        ASSERT_TRUE(published.ok()) << published.error().message;
        EXPECT_EQ(pivoine::utf8_of(published->filename()), expected);
        EXPECT_EQ(contents(*published), "%PDF-1.5 " + expected);
        EXPECT_FALSE(fs::exists(*partial));
    }

    EXPECT_EQ(contents(folder.path / named(name)), "sent to the family in February");
    EXPECT_FALSE(fs::exists(folder.path / "elsewhere.pdf"));
    EXPECT_FALSE(pivoine::create_partial_pdf(folder.path, "../outside.pdf").ok());
    EXPECT_EQ(names_in(folder.path).size(), 4u);
}

// Prints as the desktop does, into the path it is given, then reports `outcome`.
class FakeWindows final : public pivoine::WindowHost {
public:
    explicit FakeWindows(pivoine::Status outcome) : m_outcome(std::move(outcome)) {}
    pivoine::Status create_window(const pivoine::app_config::WindowDefinition&) override { return pivoine::ok_status(); }
    pivoine::Status maximize(const std::string&) override { return pivoine::ok_status(); }
    pivoine::Status set_title(const std::string&, const std::string&) override { return pivoine::ok_status(); }
    pivoine::Status can_print_to_pdf() const override { return pivoine::ok_status(); }
    void print_to_pdf(const std::string&, const std::string&, const std::string& path,
                      std::function<void(pivoine::Status)> done) override
    {
        printed_into = path;
        // Half a notebook is on the disk when printing breaks off.
        std::ofstream(named(path), std::ios::binary) << "%PDF-1.5 first pages";
        done(m_outcome);
    }
    std::string printed_into;

private:
    pivoine::Status m_outcome;
};

pivoine::Result<pivoine::Json> export_pdf(pivoine::Host& host, const fs::path& folder, const std::string& name)
{
    std::optional<pivoine::Result<pivoine::Json>> answer;
    host.dispatch(pivoine::Call{"export_pdf", {{"folder", pivoine::utf8_of(folder)}, {"fileName", name}}, "print-window"},
                  pivoine::Responder([&](pivoine::Result<pivoine::Json> result) { answer = std::move(result); }));
    // The file is named on a worker; its answer comes back through the loop.
    while (!answer)
        pivoine::main_loop::wait_and_dispatch(std::chrono::minutes(1));
    return std::move(*answer);
}

TEST(PdfExport, NamesTheFileOnlyOnceItIsCompletelyPrinted)
{
    pivoine::main_loop::bind_to_current_thread();
    TempFolder folder;
    const std::string name = "Tom Bernard - CP - Septembre-Juin.pdf";
    pivoine::Host host;
    pivoine::register_pdf_export_commands(host);

    FakeWindows broken(pivoine::Error{"printing failed: the printer went away"});
    host.set_window_host(&broken);
    auto refused = export_pdf(host, folder.path, name);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "printing failed: the printer went away");
    EXPECT_EQ(named(broken.printed_into).parent_path(), folder.path);
    EXPECT_NE(pivoine::utf8_of(named(broken.printed_into).filename()), name);
    // Neither the half-printed file nor anything under the notebook's name is left.
    EXPECT_TRUE(names_in(folder.path).empty());

    FakeWindows working(pivoine::ok_status());
    host.set_window_host(&working);
    auto written = export_pdf(host, folder.path, name);
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(written->get<std::string>(), pivoine::utf8_of(folder.path / named(name)));
    EXPECT_EQ(names_in(folder.path), std::vector<std::string>{name});
    EXPECT_EQ(contents(folder.path / named(name)), "%PDF-1.5 first pages");
    host.set_window_host(nullptr);
}

TEST(PdfExport, PartialNotebooksLeftByAnInterruptedExportGoButNothingElse)
{
    TempFolder folder;
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto make = [&](const std::string& name, bool old) {
        std::ofstream(folder.path / named(name)) << "%PDF-1.5 half";
        if (old)
            fs::last_write_time(folder.path / named(name), long_ago);
    };
    make(".Léa Martin - GS - Septembre-Juin.pdf.part-a1B2c3", true);  // left by a crash: goes
    make(".Tom.pdf.part-XyZ789", false);                               // a print going on: stays
    make("Tom.pdf.part-XyZ789", true);                                 // not hidden: not ours
    make(".Tom.pdf.part-XyZ78", true);                                 // not mkostemp's suffix
    make(".notes.txt", true);
    make("Léa Martin - GS - Septembre-Juin.pdf", true);
    fs::create_directory(folder.path / ".Dir.pdf.part-abcdef");
    // Windows' C library cannot date a folder: there it is only new.
    std::error_code undated;
    fs::last_write_time(folder.path / ".Dir.pdf.part-abcdef", long_ago, undated);
    make("target.pdf", true);
    std::vector<std::string> kept{".Dir.pdf.part-abcdef", ".Tom.pdf.part-XyZ78", ".Tom.pdf.part-XyZ789", ".notes.txt",
                                  "Léa Martin - GS - Septembre-Juin.pdf", "Tom.pdf.part-XyZ789", "target.pdf"};
#ifndef _WIN32
    // A link named like a partial file is not followed, nor is its target removed.
    fs::create_symlink(folder.path / "target.pdf", folder.path / ".Link.pdf.part-qwerty");
    kept.insert(kept.begin() + 1, ".Link.pdf.part-qwerty");
#endif

    EXPECT_EQ(pivoine::discard_stale_partial_pdfs(folder.path, std::chrono::minutes(10)), 1);
    EXPECT_EQ(names_in(folder.path), kept);
    EXPECT_EQ(pivoine::discard_stale_partial_pdfs(folder.path / "missing", std::chrono::minutes(10)), 0);
}

}  // namespace
