// Debian's Chromium printing through the DevTools pipe: a page with a picture becomes an A4
// PDF holding its text; a browser killed mid-print, or a page past its time limit, fails that
// print in French, and the next print starts a browser afresh. No browser profile is left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/main_loop.h"
#include "core/utf8.h"
#include "platform/browser_process.h"
#include "platform/platform.h"
#include "printing/headless_printer.h"
#include "support/environment.h"
#include "support/test_system.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path = pivoine::testing_support::make_temp_folder("pivoine-headless-");
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The text of a PDF, through poppler's pdftotext.
std::string pdf_text(const fs::path& path)
{
    std::string command = "pdftotext -layout '" + path.string() + "' - 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

pivoine::Status printed(pivoine::HeadlessPrinter& printer, const std::string& url, const fs::path& into,
                        const std::function<void()>& meanwhile = {})
{
    std::ofstream(into, std::ios::binary).flush();
    std::optional<pivoine::Status> outcome;
    printer.print(url, into, [&](pivoine::Status status) { outcome = std::move(status); });
    if (meanwhile)
        meanwhile();
    const auto due = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!outcome && std::chrono::steady_clock::now() < due)
        pivoine::main_loop::wait_and_dispatch(std::chrono::milliseconds(200));
    if (!outcome)
        return pivoine::Error{"no answer within two minutes"};
    return std::move(*outcome);
}

std::size_t profiles_left()
{
    auto temporary = pivoine::platform::private_temp_dir();
    std::size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(*temporary, ignored))
        count += entry.path().filename().string().starts_with("print-browser-");
    return count;
}

class HeadlessPrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pivoine::main_loop::bind_to_current_thread();
        browser = pivoine::platform::find_chromium_browser();
        if (!browser)
            GTEST_SKIP() << "no Chromium on PATH";
        page = folder.path / "page.html";
        // A picture that loads after the text: the print waits for it.
        std::ofstream(page) << "<!DOCTYPE html><html><head><style>@page { size: A4; margin: 10mm }</style></head>"
                               "<body><h1>Cahier de L\xc3\xa9" "a Martin</h1><img src=\"missing.png\">"
                               "<p style=\"break-before: page\">Bilan</p></body></html>";
        url = "file://" + page.string();
    }

    Folder folder;
    std::optional<fs::path> browser;
    fs::path page;
    std::string url;
};

TEST_F(HeadlessPrinterTest, PrintsAPageToAnA4PdfAndEndsItsBrowserWhenIdle)
{
    // Profiles of its own to count, whatever other tests run meanwhile.
    const fs::path runtime = folder.path / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const pivoine::testing_support::ScopedEnvironment runtime_dir("XDG_RUNTIME_DIR", runtime.c_str());
    const std::size_t profiles_before = profiles_left();
    {
        pivoine::HeadlessPrinter printer({*browser, std::chrono::minutes(1), std::chrono::milliseconds(300)});
        for (const char* name : {"first.pdf", "second.pdf"}) {
            auto status = printed(printer, url, folder.path / name);
            ASSERT_TRUE(status.ok()) << status.error().message;
            EXPECT_TRUE(contents(folder.path / name).starts_with("%PDF-")) << name;
            const std::string text = pdf_text(folder.path / name);
            EXPECT_NE(text.find("Cahier de Léa Martin"), std::string::npos) << text;
            // Two sheets: the page break of the page's own style.
            EXPECT_NE(text.find('\f'), text.rfind('\f')) << text;
        }
        EXPECT_EQ(profiles_left(), profiles_before + 1);
        // Idle, the browser goes, and its profile with it.
        const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (profiles_left() > profiles_before && std::chrono::steady_clock::now() < due)
            pivoine::main_loop::wait_and_dispatch(std::chrono::milliseconds(100));
        EXPECT_EQ(profiles_left(), profiles_before);
        // The next print starts one again.
        auto again = printed(printer, url, folder.path / "third.pdf");
        EXPECT_TRUE(again.ok()) << again.error().message;
    }
    EXPECT_EQ(profiles_left(), profiles_before);
}

TEST_F(HeadlessPrinterTest, ABrowserKilledOrAPageTooSlowFailsThatPrintOnly)
{
    pivoine::HeadlessPrinter printer({*browser, std::chrono::minutes(1), std::chrono::minutes(1)});
    auto killed = printed(printer, url, folder.path / "killed.pdf", [&] { printer.kill_browser(); });
    ASSERT_FALSE(killed.ok());
    EXPECT_EQ(killed.error().message, "le navigateur qui écrit les PDF s'est arrêté");
    EXPECT_EQ(contents(folder.path / "killed.pdf"), "");
    auto after = printed(printer, url, folder.path / "after.pdf");
    EXPECT_TRUE(after.ok()) << after.error().message;

    pivoine::HeadlessPrinter hurried({*browser, std::chrono::milliseconds(1), std::chrono::minutes(1)});
    auto slow = printed(hurried, url, folder.path / "slow.pdf");
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error().message, "la page a mis trop longtemps à s'imprimer");
}

TEST(HeadlessPrinter, ABrowserThatCannotStartFailsThePrint)
{
    pivoine::main_loop::bind_to_current_thread();
    Folder folder;
    pivoine::HeadlessPrinter printer({folder.path / "no-such-browser"});
    auto status = printed(printer, "about:blank", folder.path / "out.pdf");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "le navigateur qui écrit les PDF n'a pas pu démarrer");
}

}  // namespace
