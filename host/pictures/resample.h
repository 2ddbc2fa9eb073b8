#pragma once
// Resampling with a linear (triangle) filter, separable, as ImageMagick's Triangle filter:
// the filter's support widens with the reduction factor, so every source pixel contributes
// when reducing, and the picture is not aliased.
#include "pictures/image.h"
#include "core/result.h"

namespace pivoine {

// Resamples to target_width x target_height (both at least 1). Transparent pixels do not bleed
// their colour into their neighbours: RGBA is filtered with premultiplied alpha.
Result<Image> resample_triangle(const Image& source, int target_width, int target_height);

}  // namespace pivoine
