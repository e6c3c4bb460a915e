// Small widgets of the adjust tool: the theme loader, which recolours the
// resources' six-grey icons to the desktop theme's background, and the histogram
// manipulator, a red, green and blue histogram with two nubs below it that set
// the dark and the light end of the tonal range.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/drawingarea.h>
#include <sigc++/signal.h>

#include <array>
#include <cstdint>
#include <memory>

class RGBHistogram;

namespace ThemeLoader {

// A recoloured copy of the resources icon of that file name: its six grey levels,
// darkest first, become the six shades of the theme's "bg_color". The shades are
// computed on the first call and kept for the process. An icon with any other
// number of distinct colours ends the program. A null name returns null.
Glib::RefPtr<Gdk::Pixbuf> load_icon(const char *source_basename);

} // namespace ThemeLoader

// The manipulator's histogram graphic with what lies outside the nubs dimmed: the
// columns left of the left nub darker, those right of the right nub paler.
Glib::RefPtr<Gdk::Pixbuf> dim_histogram_graphic(const Glib::RefPtr<Gdk::Pixbuf> &graphic, int left_position,
                                                int right_position);

class RGBHistogramManipulator : public Gtk::DrawingArea {
public:
    // The nubs never come closer than this.
    static constexpr int NUB_SEPARATION = 14;

    RGBHistogramManipulator();
    ~RGBHistogramManipulator() override;

    // Takes the histogram of this pixbuf and repaints at once.
    void update_histogram(const Glib::RefPtr<Gdk::Pixbuf> &source_pixbuf);
    const std::shared_ptr<RGBHistogram> &get_histogram() const { return histogram_; }

    int get_left_nub_position() const { return left_nub_position_; }
    int get_right_nub_position() const { return right_nub_position_; }
    // Positions are held to 0 to 255 and then to the other nub's distance; no
    // repaint and no signal.
    void set_left_nub_position(int position);
    void set_right_nub_position(int position);

    // The mouse, in widget coordinates; true when handled.
    bool handle_press(int x, int y);
    bool handle_motion(int x);
    void handle_release();
    // A click in the trough at x: the nearer nub (the right one when both are
    // equally near) moves so that its middle lies at x, then the change is
    // announced.
    void click_trough(int x);

    // After a trough click and at the end of a nub drag; never during a drag.
    sigc::signal<void()> &signal_nub_position_changed() { return nub_position_changed_; }

protected:
    bool on_expose_event(GdkEventExpose *event) override;
    bool on_button_press_event(GdkEventButton *event) override;
    bool on_button_release_event(GdkEventButton *event) override;
    bool on_motion_notify_event(GdkEventMotion *event) override;

private:
    void update_nub_extrema();
    void repaint_now();

    int left_nub_max_ = 255 - NUB_SEPARATION;
    int right_nub_min_ = NUB_SEPARATION;
    std::shared_ptr<RGBHistogram> histogram_;
    int left_nub_position_ = 0;
    int right_nub_position_ = 255;
    Glib::RefPtr<Gdk::Pixbuf> nub_pixbuf_;
    bool left_nub_tracking_ = false;
    bool right_nub_tracking_ = false;
    int track_start_x_ = 0;
    int track_nub_start_position_ = 0;
    sigc::signal<void()> nub_position_changed_;
};
