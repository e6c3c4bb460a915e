/*
 * Lays out the joined lines as one Pango text, paints it on an in-memory cairo surface and saves
 * that as a PNG.
 */
#include "support/TextImage.h"

#include <cairo.h>
#include <pango/pangocairo.h>

namespace orvtest {

std::string render_text_png(const std::string &path, const std::vector<std::string> &lines, int width, int height,
                            int font_px) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t *cr = cairo_create(surface);
    // A new image surface starts out black, so without this white fill the black text would not
    // show.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // A font map of its own, released afterwards, so that the fonts and patterns
    // it caches go with it instead of staying in the process-wide map.
    PangoFontMap *font_map = pango_cairo_font_map_new();
    PangoContext *context = pango_font_map_create_context(font_map);
    pango_cairo_update_context(cr, context);
    PangoLayout *layout = pango_layout_new(context);
    PangoFontDescription *font = pango_font_description_from_string("DejaVu Sans Bold");
    // An absolute size is in device units, so screen resolution does not alter it: 64 becomes 64 *
    // 1024 Pango units.
    pango_font_description_set_absolute_size(font, font_px * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    std::string text;
    // {"a", "b"} gives "a\nb"; empty lines at the start add nothing.
    for (const std::string &line : lines)
        text += (text.empty() ? "" : "\n") + line;
    // No layout width is set, so long lines are cut off at the image edge, not wrapped.
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_move_to(cr, font_px / 2.0, font_px / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(font_map);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    return path;
}

} // namespace orvtest
