#pragma once
// A decoded picture in memory: 8-bit samples, RGB or RGBA, rows packed without padding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pivoine {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;  // 3: RGB, 4: RGBA (straight, not premultiplied alpha)
    std::vector<std::uint8_t> pixels;

    std::size_t stride() const { return static_cast<std::size_t>(width) * channels; }
    std::uint8_t* row(int y) { return pixels.data() + stride() * static_cast<std::size_t>(y); }
    const std::uint8_t* row(int y) const { return pixels.data() + stride() * static_cast<std::size_t>(y); }
};

// A decoded picture with the EXIF orientation (1 to 8) its file asks for, still to be applied.
struct DecodedPicture {
    Image image;
    std::optional<int> orientation;
};

}  // namespace pivoine
