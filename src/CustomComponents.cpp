/*
 * Recolours icons to the desktop theme and runs a histogram widget whose two nubs are dragged or
 * clicked into place. Mouse events pass from the GTK handlers to handle_press, handle_motion and
 * handle_release, which change the nub positions that the expose handler draws. Each nub is held
 * by a stored limit derived from the other nub, so a finished move must be followed by
 * update_nub_extrema. A drag only repaints; listeners hear of it on release. The palette and the
 * two widgets that lend their styles are created once and shared.
 */
#include "CustomComponents.h"

#include <gdkmm/general.h>
#include <gtk/gtk.h>
#include <gtkmm/frame.h>
#include <gtkmm/scale.h>

#include <algorithm>
#include <vector>

#include "ColorTransformation.h"
#include "Debug.h"
#include "Resources.h"

static constexpr const char LOG_PREFIX[] = "CustomComponents";

namespace {

using Rgb = std::array<uint8_t, 3>;

Rgb quantize(const RGBAnalyticPixel &pixel) {
    return {pixel.quantized_red(), pixel.quantized_green(), pixel.quantized_blue()};
}

// Darkest, darker, shade, the background itself, light and light again, from the
// theme's "bg_color" (white when the theme names none).
std::array<Rgb, 6> compute_palette() {
    GdkColor color{};
    GHashTable *colors = nullptr;
    // g_object_get hands over a counted reference to the table, and the colour looked up in it
    // points into the table's own data. The colour is therefore copied before the reference is
    // dropped.
    g_object_get(gtk_settings_get_default(), "color-hash", &colors, nullptr);
    const auto *found =
        colors != nullptr ? static_cast<const GdkColor *>(g_hash_table_lookup(colors, "bg_color")) : nullptr;
    if (found != nullptr)
        color = *found;
    else if (!gdk_color_parse("#fff", &color))
        LOG_ERROR("can't parse color");
    if (colors != nullptr)
        g_hash_table_unref(colors);

    // GdkColor channels are 16 bits wide, so the high byte is the 8-bit level: 0xffff becomes
    // 0xff.
    const Rgb base_bytes{static_cast<uint8_t>(color.red >> 8), static_cast<uint8_t>(color.green >> 8),
                         static_cast<uint8_t>(color.blue >> 8)};
    const HSVAnalyticPixel base = HSVAnalyticPixel::init_from_rgb(
        RGBAnalyticPixel::init_from_quantized_components(base_bytes[0], base_bytes[1], base_bytes[2]));
    auto with_value = [&base](float value) {
        HSVAnalyticPixel pixel = base;
        pixel.value = value;
        return quantize(pixel.to_rgb());
    };
    // Only the HSV value changes, so every shade keeps the theme's hue and saturation. For a white
    // background (value 1) light is 1.15 held to 1, shade 0.85, darker 0.7225 and darkest about
    // 0.477.
    const float light = std::clamp(1.15f * base.value, 0.0f, 1.0f);
    const float shade = std::clamp(0.85f * base.value, 0.0f, 1.0f);
    const float darker = 0.85f * shade;
    const float darkest = 0.66f * darker;
    return {with_value(darkest), with_value(darker), with_value(shade),
            base_bytes,          with_value(light),  with_value(light)};
}

// The array is never deleted, so the reference stays valid until the process ends. A theme change
// after the first call has no effect on it.
const std::array<Rgb, 6> &palette() {
    static const std::array<Rgb, 6> *computed = new std::array<Rgb, 6>(compute_palette());
    return *computed;
}

float value_of(const guint8 *p) {
    return HSVAnalyticPixel::init_from_rgb(RGBAnalyticPixel::init_from_quantized_components(p[0], p[1], p[2])).value;
}

// Class-wide widgets that only lend their theme styles to the manipulator's
// drawing; never shown.
GtkWidget *style_scale() {
    static GtkWidget *scale = GTK_WIDGET(g_object_ref_sink(gtk_hscale_new(nullptr)));
    return scale;
}
GtkWidget *style_frame() {
    static GtkWidget *frame = GTK_WIDGET(g_object_ref_sink(gtk_frame_new(nullptr)));
    return frame;
}

// Paints a box in the style of `widget` on `window`.
void paint_box_in_style(GtkWidget *widget, GdkWindow *window, const GdkRectangle *area, const char *detail, int x,
                        int y, int width, int height) {
    // gtk_style_attach may return a new style and drop the reference it was given, or return the
    // same style. The extra reference taken here lets the single unref at the end balance both
    // cases, and keeps the widget's own reference intact.
    GtkStyle *style = gtk_style_attach(GTK_STYLE(g_object_ref(gtk_widget_get_style(widget))), window);
    gtk_paint_box(style, window, GTK_STATE_NORMAL, GTK_SHADOW_NONE, area, widget, detail, x, y, width, height);
    gtk_style_detach(style);
    g_object_unref(style);
}

constexpr int NUB_SIZE = 13;
constexpr int NUB_Y = 104;
constexpr int TROUGH_Y = 107;
// Histogram column c is drawn at x = 6 + c, and a nub at position p covers p to p + 12 with its
// middle at p + 6. Each nub's middle thus sits under the column it marks; changing this offset or
// the nub size breaks that.
constexpr int HISTOGRAM_X = 6;
constexpr int HISTOGRAM_Y = 2;

} // namespace

