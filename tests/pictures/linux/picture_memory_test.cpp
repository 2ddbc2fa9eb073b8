// Importing a picture whose pixels pass the budget but whose shape is extreme: a PNG 828
// pixels wide and 144,927 tall is 120 megapixels of RGBA, reduced by a hair to 827 wide. The
// import runs in a child process under an address-space limit that the decoded picture and
// the reduced one fit in, with little to spare: a resampler holding a float copy of every
// row would need about 2 GB more.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "../picture_import_fixture.h"
#include "support/memory_limit.h"

namespace pivoine::picture_testing {
namespace {

namespace fs = std::filesystem;
using pivoine::testing::LimitedRun;
using pivoine::testing::run_with_address_space_limit;

// Written row by row, so that the test itself never holds the picture.
bool write_tall_png(const fs::path& path, int width, int height)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Left half opaque blue, right half transparent.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 4, 0);
    for (int x = 0; x < width / 2; ++x) {
        row[4 * x + 2] = 255;
        row[4 * x + 3] = 255;
    }
    for (int y = 0; y < height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

TEST_F(PictureImport, ATallPictureAtTheBudgetImportsWithinBoundedMemory)
{
    const int width = 828;
    const int height = 144'927;
    ASSERT_LE(std::uint64_t(width) * height, max_picture_pixels);
    fs::path source = root / "tall.png";
    ASSERT_TRUE(write_tall_png(source, width, height));
    fs::path dest = pictures / "tall.png";

    // Decoded 480 MB, reduced 479 MB, and the encoder's buffer once the decoded one is gone.
    const rlim_t limit = rlim_t(1536) << 20;
    const LimitedRun run = run_with_address_space_limit(limit, [&] {
        auto imported = import_picture(source.string(), dest.string());
        if (!imported) {
            std::fprintf(stderr, "%s\n", imported.error().message.c_str());
            return 1;
        }
        return *imported ? 0 : 2;
    });
    ASSERT_TRUE(run.forked);
    const int status = run.status;
    std::printf("peak resident memory of the import: %ld MB\n", run.peak_kb / 1024);
    ASSERT_TRUE(WIFEXITED(status)) << "the import ended abnormally (signal " << WTERMSIG(status) << ")";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the import failed under a " << (limit >> 20) << " MB address-space limit";

    png_image written{};
    written.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&written, dest.c_str())) << written.message;
    EXPECT_EQ((PictureSize{int(written.width), int(written.height)}), imported_size(width, height, Turn::none));
    EXPECT_NE(written.format & PNG_FORMAT_FLAG_ALPHA, 0u);
    png_image_free(&written);
}

// The process's address space now, from /proc/self/status.
rlim_t address_space_now()
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> status(std::fopen("/proc/self/status", "r"), std::fclose);
    char line[256];
    while (status && std::fgets(line, sizeof line, status.get()))
        if (unsigned long kib = 0; std::sscanf(line, "VmSize: %lu kB", &kib) == 1)
            return rlim_t(kib) << 10;
    return 0;
}

TEST(PngEncoding, GrowsItsBufferAsItWritesRatherThanReservingTheWorstCase)
{
    // 64 MB of pixels that compress to almost nothing: a buffer of the worst case would be as
    // large again, far past the 32 MB left.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Image image;
        image.width = 4096;
        image.height = 4096;
        image.channels = 4;
        image.pixels.assign(std::size_t(4096) * 4096 * 4, 0x80);
        const rlim_t limit = address_space_now() + (rlim_t(32) << 20);
        rlimit address_space{limit, limit};
        if (limit == (rlim_t(32) << 20) || ::setrlimit(RLIMIT_AS, &address_space) != 0)
            ::_exit(3);
        auto encoded = encode_png(image);
        if (!encoded) {
            std::fprintf(stderr, "%s\n", encoded.error().message.c_str());
            ::_exit(1);
        }
        // Read back: the picture that went in.
        png_image read{};
        read.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&read, encoded->data(), encoded->size()) || read.width != 4096 ||
            read.height != 4096 || (read.format & PNG_FORMAT_FLAG_ALPHA) == 0)
            ::_exit(2);
        png_image_free(&read);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the PNG could not be encoded with 32 MB to spare";
}

}  // namespace
}  // namespace pivoine::picture_testing
