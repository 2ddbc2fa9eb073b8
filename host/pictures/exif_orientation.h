#pragma once
// The EXIF orientation (tag 274) of a JPEG file's primary image, and the turn it asks for.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace pivoine {

// Reads the file through a buffer of 8192 bytes until the EXIF segment is complete. Any
// problem (no EXIF, no orientation field, a value that is not an integer from 1 to 8, a
// damaged segment, an unreadable file) gives no orientation: it never fails an import.
std::optional<int> read_exif_orientation(const std::filesystem::path& jpeg_path);

// The same from an EXIF block that another container (HEIF, WebP) holds: the TIFF structure,
// with or without the "Exif\0\0" header in front.
std::optional<int> exif_orientation_of_block(std::span<const std::uint8_t> block);

// Clockwise quarter turns that show a picture upright. Mirrored orientations (2, 4, 5, 7) get
// the turn of their group, then a left-right mirror (see mirrored_orientation).
enum class Turn { none, cw90, cw180, cw270 };
Turn turn_for_orientation(std::optional<int> orientation);

// True for the orientations stored as a mirror image (2, 4, 5, 7): once turned, the picture
// is still back to front and is mirrored left to right.
bool mirrored_orientation(std::optional<int> orientation);

}  // namespace pivoine
