// The HEIC/HEIF decoder on both systems, from files made with heif-enc (fixtures/): on Linux
// it is the program's module, on Windows it is linked in with libheif and libde265 built for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>

#include "pictures/heif_decoder.h"
#include "pictures/image_codec.h"
#include "picture_files.h"
#include "picture_fixtures.h"

namespace pivoine::picture_testing {
namespace {

namespace fs = std::filesystem;

template <std::size_t size>
Bytes bytes_of(const unsigned char (&fixture)[size])
{
    return Bytes(std::begin(fixture), std::end(fixture));
}

class HeifDecoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = make_temp_folder(::testing::TempDir());
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path put(const fs::path& name, const Bytes& bytes)
    {
        write_bytes(root / name, bytes);
        return root / name;
    }

    fs::path root;
};

TEST_F(HeifDecoder, DecodesThePixelsAndReadsTheExifOrientation)
{
    // A name outside ASCII, as a teacher's photographs have: the file is read through the
    // program's own paths, never through libheif's narrow ones.
    const fs::path file = put(fs::path(u8"photo de l’été.heic"), bytes_of(fixture_turned_by_exif_heic));
    auto decoded = decode_heif_file(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    const Image& image = decoded->image;
    ASSERT_EQ(std::pair(image.width, image.height), std::pair(64, 48));
    EXPECT_EQ(image.channels, 3);
    // Stored as is: the orientation is the import's to apply.
    EXPECT_EQ(decoded->orientation, 6);
    EXPECT_TRUE(near(image, 16, 12, red));
    EXPECT_TRUE(near(image, 48, 12, green));
    EXPECT_TRUE(near(image, 16, 36, blue));
    EXPECT_TRUE(near(image, 48, 36, white));

    // The same through the codecs' entry, by format.
    auto picture = decode_picture_file(file, PictureFormat::heif);
    ASSERT_TRUE(picture.ok()) << picture.error().message;
    EXPECT_EQ(std::pair(picture->width, picture->height), std::pair(64, 48));
}

TEST_F(HeifDecoder, TransparencyStaysAnAlphaChannel)
{
    auto decoded = decode_heif_file(put("clear.heic", bytes_of(fixture_clear_heic)));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    const Image& image = decoded->image;
    ASSERT_EQ(image.channels, 4);
    ASSERT_EQ(std::pair(image.width, image.height), std::pair(64, 48));
    EXPECT_LT(image.row(24)[4 * 8 + 3], 16) << "the left half is transparent";
    EXPECT_GT(image.row(24)[4 * 56 + 3], 240) << "the right half is opaque";
    EXPECT_TRUE(near(image, 56, 24, red));
    EXPECT_EQ(decoded->orientation, std::nullopt);
}

TEST_F(HeifDecoder, DamagedForeignOrHugeFilesAreErrors)
{
    const Bytes heic = bytes_of(fixture_turned_by_exif_heic);
    // The sizes the "ispe" properties declare, far above the pixel budget: heif-enc writes a
    // grid, as phones do, whose tile and whole picture have one each.
    Bytes huge = heic;
    const char ispe[] = "ispe";
    int patched = 0;
    for (auto at = huge.begin(); (at = std::search(at, huge.end(), ispe, ispe + 4)) != huge.end(); ++at, ++patched) {
        const std::size_t sizes = static_cast<std::size_t>(at - huge.begin()) + 8;
        ASSERT_LE(sizes + 8, huge.size());
        for (std::size_t i : {sizes, sizes + 4})
            for (int b = 0; b < 4; ++b)
                huge[i + b] = std::uint8_t(20000u >> (24 - 8 * b));
    }
    ASSERT_GT(patched, 0);

    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;  // expected inside the error text
    };
    const Case cases[] = {
        {"cut.heic", Bytes(heic.begin(), heic.begin() + heic.size() / 2), "cannot decode the HEIF picture"},
        {"cut-in-its-picture.heic", Bytes(heic.begin(), heic.end() - 40), "cannot decode the HEIF picture"},
        {"text.heic", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "cannot decode the HEIF picture"},
        {"empty.heic", Bytes{}, "cannot decode the HEIF picture"},
        {"huge.heic", huge, "too large (20000 x 20000 pixels"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_heif_file(put(c.name, c.bytes));
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_NE(decoded.error().message.find(c.reason), std::string::npos) << c.name << ": " << decoded.error().message;
    }
}

}  // namespace
}  // namespace pivoine::picture_testing
