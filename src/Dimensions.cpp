/*
 * Computes image sizes for fitting, filling and zooming, in whole pixels. Dimensions does the
 * arithmetic on a width and a height, Scaling names one way to scale and picks the matching
 * arithmetic for a given original, and ZoomState places a viewport over content enlarged by a zoom
 * factor. Scaling tells its kinds apart by the constraint and by whether the pixel count is 0, so
 * its three kind tests have to stay mutually exclusive. ZoomState derives its factors first and
 * the viewport centre after them, because the centre is counted in pixels of the zoomed content.
 */
#include "Dimensions.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "Debug.h"
#include "util/String.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "Dimensions";

namespace {

// A side as the divisor of a ratio: a side without length counts as 1, so that
// ratios stay finite.
double side(int length) {
    return length == 0 ? 1.0 : static_cast<double>(length);
}

// Nearest integer, halves away from zero.
int round_to_int(double value) {
    return static_cast<int>(std::round(value));
}

} // namespace

// The fill text is not passed to gettext, unlike the other four. A value outside the enumeration
// falls out of the switch and gives none after a warning, so callers need a fallback, as
// Scaling::to_string has with value_or.
std::optional<std::string> scale_constraint::to_string(ScaleConstraint constraint) {
    switch (constraint) {
    case ScaleConstraint::ORIGINAL:
        return std::string(_("Original size"));
    case ScaleConstraint::DIMENSIONS:
        return std::string(_("Width or height"));
    case ScaleConstraint::WIDTH:
        return std::string(_("Width"));
    case ScaleConstraint::HEIGHT:
        return std::string(_("Height"));
    case ScaleConstraint::FILL_VIEWPORT:
        return std::string("Fill Viewport");
    }
    LOG_WARNING("Unknown scale constraint %d", static_cast<int>(constraint));
    return std::nullopt;
}

// ---- Dimensions ----

Dimensions::Dimensions(int w, int h) : width(w), height(h) {
    // Zero sides are allowed and stand for an empty size; only negative ones violate the
    // precondition.
    ORV_ASSERT((width >= 0) && (height >= 0));
}

Dimensions Dimensions::for_pixbuf(const Glib::RefPtr<const Gdk::Pixbuf> &pixbuf) {
    CHECK_OR_RETURN_VAL(pixbuf, Dimensions());
    return Dimensions(pixbuf->get_width(), pixbuf->get_height());
}

Dimensions Dimensions::for_allocation(const Gdk::Rectangle &allocation) {
    return Dimensions(allocation.get_width(), allocation.get_height());
}

Dimensions Dimensions::for_rectangle(const GdkRectangle &rect) {
    return Dimensions(rect.width, rect.height);
}

// Raises each side to at least that of min, independently, so the aspect ratio may change. It has
// nothing to do with rounding down.
Dimensions Dimensions::floor(const Dimensions &min) const {
    return Dimensions(std::max(width, min.width), std::max(height, min.height));
}

Dimensions Dimensions::with_min(int min_width, int min_height) const {
    return Dimensions(std::max(width, min_width), std::max(height, min_height));
}

std::string Dimensions::to_string() const {
    return printf_text("%dx%d", width, height);
}

bool Dimensions::approx_equals(const Dimensions &dim, int fudge) const {
    return std::abs(width - dim.width) <= fudge && std::abs(height - dim.height) <= fudge;
}

// Whether the size fits a square of scale pixels, give or take fudge: 1002 x 700 passes for scale
// 1000 and fudge 2. The test is one-sided, so a much smaller size passes too.
bool Dimensions::approx_scaled(int scale, int fudge) const {
    return width <= scale + fudge && height <= scale + fudge;
}

int Dimensions::major_axis() const {
    return std::max(width, height);
}

int Dimensions::minor_axis() const {
    return std::min(width, height);
}

// Gives the factors that lead from this size to scaled, one for each axis. Either pointer may be
// null when that ratio is not wanted.
void Dimensions::get_scale_ratios(const Dimensions &scaled, double *width_ratio, double *height_ratio) const {
    if (width_ratio)
        *width_ratio = scaled.width / side(width);
    if (height_ratio)
        *height_ratio = scaled.height / side(height);
}

double Dimensions::get_aspect_ratio() const {
    return width / side(height);
}

