/*
 * Turns a picture path and a box read from a URL query into JPEG bytes reduced for that box, or
 * into an empty answer when the stored file will do. A box becomes a fit factor, which sets both
 * the coarse DCT scale for decoding and the exact size for the resampling that follows. The cache
 * wraps this work: it looks up under its mutex, reduces unlocked, then locks again to store.
 * Errors and empty answers pass through without being cached.
 */
#include "pictures/print_copy.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "pictures/exif_orientation.h"
#include "pictures/image_codec.h"
#include "pictures/picture_import.h"
#include "pictures/resample.h"
#include "platform/file_system.h"

namespace pivoine {

namespace {

constexpr int max_box_side = 100000;

// The whole text must be digits: from_chars skips no spaces and takes no plus sign, and the end
// check rejects "12px". A number too large for int comes back as an error, and "-5" parses but
// fails the range test.
std::optional<int> box_side(std::string_view text)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > max_box_side)
        return std::nullopt;
    return value;
}

// The factor that shrinks a picture to fit the box, 1 when it fits already.
double box_fit(int width, int height, PrintBox box)
{
    // Starting from 1 keeps the result from ever enlarging. The tighter side wins: 3000 x 2000 in
    // 886 x 591 gives min(0.29533, 0.2955) = 0.29533. A side of 0 in the box is skipped.
    double fit = 1.0;
    if (box.width > 0 && width > 0)
        fit = std::min(fit, static_cast<double>(box.width) / width);
    if (box.height > 0 && height > 0)
        fit = std::min(fit, static_cast<double>(box.height) / height);
    return fit;
}

}  // namespace

std::optional<PrintBox> print_box_from_query(std::string_view query)
{
    PrintBox box;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        // Without a further "&" the rest becomes empty, which ends the loop. A repeated name takes
        // its last valid value, so "width=886&width=x" keeps 886.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        auto equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view name = pair.substr(0, equals);
        auto value = box_side(pair.substr(equals + 1));
        if (!value)
            continue;
        if (name == "width")
            box.width = *value;
        else if (name == "height")
            box.height = *value;
    }
    if (box.width == 0 && box.height == 0)
        return std::nullopt;
    return box;
}

// For 3000 x 2000 in 886 x 591, 0.29533 x 8 = 2.36 rounds up to 3, so decoding gives 1125 x 750. A
// fit above 7/8 gives 8, meaning no reduction. The 1e-9 keeps a product a hair above a whole
// number from moving up a step.
int print_scale_eighths(int width, int height, PrintBox box)
{
    if (width <= 0 || height <= 0)
        return 8;
    const double fit = box_fit(width, height, box);
    // The decoder rounds its output size up, so k/8 of the size covers the box exactly when
    // k/8 is at least the fit.
    return std::clamp(static_cast<int>(std::ceil(fit * 8.0 - 1e-9)), 1, 8);
}

PrintBox print_size(int width, int height, PrintBox box)
{
    const double fit = box_fit(width, height, box);
    // With the same 3000 x 2000 picture, the sides come to 886 and 590.67, rounded up to 591. The
    // lower bound of 1 keeps a very thin picture from losing a side.
    auto side = [fit](int length) { return std::max(1, static_cast<int>(std::ceil(length * fit - 1e-9))); };
    return {side(width), side(height)};
}

Result<std::optional<std::vector<std::uint8_t>>> print_copy(const std::filesystem::path& path, PrintBox box)
{
    using Copy = std::optional<std::vector<std::uint8_t>>;
    const auto extension = picture_extension(utf8_of(path));
    if (!extension || format_from_extension(*extension) != PictureFormat::jpeg)
        return Copy();
    auto reader = JpegReader::open(path);
    if (!reader)
        return std::move(reader).error();
    const int scale = print_scale_eighths((*reader)->width(), (*reader)->height(), box);
    if (scale == 8)
        return Copy();
    auto orientation = read_exif_orientation(path);
    // A missing orientation counts as 1, upright.
    if (orientation && *orientation != 1)
        return Copy();
    const PrintBox size = print_size((*reader)->width(), (*reader)->height(), box);
    auto image = (*reader)->decode(scale);
    if (!image)
        return std::move(image).error();
    // The DCT scales go by eighths: up to a third more pixels than the box needs on each
    // side, which the web engine would embed and compress in every notebook.
    if (image->width > size.width || image->height > size.height) {
        // Each side is capped at its decoded length, so this step only shrinks.
        image = resample_triangle(*image, std::min(image->width, size.width), std::min(image->height, size.height));
        if (!image)
            return std::move(image).error();
    }
    auto encoded = encode_jpeg(*image, print_copy_jpeg_quality);
    if (!encoded)
        return std::move(encoded).error();
    return Copy(std::move(*encoded));
}

Result<std::optional<PictureBytes>> PrintCopies::get(const std::filesystem::path& path, PrintBox box)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // The time is read only if the size was, so the first failure's error is the one reported.
    const auto modified = error ? std::filesystem::file_time_type() : std::filesystem::last_write_time(path, error);
    if (error)
        return Error{"cannot read " + utf8_of(path) + ": " + error.message()};
    const std::string key = utf8_of(path) + '\n' + std::to_string(size) + '\n' +
                            std::to_string(modified.time_since_epoch().count()) + '\n' + std::to_string(box.width) + 'x' +
                            std::to_string(box.height);
    {
        std::lock_guard lock(m_mutex);
        for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
            if (entry->key == key) {
                // Splicing relinks the node at the front without copying it, and the iterator
                // stays valid for the return below.
                m_entries.splice(m_entries.begin(), m_entries, entry);
                return std::optional<PictureBytes>(entry->bytes);
            }
        }
    }
    // Reduced outside the lock: other pictures go on being served meanwhile.
    auto copy = print_copy(path, box);
    if (!copy)
        return std::move(copy).error();
    if (!copy->has_value())
        return std::optional<PictureBytes>();
    // Shared ownership lets a caller go on using the bytes after their entry is evicted.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(**copy));
    std::lock_guard lock(m_mutex);
    // A copy larger than the whole capacity is returned but not kept. Since the new entry fits by
    // itself, the loop stops before reaching it: at a capacity of 16 MB, adding 3 to 15 evicts
    // from the back until at most 16 remain.
    if (bytes->size() <= m_capacity) {
        m_entries.push_front({key, bytes});
        m_bytes += bytes->size();
        while (m_bytes > m_capacity) {
            m_bytes -= m_entries.back().bytes->size();
            m_entries.pop_back();
        }
    }
    return std::optional<PictureBytes>(std::move(bytes));
}

}  // namespace pivoine
