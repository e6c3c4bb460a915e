/*
 * Works out how the eight orientation values combine and what they do to sizes, points, boxes and
 * pixbufs. Turning an orientation value is a lookup in one of four tables, while geometry and
 * pixels go through switches that agree case by case, so that rotate_point lands where
 * rotate_pixbuf moved the same pixel. The derotate functions undo the rotate ones and take the
 * same raw, unturned space. Nothing here keeps state, and a value outside its enum is a fatal
 * error, except in to_string, which describes it.
 */
#include "Orientation.h"

#include "Debug.h"

#include <gdkmm/pixbuf.h>

#include <algorithm>

static constexpr const char LOG_PREFIX[] = "Orientation";

namespace {

using O = Orientation;

// The enum starts at 1, so the tables are shifted by one: RIGHT_TOP, 6, sits at index 5. Callers
// check in_range first.
int index_of(Orientation orientation) {
    return static_cast<int>(orientation) - 1;
}

// The enum has a fixed integer type, so a stored 0 or 9 can be cast to Orientation; such values
// must be caught here before they index a table.
bool in_range(Orientation orientation) {
    return orientation >= Orientation::MIN && orientation <= Orientation::MAX;
}

// The orientation after one step, indexed by the orientation minus one.
constexpr Orientation CLOCKWISE[8] = {O::RIGHT_TOP, O::RIGHT_BOTTOM, O::LEFT_BOTTOM, O::LEFT_TOP,
                                      O::TOP_RIGHT, O::BOTTOM_RIGHT, O::BOTTOM_LEFT, O::TOP_LEFT};
// Undoes CLOCKWISE entry by entry: TOP_LEFT turns clockwise to RIGHT_TOP, and RIGHT_TOP turns back
// to TOP_LEFT here. A change to one table needs the matching change in the other.
constexpr Orientation COUNTERCLOCKWISE[8] = {O::LEFT_BOTTOM, O::LEFT_TOP, O::RIGHT_TOP, O::RIGHT_BOTTOM,
                                             O::BOTTOM_LEFT, O::TOP_LEFT, O::TOP_RIGHT, O::BOTTOM_RIGHT};
// Both flip tables are their own inverse: TOP_LEFT goes to BOTTOM_LEFT and back. The values 5 to 8
// stay among themselves, since a flip does not exchange width and height.
constexpr Orientation TOP_TO_BOTTOM[8] = {O::BOTTOM_LEFT, O::BOTTOM_RIGHT, O::TOP_RIGHT, O::TOP_LEFT,
                                          O::LEFT_BOTTOM, O::RIGHT_BOTTOM, O::RIGHT_TOP, O::LEFT_TOP};
constexpr Orientation LEFT_TO_RIGHT[8] = {O::TOP_RIGHT, O::TOP_LEFT, O::BOTTOM_LEFT, O::BOTTOM_RIGHT,
                                          O::RIGHT_TOP, O::LEFT_TOP, O::LEFT_BOTTOM, O::RIGHT_BOTTOM};

// Same order as the enum, since to_string reads it through index_of.
constexpr const char *NICKS[8] = {"top-left", "top-right", "bottom-right", "bottom-left",
                                  "left-top", "right-top", "right-bottom", "left-bottom"};

// An assertion that holds in every build: a failure ends the program.
#define ORIENTATION_ASSERT(expr, text)                                                                                 \
    do {                                                                                                               \
        if (G_UNLIKELY(!(expr)))                                                                                       \
            g_assertion_message_expr(nullptr, __FILE__, __LINE__, G_STRFUNC, text);                                    \
    } while (0)

// The orientation's entry in one of the tables above; `operation` names the
// caller in the error that an orientation out of range ends the program with.
Orientation look_up(const Orientation (&table)[8], const char *operation, Orientation orientation) {
    // Checked before the lookup because index_of gives -1 for 0 and 8 for 9, both outside the
    // eight entries.
    if (!in_range(orientation))
        LOG_ERROR("%s: %d", operation, static_cast<int>(orientation));
    return table[index_of(orientation)];
}

} // namespace

