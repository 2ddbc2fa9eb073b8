// The page table compiled into the program: the blob the assembler included (for ELF or COFF)
// must hold, at the offsets the index gives, each page whole.
#include <gtest/gtest.h>

#include "core/page_table.h"

namespace {

using pivoine::PageTable;

TEST(EmbeddedPages, EveryEntryDecompressesAndBothWindowsPagesAreThere)
{
    const PageTable& table = PageTable::embedded();
    ASSERT_FALSE(table.entries().empty());
    for (const auto& entry : table.entries()) {
        auto served = table.serve(entry.path);
        ASSERT_TRUE(served.ok()) << entry.path << ": " << served.error().message;
        EXPECT_EQ(served->path, entry.path);
    }
    for (const char* page : {"/index.html", "/src-print/index.html"}) {
        auto served = table.serve(page);
        ASSERT_TRUE(served.ok()) << page;
        EXPECT_TRUE(served->is_html) << page;
        EXPECT_NE(served->body.find("<script"), std::string::npos) << page;
    }
}

}  // namespace
