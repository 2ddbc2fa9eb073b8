#include "pictures/resample.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace pivoine {

namespace {

// For each target position along one axis: the first source pixel and the normalised weights
// of the source pixels that contribute to it.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::size_t> offset;
    std::vector<float> weights;
};

Taps triangle_taps(int source, int target)
{
    Taps taps;
    taps.first.resize(target);
    taps.count.resize(target);
    taps.offset.resize(target);
    const double factor = double(target) / source;
    // Reducing by `factor` stretches the filter over 1 / factor source pixels.
    const double stretch = std::max(1.0 / factor, 1.0);
    const double support = stretch;  // the triangle's own support is 1
    const double shrink = 1.0 / stretch;
    std::vector<double> weights;
    for (int x = 0; x < target; ++x) {
        const double centre = (x + 0.5) / factor;
        int start = std::max(static_cast<int>(centre - support + 0.5), 0);
        int stop = std::min(static_cast<int>(centre + support + 0.5), source);
        weights.clear();
        double density = 0.0;
        for (int j = start; j < stop; ++j) {
            double weight = std::max(0.0, 1.0 - std::abs(shrink * (j - centre + 0.5)));
            weights.push_back(weight);
            density += weight;
        }
        if (density <= 0.0) {
            // Cannot happen for sizes of at least 1, but a zero sum must not divide.
            start = std::clamp(static_cast<int>(centre), 0, source - 1);
            weights.assign(1, 1.0);
            density = 1.0;
        }
        taps.first[x] = start;
        taps.count[x] = static_cast<int>(weights.size());
        taps.offset[x] = taps.weights.size();
        for (double weight : weights)
            taps.weights.push_back(static_cast<float>(weight / density));
    }
    return taps;
}

inline std::uint8_t to_byte(float value)
{
    value = std::clamp(value, 0.0f, 255.0f);
    return static_cast<std::uint8_t>(value + 0.5f);
}

// Pass 1 for one source row: reduced to the target width, in float (premultiplied for RGBA).
template <int Channels>
void reduce_row(const std::uint8_t* in, int source_width, const Taps& across, std::vector<float>& row, float* out)
{
    if constexpr (Channels == 4) {
        for (int x = 0; x < source_width; ++x) {
            const float alpha = in[4 * x + 3];
            const float scale = alpha / 255.0f;
            row[4 * x + 0] = in[4 * x + 0] * scale;
            row[4 * x + 1] = in[4 * x + 1] * scale;
            row[4 * x + 2] = in[4 * x + 2] * scale;
            row[4 * x + 3] = alpha;
        }
    } else {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = in[i];
    }
    const int width = static_cast<int>(across.first.size());
    for (int x = 0; x < width; ++x) {
        const float* weights = across.weights.data() + across.offset[x];
        const float* pixel = row.data() + static_cast<std::size_t>(across.first[x]) * Channels;
        float sum[Channels] = {};
        for (int j = 0, n = across.count[x]; j < n; ++j, pixel += Channels)
            for (int c = 0; c < Channels; ++c)
                sum[c] += weights[j] * pixel[c];
        for (int c = 0; c < Channels; ++c)
            out[Channels * x + c] = sum[c];
    }
}

template <int Channels>
void resample(const Image& source, Image& target)
{
    const int source_width = source.width;
    const int width = target.width;
    const int height = target.height;
    const Taps across = triangle_taps(source_width, width);
    const Taps down = triangle_taps(source.height, height);

    // The rows reduced to the target width are kept only while a target row still needs
    // them: a rolling window as tall as the widest vertical filter. Keeping them all would
    // take four times the source picture in float (about 2 GB for a tall 120-megapixel PNG).
    // Both ends of the filter move down monotonically with the target row, so a source row
    // is reduced once, and its slot is reused only by a row below the last one still needed.
    const int window = std::max(1, *std::max_element(down.count.begin(), down.count.end()));
    const std::size_t wide_stride = static_cast<std::size_t>(width) * Channels;
    std::vector<float> wide(wide_stride * static_cast<std::size_t>(window));
    std::vector<float> row(static_cast<std::size_t>(source_width) * Channels);
    auto slot = [&](int source_row) { return wide.data() + wide_stride * static_cast<std::size_t>(source_row % window); };
    int reduced = 0;  // the next source row to reduce

    // Pass 2: columns reduced to the target height, then back to bytes.
    std::vector<float> sum(wide_stride);
    for (int y = 0; y < height; ++y) {
        const int first = down.first[y];
        const int stop = first + down.count[y];
        for (reduced = std::max(reduced, first); reduced < stop; ++reduced)
            reduce_row<Channels>(source.row(reduced), source_width, across, row, slot(reduced));
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* weights = down.weights.data() + down.offset[y];
        for (int j = 0, n = down.count[y]; j < n; ++j) {
            const float weight = weights[j];
            const float* in = slot(first + j);
            for (std::size_t i = 0; i < wide_stride; ++i)
                sum[i] += weight * in[i];
        }
        std::uint8_t* out = target.row(y);
        if constexpr (Channels == 4) {
            for (int x = 0; x < width; ++x) {
                const float alpha = std::clamp(sum[4 * x + 3], 0.0f, 255.0f);
                const float unscale = alpha > 0.0f ? 255.0f / alpha : 0.0f;
                out[4 * x + 0] = to_byte(sum[4 * x + 0] * unscale);
                out[4 * x + 1] = to_byte(sum[4 * x + 1] * unscale);
                out[4 * x + 2] = to_byte(sum[4 * x + 2] * unscale);
                out[4 * x + 3] = to_byte(alpha);
            }
        } else {
            for (std::size_t i = 0; i < wide_stride; ++i)
                out[i] = to_byte(sum[i]);
        }
    }
}

}  // namespace

Result<Image> resample_triangle(const Image& source, int target_width, int target_height)
{
    if (source.width <= 0 || source.height <= 0 || target_width <= 0 || target_height <= 0 ||
        (source.channels != 3 && source.channels != 4))
        return Error{"cannot resample a picture of " + std::to_string(source.width) + " x " +
                     std::to_string(source.height) + " pixels to " + std::to_string(target_width) + " x " +
                     std::to_string(target_height)};
    try {
        Image target;
        target.width = target_width;
        target.height = target_height;
        target.channels = source.channels;
        target.pixels.resize(target.stride() * static_cast<std::size_t>(target_height));
        if (source.channels == 4)
            resample<4>(source, target);
        else
            resample<3>(source, target);
        return target;
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory to resize the picture"};
    }
}

}  // namespace pivoine
