// A width and a height in pixels, with the scaling rules of thumbnails, previews,
// exports and layouts; the scaling requests built on them; and the zoom and pan
// state of the single-photo view.
//
// A side of 0 is allowed; where a ratio would divide by it, the side counts as 1,
// so that every scaled result is finite and at least 1 x 1.
#pragma once

#include <gdk/gdk.h>
#include <gdkmm/pixbuf.h>
#include <gdkmm/rectangle.h>
#include <glibmm/refptr.h>

#include <optional>
#include <string>

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

// Which side a best fit scales to its pixel count.
enum class ScaleConstraint { ORIGINAL = 0, DIMENSIONS = 1, WIDTH = 2, HEIGHT = 3, FILL_VIEWPORT = 4 };

namespace scale_constraint {
// The label of the export dialog (translated, but "Fill Viewport"); none, with a
// warning, for a value outside the enumeration.
std::optional<std::string> to_string(ScaleConstraint constraint);
} // namespace scale_constraint

struct Dimensions {
    int width = 0;
    int height = 0;

    Dimensions() = default;
    // Both sides must be >= 0; a negative one stops the program.
    Dimensions(int w, int h);

    bool operator==(const Dimensions &other) const = default;

    static Dimensions for_pixbuf(const Glib::RefPtr<const Gdk::Pixbuf> &pixbuf);
    static Dimensions for_allocation(const Gdk::Rectangle &allocation);
    static Dimensions for_rectangle(const GdkRectangle &rect);

    bool has_area() const { return width > 0 && height > 0; }
    Dimensions floor(const Dimensions &min) const;
    Dimensions with_min(int min_width, int min_height) const;
    std::string to_string() const;
    bool equals(const Dimensions &dim) const { return *this == dim; }
    bool approx_equals(const Dimensions &dim, int fudge) const;
    bool approx_scaled(int scale, int fudge) const;
    int major_axis() const;
    int minor_axis() const;

    // scaled.width / width and scaled.height / height.
    void get_scale_ratios(const Dimensions &scaled, double *width_ratio, double *height_ratio) const;
    double get_aspect_ratio() const;

    // The larger side fitted to scale (> 0); smaller sizes grow only with scale_up.
    Dimensions get_scaled(int scale, bool scale_up) const;
    Dimensions get_scaled_by_width(int scale) const;
    Dimensions get_scaled_by_height(int scale) const;
    // ORIGINAL, DIMENSIONS, WIDTH or HEIGHT; any other constraint is fatal.
    Dimensions get_scaled_by_constraint(int scale, ScaleConstraint constraint) const;
    // Fitted inside the viewport, keeping the aspect ratio.
    Dimensions get_scaled_proportional(const Dimensions &viewport) const;
    // Covering the viewport, keeping the aspect ratio.
    Dimensions get_scaled_to_fill_viewport(const Dimensions &viewport) const;
    // Scaled by the factor that fits original into scaled.
    Dimensions get_scaled_similar(const Dimensions &original, const Dimensions &scaled) const;
    // A rectangle in these dimensions carried into scaled ones.
    GdkRectangle get_scaled_rectangle(const Dimensions &scaled, const GdkRectangle &rect) const;
};

// How an image is to be sized for a purpose: unscaled, a best fit to a pixel count,
// fitted into a viewport, or filling a viewport.
struct Scaling {
    ScaleConstraint constraint = ScaleConstraint::ORIGINAL;
    int scale = 0;
    Dimensions viewport;
    bool scale_up = false;

    static Scaling for_original();
    static Scaling for_best_fit(int pixels, bool scale_up);
    static Scaling for_viewport(const Dimensions &viewport, bool scale_up);
    static Scaling for_widget(Gtk::Widget &widget, bool scale_up);
    static Scaling for_screen(Gtk::Window &window, bool scale_up);
    static Scaling to_fill_viewport(const Dimensions &viewport);
    static Scaling to_fill_screen(Gtk::Window &window);
    static Scaling for_constraint(ScaleConstraint constraint, int scale, bool scale_up);

    bool is_unscaled() const { return constraint == ScaleConstraint::ORIGINAL; }
    bool is_best_fit(const Dimensions &original, int *pixels) const;
    bool is_best_fit_dimensions(const Dimensions &original, Dimensions *scaled) const;
    bool is_for_viewport(const Dimensions &original, Dimensions *scaled) const;
    bool is_fill_viewport(const Dimensions &original, Dimensions *scaled) const;

    Dimensions get_scaled_dimensions(const Dimensions &original) const;
    Glib::RefPtr<Gdk::Pixbuf> perform_on_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, Gdk::InterpType interpolation,
                                                bool scale_up) const;
    std::string to_string() const;
    // The scale-up flag is not compared.
    bool equals(const Scaling &scaling) const;
};

// The zoom and pan state of a photo in a view: an interpolation factor from 0 (the
// fit zoom) to 1 (200 percent) and the centre of the visible part of the zoomed photo.
class ZoomState {
public:
    ZoomState() = default;
    // A centre that is given, not (0, 0), at an interpolation factor other than 0 is
    // kept (clamped); otherwise the centre of the zoomed photo.
    ZoomState(const Dimensions &content_dimensions, const Dimensions &viewport_dimensions, double interpolation_factor,
              const std::optional<GdkPoint> &viewport_center = std::nullopt);

    static ZoomState init(const Dimensions &content_dimensions, const Dimensions &viewport_dimensions,
                          double interpolation_factor, const std::optional<GdkPoint> &viewport_center = std::nullopt) {
        return ZoomState(content_dimensions, viewport_dimensions, interpolation_factor, viewport_center);
    }
    static ZoomState init_rescale(const ZoomState &existing, double interpolation_factor);
    static ZoomState init_rescale_to_isomorphic(const ZoomState &existing);
    static ZoomState init_pan(const ZoomState &existing, const GdkPoint &new_viewport_center);

    double get_zoom_factor() const { return zoom_factor_; }
    double get_interpolation_factor() const { return interpolation_factor_; }
    GdkPoint get_viewport_center() const { return viewport_center_; }
    Dimensions get_content_dimensions() const { return content_dimensions_; }
    Dimensions get_viewport_dimensions() const { return viewport_dimensions_; }
    double get_min_factor() const { return min_factor_; }
    double get_max_factor() const { return max_factor_; }
    int get_zoomed_width() const;
    int get_zoomed_height() const;
    bool is_min() const { return zoom_factor_ == min_factor_; }
    bool is_default() const { return is_min(); }
    bool is_max() const { return zoom_factor_ == max_factor_; }
    bool is_isomorphic() const { return zoom_factor_ == 1.0; }

    GdkRectangle get_viewing_rectangle_wrt_content() const;
    GdkRectangle get_viewing_rectangle_wrt_screen() const;
    // The content-relative viewing rectangle on a pixbuf of the same photo at another size.
    GdkRectangle get_viewing_rectangle_projection(const Glib::RefPtr<const Gdk::Pixbuf> &for_pixbuf) const;

    // The interpolation factor is not compared.
    bool equals(const ZoomState &other) const;
    std::string to_string() const;

private:
    void compute_factors();
    void set_default_center();
    void clamp_center();

    Dimensions content_dimensions_;
    Dimensions viewport_dimensions_;
    // A default state is that of a photo without area: the fit zoom is 100 percent.
    double zoom_factor_ = 1.0;
    double interpolation_factor_ = 0.0;
    double min_factor_ = 1.0;
    double max_factor_ = 2.0;
    GdkPoint viewport_center_{0, 0};
};
