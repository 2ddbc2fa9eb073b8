// Picture import from bytes: the input is a picked file (JPEG with or without EXIF, PNG) whose
// extension comes from the first byte. An import either fails with an error text, writes
// nothing (undecodable source), or writes a picture that decodes again at the size the import
// rules give for the stored size and orientation (only the stored width is limited, so a
// narrow, tall picture turned a quarter keeps its size and may end up wider than 827 pixels).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pictures/exif_orientation.h"
#include "pictures/image_codec.h"
#include "pictures/picture_import.h"

namespace {

namespace fs = std::filesystem;
using namespace pivoine;

const fs::path& folder()
{
    static const fs::path made = [] {
        fs::path path = fs::temp_directory_path() / ("pivoine-fuzz-picture-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return made;
}

constexpr const char* extensions[] = {"jpg", "JPEG", "png", "PNG"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string in_extension = extensions[data[0] & 3];
    const std::string out_extension = extensions[(data[0] >> 2) & 3];
    const fs::path source = folder() / ("picked." + in_extension);
    const fs::path dest = folder() / ("imported." + out_extension);
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    std::error_code ignored;
    fs::remove(dest, ignored);

    const bool jpeg = format_from_extension(in_extension) == PictureFormat::jpeg;
    const auto orientation = jpeg ? read_exif_orientation(source) : std::nullopt;
    auto imported = import_picture(source.string(), dest.string(), ImportOptions{.dct_scaling = (data[0] & 0x10) == 0});
    if (!imported.ok() || !fs::exists(dest))
        return 0;

    // What was written was decoded from the source, so the source's header reads too.
    PictureSize stored;
    if (jpeg) {
        auto reader = JpegReader::open(source);
        if (!reader.ok())
            std::abort();
        stored = {(*reader)->width(), (*reader)->height()};
    } else {
        auto picture = decode_png_file(source);
        if (!picture.ok())
            std::abort();
        stored = {picture->width, picture->height};
    }
    auto written = decode_picture_file(dest, *format_from_extension(out_extension));
    if (!written.ok())
        std::abort();
    const PictureSize expected = imported_size(stored.width, stored.height, turn_for_orientation(orientation));
    if (PictureSize{written->width, written->height} != expected)
        std::abort();
    return 0;
}
