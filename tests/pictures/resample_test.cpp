#include <gtest/gtest.h>

#include "pictures/image_turn.h"
#include "pictures/resample.h"
#include "picture_fixtures.h"

namespace pivoine::picture_testing {
namespace {

Image grey_row(std::initializer_list<int> values)
{
    Image image = blank_image(static_cast<int>(values.size()), 1, 3);
    int x = 0;
    for (int v : values) {
        for (int c = 0; c < 3; ++c)
            image.row(0)[3 * x + c] = static_cast<std::uint8_t>(v);
        ++x;
    }
    return image;
}

TEST(TriangleResample, MatchesImageMagicksTriangleWeights)
{
    // Values checked against `convert in.pgm -filter Triangle -resize 2x1! txt:-`.
    auto halved = resample_triangle(grey_row({0, 100, 200, 255}), 2, 1);
    ASSERT_TRUE(halved.ok());
    EXPECT_EQ(halved->row(0)[0], 71);
    EXPECT_EQ(halved->row(0)[3], 209);
    // Enlarging interpolates linearly between pixel centres.
    auto doubled = resample_triangle(grey_row({0, 200}), 4, 1);
    ASSERT_TRUE(doubled.ok());
    const int expected[] = {0, 50, 150, 200};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(doubled->row(0)[3 * x], expected[x]) << x;
}

TEST(TriangleResample, FlatPicturesStayFlatAtAnyFactor)
{
    Image flat = blank_image(997, 613, 3);
    for (std::size_t i = 0; i < flat.pixels.size(); i += 3)
        flat.pixels[i] = 17, flat.pixels[i + 1] = 128, flat.pixels[i + 2] = 254;
    for (auto [w, h] : {std::pair{827, 509}, std::pair{100, 1}, std::pair{1, 1}, std::pair{1500, 900}}) {
        auto out = resample_triangle(flat, w, h);
        ASSERT_TRUE(out.ok());
        for (std::size_t i = 0; i < out->pixels.size(); i += 3)
            ASSERT_TRUE(out->pixels[i] == 17 && out->pixels[i + 1] == 128 && out->pixels[i + 2] == 254)
                << w << "x" << h << " at " << i;
    }
    EXPECT_FALSE(resample_triangle(flat, 0, 10).ok());
}

TEST(TriangleResample, CommutesWithQuarterTurns)
{
    // The import reduces before turning; the result must equal turning first.
    Image photo = photo_like(301, 203);
    auto reduced_then_turned = resample_triangle(photo, 120, 81);
    ASSERT_TRUE(reduced_then_turned.ok());
    Image a = turn_image(*reduced_then_turned, Turn::cw90);
    auto b = resample_triangle(turn_image(photo, Turn::cw90), 81, 120);
    ASSERT_TRUE(b.ok());
    EXPECT_GE(psnr(a, *b), 50.0);
}

}  // namespace
}  // namespace pivoine::picture_testing