// Makes the longer side equal to scale and lets the other follow: 4000 x 3000 with scale 1000
// gives 1000 x 750. Without scale_up, a size with both sides below scale comes back unchanged.
Dimensions Dimensions::get_scaled(int scale, bool scale_up) const {
    ORV_ASSERT(scale > 0);
    if (major_axis() == scale)
        return *this;
    if (!scale_up && width < scale && height < scale)
        return *this;
    return height >= width ? get_scaled_by_height(scale) : get_scaled_by_width(scale);
}

Dimensions Dimensions::get_scaled_by_width(int scale) const {
    ORV_ASSERT(scale > 0);
    // The division is done in floating point, since integer division would give 0 for every
    // reduction. The result is kept at 1 or more, so that a very flat image does not lose its
    // height: 5000 x 2 at width 100 computes 0.04, rounds to 0 and becomes 1.
    const int new_height = round_to_int(static_cast<double>(scale) / side(width) * height);
    return Dimensions(scale, std::max(new_height, 1));
}

Dimensions Dimensions::get_scaled_by_height(int scale) const {
    ORV_ASSERT(scale > 0);
    const int new_width = round_to_int(static_cast<double>(scale) / side(height) * width);
    return Dimensions(std::max(new_width, 1), scale);
}

// ORIGINAL ignores scale, while the other accepted constraints need it above 0. FILL_VIEWPORT has
// no meaning for a single pixel count, so it lands in the default branch, which logs an error and
// gives the size unchanged.
Dimensions Dimensions::get_scaled_by_constraint(int scale, ScaleConstraint constraint) const {
    switch (constraint) {
    case ScaleConstraint::ORIGINAL:
        return *this;
    case ScaleConstraint::DIMENSIONS:
        return width >= height ? get_scaled_by_width(scale) : get_scaled_by_height(scale);
    case ScaleConstraint::WIDTH:
        return get_scaled_by_width(scale);
    case ScaleConstraint::HEIGHT:
        return get_scaled_by_height(scale);
    default:
        LOG_ERROR("Bad constraint: %d", static_cast<int>(constraint));
        return *this;
    }
}

// Gives the largest size of the same shape that lies within the viewport, enlarging if necessary.
// The axis with the smaller ratio decides: 4000 x 3000 in 1000 x 1000 has the ratios 0.25 and
// 0.33, so the width is taken from the viewport and the height becomes 750. The deciding side is
// copied rather than multiplied, so it matches the viewport exactly.
Dimensions Dimensions::get_scaled_proportional(const Dimensions &viewport) const {
    const double width_ratio = viewport.width / side(width);
    const double height_ratio = viewport.height / side(height);
    Dimensions scaled;
    if (height_ratio > width_ratio)
        scaled = Dimensions(viewport.width, round_to_int(height * width_ratio));
    else
        scaled = Dimensions(round_to_int(width * height_ratio), viewport.height);
    scaled = scaled.with_min(1, 1);
    // A viewport without area still gets a 1 x 1 result.
    ORV_ASSERT(scaled.height <= std::max(viewport.height, 1));
    ORV_ASSERT(scaled.width <= std::max(viewport.width, 1));
    return scaled;
}

// Gives a size of the same shape that covers the whole viewport, so one side may stick out and has
// to be cropped by whoever draws it.
Dimensions Dimensions::get_scaled_to_fill_viewport(const Dimensions &viewport) const {
    const double width_ratio = viewport.width / side(width);
    const double height_ratio = viewport.height / side(height);
    const bool narrower = width < viewport.width;
    const bool lower = height < viewport.height;
    Dimensions scaled;
    // Both sides are short of the viewport, or neither is, so the larger ratio is needed to cover
    // both: 400 x 300 for 800 x 800 has the ratios 2 and 2.67 and becomes 1067 x 800.
    if (narrower == lower) {
        const double factor = std::max(width_ratio, height_ratio);
        scaled = Dimensions(round_to_int(width * factor), round_to_int(height * factor));
    } else if (narrower) {
        // Only the width falls short, so its ratio is above 1 while the other is at most 1, and it
        // is the one that covers: 600 x 1000 for 800 x 800 becomes 800 x 1333. The last branch is
        // the same with the axes exchanged.
        scaled = Dimensions(viewport.width, round_to_int(height * width_ratio));
    } else {
        scaled = Dimensions(round_to_int(width * height_ratio), viewport.height);
    }
    return scaled.with_min(1, 1);
}

