// The thumbnails of the grid pages and their sizes.
#pragma once

class Thumbnail {
public:
    // Thumbnail scales in pixels: the smallest, the big size and the medium size.
    static constexpr int MIN_SCALE = 72;
    static constexpr int MAX_SCALE = 360;
    static constexpr int DEFAULT_SCALE = 128;
};
