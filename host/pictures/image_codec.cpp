#include "pictures/image_codec.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/file_system.h"
#include "pictures/heif_decoder.h"
#include "pictures/webp_decoder.h"

namespace pivoine {

// libjpeg reports fatal errors through a callback that must not return. Its default ends the
// process, and throwing a C++ exception through the library's C frames is not safe, so the
// callback longjmps back to the entry point. Every function that calls setjmp below keeps only
// plain C data in its own frame (everything lives in heap-allocated structs reached through a
// pointer), so the jump never skips a destructor.

namespace {

// A progressive file can carry thousands of tiny scans that take minutes to decode.
constexpr int max_jpeg_scans = 500;
// Bounds libjpeg's whole-image buffers (progressive files keep every coefficient).
constexpr long max_jpeg_memory = 1024L * 1024 * 1024;

struct JpegErrorManager {
    jpeg_error_mgr base;  // first member: libjpeg hands back a jpeg_error_mgr*
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Where the file ran out, if it did: rows already handed out at that moment.
    bool ended_early;
    JDIMENSION rows_at_end;
};

[[noreturn]] void jpeg_fail(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void jpeg_emit_message(j_common_ptr info, int level)
{
    // A file cut short decodes with its missing part grey; the decoder notes where that
    // happened and refuses the picture if real rows are missing (see JpegReader::decode).
    // Other warnings (stray bytes between markers and the like) are common in camera files
    // that show fine everywhere, so they pass silently.
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF && !manager->ended_early && info->is_decompressor) {
        manager->ended_early = true;
        manager->rows_at_end = reinterpret_cast<j_decompress_ptr>(info)->output_scanline;
        info->err->format_message(info, manager->message);
    }
}

void jpeg_output_nothing(j_common_ptr) {}

void jpeg_check_progress(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > max_jpeg_scans) {
        auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
        std::snprintf(manager->message, sizeof manager->message, "the JPEG file has more than %d scans",
                      max_jpeg_scans);
        std::longjmp(manager->jump, 1);
    }
}

void install_error_manager(JpegErrorManager& manager)
{
    jpeg_std_error(&manager.base);
    manager.base.error_exit = jpeg_fail;
    manager.base.emit_message = jpeg_emit_message;
    manager.base.output_message = jpeg_output_nothing;
    manager.message[0] = '\0';
    manager.ended_early = false;
    manager.rows_at_end = 0;
}

}  // namespace

Status check_picture_budget(std::uint64_t width, std::uint64_t height)
{
    if (width * height <= max_picture_pixels)
        return ok_status();
    return Error{"the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels; at most " + std::to_string(max_picture_pixels / 1'000'000) + " megapixels)"};
}

Result<Image> allocate_image(int width, int height, int channels)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    try {
        image.pixels.resize(image.stride() * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory for a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels"};
    }
    return image;
}

Result<std::vector<std::uint8_t>> read_picture_bytes(const std::filesystem::path& path)
{
    StdioFile file = open_stdio_for_reading(path);
    if (!file)
        return Error{system_error_text(errno)};
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return Error{system_error_text(error)};
    if (size > max_picture_file_bytes)
        return Error{"the file is too large for a picture (" + std::to_string(size >> 20) + " MiB)"};
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory to read the picture"};
    }
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return Error{std::ferror(file.get()) ? system_error_text(errno) : "the file changed while it was read"};
    return bytes;
}

std::optional<PictureFormat> format_from_extension(std::string_view extension)
{
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (lower == "jpg" || lower == "jpeg")
        return PictureFormat::jpeg;
    if (lower == "png")
        return PictureFormat::png;
    if (lower == "heic" || lower == "heif")
        return PictureFormat::heif;
    if (lower == "webp")
        return PictureFormat::webp;
    return std::nullopt;
}

bool can_encode(PictureFormat format) { return format == PictureFormat::jpeg || format == PictureFormat::png; }

// ---- JPEG decoding ------------------------------------------------------------------------

