#pragma once
// Whether a HEIF file turns or mirrors its primary image itself ("irot" or "imir" properties).
// Such a file is shown as its transformations say, and an EXIF orientation it also carries
// describes the same turn once more (phones write both): applying it as well would turn the
// picture twice. Only a file without transformations takes its EXIF orientation.
#include <cstdint>
#include <span>

namespace pivoine {

// Reads the item properties of the file's "meta" box. A file too damaged to tell counts as
// transformed, so that no EXIF turn is added on a guess.
bool heif_primary_image_is_transformed(std::span<const std::uint8_t> file);

}  // namespace pivoine
