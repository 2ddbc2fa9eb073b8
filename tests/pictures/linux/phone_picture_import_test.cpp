// Importing the photographs phones save, HEIC/HEIF and WebP: the files are made here from a
// JPEG or PNG with Debian's own encoders (heif-enc from libheif-examples, cwebp from webp), or
// with libheif's encoder where a file needs what heif-enc cannot write (turns, several images).
#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pictures/exif_orientation.h"
#include "pictures/image_codec.h"
#include "pictures/picture_import.h"
#include "../picture_import_fixture.h"

namespace pivoine::picture_testing {
namespace {

namespace fs = std::filesystem;

// Runs a shell command with both its output streams thrown away. A tool that is not installed
// makes the shell exit with a status other than zero, so it counts as a failure just as a tool
// that ran and failed does.
bool run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

// Single quotes keep spaces and other special characters of a path out of the shell's hands. The
// path must not hold a single quote itself, which would end the quoting early.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Encodes `source` (JPEG or PNG) with the phone format of `target`'s extension, keeping the
// EXIF block: heif-enc always copies it, cwebp when asked.
::testing::AssertionResult encode_with_tool(const fs::path& source, const fs::path& target)
{
    // The tool follows from the target's name alone, in either letter case: "plain.WEBP" goes to
    // cwebp. Whatever is not WebP goes to heif-enc, a name without an extension included, so
    // callers must give a HEIF or WebP name.
    auto format = format_from_extension(picture_extension(target.string()).value_or(""));
    std::string command = format == PictureFormat::webp
                              ? "cwebp -quiet -q 90 -metadata exif " + quoted(source) + " -o " + quoted(target)
                              : "heif-enc -q 90 " + quoted(source) + " -o " + quoted(target);
    // The failure carries the whole command, so that it can be run again by hand, since run() has
    // discarded what the tool itself had to say.
    if (!run(command))
        return ::testing::AssertionFailure() << command << " failed (packages libheif-examples and webp)";
    return ::testing::AssertionSuccess();
}

// A JPEG starts with its start-of-image marker, FF D8. The length is asked first so that an empty
// or one-byte file gives false instead of a read past the end.
bool is_jpeg(const Bytes& bytes) { return bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

bool holds_exif(const Bytes& bytes)
{
    // The array holds five bytes with its closing zero; `exif + 4` leaves that zero out of the
    // search. The whole file is searched, not only its metadata segments.
    static const char exif[] = "Exif";
    return std::search(bytes.begin(), bytes.end(), exif, exif + 4) != bytes.end();
}

// ---- HEIF files written with libheif's encoder ----------------------------------------------

struct HeifImage {
    // Must have three channels: write_heic copies rows of stride() bytes into an interleaved RGB
    // plane, which has no room for an alpha byte.
    Image pixels;
    heif_orientation transformation = heif_orientation_normal;  // written as irot/imir
    // With no value the image gets no EXIF block at all. It is set apart from `transformation` so
    // that a test can make the two disagree.
    std::optional<unsigned> exif_orientation;
};

// A deleter type of its own lets the unique_ptr be built from the bare pointer, without passing
// heif_context_free each time.
struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};

// A HEIC file holding `images`, `primary` being the one shown.
::testing::AssertionResult write_heic(const fs::path& path, const std::vector<HeifImage>& images, std::size_t primary)
{
    // Declared first and so destroyed last: the encoder, image and handle guards below all release
    // their objects while the context still exists, on the early returns too.
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    heif_encoder* encoder = nullptr;
    // A libheif can be installed without an HEVC encoder, so this is reported as a failure of its
    // own and not as a broken file later on.
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code != heif_error_Ok)
        return ::testing::AssertionFailure() << "no HEVC encoder in libheif";
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder_guard(encoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder, 90);
    for (std::size_t index = 0; index < images.size(); ++index) {
        const HeifImage& entry = images[index];
        heif_image* raw = nullptr;
        // One interleaved plane holds the red, green and blue bytes side by side. The plane has to
        // be added before it can be asked for, and its width is counted in pixels, not bytes.
        heif_image_create(entry.pixels.width, entry.pixels.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw);
        std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw, heif_image_release);
        heif_image_add_plane(raw, heif_channel_interleaved, entry.pixels.width, entry.pixels.height, 8);
        int stride = 0;
        // libheif may pad its rows, so its stride can be larger than the picture's three bytes per
        // pixel. Rows are therefore copied one at a time, each to its own start.
        std::uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
        for (int y = 0; y < entry.pixels.height; ++y)
            std::copy_n(entry.pixels.row(y), entry.pixels.stride(), plane + static_cast<std::size_t>(stride) * y);
        std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                        heif_encoding_options_free);
        // The pixels are stored unturned and the turn is only declared: 400 x 300 pixels with a
        // quarter turn are shown as 300 x 400.
        options->image_orientation = entry.transformation;
        heif_image_handle* handle = nullptr;
        // Gives back a handle that this function must release; the metadata and the choice of the
        // primary image below both need it.
        heif_error error = heif_context_encode_image(context.get(), raw, encoder, options.get(), &handle);
        if (error.code != heif_error_Ok)
            return ::testing::AssertionFailure() << "encoding: " << error.message;
        std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle_guard(handle,
                                                                                          heif_image_handle_release);
        // The EXIF block is attached to this image's handle, not to the file, so images of one
        // file can have different orientations or none.
        if (entry.exif_orientation) {
            OrientationField field;
            field.value = *entry.exif_orientation;
            Bytes tiff = exif_tiff(field);
            heif_context_add_exif_metadata(context.get(), handle, tiff.data(), static_cast<int>(tiff.size()));
        }
        // Done while the handle is still held, as the guard releases it at the end of this round.
        // An index past the last image would match no round and mark nothing.
        if (index == primary)
            heif_context_set_primary_image(context.get(), handle);
    }
    // Comes after the loop because the file is written in one go from what the context holds by
    // then: images, metadata and the choice of the primary.
    heif_error written = heif_context_write_to_file(context.get(), path.c_str());
    if (written.code != heif_error_Ok)
        return ::testing::AssertionFailure() << "writing: " << written.message;
    return ::testing::AssertionSuccess();
}

