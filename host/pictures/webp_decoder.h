#pragma once
// WebP pictures (what many Android phones and messaging apps save) decoded with libwebp: the
// picture, or the first frame of an animation, with the EXIF orientation of its "EXIF" chunk.
// The declared size is checked against the pixel budget before decoding.
#include <filesystem>

#include "pictures/image.h"
#include "core/result.h"

namespace pivoine {

// RGB, or RGBA (straight alpha) when the picture has transparency or is animated.
Result<DecodedPicture> decode_webp_file(const std::filesystem::path& path);

}  // namespace pivoine
