// A rectangle given by its four edges, inclusive, in pixel coordinates that are
// never negative: crops, the crop tool's rectangle and drag selections.
#pragma once

#include <gdk/gdk.h>
#include <gdkmm/rectangle.h>

#include <string>

#include "Dimensions.h"

// Where a point lies relative to a box, with a reach of 12 pixels around each edge.
enum class BoxLocation {
    OUTSIDE = 0,
    INSIDE = 1,
    TOP_SIDE = 2,
    LEFT_SIDE = 3,
    RIGHT_SIDE = 4,
    BOTTOM_SIDE = 5,
    TOP_LEFT = 6,
    BOTTOM_LEFT = 7,
    TOP_RIGHT = 8,
    BOTTOM_RIGHT = 9
};

// Which repaint strips a resized or moved box has.
enum class BoxComplements { NONE = 0, VERTICAL = 1, HORIZONTAL = 2, BOTH = 3 };

namespace box_location {
const char *get_nick(BoxLocation location);
}
namespace box_complements {
BoxComplements derive(bool horizontal, bool vertical);
const char *get_nick(BoxComplements complements);
} // namespace box_complements

struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    // (0, 0, 0, 0): the form of a strip that does not exist.
    Box() = default;
    // Left and top raised to 0; right at least left + 1, bottom at least top + 1.
    Box(int left, int top, int right, int bottom);

    bool operator==(const Box &other) const = default;

    static Box from_rectangle(const GdkRectangle &rect);
    static Box from_allocation(const Gdk::Rectangle &alloc);
    static Box from_points(const GdkPoint &corner1, const GdkPoint &corner2);

    int get_width() const;
    int get_height() const;
    Dimensions get_dimensions() const;
    GdkRectangle get_rectangle() const;
    void get_points(GdkPoint *top_left, GdkPoint *bottom_right) const;
    bool is_valid() const { return left >= 0 && top >= 0 && right >= left && bottom >= top; }
    bool equals(const Box &box) const { return *this == box; }
    bool contains(const GdkPoint &point) const;
    bool intersects(const Box &compare) const;

    Box get_offset(int xofs, int yofs) const;
    Box get_reduced(int amount) const;
    Box get_expanded(int amount) const;
    // Grown to take in the point, whose coordinates must not be negative.
    Box rubber_band(const GdkPoint &point) const;
    Box rotate_clockwise(const Dimensions &space) const;
    Box rotate_counterclockwise(const Dimensions &space) const;
    Box flip_left_to_right(const Dimensions &space) const;
    Box flip_top_to_bottom(const Dimensions &space) const;

    // The same area of an image shown at another size.
    Box get_scaled_similar(const Dimensions &original, const Dimensions &scaled) const;
    // The box scaled about the origin to the given size.
    Box get_scaled(const Dimensions &scaled) const;

    BoxLocation approx_location(int x, int y) const;
    // The strips that differ between this box and a resized one; when both the top
    // and the bottom moved only the top strip is reported, likewise left before right.
    BoxComplements resized_complements(const Box &resized, Box &horizontal, bool &horizontal_enlarged, Box &vertical,
                                       bool &vertical_enlarged) const;
    // The parts of this box that the shifted one (of the same size) no longer covers,
    // and the parts of the shifted box that this one did not cover.
    BoxComplements shifted_complements(const Box &shifted, Box &horizontal_this, Box &vertical_this,
                                       Box &horizontal_shifted, Box &vertical_shifted) const;

    std::string to_string() const;
};