Glib::RefPtr<Gdk::Pixbuf> ThemeLoader::load_icon(const char *source_basename) {
    CHECK_OR_RETURN_VAL(source_basename != nullptr, Glib::RefPtr<Gdk::Pixbuf>());
    Glib::RefPtr<Gdk::Pixbuf> icon = Resources::get_icon(source_basename, 0);
    if (!icon)
        return {};
    // The pixels are overwritten in place below, so the work is done on a copy and the pixbuf
    // obtained from Resources keeps its greys.
    Glib::RefPtr<Gdk::Pixbuf> copy = icon->copy();
    const std::array<Rgb, 6> &shades = palette();

    const int width = copy->get_width();
    const int height = copy->get_height();
    const int channels = copy->get_n_channels();
    const int stride = copy->get_rowstride();
    guint8 *pixels = copy->get_pixels();

    std::vector<Rgb> colors;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guint8 *p = pixels + y * stride + x * channels;
            const Rgb rgb{p[0], p[1], p[2]};
            if (std::find(colors.begin(), colors.end(), rgb) == colors.end())
                colors.push_back(rgb);
        }
    }
    if (colors.size() != shades.size())
        LOG_ERROR("ThemeLoader: load_icon: pixbuf does not contain the correct number of unique colors");

    // Darkest first; values closer than 1/255 count as equal (stable insertion).
    std::vector<float> values;
    for (const Rgb &rgb : colors)
        values.push_back(value_of(rgb.data()));
    // The cast truncates towards zero: a difference of -0.6 steps becomes 0 and the pair stays as
    // it is, while -2.4 becomes -2 and the pair is swapped.
    for (size_t i = 1; i < values.size(); ++i) {
        for (size_t j = i; j > 0 && static_cast<int>((values[j] - values[j - 1]) * 255.0f) < 0; --j)
            std::swap(values[j], values[j - 1]);
    }

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            guint8 *p = pixels + y * stride + x * channels;
            const float value = value_of(p);
            size_t index = 0;
            for (size_t i = 0; i < values.size(); ++i) {
                // Exact float comparison works because both sides come from value_of applied to
                // the same pixel bytes. The position in the sorted list is also the position in
                // the palette; of equal values the first one wins.
                if (values[i] == value) {
                    index = i;
                    break;
                }
            }
            std::copy(shades[index].begin(), shades[index].end(), p);
        }
    }
    return copy;
}