namespace orientation {

Orientation rotate_clockwise(Orientation orientation) {
    return look_up(CLOCKWISE, "rotate_clockwise", orientation);
}

Orientation rotate_counterclockwise(Orientation orientation) {
    return look_up(COUNTERCLOCKWISE, "rotate_counterclockwise", orientation);
}

Orientation flip_top_to_bottom(Orientation orientation) {
    return look_up(TOP_TO_BOTTOM, "flip_top_to_bottom", orientation);
}

Orientation flip_left_to_right(Orientation orientation) {
    return look_up(LEFT_TO_RIGHT, "flip_left_to_right", orientation);
}

Orientation perform(Orientation orientation, Rotation rotation) {
    switch (rotation) {
    case Rotation::CLOCKWISE:
        return rotate_clockwise(orientation);
    case Rotation::COUNTERCLOCKWISE:
        return rotate_counterclockwise(orientation);
    case Rotation::MIRROR:
        return flip_left_to_right(orientation);
    case Rotation::UPSIDE_DOWN:
        return flip_top_to_bottom(orientation);
    }
    // Reached by a value that matches no case, such as an integer cast to Rotation.
    LOG_ERROR("perform: %d", static_cast<int>(rotation));
    return orientation;
}

std::string to_string(Orientation orientation) {
    if (!in_range(orientation))
        return "unknown orientation " + std::to_string(static_cast<int>(orientation));
    return NICKS[index_of(orientation)];
}

// Values from LEFT_TOP up contain a quarter turn, so 400x300 becomes 300x400; the first four keep
// the size. Exchanging twice restores the start, which is why rotating and derotating can share
// this function.
static Dimensions exchange_for(Orientation orientation, const Dimensions &dim) {
    if (!in_range(orientation))
        LOG_ERROR("rotate_dimensions: %d", static_cast<int>(orientation));
    if (orientation >= Orientation::LEFT_TOP)
        return Dimensions(dim.height, dim.width);
    return dim;
}

Dimensions rotate_dimensions(Orientation orientation, const Dimensions &dim) {
    return exchange_for(orientation, dim);
}

Dimensions derotate_dimensions(Orientation orientation, const Dimensions &dim) {
    return exchange_for(orientation, dim);
}

// Maps a pixel of the raw image, whose size is space, to its place in the turned image. Pixels
// count from 0, hence w - 1 and h - 1: with RIGHT_TOP and a 400x300 space, the raw corner (0, 0)
// goes to (299, 0), the top right of the 300x400 result.
GdkPoint rotate_point(Orientation orientation, const Dimensions &space, const GdkPoint &point) {
    ORIENTATION_ASSERT(space.has_area(), "space.has_area()");
    ORIENTATION_ASSERT(point.x >= 0, "point.x >= 0");
    ORIENTATION_ASSERT(point.x < space.width, "point.x < space.width");
    ORIENTATION_ASSERT(point.y >= 0, "point.y >= 0");
    ORIENTATION_ASSERT(point.y < space.height, "point.y < space.height");

    const int w = space.width, h = space.height, x = point.x, y = point.y;
    switch (orientation) {
    case Orientation::TOP_LEFT:
        return GdkPoint{x, y};
    case Orientation::TOP_RIGHT:
        return GdkPoint{w - 1 - x, y};
    case Orientation::BOTTOM_RIGHT:
        return GdkPoint{w - 1 - x, h - 1 - y};
    case Orientation::BOTTOM_LEFT:
        return GdkPoint{x, h - 1 - y};
    case Orientation::LEFT_TOP:
        return GdkPoint{y, x};
    case Orientation::RIGHT_TOP:
        return GdkPoint{h - 1 - y, x};
    case Orientation::RIGHT_BOTTOM:
        return GdkPoint{h - 1 - y, w - 1 - x};
    case Orientation::LEFT_BOTTOM:
        return GdkPoint{y, w - 1 - x};
    }
    LOG_ERROR("rotate_point: %d", static_cast<int>(orientation));
    return point;
}

// Inverse of rotate_point; space is still the raw size, not the turned one. With RIGHT_TOP and
// 400x300, (299, 0) goes back to (0, 300 - 1 - 299), which is (0, 0). The point is not checked
// against the space, so one outside the turned image maps outside the raw one.
GdkPoint derotate_point(Orientation orientation, const Dimensions &space, const GdkPoint &point) {
    ORIENTATION_ASSERT(space.has_area(), "space.has_area()");

    const int w = space.width, h = space.height, x = point.x, y = point.y;
    switch (orientation) {
    case Orientation::TOP_LEFT:
        return GdkPoint{x, y};
    case Orientation::TOP_RIGHT:
        return GdkPoint{w - 1 - x, y};
    case Orientation::BOTTOM_RIGHT:
        return GdkPoint{w - 1 - x, h - 1 - y};
    case Orientation::BOTTOM_LEFT:
        return GdkPoint{x, h - 1 - y};
    case Orientation::LEFT_TOP:
        return GdkPoint{y, x};
    case Orientation::RIGHT_TOP:
        return GdkPoint{y, h - 1 - x};
    case Orientation::RIGHT_BOTTOM:
        return GdkPoint{w - 1 - y, h - 1 - x};
    case Orientation::LEFT_BOTTOM:
        return GdkPoint{w - 1 - y, x};
    }
    LOG_ERROR("rotate_point: %d", static_cast<int>(orientation));
    return point;
}

Box rotate_box(Orientation orientation, const Dimensions &space, const Box &box) {
    GdkPoint top_left, bottom_right;
    box.get_points(&top_left, &bottom_right);

    // Clamped into the raw image, so that the corners meet rotate_point's demands.
    auto clamp = [&space](GdkPoint &point) {
        // With a width of 400, an x of 400 becomes 399. The inner max keeps the upper bound from
        // dropping below 0, which std::clamp does not allow; a space without area still ends the
        // program in rotate_point.
        point.x = std::clamp(point.x, 0, std::max(space.width - 1, 0));
        point.y = std::clamp(point.y, 0, std::max(space.height - 1, 0));
    };
    clamp(top_left);
    clamp(bottom_right);

    // A turn can swap the corners' roles: mirrored in a width of 100, the x values 10 and 20
    // become 89 and 79. What from_points gets is two opposite corners in no fixed order.
    return Box::from_points(rotate_point(orientation, space, top_left), rotate_point(orientation, space, bottom_right));
}

Box derotate_box(Orientation orientation, const Dimensions &space, const Box &box) {
    GdkPoint top_left, bottom_right;
    box.get_points(&top_left, &bottom_right);
    return Box::from_points(derotate_point(orientation, space, top_left),
                            derotate_point(orientation, space, bottom_right));
}

Glib::RefPtr<Gdk::Pixbuf> rotate_pixbuf(Orientation orientation, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    CHECK_OR_RETURN_VAL(pixbuf, Glib::RefPtr<Gdk::Pixbuf>());

    switch (orientation) {
    case Orientation::TOP_LEFT:
        // No copy is made here: the caller gets the same pixbuf object back.
        return pixbuf;
    case Orientation::TOP_RIGHT:
        return pixbuf->flip(true);
    case Orientation::BOTTOM_RIGHT:
        return pixbuf->rotate_simple(Gdk::PIXBUF_ROTATE_UPSIDEDOWN);
    case Orientation::BOTTOM_LEFT:
        return pixbuf->flip(false);
    case Orientation::LEFT_TOP:
        // The quarter turn takes (x, y) to (y, w - 1 - x), and the flip from top to bottom then
        // gives (y, x), as in rotate_point.
        return pixbuf->rotate_simple(Gdk::PIXBUF_ROTATE_COUNTERCLOCKWISE)->flip(false);
    case Orientation::RIGHT_TOP:
        return pixbuf->rotate_simple(Gdk::PIXBUF_ROTATE_CLOCKWISE);
    case Orientation::RIGHT_BOTTOM:
        return pixbuf->rotate_simple(Gdk::PIXBUF_ROTATE_CLOCKWISE)->flip(false);
    case Orientation::LEFT_BOTTOM:
        return pixbuf->rotate_simple(Gdk::PIXBUF_ROTATE_COUNTERCLOCKWISE);
    }
    LOG_ERROR("rotate_pixbuf: %d", static_cast<int>(orientation));
    return Glib::RefPtr<Gdk::Pixbuf>();
}

} // namespace orientation

