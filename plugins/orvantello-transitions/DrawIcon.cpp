// Draws the transitions module's icon, "slideshow-plugin.png", at build time: two
// overlapping picture frames, the front one half faded, on a transparent square.
#include <cairo.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    constexpr int SIZE = 48;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SIZE, SIZE);
    cairo_t *cr = cairo_create(surface);

    // The outgoing picture: a dark frame with a landscape.
    cairo_rectangle(cr, 4, 6, 30, 24);
    cairo_set_source_rgb(cr, 0.20, 0.24, 0.30);
    cairo_fill(cr);
    cairo_rectangle(cr, 6, 8, 26, 20);
    cairo_set_source_rgb(cr, 0.45, 0.70, 0.90);
    cairo_fill(cr);
    cairo_move_to(cr, 6, 28);
    cairo_line_to(cr, 15, 17);
    cairo_line_to(cr, 22, 24);
    cairo_line_to(cr, 26, 20);
    cairo_line_to(cr, 32, 28);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.25, 0.55, 0.30);
    cairo_fill(cr);

    // The incoming picture, fading in over it.
    cairo_rectangle(cr, 14, 18, 30, 24);
    cairo_set_source_rgba(cr, 0.20, 0.24, 0.30, 0.85);
    cairo_fill(cr);
    cairo_rectangle(cr, 16, 20, 26, 20);
    cairo_set_source_rgba(cr, 0.98, 0.78, 0.35, 0.70);
    cairo_fill(cr);
    cairo_arc(cr, 35, 27, 4, 0, 6.2832);
    cairo_set_source_rgba(cr, 1.0, 0.95, 0.80, 0.90);
    cairo_fill(cr);

    cairo_destroy(cr);
    const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "%s: %s\n", argv[1], cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
