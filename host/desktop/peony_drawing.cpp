/*
 * Paints back to front in a unit square, so later shapes cover earlier ones and the caller's scale
 * sets the size.
 */
#include "desktop/peony_drawing.h"

#include <cmath>

namespace pivoine::desktop {

// Two rings of rounded petals around a golden heart.
void draw_peony(cairo_t* cr)
{
    const double tau = 2.0 * M_PI;
    struct Ring {
        int petals;
        double distance, radius, turn;
        double r, g, b;
    };
    // The outer ring reaches 0.28 + 0.19 plus half the line width, 0.48 from the centre, so
    // nothing is clipped.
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
            // Keeps the path for the outline; the stroke then clears it, so no line joins this
            // petal to the next.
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

}  // namespace pivoine::desktop
