#pragma once
// Clockwise quarter turns and the left-right mirror of a decoded picture.
#include "pictures/exif_orientation.h"
#include "pictures/image.h"

namespace pivoine {

// The picture turned clockwise; a quarter turn swaps width and height.
Image turn_image(const Image& source, Turn turn);

// Mirrors the picture left to right, in place.
void mirror_image(Image& image);

// The picture as the EXIF orientation asks to show it: its turn, then its mirror.
Image upright_image(Image image, std::optional<int> orientation);

}  // namespace pivoine