Glib::RefPtr<Gdk::Pixbuf> dim_histogram_graphic(const Glib::RefPtr<Gdk::Pixbuf> &graphic, int left_position,
                                                int right_position) {
    Glib::RefPtr<Gdk::Pixbuf> dimmed = graphic->copy();
    const int width = dimmed->get_width();
    const int channels = dimmed->get_n_channels();
    const int stride = dimmed->get_rowstride();
    guint8 *pixels = dimmed->get_pixels();
    // Halves the three colour bytes and adds an offset, leaving any alpha byte alone. A byte of
    // 200 becomes 110 left of the left nub, 100 at it, 225 at the right nub and 200 beyond it. The
    // largest result is 127 + 125 = 252, so a byte can't overflow. Columns outside the graphic are
    // skipped.
    auto change = [&](guint8 *row, int column, int added) {
        if (column < 0 || column >= width)
            return;
        for (int c = 0; c < 3; ++c) {
            guint8 &byte = row[column * channels + c];
            byte = static_cast<guint8>(byte / 2 + added);
        }
    };
    for (int y = 0; y < dimmed->get_height(); ++y) {
        guint8 *row = pixels + y * stride;
        if (left_position > 0) {
            for (int x = 0; x < left_position; ++x)
                change(row, x, 10);
            change(row, left_position, 0);
        }
        if (right_position < 255) {
            for (int x = right_position + 1; x <= 255; ++x)
                change(row, x, 100);
            change(row, right_position, 125);
        }
    }
    return dimmed;
}

// ---- RGBHistogramManipulator ----

RGBHistogramManipulator::RGBHistogramManipulator() {
    set_size_request(270, 118);
    style_scale();
    style_frame();
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK);
    nub_pixbuf_ = ThemeLoader::load_icon("drag_nub.png");
}

RGBHistogramManipulator::~RGBHistogramManipulator() = default;

void RGBHistogramManipulator::update_histogram(const Glib::RefPtr<Gdk::Pixbuf> &source_pixbuf) {
    histogram_ = RGBHistogram::create(source_pixbuf);
    repaint_now();
}

// The limit comes from where the right nub is now, so the order of two calls can matter. With the
// right nub at 100, asking for 150 gives 86; to move both nubs up, set the right one first.
void RGBHistogramManipulator::set_left_nub_position(int position) {
    position = std::clamp(position, 0, 255);
    left_nub_position_ = std::min(position, left_nub_max_);
    update_nub_extrema();
}

void RGBHistogramManipulator::set_right_nub_position(int position) {
    position = std::clamp(position, 0, 255);
    right_nub_position_ = std::max(position, right_nub_min_);
    update_nub_extrema();
}

// Must follow every completed move, since each limit depends on the other nub. With positions kept
// within 0 to 255, the left limit can't fall below 0 nor the right one rise above 255.
void RGBHistogramManipulator::update_nub_extrema() {
    left_nub_max_ = right_nub_position_ - NUB_SEPARATION;
    right_nub_min_ = left_nub_position_ + NUB_SEPARATION;
}

// Does nothing until the widget has a GDK window. process_updates runs the expose handler before
// returning instead of waiting for the main loop, so a drag is drawn step by step.
void RGBHistogramManipulator::repaint_now() {
    Glib::RefPtr<Gdk::Window> window = get_window();
    if (!window)
        return;
    window->invalidate(false);
    window->process_updates(false);
}

bool RGBHistogramManipulator::handle_press(int x, int y) {
    if (y < NUB_Y)
        return false;
    // A nub at 0 is hit from x = 1 to 12. The 14-pixel separation is wider than this, so the two
    // hit ranges can't overlap. A press on a nub only records the start of the drag and moves
    // nothing yet.
    if (left_nub_position_ < x && x <= left_nub_position_ + NUB_SIZE - 1) {
        left_nub_tracking_ = true;
        track_start_x_ = x;
        track_nub_start_position_ = left_nub_position_;
        return true;
    }
    if (right_nub_position_ < x && x <= right_nub_position_ + NUB_SIZE - 1) {
        right_nub_tracking_ = true;
        track_start_x_ = x;
        track_nub_start_position_ = right_nub_position_;
        return true;
    }
    if (y < TROUGH_Y)
        return false;
    click_trough(x);
    return true;
}

