// How an image's stored pixels are to be turned for display: the eight values of
// the Exif orientation tag. The catalogue and the Exif tag store this integer as is.
#pragma once

#include <cstdint>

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
