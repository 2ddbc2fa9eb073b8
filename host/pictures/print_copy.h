#pragma once
// Pictures as the printer needs them. A notebook prints a photograph in a box a few
// centimetres wide, yet the web engine embeds a picture in the PDF at its full size,
// uncompressed and then deflated: for a classroom of notebooks that is most of the export's
// time and of the print window's memory. The page therefore asks for a picture "to fill at
// most this box" (in printer pixels) and gets, for a larger JPEG, a copy of exactly the size
// it prints at: decoded at the smallest DCT scale that still covers the box, then resampled
// to it, never below it, so the print looks the same.
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pivoine {

// The printer pixels a picture fills at most; 0 leaves that side unbounded.
struct PrintBox {
    int width = 0;
    int height = 0;

    bool operator==(const PrintBox&) const = default;
};

// Reads "width" and "height" from a URL query ("width=886&height=591", no leading "?").
// None when neither is there; a value that is not a whole number from 1 to 100000 is
// ignored, so a malformed request gets the picture as stored rather than a failure.
std::optional<PrintBox> print_box_from_query(std::string_view query);

// The smallest DCT scale, in eighths (1 to 8), at which a `width` × `height` picture still
// covers what `box` needs of it: the picture shrunk to fit the box, never enlarged.
int print_scale_eighths(int width, int height, PrintBox box);

// The size of a `width` × `height` picture shrunk to fit `box`, rounded up so that it fills
// the box on its binding side; the picture's own size when that is no larger.
PrintBox print_size(int width, int height, PrintBox box);

// A JPEG copy of the picture at `path` reduced for `box`; none when the stored file is
// already what the printer needs: not a JPEG, no larger than the box, or carrying an EXIF
// orientation (which the copy, written without metadata, would lose). An error for a file
// that cannot be read or decoded.
Result<std::optional<std::vector<std::uint8_t>>> print_copy(const std::filesystem::path& path, PrintBox box);

using PictureBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The copies recently made, so that a picture asked again (the next notebook's pictures
// fetched ahead of it, a print window brought up to date) is not reduced twice: the web
// engine keeps no picture of ours once no element shows it. An entry holds for the file's
// path, size and modification time and the box, so a picture replaced on the disk is reduced
// anew. The least recently used copies go first past `capacity_bytes`. Thread-safe.
class PrintCopies {
public:
    explicit PrintCopies(std::size_t capacity_bytes = 16u << 20) : m_capacity(capacity_bytes) {}

    // As print_copy(), through the cache.
    Result<std::optional<PictureBytes>> get(const std::filesystem::path& path, PrintBox box);

private:
    struct Entry {
        std::string key;
        PictureBytes bytes;
    };
    std::mutex m_mutex;
    std::list<Entry> m_entries;  // the most recently used first
    std::size_t m_bytes = 0;
    std::size_t m_capacity;
};

// The quality of the reduced copies: the stored picture was already compressed once, and
// a second pass at the usual quality would show on paper.
inline constexpr int print_copy_jpeg_quality = 90;

}  // namespace pivoine
