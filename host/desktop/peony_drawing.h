#pragma once
// The peony of the program's icon. One drawing serves the windows (drawn at start-up) and
// the icon files installed for the desktop's menu (drawn when the program is built), so the
// two can never differ.
#include <cairo.h>

namespace pivoine::desktop {

// Draws the peony into the unit square (0 to 1 on both axes) of `cr`'s user space.
void draw_peony(cairo_t* cr);

}  // namespace pivoine::desktop
