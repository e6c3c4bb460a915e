// What every grid of media shares: MediaSourceItem, the tile of one media source
// that can draw film sprockets down both edges of its image (videos), and the zoom
// slider of the media pages, whose one adjustment makes the thumbnail size one
// value for the whole program.
#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/scale.h>
#include <gtkmm/toolitem.h>

#include <memory>
#include <string>

#include "CheckerboardLayout.h"

class MediaSourceItem : public CheckerboardItem {
public:
    // source must be a thumbnail source.
    static std::shared_ptr<MediaSourceItem> create(const std::shared_ptr<DataSource> &source,
                                                   const Dimensions &initial_pixbuf_dim, const std::string &title,
                                                   bool marked_up = false,
                                                   Pango::Alignment alignment = Pango::ALIGN_LEFT);

    // Takes effect at the next paint.
    void set_enable_sprockets(bool enable) { enable_sprockets_ = enable; }
    bool get_enable_sprockets() const { return enable_sprockets_; }

    // The two sprocket strips down the left and right edges of an image of the
    // given size at the origin, ending with a cut sprocket at its bottom edge.
    void paint_sprockets(const Cairo::RefPtr<Cairo::Context> &ctx, const GdkPoint &item_origin,
                         const Dimensions &item_dimensions);
    void paint_one_sprocket(const Cairo::RefPtr<Cairo::Context> &ctx, const GdkPoint &origin);

    // For tests: the sprocket image the last paint used (shared by every item).
    static Glib::RefPtr<Gdk::Pixbuf> get_current_sprocket();
    static Glib::RefPtr<Gdk::Pixbuf> get_sprocket_master();

protected:
    MediaSourceItem(std::shared_ptr<DataSource> source, const Dimensions &initial_pixbuf_dim, const std::string &title,
                    bool marked_up, Pango::Alignment alignment);

    void paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                     const GdkPoint &origin) override;

private:
    bool enable_sprockets_ = false;
};

// The zoom control at the right end of a media page's toolbar: a zoom-out icon, a
// slider over the shared adjustment and a zoom-in icon.
class MediaPageZoomSliderAssembly : public Gtk::ToolItem {
public:
    MediaPageZoomSliderAssembly();
    ~MediaPageZoomSliderAssembly() override;

    // Slider units are 4 pixels of scale: (value - 72) / 4 in integer division;
    // value must lie in 72..360.
    static double scale_to_slider(int value);
    // 72 + the integer part of value * 4; the result must lie in 72..360.
    static int slider_to_scale(double value);
    // The adjustment every slider shows, made on first use from the stored scale.
    static Gtk::Adjustment &get_global_slider_adjustment();

    int get_scale() const;
    void snap_to_min();
    void snap_to_max();
    // Plus or minus 16 pixels of scale, clamped to 72..360.
    void increase_step();
    void decrease_step();

    // For tests: the parts of the assembly.
    Gtk::HScale &get_slider() { return slider_; }
    Gtk::EventBox &get_zoom_out_box() { return zoom_out_box_; }
    Gtk::EventBox &get_zoom_in_box() { return zoom_in_box_; }

    sigc::signal<void()> &signal_zoom_changed() { return zoom_changed_; }

private:
    bool on_zoom_out_pressed(GdkEventButton *event);
    bool on_zoom_in_pressed(GdkEventButton *event);
    void on_slider_changed();

    Gtk::HBox box_;
    Gtk::EventBox zoom_out_box_;
    Gtk::Image zoom_out_image_;
    Gtk::HScale slider_;
    Gtk::EventBox zoom_in_box_;
    Gtk::Image zoom_in_image_;
    sigc::signal<void()> zoom_changed_;
};

class MediaPage {
public:
    // The scale the shared slider stands at (made from the setting on first use).
    static int get_global_thumbnail_scale();
};
