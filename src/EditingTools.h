// The photo editing tools: the record of one red-eye correction, which the photo
// model stores, and the contract between the editing host page and its tools.
//
// A tool (EditingTool) serves one activation: the host page asks it for the pixbuf
// to show, hands it a PhotoCanvas (the tool's view of the page: its surface, the
// photo, the scaled pixbuf and where it lies), forwards mouse, key and paint
// calls while it is active, and reacts to its signals. Three coordinate systems
// meet here: user coordinates (pixels of the page's drawing window), active
// coordinates (pixels of the shown scaled pixbuf: user coordinates minus its
// top-left corner) and unscaled coordinates (pixels of the photo at its displayed
// full size, Photo::get_dimensions). A tool's controls float over the page in an
// EditingToolWindow.
#pragma once

#include <cairomm/context.h>
#include <gdk/gdk.h>
#include <gdkmm/pixbuf.h>
#include <gdkmm/rectangle.h>
#include <gdkmm/window.h>
#include <gtkmm/alignment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/combobox.h>
#include <gtkmm/entry.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/scale.h>
#include <gtkmm/table.h>
#include <gtkmm/window.h>
#include <sigc++/signal.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Box.h"
#include "CustomComponents.h"
#include "Dimensions.h"

class Alteration;
class Command;
class DataObject;
class Photo;

struct RedeyeInstance {
    GdkPoint center{0, 0};
    int radius = 0;

    // The circle's bounding square: (x - r, y - r, 2r, 2r).
    static GdkRectangle to_bounds_rect(const RedeyeInstance &instance);
    // The circle in a rectangle: r = (width + height) / 4, truncated; centre
    // (x + r, y + r).
    static RedeyeInstance from_bounds_rect(const GdkRectangle &rect);
};

// The small undecorated window that holds a tool's controls and floats over the
// page. Whatever is added goes into its content frame; a press of button 1
// starts moving the window, after which the host no longer places it.
class EditingToolWindow : public Gtk::Window {
public:
    explicit EditingToolWindow(Gtk::Window &container);
    ~EditingToolWindow() override;

    bool has_user_moved() const { return user_moved_; }

protected:
    void on_add(Gtk::Widget *widget) override;
    void on_realize() override;
    bool on_button_press_event(GdkEventButton *event) override;

private:
    Gtk::Frame outer_frame_;
    Gtk::Frame content_frame_;
    bool user_moved_ = false;
};

// The tool's view of the host page for one activation. All x, y, areas and boxes
// of the painting primitives are in active coordinates; the primitives draw into
// the page's off-screen surface and show nothing until the changed area is
// invalidated or the page repainted.
class PhotoCanvas : public std::enable_shared_from_this<PhotoCanvas> {
public:
    virtual ~PhotoCanvas();
    PhotoCanvas(const PhotoCanvas &) = delete;
    PhotoCanvas &operator=(const PhotoCanvas &) = delete;

    const std::shared_ptr<Photo> &get_photo() const { return photo_; }
    Gtk::Window *get_container() const { return container_; }
    const Glib::RefPtr<Gdk::Window> &get_drawing_window() const { return drawing_window_; }
    const Cairo::RefPtr<Cairo::Context> &get_default_ctx() const { return default_ctx_; }
    Dimensions get_surface_dim() const { return surface_dim_; }
    const Cairo::RefPtr<Cairo::Surface> &get_scaled_surface() const { return scaled_surface_; }
    const Glib::RefPtr<Gdk::Pixbuf> &get_scaled_pixbuf() const { return scaled_; }
    Gdk::Rectangle get_scaled_pixbuf_position() const { return scaled_position_; }
    // A viewport of the surface's size that does not enlarge.
    Scaling get_scaling() const;

    // The host recreated its off-screen surface: announces new-surface.
    void set_surface(const Cairo::RefPtr<Cairo::Context> &default_ctx, const Dimensions &surface_dim);
    // The host's scaled pixbuf changed (the page was resized): announces
    // resized-scaled-pixbuf with the previous size of the scaled pixbuf.
    void resized_pixbuf(const Dimensions &old_dim, const Glib::RefPtr<Gdk::Pixbuf> &scaled,
                        const Gdk::Rectangle &scaled_position);

    // Redraws the whole page, which has the active tool paint.
    virtual void repaint() = 0;

    GdkPoint user_to_active_point(const GdkPoint &user_point) const;
    GdkRectangle user_to_active_rect(const GdkRectangle &user_rect) const;
    // The nearest pixel, a half going upwards.
    GdkPoint active_to_unscaled_point(const GdkPoint &active_point) const;
    GdkRectangle active_to_unscaled_rect(const GdkRectangle &active_rect) const;

