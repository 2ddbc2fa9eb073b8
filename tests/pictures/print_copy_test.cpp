#include <gtest/gtest.h>

#include <tuple>

#include "pictures/image_codec.h"
#include "pictures/print_copy.h"
#include "picture_fixtures.h"

namespace pivoine::picture_testing {
namespace {

TEST(PrintBoxQuery, ReadsWidthAndHeightAndIgnoresWhatIsNotASize)
{
    struct Case {
        std::string_view query;
        std::optional<PrintBox> box;
    };
    const Case cases[] = {
        {"width=886&height=591", PrintBox{886, 591}},
        {"height=591", PrintBox{0, 591}},
        {"width=673&other=1", PrintBox{673, 0}},
        {"", std::nullopt},
        {"width=&height=", std::nullopt},
        {"width=-5", std::nullopt},
        {"width=0", std::nullopt},
        {"width=12abc", std::nullopt},
        {"width=99999999999999999999", std::nullopt},
        {"width=100001", std::nullopt},
        {"width", std::nullopt},
        {"width=300&width=x", PrintBox{300, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(print_box_from_query(c.query), c.box) << c.query;
}

TEST(PrintScale, TheSmallestEighthThatStillCoversTheBox)
{
    struct Case {
        int width, height;
        PrintBox box;
        int eighths;
    };
    const Case cases[] = {
        {1200, 800, {0, 591}, 6},      // a list's 5 cm height: 900 × 600
        {1200, 800, {2244, 591}, 6},   // the width does not bind
        {827, 620, {744, 0}, 8},       // an imported photograph in a tile: kept whole
        {827, 1103, {2244, 591}, 5},   // an upright photograph in a list
        {4000, 3000, {500, 500}, 1},   // never below an eighth
        {800, 600, {800, 600}, 8},     // exactly the box
        {800, 600, {801, 0}, 8},       // never enlarged
        {1600, 1200, {800, 0}, 4},     // exactly half
        {1600, 1200, {801, 0}, 5},     // just over half
        {0, 600, {100, 100}, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(print_scale_eighths(c.width, c.height, c.box), c.eighths) << c.width << "x" << c.height;
}

TEST(PrintSize, ThePictureShrunkToFillTheBoxOnItsBindingSide)
{
    struct Case {
        int width, height;
        PrintBox box;
        PrintBox size;
    };
    const Case cases[] = {
        {1200, 800, {2244, 591}, {887, 591}},  // a list's 5 cm height at 300 dpi
        {1200, 800, {674, 0}, {674, 450}},     // a table's column
        {827, 1103, {2244, 591}, {444, 591}},  // upright
        {800, 600, {1600, 0}, {800, 600}},     // never enlarged
        {4000, 10, {100, 100}, {100, 1}},      // never below a pixel
    };
    for (const auto& c : cases)
        EXPECT_EQ(print_size(c.width, c.height, c.box), c.size) << c.width << "x" << c.height;
}

class PrintCopy : public ::testing::Test {
protected:
    std::filesystem::path folder = make_temp_folder(std::filesystem::temp_directory_path());
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path write(const std::string& name, const Bytes& bytes)
    {
        auto path = folder / name;
        write_bytes(path, bytes);
        return path;
    }
};

TEST_F(PrintCopy, ALargerJpegComesAtTheSizeItPrintsAt)
{
    auto path = write("photo.jpg", jpeg_bytes(quadrants(1200, 800)));
    // The height binds (5 cm at 300 dpi), then the width (a table's column).
    for (const auto& [box, width, height] : {std::tuple{PrintBox{0, 591}, 887, 591}, {PrintBox{674, 0}, 674, 450}}) {
        auto copy = print_copy(path, box);
        ASSERT_TRUE(copy.ok()) << copy.error().message;
        ASSERT_TRUE(copy->has_value());
        auto image = decode_picture_file(write("reduced.jpg", **copy), PictureFormat::jpeg);
        ASSERT_TRUE(image.ok());
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        // The same picture, the right way round.
        EXPECT_TRUE(near(*image, width / 8, height / 8, red));
        EXPECT_TRUE(near(*image, width * 7 / 8, height / 8, green));
        EXPECT_TRUE(near(*image, width / 8, height * 7 / 8, blue));
        EXPECT_TRUE(near(*image, width * 7 / 8, height * 7 / 8, white));
    }
}

TEST_F(PrintCopy, TheStoredFileIsSentWhenItIsAlreadyWhatThePrinterNeeds)
{
    const auto small = write("small.jpg", jpeg_bytes(photo_like(827, 620)));
    const auto png = write("drawing.png", png_bytes(photo_like(1200, 800)));
    // A turned photograph keeps its EXIF orientation, which a copy without metadata would lose.
    const auto turned = write("turned.jpg", jpeg_with_orientation(photo_like(1200, 800), 6));
    for (const auto& [path, box] : {std::pair{small, PrintBox{744, 0}}, {png, PrintBox{0, 591}}, {turned, PrintBox{0, 591}}}) {
        auto copy = print_copy(path, box);
        ASSERT_TRUE(copy.ok()) << path;
        EXPECT_FALSE(copy->has_value()) << path;
    }
}

TEST_F(PrintCopy, ADamagedOrMissingPictureIsAnErrorNotACrash)
{
    Bytes jpeg = jpeg_bytes(photo_like(1200, 800));
    const auto cut = write("cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 3));
    const auto noise = write("noise.jpg", Bytes(5000, 0x5a));
    for (const auto& path : {cut, noise, folder / "missing.jpg"})
        EXPECT_FALSE(print_copy(path, PrintBox{0, 591}).ok()) << path;
}

TEST_F(PrintCopy, TheCacheServesACopyAgainUntilTheFileChanges)
{
    auto path = write("photo.jpg", jpeg_bytes(photo_like(1200, 800)));
    PrintCopies copies;
    auto first = copies.get(path, PrintBox{0, 591});
    auto again = copies.get(path, PrintBox{0, 591});
    ASSERT_TRUE(first.ok() && again.ok());
    ASSERT_TRUE(first->has_value() && again->has_value());
    EXPECT_EQ(**first, **again);  // the very same bytes, not a second reduction

    // Another box is another copy.
    auto smaller = copies.get(path, PrintBox{0, 300});
    ASSERT_TRUE(smaller.ok() && smaller->has_value());
    EXPECT_NE(**smaller, **first);

    // A picture replaced under the same name is reduced anew.
    write_bytes(path, jpeg_bytes(quadrants(1600, 1200)));
    auto replaced = copies.get(path, PrintBox{0, 591});
    ASSERT_TRUE(replaced.ok() && replaced->has_value());
    EXPECT_NE(**replaced, **first);
    auto image = decode_picture_file(write("replaced.jpg", ***replaced), PictureFormat::jpeg);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->height, 591);

    // A missing file is an error, cached or not.
    std::filesystem::remove(path);
    EXPECT_FALSE(copies.get(path, PrintBox{0, 591}).ok());
}

TEST_F(PrintCopy, TheCacheLetsTheOldestCopiesGoPastItsCapacity)
{
    auto a = write("a.jpg", jpeg_bytes(photo_like(1200, 800, 3, 1)));
    auto b = write("b.jpg", jpeg_bytes(photo_like(1200, 800, 3, 2)));
    auto one = print_copy(a, PrintBox{0, 591});
    ASSERT_TRUE(one.ok() && one->has_value());
    // Room for one copy and a half.
    PrintCopies copies((*one)->size() * 3 / 2);
    auto first = copies.get(a, PrintBox{0, 591});
    ASSERT_TRUE(first.ok() && first->has_value());
    ASSERT_TRUE(copies.get(b, PrintBox{0, 591}).ok());
    auto again = copies.get(a, PrintBox{0, 591});
    ASSERT_TRUE(again.ok() && again->has_value());
    EXPECT_NE(**first, **again);  // made again: the first was let go
    EXPECT_EQ(***first, ***again);
}

}  // namespace
}  // namespace pivoine::picture_testing
