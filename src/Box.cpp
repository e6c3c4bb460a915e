/*
 * Computes with rectangles whose four edges belong to the rectangle themselves. The operations
 * that yield a changed rectangle leave the present one alone and build a new Box through the
 * four-argument constructor, which raises negative left and top edges to 0 and keeps right and
 * bottom beyond them. A result that would cross the origin is therefore cut there: (0,0,10,10)
 * offset by -5 in x becomes 6 pixels wide instead of 11. The two complements methods compare two
 * boxes axis by axis and join both answers through derive().
 */
#include "Box.h"

#include <algorithm>
#include <cmath>

#include "Debug.h"

namespace {

// Nearest integer, halves away from zero.
int round_to_int(double value) {
    return static_cast<int>(std::round(value));
}

// A side as the divisor of a ratio; a side without length counts as 1.
double side(int length) {
    // The double result also keeps the callers' division from truncating: 50 / side(200) is 0.25,
    // not 0.
    return length == 0 ? 1.0 : static_cast<double>(length);
}

constexpr int REACH = 12;

bool near(int coordinate, int edge) {
    // Strict on both ends: for an edge at 100 the coordinates 89 to 111 match, 88 and 112 do not.
    return edge - REACH < coordinate && coordinate < edge + REACH;
}

} // namespace

const char *box_location::get_nick(BoxLocation location) {
    // Indexed by the enum's numeric value, so the order here must follow BoxLocation.
    static const char *const nicks[] = {"outside",     "inside",   "top-side",    "left-side", "right-side",
                                        "bottom-side", "top-left", "bottom-left", "top-right", "bottom-right"};
    const int index = static_cast<int>(location);
    return index >= 0 && index < 10 ? nicks[index] : nullptr;
}

BoxComplements box_complements::derive(bool horizontal, bool vertical) {
    if (horizontal && vertical)
        return BoxComplements::BOTH;
    if (horizontal)
        return BoxComplements::HORIZONTAL;
    if (vertical)
        return BoxComplements::VERTICAL;
    return BoxComplements::NONE;
}

const char *box_complements::get_nick(BoxComplements complements) {
    static const char *const nicks[] = {"none", "vertical", "horizontal", "both"};
    const int index = static_cast<int>(complements);
    return index >= 0 && index < 4 ? nicks[index] : nullptr;
}

Box::Box(int l, int t, int r, int b) {
    // The right and bottom tests read the members, already raised, not the parameters: Box(-5, 0,
    // -3, 10) gets left 0 and then right 1. Equal edges are spread too, so Box(7, 7, 7, 7) ends at
    // 8 and is 2 pixels wide.
    left = l < 0 ? 0 : l;
    top = t < 0 ? 0 : t;
    right = r <= left ? left + 1 : r;
    bottom = b <= top ? top + 1 : b;
}

Box Box::from_rectangle(const GdkRectangle &rect) {
    // The last pixel is x + width - 1: x 10 with width 5 covers 10 to 14. A width of 1 comes out
    // as 2 through the constructor.
    return Box(rect.x, rect.y, rect.x + rect.width - 1, rect.y + rect.height - 1);
}

Box Box::from_allocation(const Gdk::Rectangle &alloc) {
    return Box(alloc.get_x(), alloc.get_y(), alloc.get_x() + alloc.get_width() - 1,
               alloc.get_y() + alloc.get_height() - 1);
}

Box Box::from_points(const GdkPoint &corner1, const GdkPoint &corner2) {
    return Box(std::min(corner1.x, corner2.x), std::min(corner1.y, corner2.y), std::max(corner1.x, corner2.x),
               std::max(corner1.y, corner2.y));
}

int Box::get_width() const {
    ORV_ASSERT(right >= left);
    return right - left + 1;
}

int Box::get_height() const {
    ORV_ASSERT(bottom >= top);
    return bottom - top + 1;
}

Dimensions Box::get_dimensions() const {
    return Dimensions(get_width(), get_height());
}

GdkRectangle Box::get_rectangle() const {
    GdkRectangle rect;
    rect.x = left;
    rect.y = top;
    rect.width = get_width();
    rect.height = get_height();
    return rect;
}

void Box::get_points(GdkPoint *top_left, GdkPoint *bottom_right) const {
    if (top_left)
        *top_left = GdkPoint{left, top};
    if (bottom_right)
        *bottom_right = GdkPoint{right, bottom};
}

