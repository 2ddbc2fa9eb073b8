#pragma once
// Clockwise quarter turns of a decoded picture.
#include "exif_orientation.h"
#include "image.h"

namespace pivoine {

// The picture turned clockwise; a quarter turn swaps width and height.
Image turn_image(const Image& source, Turn turn);

}  // namespace pivoine
