#pragma once
// The windows' icon: a small peony drawn at start-up, so no image file has to ship with it.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "gobject_ptr.h"

namespace pivoine::desktop {

// A `size` × `size` RGBA picture of a pink peony.
GObjectPtr<GdkPixbuf> draw_flower_icon(int size = 32);

}  // namespace pivoine::desktop
