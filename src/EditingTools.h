// The photo editing tools. So far only the record of one red-eye correction, which
// the photo model stores: a circle's centre and radius, in the coordinates of
// whoever holds it (the tool's in page coordinates, the photo's in photo
// coordinates).
#pragma once

#include <gdk/gdk.h>

struct RedeyeInstance {
    GdkPoint center{0, 0};
    int radius = 0;

    // The circle's bounding square: (x - r, y - r, 2r, 2r).
    static GdkRectangle to_bounds_rect(const RedeyeInstance &instance);
    // The circle in a rectangle: r = (width + height) / 4, truncated; centre
    // (x + r, y + r).
    static RedeyeInstance from_bounds_rect(const GdkRectangle &rect);
};