bool Box::contains(const GdkPoint &point) const {
    return point.x >= left && point.x <= right && point.y >= top && point.y <= bottom;
}

bool Box::intersects(const Box &compare) const {
    // On each axis the later start must not lie past the earlier end; sharing a single edge pixel
    // counts, as with 0 to 10 and 10 to 20.
    return std::max(left, compare.left) <= std::min(right, compare.right) &&
           std::max(top, compare.top) <= std::min(bottom, compare.bottom);
}

Box Box::get_offset(int xofs, int yofs) const {
    return Box(left + xofs, top + yofs, right + xofs, bottom + yofs);
}

Box Box::get_reduced(int amount) const {
    // Edges that would cross are set apart by the constructor: 10 to 20 reduced by 8 gives left 18
    // and right 12, which becomes 19.
    return Box(left + amount, top + amount, right - amount, bottom - amount);
}

Box Box::get_expanded(int amount) const {
    return Box(left - amount, top - amount, right + amount, bottom + amount);
}

Box Box::rubber_band(const GdkPoint &point) const {
    ORV_ASSERT(point.x >= 0);
    ORV_ASSERT(point.y >= 0);
    return Box(std::min(left, point.x), std::min(top, point.y), std::max(right, point.x), std::max(bottom, point.y));
}

Box Box::rotate_clockwise(const Dimensions &space) const {
    // space is the area after the turn, so its width is the old height. The old bottom edge
    // becomes the left one: (10,5,30,20) in an area 100 by 60 turns into (39,10,54,30) with space
    // 60 by 100.
    return Box(space.width - bottom - 1, left, space.width - top - 1, right);
}

Box Box::rotate_counterclockwise(const Dimensions &space) const {
    return Box(top, space.height - right - 1, bottom, space.height - left - 1);
}

Box Box::flip_left_to_right(const Dimensions &space) const {
    // The edges swap roles so that left stays below right: 10 to 30 in a width of 100 becomes 69
    // to 89.
    return Box(space.width - right - 1, top, space.width - left - 1, bottom);
}

Box Box::flip_top_to_bottom(const Dimensions &space) const {
    return Box(left, space.height - bottom - 1, right, space.height - top - 1);
}

Box Box::get_scaled_similar(const Dimensions &original, const Dimensions &scaled) const {
    const double x_factor = scaled.width / side(original.width);
    const double y_factor = scaled.height / side(original.height);
    const int l = std::max(round_to_int(left * x_factor), 0);
    const int t = std::max(round_to_int(top * y_factor), 0);
    // Rounding can reach one past the last pixel: 99 scaled from 100 to 50 gives 49.5, rounded to
    // 50 and cut to 49.
    const int r = std::min(round_to_int(right * x_factor), scaled.width - 1);
    const int b = std::min(round_to_int(bottom * y_factor), scaled.height - 1);
    return Box(l, t, r, b);
}

Box Box::get_scaled(const Dimensions &scaled) const {
    const double x_factor = scaled.width / side(get_width());
    const double y_factor = scaled.height / side(get_height());
    const int l = round_to_int(left * x_factor);
    const int t = round_to_int(top * y_factor);
    // Only the corner is scaled by the factors; right and bottom follow from the wanted size, so
    // that rounding cannot alter it.
    Box box(l, t, l + scaled.width - 1, t + scaled.height - 1);
    // The constructor widens a side of 1 to 2, so one matching side is enough: 1 by 40 passes
    // through its height.
    ORV_ASSERT(box.get_width() == scaled.width || box.get_height() == scaled.height);
    return box;
}

BoxLocation Box::approx_location(int x, int y) const {
    if (!(left - REACH < x && x < right + REACH && top - REACH < y && y < bottom + REACH))
        return BoxLocation::OUTSIDE;
    // Left is tried before right and top before bottom, so in a box narrower than the reach the
    // left or top edge wins. Corners are decided ahead of plain sides.
    if (near(x, left)) {
        if (near(y, top))
            return BoxLocation::TOP_LEFT;
        if (near(y, bottom))
            return BoxLocation::BOTTOM_LEFT;
        return BoxLocation::LEFT_SIDE;
    }
    if (near(x, right)) {
        if (near(y, top))
            return BoxLocation::TOP_RIGHT;
        if (near(y, bottom))
            return BoxLocation::BOTTOM_RIGHT;
        return BoxLocation::RIGHT_SIDE;
    }
    if (near(y, top))
        return BoxLocation::TOP_SIDE;
    if (near(y, bottom))
        return BoxLocation::BOTTOM_SIDE;
    if (left < x && x < right && top < y && y < bottom)
        return BoxLocation::INSIDE;
    return BoxLocation::OUTSIDE;
}