    // A pixbuf with alpha shows the container style's black under its transparent parts.
    void paint_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf);
    void paint_pixbuf_area(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const Box &source_area);
    // The photo underneath, then the surface (OVER, or SOURCE when over is false).
    void paint_surface(const Cairo::RefPtr<Cairo::Surface> &surface, bool over);
    void paint_surface_area(const Cairo::RefPtr<Cairo::Surface> &surface, const Box &source_area, bool over);
    // Erasing copies the photo back from the scaled surface.
    void erase_horizontal_line(int x, int y, int width);
    void erase_vertical_line(int x, int y, int height);
    void erase_box(const Box &box);
    // Pens: a tool's own context on the same surface.
    void draw_box(const Cairo::RefPtr<Cairo::Context> &ctx, const Box &box);
    void draw_horizontal_line(const Cairo::RefPtr<Cairo::Context> &ctx, int x, int y, int width);
    void draw_vertical_line(const Cairo::RefPtr<Cairo::Context> &ctx, int x, int y, int height);
    void draw_circle(const Cairo::RefPtr<Cairo::Context> &ctx, int x, int y, int radius);
    void invalidate_area(const Box &area);

    sigc::signal<void(const Cairo::RefPtr<Cairo::Context> &, const Dimensions &)> &signal_new_surface() {
        return new_surface_;
    }
    sigc::signal<void(const Dimensions &, const Glib::RefPtr<Gdk::Pixbuf> &, const Gdk::Rectangle &)> &
    signal_resized_scaled_pixbuf() {
        return resized_scaled_pixbuf_;
    }

protected:
    PhotoCanvas(Gtk::Window *container, const Glib::RefPtr<Gdk::Window> &drawing_window,
                const std::shared_ptr<Photo> &photo, const Cairo::RefPtr<Cairo::Context> &default_ctx,
                const Dimensions &surface_dim, const Glib::RefPtr<Gdk::Pixbuf> &scaled,
                const Gdk::Rectangle &scaled_position);

private:
    void build_scaled_surface();
    // Copies the photo back from the scaled surface.
    void erase_rectangle(int x, int y, int width, int height);

    Gtk::Window *container_;
    Glib::RefPtr<Gdk::Window> drawing_window_;
    std::shared_ptr<Photo> photo_;
    Cairo::RefPtr<Cairo::Context> default_ctx_;
    Dimensions surface_dim_;
    Cairo::RefPtr<Cairo::Surface> scaled_surface_;
    Glib::RefPtr<Gdk::Pixbuf> scaled_;
    Gdk::Rectangle scaled_position_;
    sigc::signal<void(const Cairo::RefPtr<Cairo::Context> &, const Dimensions &)> new_surface_;
    sigc::signal<void(const Dimensions &, const Glib::RefPtr<Gdk::Pixbuf> &, const Gdk::Rectangle &)>
        resized_scaled_pixbuf_;
};

// The base of the crop, red-eye and adjust tools. A concrete tool does its own
// set-up in activate (building its window) before running the base's, and undoes
// it in deactivate before running the base's.
class EditingTool : public std::enable_shared_from_this<EditingTool> {
public:
    virtual ~EditingTool();
    EditingTool(const EditingTool &) = delete;
    EditingTool &operator=(const EditingTool &) = delete;

    // Stores the canvas and the tool's window (whose keys then reach on_keypress)
    // and announces activated. Only an inactive tool is activated.
    virtual void activate(const std::shared_ptr<PhotoCanvas> &canvas);
    // Drops the canvas and the window and announces deactivated.
    virtual void deactivate();
    // The window the tool built for this activation, or none. The tool owns it.
    virtual EditingToolWindow *get_tool_window();
    // The pixbuf the host shows while the tool is active and its full size, or
    // none (max_dim 0 x 0). A read error is thrown as Glib::Error.
    virtual Glib::RefPtr<Gdk::Pixbuf> get_display_pixbuf(const Scaling &scaling, const std::shared_ptr<Photo> &photo,
                                                         Dimensions &max_dim);
    // User coordinates.
    virtual void on_left_click(int x, int y);
    virtual void on_left_released(int x, int y);
    virtual void on_motion(int x, int y, Gdk::ModifierType mask);
    // Escape cancels the tool; every other key is left unhandled.
    virtual bool on_keypress(GdkEventKey *event);
    virtual void paint(const Cairo::RefPtr<Cairo::Context> &ctx);

    bool is_activated() const { return canvas != nullptr; }
    // Announces cancelled (the tools' Cancel buttons).
    void notify_cancel();

