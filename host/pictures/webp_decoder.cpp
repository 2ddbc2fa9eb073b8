/*
 * Decodes a WebP file into RGB or RGBA pixels and reports its EXIF orientation alongside, without
 * turning the picture. The header is read first, so that the declared size can be checked before
 * pixel memory is allocated. Still pictures are decoded straight into the image's own buffer,
 * while animations go through the animation decoder and give their first frame. The demuxer and
 * the animation decoder work on a view of the file's bytes, which must outlive them.
 */
#include "pictures/webp_decoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pictures/exif_orientation.h"
#include "pictures/image_codec.h"

namespace pivoine {

namespace {

// These deleters let unique_ptr release the library's objects on every early return.
struct DemuxDelete {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimationDelete {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

const char* status_text(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "not a WebP file, or a damaged one";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "the file is cut short";
    default:
        return "unknown error";
    }
}

Error webp_failure(const std::string& reason) { return Error{"cannot decode the WebP picture: " + reason}; }

// The container's flags are tested first, so a file that declares no EXIF is not searched for the
// chunk.
std::optional<int> exif_orientation_of(const WebPData& data)
{
    std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
    if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG))
        return std::nullopt;
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk))
        return std::nullopt;
    // The chunk's bytes are borrowed, so they are parsed before the iterator is released, and the
    // iterator goes before its demuxer.
    auto orientation = exif_orientation_of_block(std::span(chunk.chunk.bytes, chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
    return orientation;
}

Result<Image> first_frame(const WebPData& data, int width, int height)
{
    WebPAnimDecoderOptions options;
    // Initialisation fails when the header and the linked library have incompatible interface
    // versions.
    if (!WebPAnimDecoderOptionsInit(&options))
        return webp_failure("the WebP library does not match");
    options.color_mode = MODE_RGBA;
    std::unique_ptr<WebPAnimDecoder, AnimationDelete> decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        return webp_failure("damaged animation");
    // The caller checked the budget against width and height, and the copy below relies on them
    // too, so the canvas must match exactly.
    if (info.canvas_width != static_cast<std::uint32_t>(width) || info.canvas_height != static_cast<std::uint32_t>(height))
        return webp_failure("damaged animation");
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
        return webp_failure("damaged animation");
    Image image = PIVOINE_TRY(allocate_image(width, height, 4));
    // The canvas belongs to the decoder and dies with it, hence the copy. Its rows are packed at
    // four bytes a pixel: 100 x 50 makes 20000 bytes.
    std::memcpy(image.pixels.data(), canvas, image.pixels.size());
    return image;
}

}  // namespace

Result<DecodedPicture> decode_webp_file(const std::filesystem::path& path)
{
    const std::vector<std::uint8_t> file = PIVOINE_TRY(read_picture_bytes(path));
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK)
        return webp_failure(status_text(status));
    if (features.width <= 0 || features.height <= 0)
        return webp_failure("the file declares no size");
    // The size the file declares (the canvas of an animation), before any pixel is decoded.
    PIVOINE_TRY(check_picture_budget(static_cast<std::uint64_t>(features.width),
                                     static_cast<std::uint64_t>(features.height)));

    // Only a pointer and a length: the bytes stay owned by the vector above.
    const WebPData data{file.data(), file.size()};
    DecodedPicture picture;
    // The plain decoding functions below do not handle animated files.
    if (features.has_animation) {
        picture.image = PIVOINE_TRY(first_frame(data, features.width, features.height));
    } else {
        // An opaque picture takes three bytes a pixel instead of four, and the channel count also
        // selects the matching decoding function.
        const int channels = features.has_alpha ? 4 : 3;
        picture.image = PIVOINE_TRY(allocate_image(features.width, features.height, channels));
        Image& image = picture.image;
        const int stride = static_cast<int>(image.stride());
        std::uint8_t* done =
            channels == 4 ? WebPDecodeRGBAInto(file.data(), file.size(), image.pixels.data(), image.pixels.size(), stride)
                          : WebPDecodeRGBInto(file.data(), file.size(), image.pixels.data(), image.pixels.size(), stride);
        if (!done)
            return webp_failure("the picture data are damaged or cut short");
    }
    // Orientation is read last, and finding none is no failure.
    picture.orientation = exif_orientation_of(data);
    return picture;
}

}  // namespace pivoine