// Applies to this size the reduction that led from original to scaled: with 4000 x 3000 scaled to
// 1000 x 750, a size of 2000 x 1000 becomes 500 x 250. When rounding or shape makes the two axis
// ratios differ, the smaller one is used for both sides, which keeps this size's shape.
Dimensions Dimensions::get_scaled_similar(const Dimensions &original, const Dimensions &scaled) const {
    const double factor = std::min(scaled.width / side(original.width), scaled.height / side(original.height));
    return Dimensions(std::max(round_to_int(width * factor), 1), std::max(round_to_int(height * factor), 1));
}

// Moves rect from the coordinates of this size into those of scaled, each axis with its own
// factor. The position may round to 0, but the sides stay at least 1, so a tiny rectangle does not
// vanish: a side of 1 at factor 0.25 remains 1.
GdkRectangle Dimensions::get_scaled_rectangle(const Dimensions &scaled, const GdkRectangle &rect) const {
    const double x_factor = scaled.width / side(width);
    const double y_factor = scaled.height / side(height);
    GdkRectangle result;
    result.x = round_to_int(rect.x * x_factor);
    result.y = round_to_int(rect.y * y_factor);
    result.width = std::max(round_to_int(rect.width * x_factor), 1);
    result.height = std::max(round_to_int(rect.height * y_factor), 1);
    return result;
}

// ---- Scaling ----

Scaling Scaling::for_original() {
    return Scaling{ScaleConstraint::ORIGINAL, 0, Dimensions(), false};
}

Scaling Scaling::for_best_fit(int pixels, bool scale_up) {
    ORV_ASSERT(pixels > 0);
    return Scaling{ScaleConstraint::DIMENSIONS, pixels, Dimensions(), scale_up};
}

// The pixel count of 0 is what marks a viewport scaling, since the constraint is the same
// DIMENSIONS as for a best fit.
Scaling Scaling::for_viewport(const Dimensions &viewport, bool scale_up) {
    ORV_ASSERT(viewport.has_area());
    return Scaling{ScaleConstraint::DIMENSIONS, 0, viewport, scale_up};
}

// Reads the allocation at the moment of the call; the result does not follow a later resize. The
// widget needs an allocation with area by then.
Scaling Scaling::for_widget(Gtk::Widget &widget, bool scale_up) {
    const Gtk::Allocation allocation = widget.get_allocation();
    return for_viewport(Dimensions(allocation.get_width(), allocation.get_height()), scale_up);
}

Scaling Scaling::for_screen(Gtk::Window &window, bool scale_up) {
    Glib::RefPtr<Gdk::Screen> screen = window.get_screen();
    return for_viewport(Dimensions(screen->get_width(), screen->get_height()), scale_up);
}

Scaling Scaling::to_fill_viewport(const Dimensions &viewport) {
    ORV_ASSERT(viewport.has_area());
    return Scaling{ScaleConstraint::FILL_VIEWPORT, 0, viewport, true};
}

Scaling Scaling::to_fill_screen(Gtk::Window &window) {
    Glib::RefPtr<Gdk::Screen> screen = window.get_screen();
    return to_fill_viewport(Dimensions(screen->get_width(), screen->get_height()));
}

// Takes the values unchecked. A scale of 0 with DIMENSIONS, WIDTH or HEIGHT therefore reads as a
// viewport scaling with an empty viewport, which fails the assertion in is_for_viewport.
Scaling Scaling::for_constraint(ScaleConstraint constraint, int scale, bool scale_up) {
    return Scaling{constraint, scale, Dimensions(), scale_up};
}

// The original plays no part in the answer. When the answer is false, pixels is set to 0, so
// callers never read an old value.
bool Scaling::is_best_fit(const Dimensions &, int *pixels) const {
    const bool best_fit =
        constraint != ScaleConstraint::ORIGINAL && constraint != ScaleConstraint::FILL_VIEWPORT && scale != 0;
    // for_constraint accepts any scale, so a negative one is noticed here, on first use.
    if (best_fit)
        ORV_ASSERT(scale > 0);
    if (pixels)
        *pixels = best_fit ? scale : 0;
    return best_fit;
}

bool Scaling::is_best_fit_dimensions(const Dimensions &original, Dimensions *scaled) const {
    int pixels = 0;
    if (!is_best_fit(original, &pixels)) {
        if (scaled)
            *scaled = Dimensions();
        return false;
    }
    if (scaled)
        *scaled = original.get_scaled_by_constraint(pixels, constraint);
    return true;
}

