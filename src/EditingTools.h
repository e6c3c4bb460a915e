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
#include <gtkmm/frame.h>
#include <gtkmm/window.h>
#include <sigc++/signal.h>

#include <memory>

#include "Box.h"
#include "Dimensions.h"

class Command;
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
