#include "picture_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "file_system.h"
#include "heif_decoder.h"
#include "image_codec.h"
#include "image_turn.h"
#include "platform/platform.h"
#include "resample.h"
#include "webp_decoder.h"

namespace pivoine {

namespace fs = std::filesystem;

namespace {

Error failure(std::string reason) { return Error{"Error " + std::move(reason)}; }

void print_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The encoded picture goes to a sibling file that replaces `dest` only once complete, so a
// full disk or a failing write never leaves a half picture nor destroys an earlier `dest`.
Status write_replacing(const std::string& dest, const std::vector<std::uint8_t>& bytes)
{
    const std::string part = dest + ".part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return failure(system_error_text(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(part.c_str());
            return failure(system_error_text(error));
        }
        written += static_cast<std::size_t>(n);
    }
    // Flushed before the rename: after a power cut the name must never stand for an empty
    // file that the database already names.
    if (::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(part.c_str());
        return failure(system_error_text(error));
    }
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(part.c_str());
        return failure(system_error_text(error));
    }
    if (::rename(part.c_str(), dest.c_str()) != 0) {
        int error = errno;
        ::unlink(part.c_str());
        return failure(system_error_text(error));
    }
    // And the folder, so that the rename itself survives.
    fs::path folder = fs::path(dest).parent_path();
    if (auto error = sync_folder(folder.empty() ? fs::path(".") : folder))
        return failure(system_error_text(error));
    return ok_status();
}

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
        jpeg_orientation = read_exif_orientation(src);

    // 3. The working copy, in the user's private temporary folder.
    auto temp_dir = platform::private_temp_dir();
    if (!temp_dir)
        return failure(temp_dir.error().message);
    const fs::path temp = *temp_dir / ("pivoine_tmp." + *extension);
    std::error_code error;
    // Removed first: a copy keeps the source's permissions, and a read-only earlier copy
    // could not be overwritten.
    fs::remove(temp, error);
    fs::copy_file(src, temp, fs::copy_options::overwrite_existing, error);
    if (error)
        return failure(system_error_text(error));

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
    auto written = write_replacing(dest, *encoded);
    if (!written)
        return std::move(written).error();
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

Result<bool> copy_picture_file(const std::string& src, const std::string& dest)
{
    print_line("Copy " + src + " to " + dest);
    if (has_nul(src) || has_nul(dest))
        return failure("a path holds a NUL character");
    std::error_code error;
    fs::copy_file(src, dest, fs::copy_options::overwrite_existing, error);
    if (error)
        return failure(system_error_text(error));
    return true;
}

}  // namespace pivoine