// One colour all over survives lossy coding almost unchanged, so looking at a single pixel is
// enough to tell which of several images was imported.
Image flat(int width, int height, Rgb colour)
{
    Image image = blank_image(width, height, 3);
    // Walks three bytes at a time, which matches the three channels asked for above.
    for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
        image.pixels[i] = static_cast<std::uint8_t>(colour.r);
        image.pixels[i + 1] = static_cast<std::uint8_t>(colour.g);
        image.pixels[i + 2] = static_cast<std::uint8_t>(colour.b);
    }
    return image;
}

// Adds to the shared import fixture a way to run the same picture through the JPEG import, so that
// a phone format is judged against it and not against figures worked out here.
class PhonePictureImport : public PictureImport {
protected:
    // What the import makes of the JPEG itself: the reference for the phone formats.
    Result<Image> imported_jpeg(const fs::path& jpeg)
    {
        // Written as PNG so that the reference does not lose quality to a second JPEG encoding.
        // The name is fixed: each call replaces the last reference, and the file stays in
        // `pictures`.
        fs::path dest = pictures / "reference.png";
        auto answer = import_picture(jpeg.string(), dest.string());
        // The error goes back to the caller because GoogleTest's ASSERT macros work only in
        // functions that return nothing.
        if (!answer.ok())
            return std::move(answer).error();
        return written(dest);
    }
};

