#include "pictures/exif_orientation.h"

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/file_system.h"

namespace pivoine {

namespace {

constexpr std::size_t read_buffer_size = 8192;
constexpr ExifTag orientation_tag = EXIF_TAG_ORIENTATION;  // 274, 0x0112

struct LoaderRelease {
    void operator()(ExifLoader* loader) const { exif_loader_unref(loader); }
};
struct DataRelease {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// The first value of the field as an unsigned integer; only the unsigned integer types count.
std::optional<unsigned long> first_unsigned(const ExifEntry& entry, ExifByteOrder order)
{
    if (!entry.data || entry.components == 0)
        return std::nullopt;
    switch (entry.format) {
    case EXIF_FORMAT_BYTE:
        if (entry.size >= 1)
            return entry.data[0];
        break;
    case EXIF_FORMAT_SHORT:
        if (entry.size >= 2)
            return exif_get_short(entry.data, order);
        break;
    case EXIF_FORMAT_LONG:
        if (entry.size >= 4)
            return exif_get_long(entry.data, order);
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<int> orientation_of_segment(const unsigned char* segment, unsigned int segment_size)
{
    std::unique_ptr<ExifData, DataRelease> data(exif_data_new());
    if (!data)
        return std::nullopt;
    // libexif's strict-standard mode would add the fields it deems mandatory with default
    // values, inventing an orientation the file never had.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), segment, segment_size);

    ExifContent* primary = data->ifd[EXIF_IFD_0];
    ExifEntry* entry = primary ? exif_content_get_entry(primary, orientation_tag) : nullptr;
    if (!entry)
        return std::nullopt;  // no orientation field
    auto value = first_unsigned(*entry, exif_data_get_byte_order(data.get()));
    if (!value || *value < 1 || *value > 8)
        return std::nullopt;  // bad orientation value
    return static_cast<int>(*value);
}

}  // namespace

std::optional<int> read_exif_orientation(const std::filesystem::path& jpeg_path)
{
    StdioFile file = open_stdio_for_reading(jpeg_path);
    if (!file)
        return std::nullopt;
    std::unique_ptr<ExifLoader, LoaderRelease> loader(exif_loader_new());
    if (!loader)
        return std::nullopt;
    // The loader walks the JPEG markers and asks for bytes until it holds the whole EXIF
    // segment (or knows there is none), so only the head of the file is read.
    unsigned char buffer[read_buffer_size];
    for (;;) {
        std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        if (got == 0)
            break;
        if (!exif_loader_write(loader.get(), buffer, static_cast<unsigned int>(got)))
            break;
    }
    const unsigned char* segment = nullptr;
    unsigned int segment_size = 0;
    exif_loader_get_buf(loader.get(), &segment, &segment_size);
    if (!segment || segment_size == 0)
        return std::nullopt;  // no EXIF data

    return orientation_of_segment(segment, segment_size);
}

std::optional<int> exif_orientation_of_block(std::span<const std::uint8_t> block)
{
    // libexif wants the "Exif\0\0" header that a JPEG segment starts with.
    static constexpr std::uint8_t header[] = {'E', 'x', 'i', 'f', 0, 0};
    if (block.size() >= sizeof header && std::equal(std::begin(header), std::end(header), block.begin()))
        block = block.subspan(sizeof header);
    if (block.empty() || block.size() > 0xFFFFFFu)
        return std::nullopt;
    std::vector<unsigned char> segment(std::begin(header), std::end(header));
    segment.insert(segment.end(), block.begin(), block.end());
    return orientation_of_segment(segment.data(), static_cast<unsigned int>(segment.size()));
}

Turn turn_for_orientation(std::optional<int> orientation)
{
    switch (orientation.value_or(0)) {
    case 3:
    case 4:
        return Turn::cw180;
    case 5:
    case 6:
        return Turn::cw90;
    case 7:
    case 8:
        return Turn::cw270;
    default:
        return Turn::none;
    }
}

bool mirrored_orientation(std::optional<int> orientation)
{
    const int value = orientation.value_or(0);
    return value == 2 || value == 4 || value == 5 || value == 7;
}

}  // namespace pivoine
