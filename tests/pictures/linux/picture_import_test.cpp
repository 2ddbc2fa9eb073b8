/*
 * Checks the picture import, first its rules as plain functions (extension, written size, JPEG
 * scale), then whole imports of files made on the spot. Most tests put a source in `root`, import
 * it into `pictures`, and decode what was written to compare size, channels or pixels. Failures
 * matter as much as successes: a refused import must give an "Error " text and leave no
 * destination, hidden partial or working copy. Later tests cover what a killed import leaves
 * behind and the plain copy, which does not touch the bytes.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <png.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "pictures/exif_orientation.h"
#include "pictures/image_codec.h"
#include "pictures/picture_import.h"
#include "../picture_import_fixture.h"

namespace pivoine::picture_testing {
namespace {

namespace fs = std::filesystem;

// Three outcomes are kept apart: an extension, an empty one, and none at all. The import answers
// an error to the empty one but a plain false to none.
TEST(PictureImportRules, ExtensionOfTheFileName)
{
    struct Case {
        const char* path;
        std::optional<std::string> extension;
    };
    // A dot that starts the file name does not begin an extension, so ".png" has none, while
    // "..png" has one after its second dot. "photo." has an empty extension, and a dot in a
    // folder's name does not count.
    const Case cases[] = {
        {"/a/photo.JPG", "JPG"},   {"/a/photo.tar.png", "png"}, {"/a/photo", std::nullopt},
        {"/a/.png", std::nullopt}, {"/a/photo.", ""},           {"/a.b/photo", std::nullopt},
        {"/a/..png", "png"},       {"/a/..", std::nullopt},     {"/a/dir/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture_extension(c.path), c.extension) << c.path;
}

// The written size comes in two steps: the stored width is limited to 827, which gives a box, and
// then the turned picture is fitted into that box.
TEST(PictureImportRules, WrittenSizeFollowsTheWidthLimitAndTheTurn)
{
    struct Case {
        int width, height;
        Turn turn;
        PictureSize expected;
    };
    // 4000 x 3000 gives a box of 827 x 620; turned a quarter, it is 3000 x 4000, fits at 620/4000
    // and comes out as 465 x 620. Pictures up to 827 wide skip both steps, so 800 x 600 only swaps
    // its sides and 827 x 5000 stays that tall. Heights are rounded: 10000 x 20 gives 1.65, so 2.
    const Case cases[] = {
        {4000, 3000, Turn::cw90, {465, 620}},  {4000, 3000, Turn::none, {827, 620}},
        {3024, 4032, Turn::none, {827, 1103}}, {1000, 600, Turn::cw270, {298, 496}},
        {827, 5000, Turn::none, {827, 5000}},  {828, 1000, Turn::none, {827, 999}},
        {800, 600, Turn::cw90, {600, 800}},    {4000, 3000, Turn::cw180, {827, 620}},
        {10000, 20, Turn::none, {827, 2}},     {5000, 1, Turn::cw90, {1, 1}},
        {100000, 3, Turn::none, {1, 1}},  // the box is 0 high: the size floors at 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(imported_size(c.width, c.height, c.turn), c.expected) << c.width << "x" << c.height;
}

// Picks the smallest number of eighths that still leaves 1.5 times the target on both sides, so
// that the final reduction has enough pixels to work from.
TEST(PictureImportRules, DctScaleKeepsOneAndAHalfTimesTheTarget)
{
    // The target is given as stored, before the turn: 620 x 465 for a picture shown as 465 x 620.
    // One eighth gives 500 wide, short of the 930 needed; two give 1000 x 750, enough for 930 x
    // 698.
    EXPECT_EQ(jpeg_scale_eighths({4000, 3000}, {620, 465}), 2);  // 1000 x 750
    // 827 times 1.5 is 1240.5, so three eighths, 1134 wide, are too few.
    EXPECT_EQ(jpeg_scale_eighths({3024, 4032}, {827, 1103}), 4);  // 1512 x 2016, not 1134 x 1512
    // A target this close to the source can never have the 1.5 margin, so the answer stops at 8,
    // the full size.
    EXPECT_EQ(jpeg_scale_eighths({828, 1000}, {827, 999}), 8);
    // One eighth leaves 1000 pixels where 150 would do; 1 is the lowest answer there is.
    EXPECT_EQ(jpeg_scale_eighths({8000, 8000}, {100, 100}), 1);
}

TEST_F(PictureImport, JpegSizesAndTurns)
{
    struct Case {
        const char* name;
        int width, height;
        std::optional<unsigned> orientation;
        PictureSize expected;
    };
    // Sizes follow the rule tested above. In the last case 40 x 2048 is under the limit as stored,
    // so it is only turned and ends up 2048 wide.
    const Case cases[] = {
        {"a.jpg", 4000, 3000, 6, {465, 620}},
        {"b.jpeg", 4000, 3000, 1, {827, 620}},
        {"c.JPG", 3024, 4032, std::nullopt, {827, 1103}},
        {"d.jpg", 1000, 600, 8, {298, 496}},
        {"e.jpg", 1000, 600, 5, {298, 496}},  // mirrored group of 6: the same turn
        {"f.jpg", 827, 300, 1, {827, 300}},
        {"g.jpg", 828, 1000, std::nullopt, {827, 999}},
        {"h.jpg", 1000, 600, 9, {827, 496}},  // out of range: no turn
        // Only the stored width is limited: narrow and tall, turned a quarter, it keeps its
        // size and ends up wider than the limit (found by the picture import fuzzer).
        {"i.jpg", 40, 2048, 8, {2048, 40}},
    };
    for (const auto& c : cases) {
        Image source = photo_like(c.width, c.height);
        // Without an orientation the file has no EXIF block at all, which is a different case from
        // one that says 1.
        Bytes bytes = c.orientation ? jpeg_with_orientation(source, *c.orientation) : jpeg_bytes(source);
        fs::path src = put(c.name, bytes);
        fs::path dest = pictures / (std::string("out-") + c.name);
        auto answer = import_picture(src.string(), dest.string());
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error().message;
        EXPECT_TRUE(*answer);
        auto image = written(dest);
        ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().message;
        EXPECT_EQ((PictureSize{image->width, image->height}), c.expected) << c.name;
        // Written without EXIF, so nothing will turn it a second time.
        EXPECT_EQ(read_exif_orientation(dest), std::nullopt) << c.name;
        Bytes out = read_bytes(dest);
        EXPECT_EQ(std::search(out.begin(), out.end(), std::begin("Exif"), std::end("Exif") - 1), out.end());
        // Hidden names are what partial files have before they are renamed, so none may remain
        // once the import has answered.
        for (const auto& entry : fs::directory_iterator(pictures))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path() << " is left behind";
        EXPECT_TRUE(fs::is_empty(temp_folder())) << c.name << ": the working copy is left behind";
    }
}

// Every orientation, landscape and portrait, against ImageMagick's own auto-orientation of the
// same file: turned and mirrored alike, a picture of writing reads the right way round.
TEST_F(PictureImport, EveryOrientationMatchesAReferenceAutoOrientation)
{
    // Without the tool there is nothing to compare with, so the test fails here with the package's
    // name and does not pass unchecked.
    ASSERT_EQ(std::system("convert -version > /dev/null 2>&1"), 0) << "ImageMagick's convert is needed (imagemagick)";
    // Two shapes and eight orientations make sixteen comparisons. The sides differ so that a
    // missed quarter turn shows in the size, and both shapes are under the width limit, so nothing
    // is reduced.
    for (PictureSize size : {PictureSize{400, 300}, PictureSize{300, 400}}) {
        for (unsigned orientation = 1; orientation <= 8; ++orientation) {
            std::string label = std::to_string(size.width) + "x" + std::to_string(size.height) + " orientation " +
                                std::to_string(orientation);
            fs::path src = put("q.jpg", jpeg_with_orientation(quadrants(size.width, size.height), orientation));
            // A PNG destination keeps a second lossy encoding out of the comparison.
            fs::path dest = pictures / "q.png";
            fs::path reference = root / "reference.png";
            ASSERT_TRUE(import_picture(src.string(), dest.string()).ok()) << label;
            // The reference is turned by its EXIF value and then stripped of it, so its pixels
            // alone hold the result. PNG24 makes the file plain RGB whatever colours it has.
            std::string command = "convert '" + src.string() + "' -auto-orient -strip PNG24:'" + reference.string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            auto image = written(dest);
            auto expected = decode_picture_file(reference, PictureFormat::png);
            ASSERT_TRUE(image.ok() && expected.ok()) << label;
            ASSERT_EQ((PictureSize{image->width, image->height}), (PictureSize{expected->width, expected->height}))
                << label;
            // Not exact equality: two programs may decode the same JPEG with slightly different
            // rounding. A wrong turn or a missed mirroring would fall far below this.
            EXPECT_GT(psnr(*image, *expected), 30.0) << label;
        }
    }
}

// Imports one file twice, with and without the decoder's own reduction, and asks for nearly the
// same picture.
TEST_F(PictureImport, ReducedTurnedPhotoMatchesTheFullResolutionPath)
{
    // The DCT-scaled decode must give the same picture as decoding every pixel.
    fs::path src = put("big.jpg", jpeg_with_orientation(photo_like(2400, 1800), 6));
    fs::path fast = pictures / "fast.jpg";
    fs::path full = pictures / "full.jpg";
    ASSERT_TRUE(import_picture(src.string(), fast.string()).ok());
    ImportOptions every_pixel;
    // Makes the decoder give all 2400 x 1800 pixels, leaving the whole reduction to the resizing
    // step.
    every_pixel.dct_scaling = false;
    ASSERT_TRUE(import_picture(src.string(), full.string(), every_pixel).ok());
    auto a = written(fast);
    auto b = written(full);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ((PictureSize{a->width, a->height}), (PictureSize{465, 620}));
    // Both files are JPEGs written in the same way, so the limit can be much stricter than against
    // another program's output.
    EXPECT_GE(psnr(*a, *b), 40.0);
}

TEST_F(PictureImport, PngKeepsSizeFormatAndTransparency)
{
    // 800 wide: decoded and written again, unchanged in size.
    fs::path narrow = put("narrow.png", png_bytes(photo_like(800, 500)));
    ASSERT_TRUE(import_picture(narrow.string(), (pictures / "narrow.png").string()).ok());
    auto same = written(pictures / "narrow.png");
    ASSERT_TRUE(same.ok());
    EXPECT_EQ((PictureSize{same->width, same->height}), (PictureSize{800, 500}));
    // An opaque PNG must not gain an alpha channel on the way.
    EXPECT_EQ(same->channels, 3);

    // Transparent left half (black under alpha 0), opaque red right half; reduced to 827 wide.
    Image clear = blank_image(1000, 600, 4);
    for (int y = 0; y < 600; ++y)
        for (int x = 500; x < 1000; ++x) {
            std::uint8_t* p = clear.row(y) + 4 * x;
            p[0] = 255, p[3] = 255;
        }
    // The upper-case extension must be recognised as PNG too.
    fs::path src = put("clear.PNG", png_bytes(clear));
    fs::path dest = pictures / "clear.png";
    ASSERT_TRUE(import_picture(src.string(), dest.string()).ok());
    auto image = written(dest);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ((PictureSize{image->width, image->height}), (PictureSize{827, 496}));
    ASSERT_EQ(image->channels, 4);
    // Four bytes a pixel, alpha last: column 10 is deep in the transparent half, column 800 deep
    // in the opaque one.
    EXPECT_EQ(image->row(200)[4 * 10 + 3], 0);
    EXPECT_EQ(image->row(200)[4 * 800 + 3], 255);
    // At the edge the colour stays red: the transparent black does not darken it.
    const std::uint8_t* edge = image->row(200) + 4 * 414;
    // The edge at column 500 lands at 413.5, so column 414 is the first on the red side. Some
    // opacity there shows that the colour below is a visible one.
    EXPECT_GT(edge[3], 0);
    // Averaging red with the transparent black without weighing by alpha would give less than 255.
    EXPECT_EQ(edge[0], 255);
}

// Grey files have one or two channels, but the import works with three or four: grey becomes RGB,
// and grey with alpha becomes RGBA.
TEST_F(PictureImport, GreyAndGreyAlphaPngAreExpanded)
{
    struct Case {
        png_uint_32 format;
        int channels;
    };
    for (Case c : {Case{PNG_FORMAT_GRAY, 3}, Case{PNG_FORMAT_GA, 4}}) {
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        png.width = 900;
        png.height = 90;
        png.format = c.format;
        // PNG_IMAGE_SIZE works from the width, height and format, so those are filled in first.
        // Each byte is 128, the alpha bytes included.
        std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png), 128);
        fs::path src = root / "grey.png";
        // The first zero keeps 8-bit samples as they are; the second, the row stride, tells libpng
        // that the rows follow each other without padding.
        ASSERT_TRUE(png_image_write_to_file(&png, src.c_str(), 0, pixels.data(), 0, nullptr));
        fs::path dest = pictures / "grey.png";
        ASSERT_TRUE(import_picture(src.string(), dest.string()).ok());
        auto image = written(dest);
        ASSERT_TRUE(image.ok());
        EXPECT_EQ(image->channels, c.channels);
        // 90 x 827 / 900 is 82.7, rounded to 83.
        EXPECT_EQ((PictureSize{image->width, image->height}), (PictureSize{827, 83}));
        // Byte 1 is the green of the row's first pixel with three channels and with four. A flat
        // grey must come through the reduction unchanged, half-transparent or not.
        EXPECT_EQ(image->row(40)[3 * 0 + 1], 128);
    }
}

// The source is a good JPEG, so the missing extension is the only reason not to import it. That
// counts as an answer and not as an error.
TEST_F(PictureImport, NoExtensionAnswersFalseAndWritesNothing)
{
    fs::path src = put("photo", jpeg_bytes(photo_like(100, 100)));
    fs::path dest = pictures / "photo";
    auto answer = import_picture(src.string(), dest.string());
    ASSERT_TRUE(answer.ok());
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(fs::exists(dest));
    // The temporary folder need not exist at this point, and is_empty throws on a missing path, so
    // its existence is asked first.
    EXPECT_FALSE(fs::exists(temp_folder()) && !fs::is_empty(temp_folder()));
}

// Each damaged file is built from a good one with a single change, so that the reason in the error
// text can come from that change alone.
TEST_F(PictureImport, UndecodableSourcesFailAndWriteNoDestination)
{
    Bytes good = jpeg_bytes(photo_like(600, 400));
    Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    // A header claiming 60000 x 60000 pixels (3.6 gigapixels): SOF0 patched.
    Bytes huge_jpeg = good;
    // Starts after the two-byte start marker and stops early enough for the bytes patched below to
    // exist.
    for (std::size_t i = 2; i + 9 < huge_jpeg.size(); ++i)
        if (huge_jpeg[i] == 0xFF && huge_jpeg[i + 1] == 0xC0) {
            // After the marker come two bytes of length and one of precision, so the height is at
            // 5 and the width at 7, high byte first: 60000 is EA 60.
            huge_jpeg[i + 5] = 60000 >> 8, huge_jpeg[i + 6] = 60000 & 0xFF;
            huge_jpeg[i + 7] = 60000 >> 8, huge_jpeg[i + 8] = 60000 & 0xFF;
            break;
        }
    Bytes png = png_bytes(photo_like(300, 200));
    // The last byte of the last IDAT's CRC, just before the 12-byte IEND chunk.
    Bytes bad_crc = png;
    // XOR with a value other than zero always changes the byte, whatever the checksum was.
    bad_crc[bad_crc.size() - 12 - 1] ^= 0x55;
    // IHDR claiming 100000 x 100000, with a correct CRC.
    Bytes huge_png = png;
    // Writes a number the way PNG stores it, most significant byte first.
    auto be32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            huge_png[at + i] = std::uint8_t(v >> (24 - 8 * i));
    };
    // The 8-byte signature and the chunk's length and type take 16 bytes, so the width is at 16
    // and the height at 20.
    be32(16, 100000);
    be32(20, 100000);
    // Must come after both sizes are patched. The checksum covers the chunk's type and its 13 data
    // bytes, 17 from offset 12, and is stored right behind them at 29. Without it the file would
    // be refused for its CRC and the size limit would go untested.
    be32(29, png_crc(huge_png.data() + 12, 17));

    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;  // expected inside the error text
    };
    // The name decides the format, so a good PNG named ".jpg" fails as a JPEG. "dot." holds a good
    // JPEG, but its extension is empty and so belongs to no known format.
    const Case cases[] = {
        {"text.png", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "PNG"},
        {"truncated.jpg", truncated, "the file is cut short (Premature end of JPEG file)"},
        {"empty.jpg", Bytes{}, "JPEG"},
        {"empty.png", Bytes{}, "PNG"},
        {"badcrc.png", bad_crc, "CRC"},
        {"huge.jpg", huge_jpeg, "too large (60000 x 60000 pixels"},
        {"huge.png", huge_png, "too large (100000 x 100000 pixels"},
        {"png-named.jpg", png, "Not a JPEG file"},
        {"anim.gif", Bytes{'G', 'I', 'F', '8', '9', 'a'}, "not that of a JPEG, PNG, HEIF or WebP picture"},
        {"dot.", good, "not that of a JPEG, PNG, HEIF or WebP picture"},
    };
    for (const auto& c : cases) {
        fs::path src = put(c.name, c.bytes);
        fs::path dest = pictures / c.name;
        auto answer = import_picture(src.string(), dest.string());
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_TRUE(answer.error().message.starts_with("Error ")) << answer.error().message;
        EXPECT_NE(answer.error().message.find(c.reason), std::string::npos) << c.name << ": " << answer.error().message;
        EXPECT_FALSE(fs::exists(dest)) << c.name;
    }
}

// The counterpart of the truncated file above: when the picture data is complete and only the end
// marker is missing, the import must go through.
TEST_F(PictureImport, JpegMissingOnlyItsEndMarkerIsKept)
{
    Bytes whole = jpeg_bytes(photo_like(1000, 600));
    // Makes sure that the two bytes cut off below really are the end marker, FF D9, and not
    // picture data.
    ASSERT_EQ(whole[whole.size() - 2], 0xFF);
    ASSERT_EQ(whole[whole.size() - 1], 0xD9);
    fs::path src = put("no-eoi.jpg", Bytes(whole.begin(), whole.end() - 2));
    fs::path dest = pictures / "no-eoi.jpg";
    auto answer = import_picture(src.string(), dest.string());
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    auto image = written(dest);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ((PictureSize{image->width, image->height}), (PictureSize{827, 496}));
}

// Damaged metadata must not cost the user the picture: the orientation is dropped and the pixels
// are imported as stored.
TEST_F(PictureImport, BrokenExifImportsUnturned)
{
    OrientationField broken;
    broken.value = 6;
    // Points far past the end of the block, and so close to the top of 32 bits that adding a few
    // hundred to it would wrap round to a small offset.
    broken.ifd0_offset = 0xFFFFFF00;
    OrientationField overlong;
    overlong.value = 6;
    overlong.count = 0x40000000;  // values would lie far past the segment
    for (const auto& field : {broken, overlong}) {
        fs::path src = put("broken.jpg", with_exif(jpeg_bytes(photo_like(1000, 600)), exif_tiff(field)));
        fs::path dest = pictures / "broken.jpg";
        auto answer = import_picture(src.string(), dest.string());
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        auto image = written(dest);
        ASSERT_TRUE(image.ok());
        // Both blocks carry the value 6, so following it would give 298 x 496. This size shows
        // that it was ignored.
        EXPECT_EQ((PictureSize{image->width, image->height}), (PictureSize{827, 496}));
    }
}

TEST_F(PictureImport, FailuresToReadOrWriteAreReported)
{
    auto missing = import_picture((root / "missing.jpg").string(), (pictures / "x.jpg").string());
    ASSERT_FALSE(missing.ok());
    // The whole text is compared, with the number Linux gives to a missing file.
    EXPECT_EQ(missing.error().message, "Error No such file or directory (os error 2)");

    fs::path src = put("ok.jpg", jpeg_bytes(photo_like(200, 100)));
    auto no_folder = import_picture(src.string(), (root / "absent" / "x.jpg").string());
    ASSERT_FALSE(no_folder.ok());
    EXPECT_TRUE(no_folder.error().message.starts_with("Error ")) << no_folder.error().message;
    // Only both ends are checked here, which leaves room for the import to say between them what
    // it was doing.
    EXPECT_TRUE(no_folder.error().message.ends_with("No such file or directory (os error 2)")) << no_folder.error().message;

    // A destination whose extension has no encoder.
    auto gif = import_picture(src.string(), (pictures / "x.gif").string());
    ASSERT_FALSE(gif.ok());
    EXPECT_FALSE(fs::exists(pictures / "x.gif"));

    // A PNG source written to a ".jpg" destination becomes a JPEG, transparency over white.
    Image clear = blank_image(50, 50, 4);
    fs::path png = put("clear.png", png_bytes(clear));
    // The destination's extension decides what is written, independently of the source's.
    ASSERT_TRUE(import_picture(png.string(), (pictures / "clear.jpg").string()).ok());
    auto jpeg = decode_picture_file(pictures / "clear.jpg", PictureFormat::jpeg);
    ASSERT_TRUE(jpeg.ok());
    EXPECT_TRUE(near(*jpeg, 25, 25, white, 3));
}

TEST_F(PictureImport, LeftoversOfAKilledImportGoAndOversizedFilesAreNotCopied)
{
    // What a killed import leaves: a hidden partial beside the pictures, a working copy in the
    // temporary folder. Fresh ones may belong to an import still going on.
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Writes a small file and, when `stale`, sets its time back an hour. Age is how the clean-up
    // tells an abandoned file from one still in use.
    auto leave = [&](const fs::path& path, bool stale) {
        write_bytes(path, Bytes{'h', 'a', 'l', 'f'});
        if (stale)
            fs::last_write_time(path, long_ago);
    };
    // Made by hand because no import has run yet in this test that would have created it.
    fs::create_directories(temp_folder());
    leave(pictures / ".a1.jpg.pivoine-write-Ab12Cd", true);
    leave(pictures / ".a2.jpg.pivoine-write-Zz99Yy", false);
    leave(pictures / "kept.jpg.pivoine-write-Ab12Cd", true);  // not hidden: not one of ours
    leave(temp_folder() / "pivoine_tmp.Qw12Er.jpg", true);
    leave(temp_folder() / "pivoine_tmp.Ty34Ui.png", false);

    fs::path src = put("ok.jpg", jpeg_bytes(photo_like(200, 100)));
    // An ordinary import is what clears the destination's folder of old partials; no separate call
    // is needed.
    ASSERT_TRUE(import_picture(src.string(), (pictures / "new.jpg").string()).ok());
    EXPECT_FALSE(fs::exists(pictures / ".a1.jpg.pivoine-write-Ab12Cd"));
    EXPECT_TRUE(fs::exists(pictures / ".a2.jpg.pivoine-write-Zz99Yy"));
    EXPECT_TRUE(fs::exists(pictures / "kept.jpg.pivoine-write-Ab12Cd"));

    // Working copies in the temporary folder have a clean-up of their own, called directly here.
    // It follows the same rule of age.
    discard_stale_working_copies();
    EXPECT_FALSE(fs::exists(temp_folder() / "pivoine_tmp.Qw12Er.jpg"));
    EXPECT_TRUE(fs::exists(temp_folder() / "pivoine_tmp.Ty34Ui.png"));
    // Removed by hand, since the check further down wants the temporary folder to be empty.
    fs::remove(temp_folder() / "pivoine_tmp.Ty34Ui.png");

    // Larger than any photograph (a sparse file): refused before a byte is copied.
    fs::path huge = root / "huge.png";
    { std::ofstream(huge).put('x'); }
    // One byte over the limit, the smallest size to be refused. Growing the file this way need not
    // write its contents to the disk.
    fs::resize_file(huge, max_picture_file_bytes + 1);
    auto refused = import_picture(huge.string(), (pictures / "huge.png").string());
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("too large"), std::string::npos) << refused.error().message;
    // An empty folder shows that no working copy was left by the refused import.
    EXPECT_TRUE(fs::is_empty(temp_folder()));
    EXPECT_FALSE(fs::exists(pictures / "huge.png"));
}

// The source is made read-only first. If that mode were handed on to something the next import has
// to replace, the second import would fail.
TEST_F(PictureImport, ReadOnlySourceDoesNotBlockTheNextImport)
{
    fs::path src = put("ro.jpg", jpeg_bytes(photo_like(100, 80)));
    ::chmod(src.c_str(), 0444);
    ASSERT_TRUE(import_picture(src.string(), (pictures / "1.jpg").string()).ok());
    fs::path other = put("other.jpg", jpeg_bytes(photo_like(120, 80)));
    ASSERT_TRUE(import_picture(other.string(), (pictures / "2.jpg").string()).ok());
    auto image = written(pictures / "2.jpg");
    ASSERT_TRUE(image.ok());
    // The first picture is 100 wide, so 120 shows that the second import used its own source and
    // nothing left from the first.
    EXPECT_EQ(image->width, 120);
}

// The plain copy neither turns nor reduces: the picture is wider than the limit and has an
// orientation, and both must arrive as they were.
TEST_F(PictureImport, PlainCopyIsByteForByte)
{
    Bytes bytes = jpeg_with_orientation(photo_like(1200, 900), 6);
    fs::path src = put("copy me.jpg", bytes);
    fs::path dest = pictures / "copied.jpg";
    // An existing destination must be replaced as a whole.
    write_bytes(dest, Bytes{'o', 'l', 'd'});
    ::testing::internal::CaptureStdout();
    auto answer = copy_picture_file(src.string(), dest.string());
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(*answer);
    EXPECT_EQ(read_bytes(dest), bytes);
    EXPECT_EQ(out, "Copy " + src.string() + " to " + dest.string() + "\n");

    ::testing::internal::CaptureStdout();
    // The source is missing while the destination exists: the copy has to fail without having
    // emptied what was there.
    auto missing = copy_picture_file((root / "nope.jpg").string(), dest.string());
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "Error No such file or directory (os error 2)");
    EXPECT_EQ(read_bytes(dest), bytes);

    // Copying a file onto itself must not truncate it.
    ::testing::internal::CaptureStdout();
    auto onto_itself = copy_picture_file(src.string(), src.string());
    ::testing::internal::GetCapturedStdout();
    // Refused and not quietly accepted. Opening the destination for writing first would have
    // emptied the very file to be read.
    EXPECT_FALSE(onto_itself.ok());
    EXPECT_EQ(read_bytes(src), bytes);
}

}  // namespace
}  // namespace pivoine::picture_testing
