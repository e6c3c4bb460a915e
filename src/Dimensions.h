// A width and a height in pixels, with the scaling rules of thumbnails, previews,
// exports and layouts.
#pragma once

struct Dimensions {
    int width = 0;
    int height = 0;

    Dimensions() = default;
    Dimensions(int w, int h) : width(w), height(h) {}

    bool operator==(const Dimensions &other) const = default;
};
