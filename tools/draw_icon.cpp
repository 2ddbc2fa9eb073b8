// Writes the program's peony as an icon file for the desktop's menu, from the very drawing
// the windows use: draw_icon OUTPUT.svg|OUTPUT.png SIZE
#include <cairo-svg.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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

}  // namespace

int main(int argc, char** argv)
{
    const std::string output = argc == 3 ? argv[1] : "";
    const int size = argc == 3 ? std::atoi(argv[2]) : 0;
    const bool svg = ends_with(output, ".svg");
    if ((!svg && !ends_with(output, ".png")) || size < 1 || size > 4096) {
        std::fprintf(stderr, "usage: draw_icon OUTPUT.svg|OUTPUT.png SIZE\n");
        return 2;
    }
    Surface surface(svg ? cairo_svg_surface_create(output.c_str(), size, size)
                        : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    {
        Context cr(cairo_create(surface.get()));
        cairo_scale(cr.get(), size, size);
        pivoine::desktop::draw_peony(cr.get());
    }
    cairo_status_t status = svg ? (cairo_surface_finish(surface.get()), cairo_surface_status(surface.get()))
                                : cairo_surface_write_to_png(surface.get(), output.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "draw_icon: cannot write %s: %s\n", output.c_str(), cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
