#pragma once
// The windows' icon: the program's peony drawn at start-up, so the windows need no image file.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop/gobject_ptr.h"

namespace pivoine::desktop {

// A `size` × `size` RGBA picture of a pink peony.
GObjectPtr<GdkPixbuf> draw_flower_icon(int size = 32);

}  // namespace pivoine::desktop