// Makes each phone file out of a JPEG, imports both, and compares the two results in size and then
// in pixels.
TEST_F(PhonePictureImport, SizesAndOrientationsAreThoseOfTheSameJpeg)
{
    struct Case {
        const char* name;
        int width, height;
        std::optional<unsigned> orientation;
        PictureSize expected;
    };
    // The stored width is limited to 827, which gives a box the turned picture must fit. For 1000
    // x 600 the box is 827 x 496; turned a quarter, the picture is 600 x 1000 and fits at 0.496,
    // so 298 x 496. Upside down it fills the box, and 600 x 400 is under the limit and stays as it
    // is.
    const Case cases[] = {
        {"turned.heic", 1000, 600, 6, {298, 496}},
        {"upside-down.HEIC", 1000, 600, 3, {827, 496}},  // letter case does not matter
        {"mirrored.heif", 1000, 600, 5, {298, 496}},
        {"narrow.heic", 600, 400, std::nullopt, {600, 400}},
        {"turned.webp", 1000, 600, 8, {298, 496}},
        {"plain.WEBP", 828, 1000, std::nullopt, {827, 999}},
    };
    for (const auto& c : cases) {
        Image stored = photo_like(c.width, c.height);
        // The JPEG is both the encoder's source and the later reference, so the two imports start
        // from the same pixels and the same orientation.
        fs::path jpeg = put("source.jpg", c.orientation ? jpeg_with_orientation(stored, *c.orientation) : jpeg_bytes(stored));
        fs::path src = root / c.name;
        ASSERT_TRUE(encode_with_tool(jpeg, src)) << c.name;
        fs::path dest = pictures / (std::string(c.name) + ".jpg");
        auto answer = import_picture(src.string(), dest.string());
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error().message;
        // A result can be ok and still hold false, which is the answer for a name without an
        // extension, so the value is checked as well.
        EXPECT_TRUE(*answer);

        // A JPEG at quality 75 without EXIF, which nothing will turn a second time.
        Bytes out = read_bytes(dest);
        EXPECT_TRUE(is_jpeg(out)) << c.name;
        EXPECT_FALSE(holds_exif(out)) << c.name;
        auto image = decode_picture_file(dest, PictureFormat::jpeg);
        ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().message;
        EXPECT_EQ((PictureSize{image->width, image->height}), c.expected) << c.name;
        auto reference = imported_jpeg(jpeg);
        ASSERT_TRUE(reference.ok()) << c.name;
        // Size alone cannot tell a quarter turn from one the other way: orientations 6 and 8 both
        // give 298 x 496. The pixels can. The threshold leaves room for the losses of two
        // different encoders.
        EXPECT_GT(psnr(*image, *reference), 28.0) << c.name << ": not turned as the JPEG is";
        // is_empty throws if the folder does not exist, so this also relies on the import having
        // made it.
        EXPECT_TRUE(fs::is_empty(temp_folder())) << c.name << ": the working copy is left behind";
    }
}

// Phones write a HEIF file's turn both as its own transformation and as an EXIF orientation:
// the picture must turn once, by the transformation; EXIF counts only in a file without one.
TEST_F(PhonePictureImport, HeifTransformationsTurnOnceAndExifOnlyWithoutThem)
{
    struct Case {
        const char* label;
        heif_orientation transformation;
        std::optional<unsigned> exif;
        unsigned same_as_jpeg_orientation;
    };
    // Turning twice shows in different ways. Two quarter turns would leave 400 x 300 instead of
    // 300 x 400, which the size check catches; two half turns or two mirrorings cancel out and
    // keep the size, so only the pixels show them. In the last case the stale EXIF value 1 asks
    // for no turn, and the file's own 270 degrees, the same as orientation 8, must win.
    const Case cases[] = {
        {"turn and EXIF alike", heif_orientation_rotate_90_cw, 6, 6},
        {"upside down and EXIF alike", heif_orientation_rotate_180, 3, 3},
        {"mirror and EXIF alike", heif_orientation_flip_horizontally, 2, 2},
        {"EXIF only", heif_orientation_normal, 8, 8},
        {"turn, stale EXIF", heif_orientation_rotate_270_cw, 1, 8},
    };
    for (const auto& c : cases) {
        // At 400 wide the picture is under the limit in either position, so nothing is reduced and
        // the comparison is about the turn alone.
        Image stored = quadrants(400, 300);
        fs::path src = root / "phone.heic";
        ASSERT_TRUE(write_heic(src, {HeifImage{stored, c.transformation, c.exif}}, 0)) << c.label;
        fs::path dest = pictures / "phone.jpg";
        auto answer = import_picture(src.string(), dest.string());
        ASSERT_TRUE(answer.ok()) << c.label << ": " << answer.error().message;
        auto image = decode_picture_file(dest, PictureFormat::jpeg);
        // The same stored pixels with a plain EXIF orientation show how the picture should look
        // once turned.
        auto reference = imported_jpeg(put("same.jpg", jpeg_with_orientation(stored, c.same_as_jpeg_orientation)));
        ASSERT_TRUE(image.ok() && reference.ok()) << c.label;
        // Sizes come first and stop the test, since comparing pixel by pixel means nothing between
        // pictures of different shapes.
        ASSERT_EQ((PictureSize{image->width, image->height}), (PictureSize{reference->width, reference->height}))
            << c.label;
        EXPECT_GT(psnr(*image, *reference), 30.0) << c.label;
    }
}