bool Scaling::is_for_viewport(const Dimensions &original, Dimensions *scaled) const {
    const bool for_viewport =
        constraint != ScaleConstraint::ORIGINAL && constraint != ScaleConstraint::FILL_VIEWPORT && scale == 0;
    if (!for_viewport) {
        if (scaled)
            *scaled = Dimensions();
        return false;
    }
    ORV_ASSERT(viewport.has_area());
    if (scaled) {
        // Both sides must be smaller for the original to be kept: 500 x 400 stays as it is in 1000
        // x 1000, while 500 x 1200 is reduced to fit the height.
        if (!scale_up && original.width < viewport.width && original.height < viewport.height)
            *scaled = original;
        else
            *scaled = original.get_scaled_proportional(viewport);
    }
    return true;
}

bool Scaling::is_fill_viewport(const Dimensions &original, Dimensions *scaled) const {
    if (constraint != ScaleConstraint::FILL_VIEWPORT) {
        if (scaled)
            *scaled = Dimensions();
        return false;
    }
    if (scaled)
        *scaled = original.get_scaled_to_fill_viewport(viewport);
    return true;
}

// For a constraint other than ORIGINAL exactly one of the three tests holds: the fill constraint,
// a pixel count other than 0, or a pixel count of 0. A test that fails resets scaled to empty, and
// the one that succeeds fills it.
Dimensions Scaling::get_scaled_dimensions(const Dimensions &original) const {
    if (is_unscaled())
        return original;
    Dimensions scaled;
    if (is_fill_viewport(original, &scaled))
        return scaled;
    if (is_best_fit_dimensions(original, &scaled))
        return scaled;
    // This call does the work of filling scaled; the assertion after it only confirms that no
    // further kind of scaling has appeared.
    const bool is_viewport = is_for_viewport(original, &scaled);
    ORV_ASSERT(is_viewport);
    return scaled;
}

// The scale_up argument reaches only the best-fit branch; a viewport scaling follows the scale_up
// stored in the object.
Glib::RefPtr<Gdk::Pixbuf> Scaling::perform_on_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                                     Gdk::InterpType interpolation, bool scale_up) const {
    CHECK_OR_RETURN_VAL(pixbuf, Glib::RefPtr<Gdk::Pixbuf>());
    // Hands back the same pixbuf, not a copy, so changing the pixels of the result changes the
    // caller's image too.
    if (is_unscaled())
        return pixbuf;
    const Dimensions original = Dimensions::for_pixbuf(pixbuf);
    int pixels = 0;
    if (is_best_fit(original, &pixels))
        return scale_pixbuf(pixbuf, pixels, interpolation, scale_up);
    Dimensions scaled;
    if (is_fill_viewport(original, &scaled))
        return resize_pixbuf(pixbuf, scaled, interpolation);
    const bool is_viewport = is_for_viewport(original, &scaled);
    ORV_ASSERT(is_viewport);
    return resize_pixbuf(pixbuf, scaled, interpolation);
}

std::string Scaling::to_string() const {
    if (is_unscaled())
        return "scaling: UNSCALED";
    if (constraint == ScaleConstraint::FILL_VIEWPORT)
        return printf_text("scaling: fill viewport %s", viewport.to_string().c_str());
    const char *up = scale_up ? "scaled up" : "not scaled up";
    if (scale != 0)
        return printf_text("scaling: best-fit (%s %d pixels %s)",
                           scale_constraint::to_string(constraint).value_or("").c_str(), scale, up);
    return printf_text("scaling: viewport %s (%s)", viewport.to_string().c_str(), up);
}

bool Scaling::equals(const Scaling &scaling) const {
    return constraint == scaling.constraint && scale == scaling.scale && viewport == scaling.viewport;
}

// ---- ZoomState ----

ZoomState::ZoomState(const Dimensions &content_dimensions, const Dimensions &viewport_dimensions,
                     double interpolation_factor, const std::optional<GdkPoint> &viewport_center)
    : content_dimensions_(content_dimensions), viewport_dimensions_(viewport_dimensions),
      interpolation_factor_(interpolation_factor) {
    // Must come before the centre is set, because both ways of setting it read the zoomed size. A
    // given centre of (0, 0) counts as not given, and at interpolation 0 the centre is always the
    // middle of the content.
    compute_factors();
    if (viewport_center && (viewport_center->x != 0 || viewport_center->y != 0) && interpolation_factor_ != 0.0) {
        viewport_center_ = *viewport_center;
        clamp_center();
    } else {
        set_default_center();
    }
}

