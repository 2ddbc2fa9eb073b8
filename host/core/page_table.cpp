/*
 * Answers request paths from a table of Brotli-compressed entries held in memory. serve normalises
 * the path, looks it up through a series of fallbacks, decompresses the entry found and derives
 * the content type from that entry's own path. Entries are views, so the bytes and paths behind
 * them must outlive the table. Each call makes its own decoder and leaves the table unchanged.
 */
#include "core/page_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace pivoine {

PageTable::PageTable(std::vector<PageEntry> entries) : m_entries(std::move(entries)) {}

const PageEntry* PageTable::find(std::string_view path) const
{
    // If two entries share a path, the first wins. The result points into m_entries, so it must
    // not be used after the table is gone.
    for (const auto& entry : m_entries)
        if (entry.path == path)
            return &entry;
    return nullptr;
}

namespace {

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string PageTable::percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present and valid, otherwise the percent sign is copied as it
        // stands: %41 gives 4 * 16 + 1 = 65, the letter A, while %4 and %zz stay. Output is not
        // decoded again, so %2541 ends as %41.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_digit_value(text[i + 1]);
            int low = hex_digit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string PageTable::content_type_for(std::string_view path)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".eot", "application/vnd.ms-fontobject"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".gif", "image/gif"},
        {".bmp", "image/bmp"},
    }};
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: in /v1.2/readme the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    // The extension keeps its dot and is lowered to match the table, so .PNG finds .png.
    std::string extension(path.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : types)
        if (suffix == extension)
            return std::string(type);
    return "application/octet-stream";
}

Result<ServedPage> PageTable::serve(std::string_view request_path) const
{
    std::string path = percent_decode(request_path);
    // The query goes first, so that the slash before it becomes the trailing one: /notes/?x=1 is
    // cut to /notes/, then to /notes.
    if (auto query = path.find_first_of("?#"); query != std::string::npos)
        path.resize(query);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // This also guarantees a non-empty path for the front() call below.
    if (path.empty() || path == "/")
        path = "/index.html";
    if (path.front() != '/')
        path.insert(path.begin(), '/');

    const PageEntry* entry = find(path);
    if (!entry)
        entry = find(path + ".html");
    if (!entry)
        entry = find(path + "/index.html");
    // An unknown path gets the start page rather than an error; the error below is reached only
    // when the table has no /index.html.
    if (!entry)
        entry = find("/index.html");
    if (!entry)
        return Error{"no page for " + path};

    std::string body;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state)
        return Error{"out of memory"};
    std::array<std::uint8_t, 64 * 1024> buffer{};
    std::size_t available_in = entry->compressed.size();
    const std::uint8_t* next_in = entry->compressed.data();
    // Starting from this status makes the loop run at least once. The whole entry is offered at
    // the start, so a decoder asking for more input means a truncated entry; that ends the loop
    // and is reported as damage.
    BrotliDecoderResult status = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        status = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // `available_out` is now the unused space: with 1,000 of 65,536 bytes left, 64,536 are
        // appended.
        body.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    }
    // Released before the status is checked, so the error return does not leak the decoder.
    BrotliDecoderDestroyInstance(state);
    if (status != BROTLI_DECODER_RESULT_SUCCESS)
        return Error{"damaged page entry " + std::string(entry->path)};

    ServedPage page;
    // The entry's path, not the requested one, decides the type: /notes answered by /notes.html is
    // served as HTML.
    page.path = std::string(entry->path);
    page.content_type = content_type_for(page.path);
    page.is_html = page.content_type.starts_with("text/html");
    page.body = std::move(body);
    return page;
}

}  // namespace pivoine
