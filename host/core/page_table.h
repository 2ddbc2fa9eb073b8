#pragma once
// The pages carried inside the program: each entry a path beginning with "/" and the file's
// bytes compressed with Brotli. Nothing is read from disk to show a page.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pivoine {

struct PageEntry {
    std::string_view path;
    std::span<const std::uint8_t> compressed;
};

struct ServedPage {
    std::string path;          // the entry that answered
    std::string content_type;
    std::string body;          // decompressed bytes
    bool is_html = false;
};

class PageTable {
public:
    explicit PageTable(std::vector<PageEntry> entries);

    // The table compiled into the program.
    static const PageTable& embedded();

    // Percent-decodes the request path, drops a trailing "/", maps "" to "index.html", then
    // looks for the path, the path + ".html", the path + "/index.html" and last "index.html".
    Result<ServedPage> serve(std::string_view request_path) const;

    const PageEntry* find(std::string_view path) const;
    const std::vector<PageEntry>& entries() const { return m_entries; }

    static std::string content_type_for(std::string_view path);
    static std::string percent_decode(std::string_view text);

private:
    std::vector<PageEntry> m_entries;
};

}  // namespace pivoine