    sigc::signal<void()> &signal_activated() { return activated_; }
    sigc::signal<void()> &signal_deactivated() { return deactivated_; }
    // command or none, new pixbuf or none, its full size, whether the pixbuf is
    // provisional (the host renders the photo afresh later).
    sigc::signal<void(const std::shared_ptr<Command> &, const Glib::RefPtr<Gdk::Pixbuf> &, const Dimensions &, bool)> &
    signal_applied() {
        return applied_;
    }
    sigc::signal<void()> &signal_cancelled() { return cancelled_; }
    sigc::signal<void()> &signal_aborted() { return aborted_; }

    // The canvas of the current activation; none while inactive.
    std::shared_ptr<PhotoCanvas> canvas;

protected:
    EditingTool();

private:
    EditingToolWindow *tool_window_ = nullptr;
    sigc::connection tool_window_keys_;
    sigc::signal<void()> activated_;
    sigc::signal<void()> deactivated_;
    sigc::signal<void(const std::shared_ptr<Command> &, const Glib::RefPtr<Gdk::Pixbuf> &, const Dimensions &, bool)>
        applied_;
    sigc::signal<void()> cancelled_;
    sigc::signal<void()> aborted_;
};

// ---- Crop tool ----

// One entry of the crop tool's list of aspect-ratio constraints.
struct ConstraintDescription {
    std::string name;
    int ratio_width = 0; // the longer side first; 0 when the entry has none
    int ratio_height = 0;
    bool can_pivot = false;
    float ratio = 0.0f; // width / height, or one of the RATIO_ values
};

constexpr float RATIO_FREE = -1.0f;
constexpr float RATIO_SCREEN = -2.0f;
constexpr float RATIO_ORIGINAL = -3.0f;
constexpr float RATIO_CUSTOM = -4.0f;
constexpr float RATIO_FROM_SIZE = -5.0f;
constexpr float RATIO_SEPARATOR = -6.0f;

// The crop tool's controls: the constraint list, the custom width and height
// entries (shown only for "Custom"), the pivot button, Cancel and OK.
class CropToolWindow : public EditingToolWindow {
public:
    explicit CropToolWindow(Gtk::Window &container);
    ~CropToolWindow() override;

    Gtk::Button ok_button;
    Gtk::Button cancel_button;
    Gtk::ComboBox constraint_combo;
    Gtk::Button pivot_button;
    Gtk::Entry width_entry;
    Gtk::Entry height_entry;
    Gtk::Label times_label;
    Gtk::Entry *last_edited_entry = nullptr;
    Gtk::HBox buttons_box;
    Gtk::HBox row_box;
    int plain_width = -1;
    int plain_height = -1;
};

class CropTool : public EditingTool {
public:
    static std::shared_ptr<CropTool> create();
    // True when the uncropped photo at this scaling is larger than 8 pixels a side.
    static bool is_available(const std::shared_ptr<Photo> &photo, const Scaling &scaling);
    ~CropTool() override;

    void activate(const std::shared_ptr<PhotoCanvas> &canvas) override;
    void deactivate() override;
    EditingToolWindow *get_tool_window() override;
    Glib::RefPtr<Gdk::Pixbuf> get_display_pixbuf(const Scaling &scaling, const std::shared_ptr<Photo> &photo,
                                                 Dimensions &max_dim) override;
    void on_left_click(int x, int y) override;
    void on_left_released(int x, int y) override;
    void on_motion(int x, int y, Gdk::ModifierType mask) override;
    bool on_keypress(GdkEventKey *event) override;
    void paint(const Cairo::RefPtr<Cairo::Context> &ctx) override;

    static const std::vector<ConstraintDescription> &get_constraints();
    ConstraintDescription get_selected_constraint() const;
    // The ratio in force (its reciprocal in portrait); RATIO_FREE without one.
    float get_constraint_aspect_ratio() const;
    // The rectangle reshaped to the ratio in force, keeping its area and centre.
    Box constrain_crop(const Box &crop) const;
    void crop_resized(const Box &new_crop);
    void crop_moved(const Box &new_crop);
    void update_pivot_button_state();
    void on_crop_ok();

    // The window's handlers.
    void constraint_changed();
    void on_pivot_button_clicked();
    void on_entry_insert_text(Gtk::Entry &entry, const Glib::ustring &text, int *position);
    void on_custom_entry_focus_out(Gtk::Entry &entry);

