/*
 * Decodes the primary image of a HEIF file into packed 8-bit pixels and, where the file leaves the
 * turn to EXIF, an orientation beside them. The bytes are read once and stay in memory while
 * libheif works; the declared size must pass the budget before pixels are decoded and copied. The
 * orientation comes last, because it counts only when the container holds no turn or mirror that
 * libheif has already applied. Each libheif object sits in a unique_ptr with its own deleter, so
 * early returns release it.
 */
#include "pictures/heif_decoder.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pictures/exif_orientation.h"
#include "pictures/heif_transforms.h"
#include "pictures/image_codec.h"

namespace pivoine {

namespace {

// EXIF blocks hold a few kilobytes (a thumbnail at most 64 KiB); anything far larger is not one.
constexpr std::size_t max_exif_size = 4u << 20;

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(const heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// The text is copied into the Error at once, since the message can belong to a context that is
// freed when the caller returns.
Error heif_failure(const heif_error& error)
{
    return Error{std::string("cannot decode the HEIF picture: ") + (error.message ? error.message : "unknown error")};
}

void initialise_libheif()
{
    // Registers the built-in codecs once for the life of the process.
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

std::optional<int> exif_orientation_of(const heif_image_handle* handle)
{
    heif_item_id id = 0;
    // Room for one ID is given, so only the first EXIF block is looked at.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return std::nullopt;
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 4 || size > max_exif_size)
        return std::nullopt;
    std::vector<std::uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return std::nullopt;
    // The block starts with the offset of the TIFF header past its first four bytes.
    const std::uint32_t offset = std::uint32_t(block[0]) << 24 | std::uint32_t(block[1]) << 16 |
                                 std::uint32_t(block[2]) << 8 | block[3];
    // The size is at least 4 here, so the subtraction cannot wrap. With 100 bytes, offset 6 starts
    // at byte 10 and 96 is the largest accepted; that one leaves an empty span, which gives no
    // orientation.
    if (offset > size - 4)
        return std::nullopt;
    return exif_orientation_of_block(std::span(block).subspan(4 + offset));
}

// libheif hands out rows with its own stride; the import works on packed rows.
Result<Image> copy_pixels(const heif_image* decoded, int channels, bool premultiplied)
{
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0 || heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved) != 8)
        return Error{"cannot decode the HEIF picture: the decoder gave no 8-bit RGB picture"};
    Image image = PIVOINE_TRY(allocate_image(width, height, channels));
    // Just the packed row length is copied, leaving out any padding at the end of libheif's rows.
    // The cast makes the row offset a size_t product, which an int could overflow.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.row(y), plane + static_cast<std::size_t>(stride) * y, image.stride());
    // Back to straight alpha, rounded to nearest: a stored 64 under alpha 128 gives (64 * 255 +
    // 64) / 128 = 128. A colour above its alpha is capped at 255, and alpha 0 gives black instead
    // of a division by zero.
    if (premultiplied && channels == 4) {
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
            const unsigned alpha = image.pixels[i + 3];
            for (int c = 0; c < 3; ++c)
                image.pixels[i + c] =
                    alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (image.pixels[i + c] * 255u + alpha / 2) / alpha));
        }
    }
    return image;
}

}  // namespace

Result<DecodedPicture> decode_heif_file(const std::filesystem::path& path)
{
    initialise_libheif();
    // Read once: libheif decodes from this memory, and the transformations are read from it.
    const std::vector<std::uint8_t> file = PIVOINE_TRY(read_picture_bytes(path));
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return Error{"not enough memory to read the HEIF picture"};
    // The context keeps pointing into `file`, so `file` must be declared before it and stay
    // unchanged: locals are destroyed in reverse order.
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr);
    if (error.code != heif_error_Ok)
        return heif_failure(error);
    heif_image_handle* raw_handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &raw_handle);
    std::unique_ptr<const heif_image_handle, HandleRelease> handle(raw_handle);
    if (error.code != heif_error_Ok)
        return heif_failure(error);

    // The size the file declares, transformations applied, before any pixel is decoded.
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0)
        return Error{"cannot decode the HEIF picture: it declares no size"};
    PIVOINE_TRY(check_picture_budget(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)));

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options)
        return Error{"not enough memory to decode the HEIF picture"};
    // An older libheif has a shorter options structure without this field, hence the version test.
    if (options->version >= 2)
        options->convert_hdr_to_8bit = 1;  // 10-bit phone pictures
    heif_image* raw_image = nullptr;
    // Interleaved output is what copy_pixels reads, and RGBA or RGB here must agree with the 4 or
    // 3 channels passed to it.
    error = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    std::unique_ptr<const heif_image, ImageRelease> decoded(raw_image);
    if (error.code != heif_error_Ok)
        return heif_failure(error);

    DecodedPicture picture;
    picture.image = PIVOINE_TRY(copy_pixels(decoded.get(), alpha ? 4 : 3,
                                            heif_image_handle_is_premultiplied_alpha(handle.get()) != 0));
    // A quarter turn held both in the container and as EXIF orientation 6 would otherwise add up
    // to 180 degrees. A structure that cannot be parsed also counts as transformed, so its EXIF
    // orientation is not used.
    if (!heif_primary_image_is_transformed(file))
        picture.orientation = exif_orientation_of(handle.get());
    return picture;
}

}  // namespace pivoine
