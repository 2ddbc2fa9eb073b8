// Writes the program's peony as an icon file, from the very drawing the windows use: an SVG or
// a PNG for the desktop's menu, or a Windows icon holding the peony at the sizes Windows shows.
//   draw_icon OUTPUT.svg|OUTPUT.png SIZE
//   draw_icon OUTPUT.ico
#include <cairo-svg.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/peony_drawing.h"

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void draw(cairo_surface_t* surface, int size)
{
    Context cr(cairo_create(surface));
    cairo_scale(cr.get(), size, size);
    pivoine::desktop::draw_peony(cr.get());
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* bytes = static_cast<std::string*>(closure);
    bytes->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void put16(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// An icon file of PNG images (which Windows reads since Vista), one per size: the header,
// one directory entry per image, then the images.
int write_ico(const std::string& output)
{
    const std::vector<int> sizes{16, 20, 24, 32, 40, 48, 64, 256};
    std::vector<std::string> images;
    for (int size : sizes) {
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
        draw(surface.get(), size);
        std::string png;
        if (cairo_surface_write_to_png_stream(surface.get(), append_bytes, &png) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "draw_icon: cannot draw the %d-pixel peony\n", size);
            return 1;
        }
        images.push_back(std::move(png));
    }
    std::string ico;
    put16(ico, 0);
    put16(ico, 1);  // an icon, not a cursor
    put16(ico, static_cast<unsigned>(sizes.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        ico.push_back(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));  // 0 stands for 256
        ico.push_back(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
        ico.push_back(0);  // no palette
        ico.push_back(0);
        put16(ico, 1);   // colour planes
        put16(ico, 32);  // bits per pixel
        put32(ico, static_cast<std::uint32_t>(images[i].size()));
        put32(ico, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images)
        ico += image;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << ico;
    if (!out.flush()) {
        std::fprintf(stderr, "draw_icon: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string output = argc >= 2 ? argv[1] : "";
    if (argc == 2 && ends_with(output, ".ico"))
        return write_ico(output);
    const int size = argc == 3 ? std::atoi(argv[2]) : 0;
    const bool svg = ends_with(output, ".svg");
    if ((!svg && !ends_with(output, ".png")) || size < 1 || size > 4096) {
        std::fprintf(stderr, "usage: draw_icon OUTPUT.svg|OUTPUT.png SIZE, or draw_icon OUTPUT.ico\n");
        return 2;
    }
    Surface surface(svg ? cairo_svg_surface_create(output.c_str(), size, size)
                        : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    draw(surface.get(), size);
    cairo_status_t status = svg ? (cairo_surface_finish(surface.get()), cairo_surface_status(surface.get()))
                                : cairo_surface_write_to_png(surface.get(), output.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "draw_icon: cannot write %s: %s\n", output.c_str(), cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
