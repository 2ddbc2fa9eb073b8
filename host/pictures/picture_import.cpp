#include "pictures/picture_import.h"


#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "pictures/heif_decoder.h"
#include "pictures/image_codec.h"
#include "pictures/image_turn.h"
#include "platform/platform.h"
#include "pictures/resample.h"
#include "pictures/webp_decoder.h"

namespace pivoine {

namespace fs = std::filesystem;

namespace {

// "pivoine_tmp.XXXXXX.{extension}" in the private temporary folder.
constexpr std::string_view working_copy_prefix = "pivoine_tmp.";
// Far longer than any import takes.
constexpr std::chrono::seconds stale_import_age = std::chrono::minutes(10);

Error failure(std::string reason) { return Error{"Error " + std::move(reason)}; }

void print_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The working copy of the picked file, removed whatever way the import ends: it lives in the
// runtime folder, often in memory.
class WorkingCopy {
public:
    static Result<WorkingCopy> make(const std::string& src, const std::string& extension)
    {
        auto temp_dir = platform::private_temp_dir();
        if (!temp_dir)
            return Error{temp_dir.error().message};
        // Measured before copying: a file larger than any photograph is not copied at all.
        std::error_code error;
        const fs::path source = path_from_utf8(src);
        const std::uintmax_t size = fs::file_size(source, error);
        if (error)
            return Error{system_error_text(error)};
        if (size > max_picture_file_bytes)
            return Error{"the file is too large for a picture (" + std::to_string(size >> 20) + " MiB)"};
        // A name of its own, made exclusively: two imports at once never share a copy.
        auto made = create_unique_file(*temp_dir, working_copy_prefix, "." + extension);
        if (!made)
            return std::move(made).error();
        WorkingCopy copy(std::move(made).value());
        error = copy_file_replacing(source, copy.path());
        if (error)
            return Error{system_error_text(error)};
        return copy;
    }

