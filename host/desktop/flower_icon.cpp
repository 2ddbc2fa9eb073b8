/*
 * Renders the peony into a temporary cairo surface, then copies its pixels into a pixbuf that the
 * caller owns.
 */
#include "desktop/flower_icon.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include "desktop/peony_drawing.h"

namespace pivoine::desktop {

GObjectPtr<GdkPixbuf> draw_flower_icon(int size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    // Maps draw_peony's unit square onto the whole picture: at size 32, 0.5 lands on pixel 16.
    cairo_scale(cr, size, size);
    draw_peony(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_get_from_surface(surface, 0, 0, size, size));
    cairo_surface_destroy(surface);
    return pixbuf;
}

}  // namespace pivoine::desktop
