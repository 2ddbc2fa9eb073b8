// Exported notebooks: the names the host accepts, and a file of the same name never replaced.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pdf_export.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed with everything in it when the object goes out of
// scope, even after a failed assertion.
struct TempFolder {
    fs::path path;
    TempFolder()
    {
        // Has to be a writable array, because mkdtemp replaces the X characters in place with the
        // name it chose.
        char pattern[] = "/tmp/pivoine-pdf-export-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
};

std::string contents(const fs::path& path)
{
    std::ifstream in(path);
    // The empty braces make the end-of-stream iterator, so the whole file is read, line breaks
    // included.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PdfExport, AcceptsOnlyPlainPdfNamesOfOneComponent)
{
    EXPECT_TRUE(pivoine::check_pdf_file_name("Léa Martin - Grande section - Septembre-Juin.pdf").ok());
    // The names fail for different reasons, among them a path separator, nothing before the
    // extension, another extension, a line break, a leading space and a length of 304 characters.
    for (const std::string& refused :
         {std::string("../Léa.pdf"), std::string("a/b.pdf"), std::string("..pdf"), std::string(".pdf"), std::string("Léa.txt"),
          std::string("Léa"), std::string("Lé\\a.pdf"), std::string("Léa:1.pdf"), std::string("L\néa.pdf"),
          std::string("L\0a.pdf", 6), std::string(" Léa.pdf"), std::string(300, 'a') + ".pdf"})
        EXPECT_FALSE(pivoine::check_pdf_file_name(refused).ok()) << refused;
}

TEST(PdfExport, NumbersANewFileRatherThanReplacingOneOfTheSameName)
{
    TempFolder folder;
    const std::string name = "Léa Martin - CP - Septembre-Juin.pdf";
    std::ofstream(folder.path / name) << "sent to the family in February";
    // A link of the next name must not be followed either, even when it points nowhere.
    fs::create_symlink(folder.path / "elsewhere.pdf", folder.path / "Léa Martin - CP - Septembre-Juin (2).pdf");

    // The plain name is taken by a file and (2) by a dangling link, so the first free number is 3.
    auto third = pivoine::reserve_pdf_file(folder.path, name);
    ASSERT_TRUE(third.ok()) << third.error().message;
    EXPECT_EQ(third->filename(), "Léa Martin - CP - Septembre-Juin (3).pdf");
    // The same request moves on to 4, because the first call already holds 3.
    auto fourth = pivoine::reserve_pdf_file(folder.path, name);
    ASSERT_TRUE(fourth.ok());
    EXPECT_EQ(fourth->filename(), "Léa Martin - CP - Septembre-Juin (4).pdf");

    EXPECT_EQ(contents(folder.path / name), "sent to the family in February");
    // Writing through the link would have created its target, so the target's absence shows the
    // link was not followed.
    EXPECT_FALSE(fs::exists(folder.path / "elsewhere.pdf"));
    // The name is checked here as well, so a caller that skips the separate check still cannot
    // leave the folder.
    EXPECT_FALSE(pivoine::reserve_pdf_file(folder.path, "../outside.pdf").ok());
    EXPECT_FALSE(fs::exists(folder.path.parent_path() / "outside.pdf"));
}

}  // namespace