void ZoomState::compute_factors() {
    max_factor_ = 2.0;
    if (content_dimensions_.has_area() && viewport_dimensions_.has_area()) {
        min_factor_ = std::min(static_cast<double>(viewport_dimensions_.width) / content_dimensions_.width,
                               static_cast<double>(viewport_dimensions_.height) / content_dimensions_.height);
        // Content smaller than the viewport is not enlarged to fit, so the lowest zoom is at most
        // 100 percent. This also keeps the minimum below the maximum of 2.0.
        min_factor_ = std::min(min_factor_, 1.0);
    } else {
        // Nothing to fit: the fit zoom is 100 percent.
        min_factor_ = 1.0;
    }
    // Interpolates geometrically, so that equal steps of the interpolation multiply the zoom by
    // equal amounts. For 4000 x 3000 in 1000 x 1000 the minimum is 0.25 and the range is a factor
    // of 8: interpolation 0 gives 0.25, 2/3 gives 1.0 and 1 gives 2.0.
    zoom_factor_ = min_factor_ * std::pow(max_factor_ / min_factor_, interpolation_factor_);
}

void ZoomState::set_default_center() {
    viewport_center_ = GdkPoint{get_zoomed_width() / 2, get_zoomed_height() / 2};
}

// Keeps the view within the zoomed content. With 2000 zoomed pixels and a view of 1000 the centre
// stays in 500 to 1499. The one pixel less at the far end leaves room for an odd view: 1001 pixels
// around 1499 start at 999 and end exactly at 2000.
void ZoomState::clamp_center() {
    auto clamp_axis = [](int value, int zoomed, int view) {
        const int half = view / 2;
        if (value >= zoomed - half)
            return zoomed - half - 1;
        return std::max(half, value);
    };
    viewport_center_.x = clamp_axis(viewport_center_.x, get_zoomed_width(), viewport_dimensions_.width);
    viewport_center_.y = clamp_axis(viewport_center_.y, get_zoomed_height(), viewport_dimensions_.height);
}

// Keeps the same spot of the content in the middle of the view. The centre is divided by the old
// factor and multiplied by the new one, so 800 at factor 0.5 becomes 1600 at 1.0. compute_factors
// needs the three fields set before it, and clamping needs the new factors.
ZoomState ZoomState::init_rescale(const ZoomState &existing, double interpolation_factor) {
    ZoomState state;
    state.content_dimensions_ = existing.content_dimensions_;
    state.viewport_dimensions_ = existing.viewport_dimensions_;
    state.interpolation_factor_ = interpolation_factor;
    state.compute_factors();
    if (interpolation_factor != 0.0) {
        state.viewport_center_.x =
            static_cast<int>(existing.viewport_center_.x / existing.zoom_factor_ * state.zoom_factor_);
        state.viewport_center_.y =
            static_cast<int>(existing.viewport_center_.y / existing.zoom_factor_ * state.zoom_factor_);
        state.clamp_center();
    } else {
        state.set_default_center();
    }
    return state;
}

ZoomState ZoomState::init_rescale_to_isomorphic(const ZoomState &existing) {
    const double min = existing.min_factor_;
    const double max = existing.max_factor_;
    // Solves the formula of compute_factors for a zoom factor of 1.0. With a minimum of 0.25 it is
    // log 4 / log 8 = 2/3. The divisor cannot be 0, since the minimum is at most 1 and the maximum
    // is 2; content that already fits gives 0.
    const double interpolation = std::log(1.0 / min) / std::log(max / min);
    return init_rescale(existing, interpolation);
}

// Copies the state, so the zoom is unchanged, and stops the new centre at the edges of the
// content.
ZoomState ZoomState::init_pan(const ZoomState &existing, const GdkPoint &new_viewport_center) {
    ZoomState state = existing;
    state.viewport_center_ = new_viewport_center;
    state.clamp_center();
    return state;
}

int ZoomState::get_zoomed_width() const {
    // Cuts off the fraction instead of rounding, unlike the sizes computed by Dimensions.
    return static_cast<int>(content_dimensions_.width * zoom_factor_);
}

int ZoomState::get_zoomed_height() const {
    return static_cast<int>(content_dimensions_.height * zoom_factor_);
}

