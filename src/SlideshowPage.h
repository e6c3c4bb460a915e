// The slideshow: the photos of a view one after another, full screen, each for
// the configured delay, with a transition between them; videos are skipped and
// the screensaver is kept off while it plays.
#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/scale.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/toolbutton.h>

#include <functional>
#include <memory>

#include "Page.h"
#include "util/ui.h"

class Photo;
class PixbufCache;
class Screensaver;
class SourceCollection;
class ViewCollection;

// The small dialog of the slideshow's delay, transition effect and transition
// duration.
class SlideshowPageSettingsDialog : public Gtk::Dialog {
public:
    SlideshowPageSettingsDialog();

    double get_delay() const { return delay_spin_.get_value(); }
    double get_transition_delay() const { return transition_delay_spin_.get_value(); }
    // The chosen effect's id; the null effect's when none is chosen or found.
    std::string get_transition_effect_id() const;
    // Chooses an effect by its display name.
    void choose_effect(const std::string &name);
    Gtk::ComboBoxText &get_effect_combo() { return effect_combo_; }
    bool is_transition_delay_sensitive() const {
        return transition_delay_slider_.is_sensitive() && transition_delay_spin_.is_sensitive();
    }

private:
    void on_effect_changed();

    Gtk::Adjustment delay_adjustment_;
    Gtk::HScale delay_slider_;
    Gtk::SpinButton delay_spin_;
    Gtk::ComboBoxText effect_combo_;
    Gtk::Adjustment transition_delay_adjustment_;
    Gtk::HScale transition_delay_slider_;
    Gtk::SpinButton transition_delay_spin_;
};

class SlideshowPage : public SinglePhotoPage {
public:
    // Milliseconds on some steady clock.
    using TimeSource = std::function<uint64_t()>;
    using ScreensaverFactory = std::function<std::shared_ptr<Screensaver>()>;

    // The caller shows it through AppWindow::go_fullscreen. Null (with a critical)
    // without sources, controller or start.
    static SlideshowPage *create(const std::shared_ptr<SourceCollection> &sources,
                                 const std::shared_ptr<ViewCollection> &controller,
                                 const std::shared_ptr<Photo> &start);
    ~SlideshowPage() override;
    // Makes a slideshow and shows it full screen; it goes once full screen ends.
    // Nothing while another page is full screen.
    static SlideshowPage *play(const std::shared_ptr<SourceCollection> &sources,
                               const std::shared_ptr<ViewCollection> &controller, const std::shared_ptr<Photo> &start);
    // The slideshow play() made, while it lives.
    static SlideshowPage *get_playing();

    // Seams for tests: where the shown time is read, and the screensaver client
    // each new page makes (none: the defaults).
    static void set_time_source(TimeSource source);
    static void set_screensaver_factory(ScreensaverFactory factory);

    void on_next();
    void on_previous();
    void on_play_pause();
    void on_change_settings();
    bool is_playing() const { return playing_; }
    const std::shared_ptr<Photo> &get_current() const { return current_; }
    Gtk::ToolButton &get_play_pause_button() { return play_pause_button_; }
    Gtk::ToolButton &get_settings_button() { return settings_button_; }
    // Emitted just before the settings dialog opens.
    sigc::signal<void()> &signal_hide_toolbar() { return hide_toolbar_; }

    void switched_to() override;
    void switching_from() override;

protected:
    friend class Page;
    SlideshowPage(const std::shared_ptr<SourceCollection> &sources, const std::shared_ptr<ViewCollection> &controller,
                  const std::shared_ptr<Photo> &start);
    bool on_app_key_pressed(GdkEventKey *event) override;

private:
    void update_transition_effect();
    bool auto_advance();
    void advance(const std::shared_ptr<Photo> &photo, Direction direction);
    // The image to show from start on in the direction, skipping unreadable
    // photos; false when every photo failed (then full screen has ended).
    bool get_next_photo(const std::shared_ptr<Photo> &start, Direction direction, std::shared_ptr<Photo> &found,
                        Glib::RefPtr<Gdk::Pixbuf> &image);
    std::shared_ptr<Photo> step(const std::shared_ptr<Photo> &from, bool forward) const;
    void restart_timer();
    uint64_t now() const;

    std::shared_ptr<SourceCollection> sources_;
    std::shared_ptr<ViewCollection> controller_;
    std::shared_ptr<Photo> current_;
    Gtk::ToolButton previous_button_;
    Gtk::ToolButton play_pause_button_;
    Gtk::ToolButton next_button_;
    Gtk::ToolButton settings_button_;
    std::shared_ptr<PixbufCache> cache_;
    uint64_t timer_start_ = 0;
    bool playing_ = true;
    bool exiting_ = false;
    sigc::connection tick_;
    std::shared_ptr<Screensaver> screensaver_; // null when the client could not be made
    sigc::signal<void()> hide_toolbar_;
};
