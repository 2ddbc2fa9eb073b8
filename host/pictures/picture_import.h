#pragma once
// Bringing a picked picture into the data folder: turned upright from its EXIF orientation
// (or, for HEIF, its own transformations), reduced to at most 827 pixels wide, re-encoded in
// the format of the destination's extension. JPEG and PNG are written; HEIF and WebP, which
// the pages cannot all show, are only read, and the pages give them a ".jpg" destination.
#include <optional>
#include <string>
#include <string_view>

#include "pictures/exif_orientation.h"
#include "core/result.h"

namespace pivoine {

inline constexpr int picture_width_limit = 827;

// The text after the last "." of the path's file name. None for a name without ".", for a
// name whose only "." is its first character, and for "." and ".."; empty for a name ending
// in ".". The case is kept.
std::optional<std::string> picture_extension(std::string_view path);

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size a picture stored as width x height is written at, once turned: the box is the
// stored size times F = 827 / width (single precision), the turned picture fits the box with
// its aspect ratio kept. Pictures at most 827 wide keep their (turned) size.
PictureSize imported_size(int stored_width, int stored_height, Turn turn);

// The DCT scale (in eighths) at which a JPEG of the stored size can be decoded and still be
// reduced to `target` (in stored orientation) by the triangle filter with the same result:
// the decoded picture stays at least 1.5 times the target in both directions (measured: above
// 49 dB PSNR against decoding every pixel). 8 means no scaling.
int jpeg_scale_eighths(PictureSize stored, PictureSize target);

struct ImportOptions {
    // Lets libjpeg decode large JPEGs directly at a reduced scale; off, every pixel is decoded
    // (kept for measuring that both give the same picture).
    bool dct_scaling = true;
};

// `copy_picture` with `resize` true. Answers false, touching nothing, when `src` has no
// extension. Failures are "Error {reason}" texts; EXIF problems are never failures.
Result<bool> import_picture(const std::string& src, const std::string& dest, const ImportOptions& options = {});

// Removes the working copies that imports killed midway left in the private temporary
// folder; called at start.
void discard_stale_working_copies();

// `copy_picture` with `resize` false: "Copy {src} to {dest}" on standard output, then a byte
// for byte copy replacing `dest`.
Result<bool> copy_picture_file(const std::string& src, const std::string& dest);

}  // namespace pivoine