void RGBHistogramManipulator::click_trough(int x) {
    // Distances are measured from the nubs' left edges, squared to drop the sign. With nubs at 0
    // and 255, a click at 127 compares 16129 with 16384 and moves the left nub to 121; a click at
    // 128 moves the right one to 122.
    const int to_left = (x - left_nub_position_) * (x - left_nub_position_);
    const int to_right = (x - right_nub_position_) * (x - right_nub_position_);
    if (to_left < to_right)
        left_nub_position_ = std::clamp(x - 6, 0, std::max(0, left_nub_max_));
    else
        right_nub_position_ = x >= 262 ? 255 : std::clamp(x - 6, std::min(right_nub_min_, 255), 255);
    repaint_now();
    nub_position_changed_.emit();
    update_nub_extrema();
}

bool RGBHistogramManipulator::handle_motion(int x) {
    // Adds the mouse's travel to the nub's starting position, so the nub doesn't jump to the
    // pointer. Pressed at x = 5 on a nub at 0 and dragged to 45, it lands at 40. The limits
    // needn't be refreshed meanwhile, as they depend on the nub that stands still.
    const int position = x + track_nub_start_position_ - track_start_x_;
    if (left_nub_tracking_)
        left_nub_position_ = std::clamp(position, 0, std::max(0, left_nub_max_));
    else if (right_nub_tracking_)
        right_nub_position_ = position > 255 ? 255 : std::max(position, right_nub_min_);
    else
        return false;
    repaint_now();
    return true;
}

void RGBHistogramManipulator::handle_release() {
    // Announces once per drag, even if the nub ended where it began. After a trough click no
    // tracking flag is set, so the release doesn't announce that change again.
    if (left_nub_tracking_ || right_nub_tracking_) {
        nub_position_changed_.emit();
        update_nub_extrema();
    }
    left_nub_tracking_ = false;
    right_nub_tracking_ = false;
}

bool RGBHistogramManipulator::on_button_press_event(GdkEventButton *event) {
    return ORV_GUARDED(false, return handle_press(static_cast<int>(event->x), static_cast<int>(event->y)););
}

bool RGBHistogramManipulator::on_button_release_event(GdkEventButton *) {
    ORV_GUARDED_VOID(handle_release(););
    return false;
}

bool RGBHistogramManipulator::on_motion_notify_event(GdkEventMotion *event) {
    return ORV_GUARDED(false, return handle_motion(static_cast<int>(event->x)););
}

bool RGBHistogramManipulator::on_expose_event(GdkEventExpose *event) {
    ORV_GUARDED_VOID({
        Glib::RefPtr<Gdk::Window> window = get_window();
        if (!window)
            return;
        GdkWindow *gdk_window = window->gobj();
        paint_box_in_style(style_scale(), gdk_window, &event->area, "trough", 0, 109, 268, 7);
        if (nub_pixbuf_) {
            Cairo::RefPtr<Cairo::Context> ctx = window->create_cairo_context();
            // The nubs are painted after the trough because they overlap it.
            for (int position : {left_nub_position_, right_nub_position_}) {
                Gdk::Cairo::set_source_pixbuf(ctx, nub_pixbuf_, position, NUB_Y);
                ctx->rectangle(position, NUB_Y, NUB_SIZE, NUB_SIZE);
                ctx->fill();
            }
        }
        paint_box_in_style(style_frame(), gdk_window, &event->area, nullptr, 5, 1, 258, 102);
        if (histogram_) {
            // Dimming starts from the histogram's own graphic at each expose and works on a copy,
            // so repeated repaints don't darken the columns further.
            Glib::RefPtr<Gdk::Pixbuf> graphic =
                dim_histogram_graphic(histogram_->get_graphic(), left_nub_position_, right_nub_position_);
            Cairo::RefPtr<Cairo::Context> ctx = window->create_cairo_context();
            Gdk::Cairo::set_source_pixbuf(ctx, graphic, HISTOGRAM_X, HISTOGRAM_Y);
            ctx->rectangle(HISTOGRAM_X, HISTOGRAM_Y, 256, 100);
            ctx->fill();
        }
    });
    return true;
}
