#pragma once
// HEIC/HEIF pictures (what recent iPhones save) decoded with libheif: the file's primary image
// (a burst or a live photo holds several), with its own transformations (turn, mirror, crop)
// applied, and its EXIF orientation when the file has no transformation of its own (see
// heif_transforms.h). The declared size is checked against the pixel budget before decoding.
#include <filesystem>

#include "pictures/image.h"
#include "core/result.h"

namespace pivoine {

// RGB, or RGBA (straight alpha) when the image has an alpha channel; 8 bits per sample, deeper
// pictures are reduced.
Result<DecodedPicture> decode_heif_file(const std::filesystem::path& path);

}  // namespace pivoine
