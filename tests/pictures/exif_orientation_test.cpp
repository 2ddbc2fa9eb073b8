#include <gtest/gtest.h>

#include <filesystem>

#include "pictures/exif_orientation.h"
#include "picture_fixtures.h"

namespace pivoine::picture_testing {
namespace {

namespace fs = std::filesystem;

TEST(ExifOrientation, ReadsOnlyAValidFieldOfThePrimaryImage)
{
    fs::path folder = make_temp_folder(::testing::TempDir());
    ASSERT_FALSE(folder.empty());
    const Bytes jpeg = jpeg_bytes(photo_like(64, 48));
    auto field = [](unsigned value, unsigned type = exif_short, bool big_endian = false) {
        OrientationField f;
        f.value = value;
        f.type = type;
        f.big_endian = big_endian;
        return f;
    };
    OrientationField thumbnail_only = field(6);
    thumbnail_only.in_thumbnail_ifd = true;
    OrientationField bad_offset = field(6);
    bad_offset.ifd0_offset = 0x7FFFFFF0;
    OrientationField bad_count = field(6);
    bad_count.count = 0x40000000;

    // After JFIF's APP0: the loader walks past other segments.
    Bytes after_app0 = jpeg;
    {
        Bytes tiff = exif_tiff(field(3));
        Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
        payload.insert(payload.end(), tiff.begin(), tiff.end());
        std::size_t app0_end = 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]);
        Bytes segment = {0xFF, 0xE1, std::uint8_t((payload.size() + 2) >> 8), std::uint8_t(payload.size() + 2)};
        segment.insert(segment.end(), payload.begin(), payload.end());
        after_app0.insert(after_app0.begin() + static_cast<long>(app0_end), segment.begin(), segment.end());
    }

    const Bytes with_orientation = with_exif(jpeg, exif_tiff(field(6)));

    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"short little-endian", with_exif(jpeg, exif_tiff(field(6))), 6},
        {"short big-endian", with_exif(jpeg, exif_tiff(field(8, exif_short, true))), 8},
        {"long", with_exif(jpeg, exif_tiff(field(3, exif_long, true))), 3},
        {"byte", with_exif(jpeg, exif_tiff(field(2, exif_byte))), 2},
        {"after APP0", after_app0, 3},
        {"ascii is not an integer", with_exif(jpeg, exif_tiff(field(6, exif_ascii))), std::nullopt},
        {"zero", with_exif(jpeg, exif_tiff(field(0))), std::nullopt},
        {"nine", with_exif(jpeg, exif_tiff(field(9))), std::nullopt},
        {"thumbnail only", with_exif(jpeg, exif_tiff(thumbnail_only)), std::nullopt},
        {"IFD0 offset past the end", with_exif(jpeg, exif_tiff(bad_offset)), std::nullopt},
        {"count past the end", with_exif(jpeg, exif_tiff(bad_count)), std::nullopt},
        {"segment cut short", Bytes(with_orientation.begin(), with_orientation.begin() + 20), std::nullopt},
        {"no EXIF", jpeg, std::nullopt},
        {"empty file", Bytes{}, std::nullopt},
        {"not a JPEG", png_bytes(photo_like(8, 8)), std::nullopt},
    };
    for (const auto& c : cases) {
        fs::path path = folder / "p.jpg";
        write_bytes(path, c.bytes);
        EXPECT_EQ(read_exif_orientation(path), c.expected) << c.name;
    }
    EXPECT_EQ(read_exif_orientation(folder / "missing.jpg"), std::nullopt);
    fs::remove_all(folder);
}

TEST(ExifOrientation, TurnTable)
{
    const Turn expected[] = {Turn::none, Turn::none, Turn::none, Turn::cw180, Turn::cw180,
                             Turn::cw90, Turn::cw90, Turn::cw270, Turn::cw270, Turn::none};
    for (int orientation = 0; orientation <= 9; ++orientation)
        EXPECT_EQ(turn_for_orientation(orientation), expected[orientation]) << orientation;
    EXPECT_EQ(turn_for_orientation(std::nullopt), Turn::none);
}

}  // namespace
}  // namespace pivoine::picture_testing