namespace rotation {

// Does to pixels what orientation::perform does to the orientation value; both switches must pair
// a rotation with the same operation, or image and tag drift apart.
Glib::RefPtr<Gdk::Pixbuf> perform(Rotation rotation, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    CHECK_OR_RETURN_VAL(pixbuf, Glib::RefPtr<Gdk::Pixbuf>());

    switch (rotation) {
    case Rotation::CLOCKWISE:
        return pixbuf->rotate_simple(Gdk::PIXBUF_ROTATE_CLOCKWISE);
    case Rotation::COUNTERCLOCKWISE:
        return pixbuf->rotate_simple(Gdk::PIXBUF_ROTATE_COUNTERCLOCKWISE);
    case Rotation::MIRROR:
        return pixbuf->flip(true);
    case Rotation::UPSIDE_DOWN:
        return pixbuf->flip(false);
    }
    LOG_ERROR("Unknown rotation: %d", static_cast<int>(rotation));
    return Glib::RefPtr<Gdk::Pixbuf>();
}

// The quarter turns undo one another, while a flip undoes itself.
Rotation opposite(Rotation rotation) {
    switch (rotation) {
    case Rotation::CLOCKWISE:
        return Rotation::COUNTERCLOCKWISE;
    case Rotation::COUNTERCLOCKWISE:
        return Rotation::CLOCKWISE;
    case Rotation::MIRROR:
    case Rotation::UPSIDE_DOWN:
        return rotation;
    }
    LOG_ERROR("Unknown rotation: %d", static_cast<int>(rotation));
    return rotation;
}

} // namespace rotation
