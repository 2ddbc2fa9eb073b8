#pragma once
// JPEG and PNG decoding and encoding on libjpeg-turbo and libpng (HEIF and WebP, decoded only,
// live in heif_decoder.h and webp_decoder.h). Nothing a file holds can end the process:
// damaged data, oversized headers and codec failures come back as errors.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "pictures/image.h"
#include "core/result.h"

namespace pivoine {

// Pictures whose header claims more pixels than this are refused before any pixel memory is
// allocated (a 48-megapixel phone photograph is well inside; 120 MP of RGBA is 480 MB).
inline constexpr std::uint64_t max_picture_pixels = 120'000'000;

// Refuses a picture whose header declares more than max_picture_pixels, before any pixel
// memory is allocated.
Status check_picture_budget(std::uint64_t width, std::uint64_t height);

// Room for a picture of that size; an error, not an exception, when memory runs out.
Result<Image> allocate_image(int width, int height, int channels);

// No photograph file is larger: anything above is refused before it is read or copied.
inline constexpr std::uintmax_t max_picture_file_bytes = 256u << 20;

// The whole of a picture file, for the decoders that work from memory; files larger than any
// photograph (max_picture_file_bytes) are refused unread.
Result<std::vector<std::uint8_t>> read_picture_bytes(const std::filesystem::path& path);

// Phone formats (HEIF, WebP) are read but never written: they become JPEG on import.
enum class PictureFormat { jpeg, png, heif, webp };

// "jpg"/"jpeg"/"png"/"heic"/"heif"/"webp" in any letter case; anything else has no codec here.
std::optional<PictureFormat> format_from_extension(std::string_view extension);

// True for the formats the import writes (JPEG, PNG).
bool can_encode(PictureFormat format);

// A JPEG file opened and its header read; pixels are decoded on demand, optionally reduced by
// the decoder's DCT scaling (scale_eighths / 8, 1 to 8), which is far cheaper than decoding
// every pixel when the picture is to be reduced anyway.
class JpegReader {
public:
    static Result<std::unique_ptr<JpegReader>> open(const std::filesystem::path& path);
    ~JpegReader();
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    // The stored size, before any scaling.
    int width() const;
    int height() const;

    // RGB pixels (grey and CMYK pictures are converted). Call once.
    Result<Image> decode(int scale_eighths = 8);

    struct State;

private:
    explicit JpegReader(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// RGB, or RGBA when the file has any transparency (alpha channel or tRNS); grey and palette
// pictures are expanded.
Result<Image> decode_png_file(const std::filesystem::path& path);

// JPEG and PNG as stored; HEIF with its own transformations applied. EXIF orientations are
// not applied here (see picture_import.h).
Result<Image> decode_picture_file(const std::filesystem::path& path, PictureFormat format);

// Baseline JPEG at `quality` with no metadata; an RGBA picture is laid over white first.
Result<std::vector<std::uint8_t>> encode_jpeg(const Image& image, int quality);

// PNG with libpng's default compression; RGBA stays RGBA.
Result<std::vector<std::uint8_t>> encode_png(const Image& image);

// The quality of every JPEG the program writes.
inline constexpr int picture_jpeg_quality = 75;

// JPEG at `picture_jpeg_quality` or PNG; the formats that cannot be written are refused.
Result<std::vector<std::uint8_t>> encode_picture(const Image& image, PictureFormat format);

}  // namespace pivoine
