// How an image's stored pixels are to be turned for display: the eight values of
// the Exif orientation tag. The catalogue and the Exif tag store this integer as is.
// With the user's turning steps (Rotation) and the arithmetic that carries sizes,
// points, boxes and pixel buffers between the stored (raw) image and the image as
// shown (oriented). In every mapping, `space` is the size of the raw image.
//
// An Orientation outside 1 to 8 or a Rotation outside 0 to 3 is a programming
// error that ends the program: stored and read orientations are always in range.
#pragma once

#include "Box.h"
#include "Dimensions.h"

#include <gdk/gdk.h>
#include <glibmm/refptr.h>

#include <cstdint>
#include <string>

namespace Gdk {
class Pixbuf;
}

enum class Orientation : int32_t {
    TOP_LEFT = 1,
    TOP_RIGHT = 2,
    BOTTOM_RIGHT = 3,
    BOTTOM_LEFT = 4,
    LEFT_TOP = 5,
    RIGHT_TOP = 6,
    RIGHT_BOTTOM = 7,
    LEFT_BOTTOM = 8,

    MIN = 1,
    MAX = 8,
};

// One step the user applies to a picture.
enum class Rotation : int32_t {
    CLOCKWISE = 0,
    COUNTERCLOCKWISE = 1,
    MIRROR = 2,      // left to right
    UPSIDE_DOWN = 3, // top to bottom: a mirror about the horizontal axis, not a half turn
};

namespace orientation {

// The orientation the image has after the step.
Orientation rotate_clockwise(Orientation orientation);
Orientation rotate_counterclockwise(Orientation orientation);
Orientation flip_top_to_bottom(Orientation orientation);
Orientation flip_left_to_right(Orientation orientation);
Orientation perform(Orientation orientation, Rotation rotation);

// "top-left" ... "left-bottom"; "unknown orientation N" for any other value.
std::string to_string(Orientation orientation);

// The oriented size of a raw size, and back: 5 to 8 exchange width and height.
Dimensions rotate_dimensions(Orientation orientation, const Dimensions &dim);
Dimensions derotate_dimensions(Orientation orientation, const Dimensions &dim);

// A raw pixel (inside `space`) to the oriented image.
GdkPoint rotate_point(Orientation orientation, const Dimensions &space, const GdkPoint &point);
// An oriented pixel back to the raw image; points outside map by the same formulas.
GdkPoint derotate_point(Orientation orientation, const Dimensions &space, const GdkPoint &point);

// A raw box to the oriented image; its corners are first clamped into the raw image.
Box rotate_box(Orientation orientation, const Dimensions &space, const Box &box);
// An oriented box back to the raw image, without clamping.
Box derotate_box(Orientation orientation, const Dimensions &space, const Box &box);

// The raw buffer turned for display; TOP_LEFT gives the same buffer.
Glib::RefPtr<Gdk::Pixbuf> rotate_pixbuf(Orientation orientation, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf);

} // namespace orientation

namespace rotation {

// A new buffer with the step applied.
Glib::RefPtr<Gdk::Pixbuf> perform(Rotation rotation, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf);
// The step that undoes the step.
Rotation opposite(Rotation rotation);

} // namespace rotation