struct JpegReader::State {
    jpeg_decompress_struct info{};
    JpegErrorManager errors{};
    jpeg_progress_mgr progress{};
    std::FILE* file = nullptr;
    bool created = false;
    bool decoded = false;
    // Filled by jpeg_read_pixels.
    std::uint8_t* out = nullptr;
    std::uint8_t* cmyk_row = nullptr;

    ~State()
    {
        if (created)
            jpeg_destroy_decompress(&info);
        if (file)
            std::fclose(file);
    }
};

namespace {

bool jpeg_read_header_of(JpegReader::State* state)
{
    install_error_manager(state->errors);
    state->info.err = &state->errors.base;
    if (setjmp(state->errors.jump))
        return false;
    // The struct starts zeroed, so destroying it is safe even if creation fails half-way.
    state->created = true;
    jpeg_create_decompress(&state->info);
    state->info.mem->max_memory_to_use = max_jpeg_memory;
    state->progress.progress_monitor = jpeg_check_progress;
    state->info.progress = &state->progress;
    jpeg_stdio_src(&state->info, state->file);
    jpeg_read_header(&state->info, TRUE);
    return true;
}

bool jpeg_choose_output(JpegReader::State* state, int scale_eighths)
{
    if (setjmp(state->errors.jump))
        return false;
    j_decompress_ptr info = &state->info;
    info->scale_num = static_cast<unsigned>(scale_eighths);
    info->scale_denom = 8;
    // libjpeg converts grey and YCbCr to RGB itself, but not CMYK; that is done per row.
    info->out_color_space =
        info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK ? JCS_CMYK : JCS_RGB;
    jpeg_calc_output_dimensions(info);
    return true;
}

bool jpeg_read_pixels(JpegReader::State* state)
{
    if (setjmp(state->errors.jump))
        return false;
    j_decompress_ptr info = &state->info;
    jpeg_start_decompress(info);
    const std::size_t stride = static_cast<std::size_t>(info->output_width) * 3;
    const bool cmyk = info->out_color_space == JCS_CMYK;
    // Adobe's CMYK files store inverted samples.
    const bool inverted = info->saw_Adobe_marker;
    while (info->output_scanline < info->output_height) {
        std::uint8_t* target = state->out + stride * info->output_scanline;
        JSAMPROW row = cmyk ? state->cmyk_row : target;
        jpeg_read_scanlines(info, &row, 1);
        if (!cmyk)
            continue;
        for (JDIMENSION x = 0; x < info->output_width; ++x) {
            const std::uint8_t* source = state->cmyk_row + 4 * x;
            unsigned k = inverted ? source[3] : 255u - source[3];
            for (int c = 0; c < 3; ++c) {
                unsigned ink = inverted ? source[c] : 255u - source[c];
                target[3 * x + c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
            }
        }
    }
    jpeg_finish_decompress(info);
    return true;
}

}  // namespace

JpegReader::JpegReader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
JpegReader::~JpegReader() = default;

int JpegReader::width() const { return static_cast<int>(m_state->info.image_width); }
int JpegReader::height() const { return static_cast<int>(m_state->info.image_height); }

Result<std::unique_ptr<JpegReader>> JpegReader::open(const std::filesystem::path& path)
{
    auto state = std::make_unique<State>();
    state->file = open_stdio_for_reading(path).release();
    if (!state->file)
        return Error{system_error_text(errno)};
    if (!jpeg_read_header_of(state.get()))
        return Error{std::string("cannot decode the JPEG picture: ") + state->errors.message};
    if (auto budget = check_picture_budget(state->info.image_width, state->info.image_height); !budget)
        return std::move(budget).error();
    return std::unique_ptr<JpegReader>(new JpegReader(std::move(state)));
}

Result<Image> JpegReader::decode(int scale_eighths)
{
    State& state = *m_state;
    if (state.decoded)
        return Error{"the JPEG picture was already decoded"};
    state.decoded = true;
    if (!jpeg_choose_output(&state, std::clamp(scale_eighths, 1, 8)))
        return Error{std::string("cannot decode the JPEG picture: ") + state.errors.message};
    auto image = allocate_image(static_cast<int>(state.info.output_width), static_cast<int>(state.info.output_height), 3);
    if (!image)
        return image;
    std::vector<std::uint8_t> cmyk_row;
    if (state.info.out_color_space == JCS_CMYK)
        cmyk_row.resize(static_cast<std::size_t>(state.info.output_width) * 4);
    state.out = image->pixels.data();
    state.cmyk_row = cmyk_row.data();
    bool read = jpeg_read_pixels(&state);
    state.out = nullptr;
    state.cmyk_row = nullptr;
    if (!read)
        return Error{std::string("cannot decode the JPEG picture: ") + state.errors.message};
    if (state.errors.ended_early) {
        // The decoder works a row of blocks (an iMCU row) ahead, and one more for smooth
        // chroma upsampling: a file that ends within its last two rows of blocks lacks at most
        // its end marker and a few final rows, and is kept. Anything shorter lost real rows.
#if JPEG_LIB_VERSION >= 70
        const JDIMENSION block_rows = state.info.max_v_samp_factor * state.info.min_DCT_v_scaled_size;
#else
        const JDIMENSION block_rows = state.info.max_v_samp_factor * state.info.min_DCT_scaled_size;
#endif
        if (state.errors.rows_at_end + 2 * block_rows < state.info.output_height)
            return Error{std::string("cannot decode the JPEG picture: the file is cut short (") +
                         state.errors.message + ")"};
    }
    return image;
}

// ---- PNG decoding -------------------------------------------------------------------------

namespace {

// libpng's simplified interface keeps its setjmp handling inside the library and reports
// failures through png_image::message; png_image_free releases whatever it holds.
struct PngImageGuard {
    png_image* image;
    ~PngImageGuard() { png_image_free(image); }
};

}  // namespace

Result<Image> decode_png_file(const std::filesystem::path& path)
{
    // Opened here rather than by libpng, which takes a narrow name (the code page on Windows).
    StdioFile file = open_stdio_for_reading(path);
    if (!file)
        return Error{system_error_text(errno)};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    PngImageGuard guard{&png};
    if (!png_image_begin_read_from_stdio(&png, file.get()))
        return Error{std::string("cannot decode the PNG picture: ") + png.message};
    if (auto budget = check_picture_budget(png.width, png.height); !budget)
        return std::move(budget).error();
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    auto image = allocate_image(static_cast<int>(png.width), static_cast<int>(png.height), alpha ? 4 : 3);
    if (!image)
        return image;
    if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr))
        return Error{std::string("cannot decode the PNG picture: ") + png.message};
    return image;
}