    CropToolWindow *get_crop_window() const { return crop_window_.get(); }
    const Box &get_view_crop() const { return view_crop_; }
    bool is_portrait() const { return portrait_; }
    bool is_custom_mode() const { return custom_mode_; }
    float get_custom_ratio() const { return custom_ratio_; }
    GdkCursorType get_cursor_kind() const { return cursor_kind_; }

protected:
    CropTool();

private:
    void prepare_ctx(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &dim);
    void on_resized_pixbuf(const Dimensions &old_dim, const Glib::RefPtr<Gdk::Pixbuf> &scaled,
                           const Gdk::Rectangle &scaled_position);
    Dimensions scaled_dim() const;
    Cairo::RefPtr<Cairo::ImageSurface> make_shade(const Dimensions &dim) const;
    BoxLocation locate(int x, int y) const;
    void update_cursor(int x, int y);
    void on_canvas_manipulation(int x, int y);
    int eval_radial_line(double center_x, double center_y, double bounds_x, double bounds_y, double user_x) const;
    void set_area_alpha(const Box &area, double alpha);
    void paint_crop_tool(const Box &crop);
    void erase_crop_tool(const Box &crop);
    void set_custom_constraint_mode();
    void set_normal_constraint_mode();
    void refit_crop();
    void bind_window_handlers();
    void unbind_window_handlers();

    std::unique_ptr<CropToolWindow> crop_window_;
    GdkCursorType cursor_kind_ = GDK_LEFT_PTR;
    BoxLocation grabbed_ = BoxLocation::OUTSIDE;
    Cairo::RefPtr<Cairo::Context> dark_pen_;
    Cairo::RefPtr<Cairo::Context> light_pen_;
    Cairo::RefPtr<Cairo::Context> guide_pen_;
    Cairo::RefPtr<Cairo::ImageSurface> shade_;
    Box view_crop_;
    int last_grab_x_ = -1;
    int last_grab_y_ = -1;
    Glib::RefPtr<Gtk::ListStore> constraint_store_;
    bool portrait_ = false;
    bool custom_mode_ = false;
    bool filtering_input_ = false;
    float custom_ratio_ = 1.0f;
    int custom_width_ = -1;
    int custom_height_ = -1;
    int seed_width_ = -1;
    int seed_height_ = -1;
    float last_ratio_ = -1.0f;
    std::vector<sigc::connection> canvas_connections_;
    std::vector<sigc::connection> window_connections_;
};

// ---- Red-eye tool ----

class RedeyeToolWindow : public EditingToolWindow {
public:
    explicit RedeyeToolWindow(Gtk::Window &container);
    ~RedeyeToolWindow() override;

    Gtk::Button apply_button;
    Gtk::Button close_button;
    Gtk::HScale size_slider;
    Gtk::Label size_label;
    Gtk::HBox layout;
};

class RedeyeTool : public EditingTool {
public:
    static std::shared_ptr<RedeyeTool> create();
    // True when the photo as shown (its crop's size when cropped) is at least 64
    // pixels a side at this scaling.
    static bool is_available(const std::shared_ptr<Photo> &photo, const Scaling &scaling);
    ~RedeyeTool() override;

    void activate(const std::shared_ptr<PhotoCanvas> &canvas) override;
    void deactivate() override;
    EditingToolWindow *get_tool_window() override;
    void on_left_click(int x, int y) override;
    void on_left_released(int x, int y) override;
    void on_motion(int x, int y, Gdk::ModifierType mask) override;
    void paint(const Cairo::RefPtr<Cairo::Context> &ctx) override;

    // The Apply and Close buttons.
    void on_apply();
    void on_close();

    RedeyeToolWindow *get_redeye_window() const { return redeye_window_.get(); }
    // In user coordinates.
    const RedeyeInstance &get_circle() const { return circle_; }
    const Glib::RefPtr<Gdk::Pixbuf> &get_shown_pixbuf() const { return shown_pixbuf_; }
    bool is_move_cursor() const { return move_cursor_shown_; }

protected:
    RedeyeTool();

private:
    void prepare_ctx(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &dim);
    void on_canvas_resize(const Dimensions &old_dim, const Glib::RefPtr<Gdk::Pixbuf> &scaled,
                          const Gdk::Rectangle &scaled_position);
    void on_size_slider_adjust();
    void on_photos_altered(const std::unordered_map<std::shared_ptr<DataObject>, std::shared_ptr<Alteration>> &map);
    bool in_circle_bounds(int x, int y) const;

