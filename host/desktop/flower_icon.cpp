#include "flower_icon.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <cmath>

namespace pivoine::desktop {

namespace {

// Two rings of rounded petals around a golden heart, drawn in a 1 × 1 square.
void draw_peony(cairo_t* cr)
{
    const double tau = 2.0 * M_PI;
    struct Ring {
        int petals;
        double distance, radius, turn;
        double r, g, b;
    };
    const Ring rings[] = {
        {8, 0.28, 0.19, 0.0, 0.93, 0.45, 0.62},
        {6, 0.15, 0.16, 0.5, 0.98, 0.66, 0.78},
    };
    for (const Ring& ring : rings) {
        for (int i = 0; i < ring.petals; ++i) {
            double angle = (i + ring.turn) * tau / ring.petals;
            cairo_arc(cr, 0.5 + ring.distance * std::cos(angle), 0.5 + ring.distance * std::sin(angle), ring.radius, 0,
                      tau);
            cairo_set_source_rgba(cr, ring.r, ring.g, ring.b, 1.0);
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 0.75, 0.25, 0.45, 0.6);
            cairo_set_line_width(cr, 0.02);
            cairo_stroke(cr);
        }
    }
    cairo_arc(cr, 0.5, 0.5, 0.09, 0, tau);
    cairo_set_source_rgba(cr, 0.98, 0.82, 0.25, 1.0);
    cairo_fill(cr);
}

}  // namespace

GObjectPtr<GdkPixbuf> draw_flower_icon(int size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size, size);
    draw_peony(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_get_from_surface(surface, 0, 0, size, size));
    cairo_surface_destroy(surface);
    return pixbuf;
}

}  // namespace pivoine::desktop
