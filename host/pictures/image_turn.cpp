/*
 * Rearranges the pixels of a decoded picture so that it stands upright: the EXIF orientation is
 * split into a clockwise turn, which builds a second picture, and a left-right mirror, done in
 * place on the result.
 */
#include "pictures/image_turn.h"

#include <algorithm>
#include <cstring>

namespace pivoine {

Image turn_image(const Image& source, Turn turn)
{
    if (turn == Turn::none)
        return source;
    const bool quarter = turn == Turn::cw90 || turn == Turn::cw270;
    Image target;
    target.width = quarter ? source.height : source.width;
    target.height = quarter ? source.width : source.height;
    target.channels = source.channels;
    // A turn only moves pixels, so the byte count stays the same; running out of memory here
    // throws std::bad_alloc, which import_picture catches.
    target.pixels.resize(source.pixels.size());
    const int channels = source.channels;
    const int w = source.width;
    const int h = source.height;
    for (int y = 0; y < target.height; ++y) {
        std::uint8_t* out = target.row(y);
        for (int x = 0; x < target.width; ++x) {
            // The source pixel that lands at (x, y).
            int sx = 0;
            int sy = 0;
            switch (turn) {
            // For a 3 x 2 source the target is 2 x 3, and its corner (0, 0) takes source pixel (0,
            // 1), the bottom left.
            case Turn::cw90:
                sx = y;
                sy = h - 1 - x;
                break;
            case Turn::cw180:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case Turn::cw270:
                sx = w - 1 - y;
                sy = x;
                break;
            case Turn::none:
                break;
            }
            std::memcpy(out + static_cast<std::size_t>(x) * channels,
                        source.row(sy) + static_cast<std::size_t>(sx) * channels, channels);
        }
    }
    return target;
}

void mirror_image(Image& image)
{
    const int channels = image.channels;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.row(y);
        // Stops when the two meet, so the middle column of an odd width stays put.
        for (int left = 0, right = image.width - 1; left < right; ++left, --right)
            std::swap_ranges(row + static_cast<std::size_t>(left) * channels,
                             row + static_cast<std::size_t>(left + 1) * channels,
                             row + static_cast<std::size_t>(right) * channels);
    }
}

Image upright_image(Image image, std::optional<int> orientation)
{
    // Taken by value: most pictures need no turn, and a copy of a large one is hundreds of MB.
    if (const Turn turn = turn_for_orientation(orientation); turn != Turn::none)
        image = turn_image(image, turn);
    // Must follow the turn: mirroring before a quarter turn would flip the result top to bottom
    // instead.
    if (mirrored_orientation(orientation))
        mirror_image(image);
    return image;
}

}  // namespace pivoine
