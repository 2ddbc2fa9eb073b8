/*
 * Compresses a handful of small pages with brotli, builds a page table from them and checks what
 * each request gets back. The fixture keeps the compressed bytes, the table is filled from them,
 * and the tests compare the entry chosen, the body and the HTML flag. Content types and percent
 * decoding are called on the class itself, with no table involved.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "core/page_table.h"

using namespace pivoine;

namespace {

struct Compressed {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

Compressed compress(std::string path, std::string_view content)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    std::size_t size = out.size();
    // The size goes in as the room in the buffer and comes back as the number of bytes written,
    // which is why the buffer is cut to it afterwards.
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data());
    out.resize(size);
    return {std::move(path), std::move(out)};
}

class PageTableTest : public ::testing::Test {
protected:
    // Must stay declared before the table: members are initialised in the order of their
    // declaration, and the table's initialiser walks this vector.
    std::vector<Compressed> storage{
        compress("/index.html", "<html>main</html>"),
        compress("/src-print/index.html", "<html>print</html>"),
        compress("/about.html", "<html>about</html>"),
        compress("/assets/app.js", "console.log(1)"),
        compress("/assets/font file.woff2", "font"),
    };
    PageTable table{[this] {
        std::vector<PageEntry> entries;
        for (const auto& entry : storage)
            entries.push_back({entry.path, entry.bytes});
        return entries;
    }()};
};

}  // namespace

TEST_F(PageTableTest, LooksUpInFourSteps)
{
    struct Case {
        const char* request;
        const char* entry;
    };
    // An exact path wins, a folder gets its own index with or without the slash, a bare name gets
    // .html, and a path that matches nothing gets the main index. The query is cut off first.
    for (auto [request, entry] : std::vector<Case>{
             {"/", "/index.html"},
             {"", "/index.html"},
             {"/index.html", "/index.html"},
             {"/src-print", "/src-print/index.html"},
             {"/src-print/", "/src-print/index.html"},
             {"/about", "/about.html"},
             {"/assets/font%20file.woff2", "/assets/font file.woff2"},
             {"/no/such/page", "/index.html"},
             {"/assets/app.js?v=1", "/assets/app.js"},
         }) {
        auto page = table.serve(request);
        ASSERT_TRUE(page.ok()) << request;
        EXPECT_EQ(page->path, entry) << request;
    }
    EXPECT_EQ(table.serve("/src-print")->body, "<html>print</html>");
}

TEST_F(PageTableTest, ContentTypesAndHtmlFlag)
{
    EXPECT_TRUE(table.serve("/")->is_html);
    EXPECT_FALSE(table.serve("/assets/app.js")->is_html);
    struct Case {
        const char* path;
        const char* type;
    };
    // The extension is matched without regard to case, as a.JPG shows, and a dot in a folder name
    // such as dir.d does not start one.
    for (auto [path, type] : std::vector<Case>{{"/a.html", "text/html; charset=utf-8"},
                                               {"/a.js", "text/javascript; charset=utf-8"},
                                               {"/a.css", "text/css; charset=utf-8"},
                                               {"/a.woff2", "font/woff2"},
                                               {"/a.ttf", "font/ttf"},
                                               {"/a.svg", "image/svg+xml"},
                                               {"/a.JPG", "image/jpeg"},
                                               {"/a.png", "image/png"},
                                               {"/dir.d/noext", "application/octet-stream"}})
        EXPECT_EQ(PageTable::content_type_for(path), type) << path;
}

TEST(PageTable, PercentDecodingLeavesBrokenEscapesAlone)
{
    EXPECT_EQ(PageTable::percent_decode("%2Fhome%2Fa%20b%C3%A9"), "/home/a b\xC3\xA9");
    EXPECT_EQ(PageTable::percent_decode("100%"), "100%");
    // Neither zz nor a lone 4 makes two hex digits, so both percent signs stay as text.
    EXPECT_EQ(PageTable::percent_decode("%zz%4"), "%zz%4");
}