Result<Image> decode_picture_file(const std::filesystem::path& path, PictureFormat format)
{
    switch (format) {
    case PictureFormat::png:
        return decode_png_file(path);
    case PictureFormat::heif: {
        auto picture = PIVOINE_TRY(decode_heif_file(path));
        return std::move(picture.image);
    }
    case PictureFormat::webp: {
        auto picture = PIVOINE_TRY(decode_webp_file(path));
        return std::move(picture.image);
    }
    case PictureFormat::jpeg:
        break;
    }
    auto reader = PIVOINE_TRY(JpegReader::open(path));
    return reader->decode();
}

// ---- Encoding -----------------------------------------------------------------------------

namespace {

struct JpegWriter {
    jpeg_compress_struct info{};
    JpegErrorManager errors{};
    bool created = false;
    unsigned char* buffer = nullptr;  // grown by libjpeg with malloc
    unsigned long size = 0;
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int quality = 75;

    ~JpegWriter()
    {
        if (created)
            jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

bool jpeg_write_all(JpegWriter* writer)
{
    install_error_manager(writer->errors);
    writer->info.err = &writer->errors.base;
    if (setjmp(writer->errors.jump))
        return false;
    writer->created = true;
    j_compress_ptr info = &writer->info;
    jpeg_create_compress(info);
    jpeg_mem_dest(info, &writer->buffer, &writer->size);
    info->image_width = static_cast<JDIMENSION>(writer->width);
    info->image_height = static_cast<JDIMENSION>(writer->height);
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, writer->quality, TRUE);
    jpeg_start_compress(info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(writer->width) * 3;
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(writer->pixels + stride * info->next_scanline);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

// JPEG has no transparency: transparent parts become white, as on the page.
std::vector<std::uint8_t> over_white(const Image& image)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
    const std::uint8_t* source = image.pixels.data();
    for (std::size_t i = 0, n = static_cast<std::size_t>(image.width) * image.height; i < n; ++i) {
        unsigned alpha = source[4 * i + 3];
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = static_cast<std::uint8_t>((source[4 * i + c] * alpha + 255u * (255u - alpha) + 127) / 255);
    }
    return rgb;
}

// A PNG grows in memory as libpng writes it. A buffer of the worst case, as libpng's simplified
// interface asks for, is as large as the pixels themselves (about 480 MB for the tallest
// picture the budget lets in), while what is written is mostly far smaller.
struct PngWriter {
    const Image* image = nullptr;
    std::vector<std::uint8_t> encoded;
    bool out_of_memory = false;
    std::string message;
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

[[noreturn]] void png_failed(png_structp png, png_const_charp message)
{
    static_cast<PngWriter*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

void png_append(png_structp png, png_bytep data, std::size_t length)
{
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    try {
        writer->encoded.insert(writer->encoded.end(), data, data + length);
        return;
    } catch (const std::bad_alloc&) {
        writer->out_of_memory = true;
    }
    png_error(png, "not enough memory");
}

void png_flushed(png_structp) {}

bool png_write_all(PngWriter* writer)
{
    writer->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, writer, png_failed, png_warned);
    if (!writer->png)
        return false;
    writer->info = png_create_info_struct(writer->png);
    if (!writer->info)
        return false;
    if (setjmp(png_jmpbuf(writer->png)))
        return false;
    const Image& image = *writer->image;
    png_set_write_fn(writer->png, writer, png_append, png_flushed);
    png_set_IHDR(writer->png, writer->info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 image.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The pixels are sRGB, as the simplified interface marks them.
    png_set_sRGB(writer->png, writer->info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(writer->png, writer->info);
    const std::size_t stride = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    for (int y = 0; y < image.height; ++y)
        png_write_row(writer->png, image.pixels.data() + stride * static_cast<std::size_t>(y));
    png_write_end(writer->png, writer->info);
    return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_jpeg(const Image& image, int quality)
{
    if (image.width <= 0 || image.height <= 0 || image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
        return Error{"cannot encode a JPEG picture of " + std::to_string(image.width) + " x " +
                     std::to_string(image.height) + " pixels"};
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* pixels = image.pixels.data();
    if (image.channels == 4) {
        rgb = over_white(image);
        pixels = rgb.data();
    }
    auto writer = std::make_unique<JpegWriter>();
    writer->pixels = pixels;
    writer->width = image.width;
    writer->height = image.height;
    writer->quality = quality;
    if (!jpeg_write_all(writer.get()))
        return Error{std::string("cannot encode the JPEG picture: ") + writer->errors.message};
    return std::vector<std::uint8_t>(writer->buffer, writer->buffer + writer->size);
}

Result<std::vector<std::uint8_t>> encode_png(const Image& image)
{
    auto writer = std::make_unique<PngWriter>();
    writer->image = &image;
    const bool written = png_write_all(writer.get());
    if (writer->out_of_memory)
        return Error{"not enough memory to encode the PNG picture"};
    if (!written)
        return Error{std::string("cannot encode the PNG picture: ") + writer->message};
    writer->encoded.shrink_to_fit();
    return std::move(writer->encoded);
}

Result<std::vector<std::uint8_t>> encode_picture(const Image& image, PictureFormat format)
{
    if (!can_encode(format))
        return Error{"cannot encode the picture: HEIF and WebP pictures are written as JPEG"};
    return format == PictureFormat::png ? encode_png(image) : encode_jpeg(image, picture_jpeg_quality);
}

}  // namespace pivoine
