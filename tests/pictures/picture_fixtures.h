#pragma once
// Pictures made on the spot for the import tests and benchmark: photo-like or flat JPEG and
// PNG files, EXIF segments written by hand, and small file helpers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pictures/image.h"
#include "pictures/image_codec.h"
#include "support/environment.h"

namespace pivoine::picture_testing {

using Bytes = std::vector<std::uint8_t>;

// A new folder "pivoine-pictures-XXXXXX" of its own in `parent`, or an empty path.
inline std::filesystem::path make_temp_folder(const std::filesystem::path& parent)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(0, sizeof(letters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "pivoine-pictures-";
        for (int i = 0; i < 6; ++i)
            name.push_back(letters[pick(random)]);
        std::error_code error;
        if (std::filesystem::create_directory(parent / name, error))
            return parent / name;
    }
    return {};
}

// Sets an environment variable for the lifetime of the object, then puts the old value back,
// so one test's private temporary folder does not leak into the next.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        testing_support::set_environment(name, value.c_str());
    }
    ~ScopedEnvironment()
    {
        if (m_old)
            testing_support::set_environment(m_name, m_old->c_str());
        else
            testing_support::unset_environment(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Image blank_image(int width, int height, int channels)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.assign(image.stride() * height, 0);
    return image;
}

// Smooth gradients with fine noise and some edges, so that codecs and filters meet what a
// photograph gives them, not flat colour.
inline Image photo_like(int width, int height, int channels = 3, std::uint32_t seed = 12345)
{
    Image image = blank_image(width, height, channels);
    std::uint32_t state = seed;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 24) % 25) - 12;
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x) {
            double u = double(x) / width;
            double v = double(y) / height;
            int base[3] = {int(40 + 170 * u), int(60 + 150 * v), int(128 + 90 * std::sin(6.28 * (u + v)))};
            // A few hard-edged stripes, like window frames in a photograph.
            if ((x / 97 + y / 131) % 7 == 0)
                base[0] = 230, base[1] = 220, base[2] = 200;
            for (int c = 0; c < 3; ++c)
                row[channels * x + c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(), 0, 255));
            if (channels == 4)
                row[4 * x + 3] = 255;
        }
    }
    return image;
}

struct Rgb {
    int r, g, b;
};
inline constexpr Rgb red{255, 0, 0}, green{0, 200, 0}, blue{0, 0, 255}, white{255, 255, 255};

// Quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
inline Image quadrants(int width, int height)
{
    Image image = blank_image(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb colour = y < height / 2 ? (x < width / 2 ? red : green) : (x < width / 2 ? blue : white);
            std::uint8_t* p = image.row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(colour.r);
            p[1] = static_cast<std::uint8_t>(colour.g);
            p[2] = static_cast<std::uint8_t>(colour.b);
        }
    return image;
}

inline bool near(const Image& image, int x, int y, Rgb colour, int tolerance = 40)
{
    const std::uint8_t* p = image.row(y) + image.channels * x;
    return std::abs(p[0] - colour.r) <= tolerance && std::abs(p[1] - colour.g) <= tolerance &&
           std::abs(p[2] - colour.b) <= tolerance;
}

inline Bytes jpeg_bytes(const Image& image)
{
    auto encoded = encode_jpeg(image, 90);
    return encoded ? encoded.value() : Bytes();
}

inline Bytes png_bytes(const Image& image)
{
    auto encoded = encode_png(image);
    return encoded ? encoded.value() : Bytes();
}

// ---- EXIF written by hand ------------------------------------------------------------------

struct TiffWriter {
    bool big_endian = false;
    Bytes bytes;
    void u16(unsigned value)
    {
        if (big_endian)
            bytes.insert(bytes.end(), {std::uint8_t(value >> 8), std::uint8_t(value)});
        else
            bytes.insert(bytes.end(), {std::uint8_t(value), std::uint8_t(value >> 8)});
    }
    void u32(std::uint32_t value)
    {
        if (big_endian) {
            u16(value >> 16);
            u16(value & 0xFFFF);
        } else {
            u16(value & 0xFFFF);
            u16(value >> 16);
        }
    }
};

enum : unsigned { exif_byte = 1, exif_ascii = 2, exif_short = 3, exif_long = 4 };

struct OrientationField {
    unsigned value = 1;
    unsigned type = exif_short;
    bool big_endian = false;
    std::uint32_t ifd0_offset = 8;   // where the header says IFD0 starts
    bool in_thumbnail_ifd = false;   // the field in IFD1 only
    std::uint32_t count = 1;
};

// The TIFF structure of an EXIF segment holding one orientation field.
inline Bytes exif_tiff(const OrientationField& field)
{
    TiffWriter tiff{field.big_endian, {}};
    tiff.bytes = field.big_endian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    tiff.u16(42);
    tiff.u32(field.ifd0_offset);
    auto entry = [&] {
        tiff.u16(0x0112);
        tiff.u16(field.type);
        tiff.u32(field.type == exif_ascii ? 2 : field.count);
        if (field.type == exif_short) {
            tiff.u16(field.value);
            tiff.u16(0);
        } else if (field.type == exif_long) {
            tiff.u32(field.value);
        } else if (field.type == exif_ascii) {
            tiff.bytes.insert(tiff.bytes.end(), {std::uint8_t('0' + field.value % 10), 0, 0, 0});
        } else {
            tiff.bytes.insert(tiff.bytes.end(), {std::uint8_t(field.value), 0, 0, 0});
        }
    };
    if (!field.in_thumbnail_ifd) {
        tiff.u16(1);
        entry();
        tiff.u32(0);
    } else {
        // IFD0 with one harmless field, then IFD1 holding the orientation.
        tiff.u16(1);
        tiff.u16(0x010F);  // Make, ASCII "ab"
        tiff.u16(exif_ascii);
        tiff.u32(3);
        tiff.bytes.insert(tiff.bytes.end(), {'a', 'b', 0, 0});
        tiff.u32(8 + 2 + 12 + 4);
        tiff.u16(1);
        entry();
        tiff.u32(0);
    }
    return tiff.bytes;
}

// `jpeg` with an APP1 EXIF segment holding `tiff`, placed right after the start marker.
inline Bytes with_exif(const Bytes& jpeg, const Bytes& tiff)
{
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    std::size_t length = payload.size() + 2;
    Bytes segment = {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

inline Bytes jpeg_with_orientation(const Image& image, unsigned orientation)
{
    OrientationField field;
    field.value = orientation;
    return with_exif(jpeg_bytes(image), exif_tiff(field));
}

// The CRC of a PNG chunk (type and data).
inline std::uint32_t png_crc(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Peak signal-to-noise ratio between two pictures of the same size, in dB.
inline double psnr(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.empty())
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        double d = double(a.pixels[i]) - double(b.pixels[i]);
        sum += d * d;
    }
    double mse = sum / double(a.pixels.size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace pivoine::picture_testing