// The primary image is the middle one, so taking simply the first or the last image of the file
// would fail. Each differs from the others in both size and colour.
TEST_F(PhonePictureImport, SeveralImagesImportThePrimaryOne)
{
    fs::path src = root / "burst.heic";
    ASSERT_TRUE(write_heic(src,
                           {HeifImage{flat(320, 200, red), heif_orientation_normal, std::nullopt},
                            HeifImage{flat(200, 320, blue), heif_orientation_normal, std::nullopt},
                            HeifImage{flat(240, 240, green), heif_orientation_normal, std::nullopt}},
                           1));
    fs::path dest = pictures / "burst.jpg";
    auto answer = import_picture(src.string(), dest.string());
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    auto image = decode_picture_file(dest, PictureFormat::jpeg);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ((PictureSize{image->width, image->height}), (PictureSize{200, 320}));
    EXPECT_TRUE(near(*image, 100, 160, blue));
}

// Both frames have the same size, so only the colour tells them apart: red is the first frame,
// blue would be the second.
TEST_F(PhonePictureImport, AnimatedWebpImportsItsFirstFrame)
{
    fs::path first = put("first.png", png_bytes(flat(300, 200, red)));
    fs::path second = put("second.png", png_bytes(flat(300, 200, blue)));
    fs::path src = root / "sticker.webp";
    ASSERT_TRUE(run("img2webp -lossy " + quoted(first) + " " + quoted(second) + " -o " + quoted(src)))
        << "img2webp failed (package webp)";
    fs::path dest = pictures / "sticker.jpg";
    auto answer = import_picture(src.string(), dest.string());
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    auto image = decode_picture_file(dest, PictureFormat::jpeg);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ((PictureSize{image->width, image->height}), (PictureSize{300, 200}));
    EXPECT_TRUE(near(*image, 150, 100, red));
}

TEST_F(PhonePictureImport, TransparencyIsLaidOverWhite)
{
    // Transparent left half, opaque red right half, 1000 wide so that it is also reduced.
    Image clear = blank_image(1000, 600, 4);
    for (int y = 0; y < 600; ++y)
        for (int x = 500; x < 1000; ++x) {
            std::uint8_t* p = clear.row(y) + 4 * x;
            // Only red and alpha are set; the other bytes keep what blank_image gave them.
            p[0] = 255, p[3] = 255;
        }
    // Goes through PNG because a JPEG has no alpha channel to hand on to the encoders.
    fs::path png = put("clear.png", png_bytes(clear));
    for (const char* name : {"clear.heic", "clear.webp"}) {
        fs::path src = root / name;
        ASSERT_TRUE(encode_with_tool(png, src)) << name;
        fs::path dest = pictures / (std::string(name) + ".jpg");
        auto answer = import_picture(src.string(), dest.string());
        ASSERT_TRUE(answer.ok()) << name << ": " << answer.error().message;
        auto image = decode_picture_file(dest, PictureFormat::jpeg);
        ASSERT_TRUE(image.ok()) << name;
        EXPECT_EQ((PictureSize{image->width, image->height}), (PictureSize{827, 496})) << name;
        // The edge lies at column 500 of 1000, about 413 of 827, so columns 100 and 700 are well
        // inside each half. Had the alpha merely been dropped, the left one would show the colour
        // stored under it and not white.
        EXPECT_TRUE(near(*image, 100, 250, white, 8)) << name;
        EXPECT_TRUE(near(*image, 700, 250, red)) << name;
    }
}

