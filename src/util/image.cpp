/*
 * Parses colours, clips to rounded rectangles, resizes and tints pixbufs, and maps points and
 * radii between image sizes. Nothing here keeps state; fetch_color alone looks beyond its
 * arguments, to the main window when no drawable is given. scale_pixbuf and resize_pixbuf may hand
 * back the very pixbuf they were given, so a caller that alters the result may be altering its
 * source. shift_colors and dim_pixbuf change pixels in place.
 */
#include "util/image.h"

#include <gtkmm/widget.h>

#include <algorithm>
#include <cmath>

#include "AppWindow.h"
#include "ColorTransformation.h"
#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "image";

bool is_color_parsable(const std::string &color_text) {
    GdkColor color;
    return gdk_color_parse(color_text.c_str(), &color);
}

Gdk::Color fetch_color(const std::string &color_text, const Glib::RefPtr<Gdk::Drawable> &drawable) {
    Gdk::Color color;
    if (!color.set(color_text))
        LOG_ERROR("Can't parse color %s", color_text.c_str());

    Glib::RefPtr<Gdk::Drawable> target = drawable;
    if (!target) {
        // The main window's drawing window, once the window exists and is realised.
        auto *widget = dynamic_cast<Gtk::Widget *>(AppWindow::get_instance());
        // Without a main window that has its drawing window there is no colour map to allocate in,
        // so the parsed colour is returned as it is.
        if (widget == nullptr)
            return color;
        Glib::RefPtr<Gdk::Window> window = widget->get_window();
        if (!window)
            return color;
        target = window;
    }

    Glib::RefPtr<Gdk::Colormap> colormap = target->get_colormap();
    // The allocation below dereferences colormap, so this check counts on LOG_ERROR not returning.
    if (!colormap)
        LOG_ERROR("Can't get colormap for drawable");
    // The allocation works on a copy, so the returned colour keeps the parsed components even
    // where the colour map settles for its nearest match, which the last argument permits.
    Gdk::Color allocated = color;
    if (!colormap->alloc_color(allocated, false, true))
        LOG_ERROR("Can't allocate color %s", color_text.c_str());
    return color;
}

Gdk::Color parse_color(const std::string &color_text) {
    return fetch_color(color_text);
}

void set_source_color_with_alpha(const Cairo::RefPtr<Cairo::Context> &ctx, const Gdk::Color &color, double alpha) {
    // GDK channels run from 0 to 65535 and Cairo's from 0.0 to 1.0; alpha is already on Cairo's
    // scale.
    ctx->set_source_rgba(color.get_red() / 65535.0, color.get_green() / 65535.0, color.get_blue() / 65535.0, alpha);
}

double rounded_corner_radius(const Dimensions &dim, double radius_proportion) {
    // A 200 x 100 rectangle with proportion 4 gets radius 25. Proportion 1 counts as 2 and gives
    // 50, half the shorter side, so neighbouring arcs can meet but not overlap.
    return std::min(dim.width, dim.height) / std::clamp(radius_proportion, 2.0, 100.0);
}

void context_rounded_corners(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &dim, const GdkPoint &origin,
                             double radius_proportion) {
    const double left = origin.x;
    const double top = origin.y;
    const double right = left + dim.width;
    const double bottom = top + dim.height;
    const double r = rounded_corner_radius(dim, radius_proportion);

    // Cairo joins each arc to the current point with a straight line, so the four arcs, clockwise
    // from the top right, also draw the sides. The last one ends on the top edge at left + r;
    // closing the path from there to this start point runs back along that edge and adds no area.
    ctx->move_to(left, top);
    ctx->arc(right - r, top + r, r, -M_PI / 2, 0);
    ctx->arc(right - r, bottom - r, r, 0, M_PI / 2);
    ctx->arc(left + r, bottom - r, r, M_PI / 2, M_PI);
    ctx->arc(left + r, top + r, r, M_PI, 3 * M_PI / 2);
    // The clip narrows any earlier one and stays on the context, so a caller that later draws
    // outside it needs a save before and a restore after.
    ctx->clip();
}

void draw_rounded_corners_filled(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &dim,
                                 const GdkPoint &origin, double radius_proportion) {
    context_rounded_corners(ctx, dim, origin, radius_proportion);
    ctx->paint();
}