// The visible part, in pixels of the zoomed content and not of the content at full size.
GdkRectangle ZoomState::get_viewing_rectangle_wrt_content() const {
    auto axis = [](int center, int zoomed, int view, int &origin, int &length) {
        // With 2000 zoomed pixels, a view of 1000 and a centre of 800, the origin is 300 and the
        // length 1000. If the content is no larger than the view, the centre is ignored: for 750
        // pixels the origin is negative, is raised to 0, and the length is the whole 750.
        origin = zoomed > view ? center - view / 2 : (zoomed - view) / 2;
        origin = std::max(0, origin);
        length = std::max(std::min(view + origin, zoomed) - origin, 1);
    };
    GdkRectangle rect;
    axis(viewport_center_.x, get_zoomed_width(), viewport_dimensions_.width, rect.x, rect.width);
    axis(viewport_center_.y, get_zoomed_height(), viewport_dimensions_.height, rect.y, rect.height);
    return rect;
}

// Keeps the size of the visible part but places it where it is drawn, centred in the viewport: 750
// pixels in a view of 1000 start at 125.
GdkRectangle ZoomState::get_viewing_rectangle_wrt_screen() const {
    GdkRectangle rect = get_viewing_rectangle_wrt_content();
    rect.x = std::max(0, viewport_dimensions_.width / 2 - rect.width / 2);
    rect.y = std::max(0, viewport_dimensions_.height / 2 - rect.height / 2);
    return rect;
}

GdkRectangle ZoomState::get_viewing_rectangle_projection(const Glib::RefPtr<const Gdk::Pixbuf> &for_pixbuf) const {
    CHECK_OR_RETURN_VAL(for_pixbuf, GdkRectangle());
    const int pw = for_pixbuf->get_width();
    const int ph = for_pixbuf->get_height();
    // Averages the ratios of the two axes, which can differ slightly because the sides are whole
    // pixels. The pixbuf is expected to show the whole content in the same shape.
    const double ratio = 0.5 * (ph / side(get_zoomed_height()) + pw / side(get_zoomed_width()));
    const GdkRectangle r = get_viewing_rectangle_wrt_content();
    // Both edges are projected and clamped, and the size is their difference, so the result cannot
    // leave the pixbuf. At ratio 0.25 an origin of 300 and a width of 1000 give the edges 75 and
    // 325, hence a width of 250. The width or height can be 0.
    const int left = std::clamp(static_cast<int>(r.x * ratio), 0, pw);
    const int top = std::clamp(static_cast<int>(r.y * ratio), 0, ph);
    const int right = std::clamp(static_cast<int>((r.x + r.width) * ratio), 0, pw);
    const int bottom = std::clamp(static_cast<int>((r.y + r.height) * ratio), 0, ph);
    GdkRectangle result;
    result.x = left;
    result.y = top;
    result.width = right - left;
    result.height = bottom - top;
    return result;
}

// The interpolation factor is not compared itself; its effect is contained in the zoom factor. The
// factors are compared exactly, without tolerance.
bool ZoomState::equals(const ZoomState &other) const {
    return content_dimensions_ == other.content_dimensions_ && viewport_dimensions_ == other.viewport_dimensions_ &&
           zoom_factor_ == other.zoom_factor_ && min_factor_ == other.min_factor_ && max_factor_ == other.max_factor_ &&
           viewport_center_.x == other.viewport_center_.x && viewport_center_.y == other.viewport_center_.y;
}

std::string ZoomState::to_string() const {
    std::string modes;
    auto add = [&modes](const char *mode) {
        if (!modes.empty())
            modes += ", ";
        modes += mode;
    };
    // Several names can apply to one state, so these tests are independent of each other.
    if (is_min()) {
        add("MIN");
        add("DEFAULT");
    }
    if (is_isomorphic())
        add("ISOMORPHIC");
    if (is_max())
        add("MAX");
    if (modes.empty())
        modes = "(none)";
    const GdkRectangle r = get_viewing_rectangle_wrt_content();
    return printf_text("ZoomState {\n    content dimensions = %d x %d;\n    viewport dimensions = %d x %d;\n    "
                       "min factor = %f;\n    max factor = %f;\n    current factor = %f;\n    zoomed width = %d;\n  "
                       "  zoomed height = %d;\n    named modes = %s;\n    viewing rectangle = { x: %d, y: %d, "
                       "width: %d, height: %d };\n    viewport center = (%d, %d);\n}\n",
                       content_dimensions_.width, content_dimensions_.height, viewport_dimensions_.width,
                       viewport_dimensions_.height, min_factor_, max_factor_, zoom_factor_, get_zoomed_width(),
                       get_zoomed_height(), modes.c_str(), r.x, r.y, r.width, r.height, viewport_center_.x,
                       viewport_center_.y);
}