BoxComplements Box::resized_complements(const Box &resized, Box &horizontal, bool &horizontal_enlarged, Box &vertical,
                                        bool &vertical_enlarged) const {
    bool has_horizontal = true;
    // A strip of a grown side spans the resized box, one of a shrunk side spans this box, and the
    // flag tells which. Both include the old and the new edge: top moving from 10 to 4 gives rows
    // 4 to 10.
    if (resized.top < top) {
        horizontal = Box(resized.left, resized.top, resized.right, top);
        horizontal_enlarged = true;
    } else if (top < resized.top) {
        horizontal = Box(left, top, right, resized.top);
        horizontal_enlarged = false;
    } else if (resized.bottom < bottom) {
        horizontal = Box(left, resized.bottom, right, bottom);
        horizontal_enlarged = false;
    } else if (resized.bottom > bottom) {
        horizontal = Box(resized.left, bottom, resized.right, resized.bottom);
        horizontal_enlarged = true;
    } else {
        horizontal = Box();
        horizontal_enlarged = false;
        has_horizontal = false;
    }

    bool has_vertical = true;
    if (resized.left < left) {
        vertical = Box(resized.left, resized.top, left, resized.bottom);
        vertical_enlarged = true;
    } else if (left < resized.left) {
        vertical = Box(left, top, resized.left, bottom);
        vertical_enlarged = false;
    } else if (resized.right < right) {
        vertical = Box(resized.right, top, right, bottom);
        vertical_enlarged = false;
    } else if (resized.right > right) {
        vertical = Box(right, resized.top, resized.right, resized.bottom);
        vertical_enlarged = true;
    } else {
        vertical = Box();
        vertical_enlarged = false;
        has_vertical = false;
    }

    return box_complements::derive(has_horizontal, has_vertical);
}

BoxComplements Box::shifted_complements(const Box &shifted, Box &horizontal_this, Box &vertical_this,
                                        Box &horizontal_shifted, Box &vertical_shifted) const {
    ORV_ASSERT(get_width() == shifted.get_width());
    ORV_ASSERT(get_height() == shifted.get_height());

    bool has_horizontal = true;
    // Strips exist only while the boxes overlap on this axis by more than a shared edge; otherwise
    // the answer is the same as for no movement. Rows 10 to 20 shifted to 6 to 16 lose 16 to 20
    // and gain 6 to 10.
    if (shifted.top < top && top < shifted.bottom) {
        horizontal_this = Box(left, shifted.bottom, right, bottom);
        horizontal_shifted = Box(shifted.left, shifted.top, shifted.right, top);
    } else if (top < shifted.top && shifted.top < bottom) {
        horizontal_this = Box(left, top, right, shifted.top);
        horizontal_shifted = Box(shifted.left, bottom, shifted.right, shifted.bottom);
    } else {
        horizontal_this = Box();
        horizontal_shifted = Box();
        has_horizontal = false;
    }

    bool has_vertical = true;
    if (shifted.left < left && left < shifted.right) {
        vertical_this = Box(shifted.right, top, right, bottom);
        vertical_shifted = Box(shifted.left, shifted.top, left, shifted.bottom);
    } else if (left < shifted.left && shifted.left < right) {
        vertical_this = Box(left, top, shifted.left, bottom);
        vertical_shifted = Box(right, shifted.top, shifted.right, shifted.bottom);
    } else {
        vertical_this = Box();
        vertical_shifted = Box();
        has_vertical = false;
    }

    return box_complements::derive(has_horizontal, has_vertical);
}

std::string Box::to_string() const {
    const std::string dims = get_dimensions().to_string();
    char buf[128];
    g_snprintf(buf, sizeof buf, "%d,%d %d,%d (%s)", left, top, right, bottom, dims.c_str());
    return buf;
}