    Cairo::RefPtr<Cairo::Context> light_pen_;
    Cairo::RefPtr<Cairo::Context> dark_pen_;
    std::unique_ptr<RedeyeToolWindow> redeye_window_;
    RedeyeInstance circle_;
    bool dragging_ = false;
    GdkPoint drag_start_{0, 0};
    GdkPoint drag_anchor_{0, 0};
    bool move_cursor_shown_ = false;
    Gdk::Rectangle last_position_;
    Glib::RefPtr<Gdk::Pixbuf> shown_pixbuf_;
    std::vector<sigc::connection> connections_;
};

// ---- Adjust tool ----

class PixelTransformation;
class PixelTransformationBundle;
class PixelTransformer;
enum class PixelTransformationType;

class AdjustToolWindow : public EditingToolWindow {
public:
    explicit AdjustToolWindow(Gtk::Window &container);
    ~AdjustToolWindow() override;

    Gtk::HScale exposure_slider;
    Gtk::HScale saturation_slider;
    Gtk::HScale tint_slider;
    Gtk::HScale temperature_slider;
    Gtk::HScale shadows_slider;
    Gtk::Button ok_button;
    Gtk::Button reset_button;
    Gtk::Button cancel_button;
    RGBHistogramManipulator histogram_manipulator;

private:
    Gtk::Table slider_table_;
    Gtk::Label exposure_label_;
    Gtk::Label saturation_label_;
    Gtk::Label tint_label_;
    Gtk::Label temperature_label_;
    Gtk::Label shadows_label_;
    Gtk::HBox button_box_;
    Gtk::Alignment histogram_alignment_;
    Gtk::VBox pane_layout_;
};

class AdjustTool : public EditingTool {
public:
    static std::shared_ptr<AdjustTool> create();
    static bool is_available(const std::shared_ptr<Photo> &photo, const Scaling &scaling);
    ~AdjustTool() override;

    void activate(const std::shared_ptr<PhotoCanvas> &canvas) override;
    void deactivate() override;
    EditingToolWindow *get_tool_window() override;
    Glib::RefPtr<Gdk::Pixbuf> get_display_pixbuf(const Scaling &scaling, const std::shared_ptr<Photo> &photo,
                                                 Dimensions &max_dim) override;
    void paint(const Cairo::RefPtr<Cairo::Context> &ctx) override;

    // The host's Enhance while this tool is active: one undoable step.
    bool enhance();

    // For the tool's commands.
    void update_transformation(const std::shared_ptr<PixelTransformation> &new_transformation);
    void set_adjustments(const std::shared_ptr<PixelTransformationBundle> &new_adjustments);
    void update_slider(const std::shared_ptr<PixelTransformation> &transformation);
    void bind_window_handlers();
    void unbind_window_handlers();

    AdjustToolWindow *get_adjust_window() const { return adjust_window_.get(); }
    const std::shared_ptr<PixelTransformationBundle> &get_adjustments() const { return adjustments_; }
    const Glib::RefPtr<Gdk::Pixbuf> &get_preview_pixbuf() const { return preview_pixbuf_; }
    bool is_graph_frozen() const { return graph_frozen_; }

    // A press on a slider: Control-click alone sets it to 0.
    bool on_hscale_reset(Gtk::HScale &slider, GdkEventButton *event);

protected:
    AdjustTool();

private:
    void init_fp_pixel_cache(const Glib::RefPtr<Gdk::Pixbuf> &source);
    void slider_updated(const std::shared_ptr<PixelTransformation> &new_transformation, const std::string &name);
    void on_ok();
    void on_reset();
    void on_canvas_resize(const Dimensions &old_dim, const Glib::RefPtr<Gdk::Pixbuf> &scaled,
                          const Gdk::Rectangle &scaled_position);
    void on_photos_altered(const std::unordered_map<std::shared_ptr<DataObject>, std::shared_ptr<Alteration>> &map);
    Gtk::HScale *slider_for(PixelTransformationType type) const;

    std::unique_ptr<AdjustToolWindow> adjust_window_;
    bool hold_preview_ = false;
    Glib::RefPtr<Gdk::Pixbuf> preview_pixbuf_;
    Glib::RefPtr<Gdk::Pixbuf> graph_pixbuf_;
    Glib::RefPtr<Gdk::Pixbuf> graph_source_pixbuf_;
    std::shared_ptr<PixelTransformer> preview_transformer_;
    std::shared_ptr<PixelTransformer> graph_transformer_;
    std::shared_ptr<PixelTransformationBundle> adjustments_;
    // The photo's stored adjustments when last taken into the tool.
    std::shared_ptr<PixelTransformationBundle> taken_adjustments_;
    std::vector<float> float_pixels_;
    bool graph_frozen_ = false;
    std::vector<sigc::connection> connections_;
    std::vector<sigc::connection> window_connections_;
};