Glib::RefPtr<Gdk::Pixbuf> scale_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int scale, Gdk::InterpType interp,
                                       bool scale_up) {
    CHECK_OR_RETURN_VAL(pixbuf, Glib::RefPtr<Gdk::Pixbuf>());
    const Dimensions original = Dimensions::for_pixbuf(pixbuf);
    Dimensions scaled = original.get_scaled(scale, scale_up);
    if (scaled == original)
        return pixbuf;
    // The minimum comes after the comparison, so a tiny image whose size stays is returned
    // untouched. A 200 x 10 image fitted to 100 becomes 100 x 5 and then 100 x 10, no longer in
    // proportion.
    scaled = scaled.with_min(10, 10);
    return pixbuf->scale_simple(scaled.width, scaled.height, interp);
}

Glib::RefPtr<Gdk::Pixbuf> resize_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, Dimensions &resized,
                                        Gdk::InterpType interp) {
    CHECK_OR_RETURN_VAL(pixbuf, Glib::RefPtr<Gdk::Pixbuf>());
    if (Dimensions::for_pixbuf(pixbuf) == resized)
        return pixbuf;
    // A request for 40 x 4 comes back to the caller as 40 x 10; the early returns leave resized
    // alone.
    resized = resized.with_min(10, 10);
    return pixbuf->scale_simple(resized.width, resized.height, interp);
}

Glib::RefPtr<Gdk::Pixbuf> resize_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const Dimensions &resized,
                                        Gdk::InterpType interp) {
    // The copy must be non-const: that selects the overload above, while passing resized itself
    // would call this function again without end.
    Dimensions used = resized;
    return resize_pixbuf(pixbuf, used, interp);
}

Glib::RefPtr<Gdk::Pixbuf> scale_to_half(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    CHECK_OR_RETURN_VAL(pixbuf, Glib::RefPtr<Gdk::Pixbuf>());
    const int width = pixbuf->get_width();
    const int height = pixbuf->get_height();
    const int half_width = width / 2;
    const int half_height = height / 2;
    // The direct path needs three-byte pixels and whole 2 x 2 blocks. A 7 x 5 image goes to the
    // scaler instead and becomes 3 x 2, and a side of 1 stays 1.
    const bool blocks = pixbuf->get_colorspace() == Gdk::COLORSPACE_RGB && pixbuf->get_bits_per_sample() == 8 &&
                        pixbuf->get_n_channels() == 3 && !pixbuf->get_has_alpha() && width % 2 == 0 &&
                        height % 2 == 0 && half_width >= 1 && half_height >= 1;
    if (!blocks)
        return pixbuf->scale_simple(std::max(half_width, 1), std::max(half_height, 1), Gdk::INTERP_BILINEAR);

    Glib::RefPtr<Gdk::Pixbuf> half = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, half_width, half_height);
    const guint8 *source = pixbuf->get_pixels();
    const int source_stride = pixbuf->get_rowstride();
    guint8 *target = half->get_pixels();
    const int target_stride = half->get_rowstride();
    // The bilinear filter at exactly half weighs the four pixels of a block a
    // quarter each and rounds up; the last column is left to the scaler below,
    // whose filter there reaches past the block.
    const int inner = (half_width - 1) * 3;
    for (int y = 0; y < half_height; y++) {
        // Rows are found by rowstride, because a pixbuf may pad its rows beyond three bytes a
        // pixel.
        const guint8 *top = source + static_cast<size_t>(2 * y) * source_stride;
        const guint8 *bottom = top + source_stride;
        guint8 *out = target + static_cast<size_t>(y) * target_stride;
        for (int i = 0; i < inner; i += 3) {
            // i is a byte offset in the half-size row: i = 3, its second pixel, gives j = 6, so
            // source pixels 2 and 3 of both rows are read.
            const int j = 2 * i;
            for (int c = 0; c < 3; c++) {
                // Samples 10, 10, 10 and 11 add up to 41, and (41 + 3) >> 2 gives 11.
                const unsigned sum = top[j + c] + top[j + 3 + c] + bottom[j + c] + bottom[j + 3 + c];
                out[i + c] = static_cast<guint8>((sum + 3) >> 2);
            }
        }
    }
    // Fills the one column the loop left out, over the full height. With half_width 1 the loop
    // writes nothing and this call produces the whole image.
    gdk_pixbuf_scale(pixbuf->gobj(), half->gobj(), half_width - 1, 0, 1, half_height, 0, 0, 0.5, 0.5,
                     GDK_INTERP_BILINEAR);
    return half;
}

guint8 shift_color_byte(int byte, int shift) {
    return static_cast<guint8>(std::clamp(byte + shift, 0, 255));
}

