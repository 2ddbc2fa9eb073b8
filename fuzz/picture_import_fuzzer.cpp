// Picture import from bytes: the input is a picked file (JPEG with or without EXIF, PNG) whose
// extension comes from the first byte. An import either fails with an error text, writes
// nothing (undecodable source), or writes a picture that decodes again and is at most 827
// pixels wide.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/exif_orientation.h"
#include "commands/image_codec.h"
#include "commands/picture_import.h"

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

    (void)read_exif_orientation(source);
    auto imported = import_picture(source.string(), dest.string(), ImportOptions{.dct_scaling = (data[0] & 0x10) == 0});
    if (imported.ok() && fs::exists(dest)) {
        auto format = format_from_extension(out_extension);
        auto written = decode_picture_file(dest, *format);
        if (!written.ok() || written->width > picture_width_limit || written->width < 1 || written->height < 1)
            std::abort();
    }
    return 0;
}