    WorkingCopy(WorkingCopy&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    WorkingCopy& operator=(WorkingCopy&&) = delete;
    WorkingCopy(const WorkingCopy&) = delete;
    ~WorkingCopy()
    {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    explicit WorkingCopy(fs::path path) : m_path(std::move(path)) {}
    fs::path m_path;
};

// Decodes the working copy, noting the size it is stored at (for HEIF, once its own
// transformations are applied) and the EXIF orientation still to apply: for JPEG the one read
// from the source beforehand, for HEIF and WebP the one their decoder found.
Result<DecodedPicture> decode_for_import(const fs::path& file, PictureFormat format, std::optional<int> jpeg_orientation,
                                         const ImportOptions& options, PictureSize& stored)
{
    DecodedPicture picture;
    switch (format) {
    case PictureFormat::png:
        picture.image = PIVOINE_TRY(decode_png_file(file));
        break;
    case PictureFormat::heif:
        picture = PIVOINE_TRY(decode_heif_file(file));
        break;
    case PictureFormat::webp:
        picture = PIVOINE_TRY(decode_webp_file(file));
        break;
    case PictureFormat::jpeg: {
        auto reader = PIVOINE_TRY(JpegReader::open(file));
        stored = {reader->width(), reader->height()};
        int scale = 8;
        if (options.dct_scaling) {
            const Turn turn = turn_for_orientation(jpeg_orientation);
            PictureSize target = imported_size(stored.width, stored.height, turn);
            if (turn == Turn::cw90 || turn == Turn::cw270)
                target = {target.height, target.width};
            scale = jpeg_scale_eighths(stored, target);
        }
        picture.image = PIVOINE_TRY(reader->decode(scale));
        picture.orientation = jpeg_orientation;
        return picture;
    }
    }
    stored = {picture.image.width, picture.image.height};
    return picture;
}

Result<bool> import_picture_unguarded(const std::string& src, const std::string& dest, const ImportOptions& options)
{
    // 1. No extension: nothing is read, nothing is written.
    auto extension = picture_extension(src);
    if (!extension)
        return false;
    if (has_nul(src) || has_nul(dest))
        return failure("a path holds a NUL character");

    // 2. Orientation of a JPEG file; HEIF and WebP files give theirs when decoded.
    std::optional<PictureFormat> source_format = format_from_extension(*extension);
    std::optional<int> jpeg_orientation;
    if (source_format == PictureFormat::jpeg)
        jpeg_orientation = read_exif_orientation(path_from_utf8(src));

    // 3. The working copy, in the user's private temporary folder. What a killed import left in
    // the destination's folder goes first.
    discard_stale_files(path_from_utf8(dest).parent_path(), is_atomic_write_partial, stale_import_age);
    auto working = WorkingCopy::make(src, *extension);
    if (!working)
        return failure(working.error().message);
    const fs::path& temp = working->path();

    // 4-5. Decode, noting the stored size.
    if (!source_format)
        return failure("cannot decode the picture: the extension \"" + *extension +
                       "\" is not that of a JPEG, PNG, HEIF or WebP picture");
    PictureSize stored;
    auto decoded = decode_for_import(temp, *source_format, jpeg_orientation, options, stored);
    if (!decoded)
        return failure(decoded.error().message);
    Image image = std::move(decoded->image);
    const std::optional<int> orientation = decoded->orientation;
    const Turn turn = turn_for_orientation(orientation);

    // 6-7. Reduce (in the stored orientation: the triangle filter commutes with quarter turns
    // and mirrors, and turning the smaller picture is cheaper), then turn and mirror.
    PictureSize target = imported_size(stored.width, stored.height, turn);
    PictureSize unturned = (turn == Turn::cw90 || turn == Turn::cw270) ? PictureSize{target.height, target.width}
                                                                       : target;
    if (image.width != unturned.width || image.height != unturned.height) {
        auto reduced = resample_triangle(image, unturned.width, unturned.height);
        if (!reduced)
            return failure(reduced.error().message);
        image = std::move(reduced).value();
    }
    image = upright_image(std::move(image), orientation);

    // 8. Encode in the format of the destination's extension.
    auto dest_extension = picture_extension(dest);
    std::optional<PictureFormat> dest_format =
        dest_extension ? format_from_extension(*dest_extension) : std::nullopt;
    if (!dest_format || !can_encode(*dest_format))
        return failure("cannot encode the picture: the extension of \"" + dest + "\" is not JPEG or PNG");
    auto encoded = encode_picture(image, *dest_format);
    if (!encoded)
        return failure(encoded.error().message);
    // Replaces `dest` only once complete and on the disk: a full disk or a failing write never
    // leaves half a picture nor destroys an earlier one.
    const std::string_view bytes(reinterpret_cast<const char*>(encoded->data()), encoded->size());
    if (auto written = write_file_atomically(dest, bytes); !written)
        return failure(written.error().message);
    return true;
}

}  // namespace

std::optional<std::string> picture_extension(std::string_view path)
{
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..")
        return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return std::string(name.substr(dot + 1));
}

PictureSize imported_size(int stored_width, int stored_height, Turn turn)
{
    const bool quarter = turn == Turn::cw90 || turn == Turn::cw270;
    const int w = quarter ? stored_height : stored_width;
    const int h = quarter ? stored_width : stored_height;
    const float factor = static_cast<float>(picture_width_limit) / static_cast<float>(stored_width);
    if (!(factor < 1.0f))
        return {w, h};
    // Box from the stored size, products in single precision, halves away from zero.
    const long box_width = std::lround(static_cast<float>(stored_width) * factor);
    const long box_height = std::lround(static_cast<float>(stored_height) * factor);
    const double ratio = std::min(double(box_width) / w, double(box_height) / h);
    return {static_cast<int>(std::max(1L, std::lround(w * ratio))),
            static_cast<int>(std::max(1L, std::lround(h * ratio)))};
}

int jpeg_scale_eighths(PictureSize stored, PictureSize target)
{
    // libjpeg's scaled size is the stored size times n / 8, rounded up.
    auto scaled = [](int size, int eighths) { return (static_cast<long>(size) * eighths + 7) / 8; };
    for (int eighths = 1; eighths < 8; ++eighths)
        if (2 * scaled(stored.width, eighths) >= 3L * target.width &&
            2 * scaled(stored.height, eighths) >= 3L * target.height)
            return eighths;
    return 8;
}

Result<bool> import_picture(const std::string& src, const std::string& dest, const ImportOptions& options)
{
    // A library throwing (memory exhausted in a container) must fail the call, not the process.
    try {
        return import_picture_unguarded(src, dest, options);
    } catch (const std::bad_alloc&) {
        return failure("not enough memory to import the picture");
    } catch (const std::exception& exception) {
        return failure(exception.what());
    }
}

void discard_stale_working_copies()
{
    auto temp_dir = platform::private_temp_dir();
    if (!temp_dir)
        return;
    discard_stale_files(*temp_dir, [](std::string_view name) { return name.starts_with(working_copy_prefix); },
                        stale_import_age);
}

Result<bool> copy_picture_file(const std::string& src, const std::string& dest)
{
    print_line("Copy " + src + " to " + dest);
    if (has_nul(src) || has_nul(dest))
        return failure("a path holds a NUL character");
    if (auto error = copy_file_replacing(path_from_utf8(src), path_from_utf8(dest)))
        return failure(system_error_text(error));
    return true;
}

}  // namespace pivoine