void shift_colors(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int red, int green, int blue, int alpha) {
    CHECK_OR_RETURN(pixbuf);
    ORV_ASSERT(red >= -255 && red <= 255);
    ORV_ASSERT(green >= -255 && green <= 255);
    ORV_ASSERT(blue >= -255 && blue <= 255);
    ORV_ASSERT(alpha >= -255 && alpha <= 255);
    const int channels = pixbuf->get_n_channels();
    ORV_ASSERT(channels >= 3);
    ORV_ASSERT(pixbuf->get_colorspace() == Gdk::COLORSPACE_RGB);
    ORV_ASSERT(pixbuf->get_bits_per_sample() == 8);

    const int width = pixbuf->get_width();
    const int height = pixbuf->get_height();
    const int rowstride = pixbuf->get_rowstride();
    guint8 *pixels = pixbuf->get_pixels();
    // A three-channel pixel has no p[3] of its own; writing there would change the next pixel's
    // red byte.
    const bool shift_alpha = channels > 3 && alpha != 0;
    for (int y = 0; y < height; y++) {
        guint8 *p = pixels + static_cast<size_t>(y) * rowstride;
        for (int x = 0; x < width; x++, p += channels) {
            if (red != 0)
                p[0] = shift_color_byte(p[0], red);
            if (green != 0)
                p[1] = shift_color_byte(p[1], green);
            if (blue != 0)
                p[2] = shift_color_byte(p[2], blue);
            if (shift_alpha)
                p[3] = shift_color_byte(p[3], alpha);
        }
    }
}

void dim_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    CHECK_OR_RETURN(pixbuf);
    auto transformer = PixelTransformer::create();
    transformer->attach_transformation(SaturationTransformation::create(-16.0f));
    transformer->transform_pixbuf(pixbuf);
    // Alpha 255 becomes 155, and values up to 100 become 0. Without an alpha channel this step
    // changes nothing, since the colour offsets are 0.
    shift_colors(pixbuf, 0, 0, 0, -100);
}

bool coord_in_rectangle(int x, int y, const GdkRectangle &rect) {
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y <= rect.y + rect.height;
}

GdkPoint coord_scaled_in_space(int x, int y, const Dimensions &original, const Dimensions &scaled) {
    double x_ratio = 0.0, y_ratio = 0.0;
    original.get_scale_ratios(scaled, &x_ratio, &y_ratio);
    GdkPoint result;
    result.x = static_cast<int>(std::round(x * x_ratio));
    result.y = static_cast<int>(std::round(y * y_ratio));
    // Rounding can land one past the end: with ratio 0.1 and scaled width 400, x = 3999 gives
    // 399.9, rounds to 400 and is pulled back to 399. Only the upper edge is limited; negative
    // input stays negative.
    if (result.x >= scaled.width)
        result.x = scaled.width - 1;
    if (result.y >= scaled.height)
        result.y = scaled.height - 1;
    return result;
}

int radius_scaled_in_space(int radius, const Dimensions &original, const Dimensions &scaled) {
    double x_ratio = 0.0, y_ratio = 0.0;
    original.get_scale_ratios(scaled, &x_ratio, &y_ratio);
    // A single radius cannot follow two very different ratios. Ratios 0.10 and 0.15 differ by 0.05
    // and pass; the x ratio alone then turns radius 20 into 2.
    if (std::fabs(x_ratio - y_ratio) > 1.0)
        return -1;
    return static_cast<int>(std::round(radius * x_ratio));
}

GdkPoint scale_point(const GdkPoint &p, double factor) {
    GdkPoint result;
    // The cast cuts toward zero, so adding 0.5 rounds non-negative coordinates to the nearest
    // integer: 7 x 0.5 + 0.5 = 4.
    result.x = static_cast<int>(p.x * factor + 0.5);
    result.y = static_cast<int>(p.y * factor + 0.5);
    return result;
}

GdkPoint add_points(const GdkPoint &p1, const GdkPoint &p2) {
    return GdkPoint{p1.x + p2.x, p1.y + p2.y};
}

GdkPoint subtract_points(const GdkPoint &p1, const GdkPoint &p2) {
    return GdkPoint{p1.x - p2.x, p1.y - p2.y};
}

bool rectangles_equal(const GdkRectangle &a, const GdkRectangle &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string rectangle_to_string(const GdkRectangle &rect) {
    // Four ints of at most 11 characters, three separators and the terminator need 48 bytes, so
    // nothing is cut.
    char buf[64];
    g_snprintf(buf, sizeof buf, "%d,%d %dx%d", rect.x, rect.y, rect.width, rect.height);
    return buf;
}

GdkRectangle clamp_rectangle(const GdkRectangle &rect, const Dimensions &max) {
    GdkRectangle result;
    result.x = std::clamp(rect.x, 0, max.width);
    result.y = std::clamp(rect.y, 0, max.height);
    result.width = std::clamp(rect.width, 0, max.width);
    result.height = std::clamp(rect.height, 0, max.height);
    return result;
}