// Spoils good files in various ways and checks that each import names its reason and leaves the
// picture folder empty.
TEST_F(PhonePictureImport, DamagedOrHugeFilesFailAndWriteNothing)
{
    fs::path jpeg = put("source.jpg", jpeg_bytes(photo_like(600, 400)));
    ASSERT_TRUE(encode_with_tool(jpeg, root / "good.heic"));
    ASSERT_TRUE(encode_with_tool(jpeg, root / "good.webp"));
    const Bytes heic = read_bytes(root / "good.heic");
    const Bytes webp = read_bytes(root / "good.webp");

    // The declared size, patched far above the pixel budget: the "ispe" property of the
    // HEIF image, the frame header of the (simple, lossy) WebP.
    Bytes huge_heic = heic;
    const char ispe[] = "ispe";
    auto at = std::search(huge_heic.begin(), huge_heic.end(), ispe, ispe + 4);
    ASSERT_NE(at, huge_heic.end());
    // The four letters are followed by four bytes of version and flags, then by width and height,
    // four bytes each: the sizes start 8 bytes after the match.
    const std::size_t sizes = static_cast<std::size_t>(at - huge_heic.begin()) + 8;
    for (std::size_t i : {sizes, sizes + 4}) {
        const std::uint32_t value = 20000;
        // Most significant byte first: 20000 becomes 00 00 4E 20.
        for (int b = 0; b < 4; ++b)
            huge_heic[i + b] = std::uint8_t(value >> (24 - 8 * b));
    }
    Bytes huge_webp = webp;
    // The fourth letter is a space, which marks the simple lossy layout. The offsets below hold
    // for it alone, so any other layout stops the test here.
    ASSERT_EQ(std::string(huge_webp.begin() + 12, huge_webp.begin() + 16), "VP8 ");
    // The frame starts at byte 20 with a three-byte tag and a three-byte start code, so the width
    // is at 26 and the height at 28, low byte first. 16000 fits in the 14 bits a size has, which
    // leaves the two scaling bits above it at zero.
    huge_webp[26] = 16000 & 0xFF, huge_webp[27] = 16000 >> 8;
    huge_webp[28] = 16000 & 0xFF, huge_webp[29] = 16000 >> 8;

    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;  // expected inside the error text
    };
    // The format is taken from the name and not from the content: a perfectly good JPEG named
    // ".heic" must fail as a HEIF picture.
    const Case cases[] = {
        {"cut.heic", Bytes(heic.begin(), heic.begin() + heic.size() / 2), "cannot decode the HEIF picture"},
        {"cut.webp", Bytes(webp.begin(), webp.begin() + webp.size() / 2), "cannot decode the WebP picture"},
        {"text.HEIC", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "cannot decode the HEIF picture"},
        {"empty.webp", Bytes{}, "cannot decode the WebP picture"},
        {"jpeg-named.heic", read_bytes(jpeg), "cannot decode the HEIF picture"},
        {"huge.heic", huge_heic, "too large (20000 x 20000 pixels"},
        {"huge.webp", huge_webp, "too large (16000 x 16000 pixels"},
    };
    for (const auto& c : cases) {
        fs::path src = put(c.name, c.bytes);
        fs::path dest = pictures / (std::string(c.name) + ".jpg");
        auto answer = import_picture(src.string(), dest.string());
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_TRUE(answer.error().message.starts_with("Error ")) << answer.error().message;
        EXPECT_NE(answer.error().message.find(c.reason), std::string::npos) << c.name << ": " << answer.error().message;
        EXPECT_FALSE(fs::exists(dest)) << c.name;
        // Stricter than looking for `dest`: a hidden partial file left in the folder would fail
        // here too.
        EXPECT_TRUE(fs::is_empty(pictures)) << c.name;
    }

    // Phone formats are read, never written: a ".heic" destination is refused.
    auto to_heic = import_picture((root / "good.heic").string(), (pictures / "x.heic").string());
    ASSERT_FALSE(to_heic.ok());
    EXPECT_TRUE(fs::is_empty(pictures));
}

}  // namespace
}  // namespace pivoine::picture_testing
