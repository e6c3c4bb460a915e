/*
 * Plays the photos of a collection full screen, changing them by timer, toolbar button or key.
 * play() owns the one running page and gives it to the window; switched_to() then creates the
 * pixbuf cache, shows the first photo and starts a repeating tick. The tick, the buttons and the
 * keys all end in on_next() or on_previous(), where step() picks a neighbour in the controller and
 * advance() loads it through get_next_photo(), which passes over files that can't be read. The
 * state they share is current_, from which the next step is taken, timer_start_, playing_ and
 * exiting_. Delay and transition live in Config, where the settings dialog's values are stored.
 */
#include "SlideshowPage.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/label.h>
#include <gtkmm/stock.h>
#include <gtkmm/table.h>

#include <cmath>

#include "AppWindow.h"
#include "Config.h"
#include "Debug.h"
#include "Photo.h"
#include "PixbufCache.h"
#include "Screensaver.h"
#include "core/SourceCollection.h"
#include "core/ViewCollection.h"
#include "slideshow/TransitionEffects.h"
#include "util/String.h"
#include "util/Time.h"

static constexpr const char LOG_PREFIX[] = "SlideshowPage";

namespace {

// The type name of photo source ids: neighbours of other types are stepped over.
constexpr const char PHOTO_TYPENAME[] = "thumb";
// The tick only polls the elapsed time, so it bounds how late a change can come: a delay of 5
// seconds ends at the first tick at or after 5000 ms.
constexpr unsigned TICK_MSEC = 250;

SlideshowPage::TimeSource &time_source() {
    // Allocated once and never freed, so it stays usable during program exit. It starts out empty,
    // which makes now() use the real clock.
    static auto *source = new SlideshowPage::TimeSource();
    return *source;
}

SlideshowPage::ScreensaverFactory &screensaver_factory() {
    // Empty until a factory is set; the page's constructor then uses Screensaver::create().
    static auto *factory = new SlideshowPage::ScreensaverFactory();
    return *factory;
}

// The slideshow play() made; never destroyed itself, so that nothing runs at exit.
std::unique_ptr<SlideshowPage> &playing() {
    static auto *page = new std::unique_ptr<SlideshowPage>();
    return *page;
}

} // namespace

// ---- Settings dialog ----

SlideshowPageSettingsDialog::SlideshowPageSettingsDialog()
    : delay_adjustment_(Config::get_instance()->get_slideshow_delay(), 1, 30, 0.1, 1, 0),
      delay_slider_(delay_adjustment_), delay_spin_(delay_adjustment_, 0.1, 1),
      transition_delay_adjustment_(Config::get_instance()->get_slideshow_transition_delay(), 0.1, 1, 0.1, 1, 0),
      transition_delay_slider_(transition_delay_adjustment_),
      transition_delay_spin_(transition_delay_adjustment_, 0.1, 1) {
    // The slider and the spin button of each delay share one adjustment, so moving one moves the
    // other and the limits hold for both: 1 to 30 seconds for the delay, 0.1 to 1 second for the
    // transition.
    set_modal(true);
    // The page runs full screen, so the dialog is attached to that window to stay above it.
    if (FullscreenWindow *fullscreen = AppWindow::get_fullscreen())
        set_transient_for(*fullscreen);
    add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    add_button(Gtk::Stock::OK, Gtk::RESPONSE_OK);
    set_default_response(Gtk::RESPONSE_OK);
    set_title(_("Settings"));

    auto *table = Gtk::manage(new Gtk::Table(3, 4));
    const Gtk::AttachOptions fill = Gtk::EXPAND | Gtk::FILL;
    auto label = [&](const Glib::ustring &text, int row, Gtk::Widget &target) {
        auto *item = Gtk::manage(new Gtk::Label(text, 1.0, 0.5, true));
        item->set_mnemonic_widget(target);
        table->attach(*item, 0, 1, row, row + 1, fill, fill, 3, 0);
    };
    auto seconds = [&](int row) {
        table->attach(*Gtk::manage(new Gtk::Label(_("seconds"), 0.0, 0.5)), 3, 4, row, row + 1, fill, fill, 3, 0);
    };
    for (Gtk::HScale *slider : {&delay_slider_, &transition_delay_slider_}) {
        slider->set_size_request(150, -1);
        slider->set_draw_value(false);
    }
    for (Gtk::SpinButton *spin : {&delay_spin_, &transition_delay_spin_}) {
        spin->set_numeric(true);
        // Enter in a spin button activates the default response, which was set to OK above.
        spin->set_activates_default(true);
    }
    label(_("_Delay:"), 0, delay_slider_);
    table->attach(delay_slider_, 1, 2, 0, 1, fill, fill, 3, 0);
    table->attach(delay_spin_, 2, 3, 0, 1, fill, fill, 3, 0);
    seconds(0);
    label(_("_Transition effect:"), 1, effect_combo_);
    table->attach(effect_combo_, 1, 3, 1, 2, fill, fill, 3, 6);
    label(_("Transition d_elay:"), 2, transition_delay_slider_);
    table->attach(transition_delay_slider_, 1, 2, 2, 3, fill, fill, 3, 0);
    table->attach(transition_delay_spin_, 2, 3, 2, 3, fill, fill, 3, 0);
    seconds(2);
    get_vbox()->pack_start(*table, true, false, 6);

    std::shared_ptr<TransitionEffectsManager> manager = TransitionEffectsManager::get_instance();
    // The null effect is put first, outside the sorted order, and stays selected when the stored
    // effect isn't among the names that follow.
    const std::string null_name = manager->get_effect_name(NullTransitionDescriptor::EFFECT_ID);
    effect_combo_.append_text(null_name);
    effect_combo_.set_active(0);
    const std::string chosen = Config::get_instance()->get_slideshow_transition_effect_id().value_or("");
    // Row 0 is taken by the null effect, so the others count from 1. The index grows only for
    // names really added, which keeps it equal to the row number after the null name is skipped.
    int index = 1;
    for (const std::string &name :
         manager->get_effect_names([](const std::string &a, const std::string &b) { return utf8_ci_compare(a, b); })) {
        if (name == null_name)
            continue;
        effect_combo_.append_text(name);
        if (manager->get_id_for_effect_name(name).value_or("") == chosen)
            effect_combo_.set_active(index);
        ++index;
    }
    effect_combo_.signal_changed().connect(sigc::mem_fun(*this, &SlideshowPageSettingsDialog::on_effect_changed));
    // The handler was connected after the rows were filled, so it is called once by hand to set
    // the initial state of the transition delay controls.
    on_effect_changed();
    get_vbox()->show_all();
}

// The combo box holds names, while Config stores ids. No selection or an unknown name falls back
// to the null effect, so the result is an id that can be stored.
std::string SlideshowPageSettingsDialog::get_transition_effect_id() const {
    const Glib::ustring name = const_cast<Gtk::ComboBoxText &>(effect_combo_).get_active_text();
    if (name.empty())
        return NullTransitionDescriptor::EFFECT_ID;
    return TransitionEffectsManager::get_instance()->get_id_for_effect_name(name).value_or(
        NullTransitionDescriptor::EFFECT_ID);
}

void SlideshowPageSettingsDialog::choose_effect(const std::string &name) {
    // A changed selection emits the combo box's signal, so on_effect_changed() runs as it does for
    // a choice by the user.
    effect_combo_.set_active_text(name);
}

void SlideshowPageSettingsDialog::on_effect_changed() {
    const Glib::ustring name = effect_combo_.get_active_text();
    // Without a real effect there is no transition to time, so its slider and spin button are
    // greyed out.
    const bool real = !name.empty() && get_transition_effect_id() != NullTransitionDescriptor::EFFECT_ID;
    transition_delay_slider_.set_sensitive(real);
    transition_delay_spin_.set_sensitive(real);
}

// ---- The page ----

SlideshowPage *SlideshowPage::create(const std::shared_ptr<SourceCollection> &sources,
                                     const std::shared_ptr<ViewCollection> &controller,
                                     const std::shared_ptr<Photo> &start) {
    // All three are needed: the sources for the cache, the controller for finding neighbours and
    // the start photo for the first image.
    CHECK_OR_RETURN_VAL(sources != nullptr && controller != nullptr && start != nullptr, nullptr);
    return Page::create<SlideshowPage>(sources, controller, start);
}

SlideshowPage *SlideshowPage::play(const std::shared_ptr<SourceCollection> &sources,
                                   const std::shared_ptr<ViewCollection> &controller,
                                   const std::shared_ptr<Photo> &start) {
    AppWindow *window = AppWindow::get_instance();
    // Refuses to start when there is no window or when something is already full screen.
    if (window == nullptr || AppWindow::get_fullscreen() != nullptr)
        return nullptr;
    // Any page left from an earlier slideshow is destroyed here. Callers get a plain pointer and
    // must not delete it, as playing() keeps the ownership.
    playing().reset(create(sources, controller, start));
    if (playing())
        window->go_fullscreen(playing().get());
    return playing().get();
}

SlideshowPage *SlideshowPage::get_playing() {
    return playing().get();
}

void SlideshowPage::set_time_source(TimeSource source) {
    time_source() = std::move(source);
}

void SlideshowPage::set_screensaver_factory(ScreensaverFactory factory) {
    screensaver_factory() = std::move(factory);
}

SlideshowPage::SlideshowPage(const std::shared_ptr<SourceCollection> &sources,
                             const std::shared_ptr<ViewCollection> &controller, const std::shared_ptr<Photo> &start)
    : SinglePhotoPage(_("Slideshow"), true), sources_(sources), controller_(controller), current_(start) {
    update_transition_effect();

    Gtk::Toolbar *toolbar = get_toolbar();
    // The handlers are pointers to members, so one loop can set up and connect the four buttons in
    // toolbar order.
    const struct {
        Gtk::ToolButton &button;
        Gtk::StockID stock;
        Glib::ustring label, tooltip;
        void (SlideshowPage::*handler)();
    } buttons[] = {
        {previous_button_, Gtk::Stock::GO_BACK, _("Back"), _("Go to the previous photo"), &SlideshowPage::on_previous},
        {play_pause_button_, Gtk::Stock::MEDIA_PAUSE, _("Pause"), _("Pause the slideshow"),
         &SlideshowPage::on_play_pause},
        {next_button_, Gtk::Stock::GO_FORWARD, _("Next"), _("Go to the next photo"), &SlideshowPage::on_next},
        {settings_button_, Gtk::Stock::PREFERENCES, _("Settings"), _("Change slideshow settings"),
         &SlideshowPage::on_change_settings},
    };
    for (const auto &b : buttons) {
        b.button.set_stock_id(b.stock);
        b.button.set_label(b.label);
        b.button.set_tooltip_text(b.tooltip);
        b.button.signal_clicked().connect(sigc::mem_fun(*this, b.handler));
        if (toolbar != nullptr)
            toolbar->append(b.button);
    }
    settings_button_.set_is_important(true);
    if (toolbar != nullptr)
        toolbar->show_all();

    screensaver_ = screensaver_factory() ? screensaver_factory()() : Screensaver::create();
}

SlideshowPage::~SlideshowPage() {
    // The timeout calls into this object, so it has to be gone before the members are destroyed.
    tick_.disconnect();
    if (cache_)
        cache_->cancel_all();
    Gtk::Toolbar *toolbar = get_toolbar();
    // The buttons are members of the page, not managed widgets, and are taken out of the toolbar
    // before they are destroyed. The parent is checked because a button may not be in this
    // toolbar.
    for (Gtk::ToolButton *item : {&previous_button_, &play_pause_button_, &next_button_, &settings_button_})
        if (toolbar != nullptr && item->get_parent() == toolbar)
            toolbar->remove(*item);
}

uint64_t SlideshowPage::now() const {
    return time_source() ? time_source()() : now_ms();
}

void SlideshowPage::restart_timer() {
    timer_start_ = now();
}

void SlideshowPage::update_transition_effect() {
    Config *config = Config::get_instance();
    // Config holds seconds and the transition takes milliseconds: 0.5 becomes 500. With no stored
    // effect the null transition is used.
    set_transition(config->get_slideshow_transition_effect_id().value_or(NullTransitionDescriptor::EFFECT_ID),
                   static_cast<int>(config->get_slideshow_transition_delay() * 1000.0));
}

void SlideshowPage::switched_to() {
    SinglePhotoPage::switched_to();
    // Cleared before the first photo is loaded, because a failed load can leave full screen and
    // set it again through switching_from(); the check further down relies on this order.
    exiting_ = false;
    // The cache is built for the scaling of the canvas at this moment and must exist before
    // get_next_photo(), which fetches from it.
    cache_ = PixbufCache::create(sources_, PixbufCachePhotoType::BASELINE, get_canvas_scaling(), 5);
    std::shared_ptr<Photo> found;
    Glib::RefPtr<Gdk::Pixbuf> image;
    if (current_ && get_next_photo(current_, Direction::FORWARD, found, image))
        set_pixbuf(image, found->get_dimensions(), Direction::FORWARD);
    else
        current_.reset();
    // Every file missing ended full screen, which left the page: nothing may
    // start now that nothing would stop.
    if (exiting_)
        return;
    // Drops a tick from an earlier switch to this page, so that two never run side by side.
    tick_.disconnect();
    tick_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &SlideshowPage::auto_advance), TICK_MSEC);
    restart_timer();
    if (screensaver_)
        screensaver_->inhibit("Playing slideshow");
}

void SlideshowPage::switching_from() {
    SinglePhotoPage::switching_from();
    if (screensaver_)
        screensaver_->uninhibit();
    exiting_ = true;
    // A slideshow that play() made ends with its full screen, once the window
    // that let it go has returned.
    if (playing().get() == this)
        Glib::signal_idle().connect_once([page = this] {
            // Only the pointers are compared, without touching the page: by now play() may have
            // put another slideshow in its place, and that one must stay.
            if (playing().get() == page)
                playing().reset();
        });
}

bool SlideshowPage::auto_advance() {
    // Returning false removes the timeout, so a tick that comes after the page was left ends
    // itself.
    if (exiting_)
        return false;
    // While paused the tick stays connected and does nothing, so resuming only has to flip
    // playing_.
    if (!playing_)
        return true;
    // The delay is read from Config at each check, so a new setting counts from the next tick on
    // without being passed to the page.
    if (static_cast<double>(now() - timer_start_) >= Config::get_instance()->get_slideshow_delay() * 1000.0)
        on_next();
    return true;
}

// Walks the controller's views from the given photo and returns the first one whose source is a
// photo: with photo A, a video and photo B in a row, a forward step from A gives B. The result is
// null when no photo is found, and also when the given photo is null or has no view in the
// controller.
std::shared_ptr<Photo> SlideshowPage::step(const std::shared_ptr<Photo> &from, bool forward) const {
    std::shared_ptr<DataView> start = from ? controller_->get_view_for_source(from) : nullptr;
    if (!start)
        return nullptr;
    std::shared_ptr<DataView> view = forward ? controller_->get_next(start) : controller_->get_previous(start);
    // Remembers where the walk began, so that a collection that leads round in a circle without a
    // photo doesn't loop forever.
    std::shared_ptr<DataView> first = view;
    while (view) {
        if (auto photo = std::dynamic_pointer_cast<Photo>(view->get_source()))
            return photo;
        view = forward ? controller_->get_next(view) : controller_->get_previous(view);
        if (view == first)
            break;
    }
    return nullptr;
}

void SlideshowPage::on_next() {
    std::shared_ptr<Photo> photo = step(current_, true);
    if (!photo) {
        LOG_WARNING("on_next( ): can't advance to next photo: collection has only videos");
        return;
    }
    advance(photo, Direction::FORWARD);
}

void SlideshowPage::on_previous() {
    std::shared_ptr<Photo> photo = step(current_, false);
    if (!photo) {
        LOG_WARNING("on_previous( ): can't advance to previous photo: collection has only videos");
        return;
    }
    advance(photo, Direction::BACKWARD);
}

void SlideshowPage::advance(const std::shared_ptr<Photo> &photo, Direction direction) {
    current_ = photo;
    std::shared_ptr<Photo> found;
    Glib::RefPtr<Gdk::Pixbuf> image;
    const bool ok = get_next_photo(photo, direction, found, image);
    // The photo found can differ from the one asked for. With A, B and C, where B's file is
    // missing, a step from A asks for B but shows C, and the next step must start from C. After a
    // failure it is null, so further steps find nothing.
    current_ = ok ? found : nullptr;
    if (ok)
        set_pixbuf(image, found->get_dimensions(), direction);
    // Restarted after the load, so a slow file doesn't shorten the time its photo is shown, and
    // after a manual step too, so the new photo gets its full delay.
    restart_timer();
}

// Tries the start photo and then its neighbours in the given direction until one can be fetched.
// On success found and image are set; on failure both are empty and full screen has been asked to
// end. Needs cache_, which switched_to() creates.
bool SlideshowPage::get_next_photo(const std::shared_ptr<Photo> &start, Direction direction,
                                   std::shared_ptr<Photo> &found, Glib::RefPtr<Gdk::Pixbuf> &image) {
    std::shared_ptr<Photo> candidate = start;
    for (;;) {
        try {
            image = cache_->fetch(candidate);
        } catch (const Glib::Error &error) {
            LOG_WARNING("Unable to fetch pixbuf for %s: %s", candidate->to_string().c_str(), error.what().c_str());
            candidate = step(candidate, direction == Direction::FORWARD);
            // Coming back to the start means that every photo on the way round has failed; null
            // means there was no further photo to try.
            if (!candidate || candidate == start) {
                AppWindow::error_message(_("All photo source files are missing."), get_container());
                if (AppWindow *window = AppWindow::get_instance())
                    window->end_fullscreen();
                found.reset();
                image.reset();
                return false;
            }
            continue;
        }
        std::shared_ptr<DataSource> next, previous;
        // With the image in hand, the surroundings are loaded ahead: the next photo first, then
        // the previous one, then the wider neighbourhood. The next one comes first even when going
        // backward.
        if (controller_->get_immediate_neighbors(candidate, next, previous, std::string(PHOTO_TYPENAME))) {
            if (auto photo = std::dynamic_pointer_cast<Photo>(next))
                cache_->prefetch(photo, BackgroundJobJobPriority::HIGHEST);
            if (auto photo = std::dynamic_pointer_cast<Photo>(previous))
                cache_->prefetch(photo, BackgroundJobJobPriority::NORMAL);
            std::vector<std::shared_ptr<Photo>> rest;
            for (const auto &source : controller_->get_extended_neighbors(candidate, std::string(PHOTO_TYPENAME)))
                if (source != next && source != previous)
                    if (auto photo = std::dynamic_pointer_cast<Photo>(source))
                        rest.push_back(photo);
            cache_->prefetch_many(rest, BackgroundJobJobPriority::LOWEST);
        }
        found = candidate;
        return true;
    }
}

void SlideshowPage::on_play_pause() {
    // The button shows what the next click will do, not the present state: pausing turns it into
    // Play.
    if (playing_) {
        play_pause_button_.set_stock_id(Gtk::Stock::MEDIA_PLAY);
        play_pause_button_.set_label(_("Play"));
        play_pause_button_.set_tooltip_text(_("Continue the slideshow"));
    } else {
        play_pause_button_.set_stock_id(Gtk::Stock::MEDIA_PAUSE);
        play_pause_button_.set_label(_("Pause"));
        play_pause_button_.set_tooltip_text(_("Pause the slideshow"));
    }
    playing_ = !playing_;
    // Time spent paused doesn't count, so after resuming the photo is shown for a whole delay.
    restart_timer();
}

void SlideshowPage::on_change_settings() {
    SlideshowPageSettingsDialog dialog;
    const bool was_playing = playing_;
    // dialog.run() spins a nested main loop in which the tick keeps firing; clearing playing_
    // stops photos from changing behind the dialog.
    playing_ = false;
    hide_toolbar_.emit();
    dialog.show();
    if (dialog.run() == Gtk::RESPONSE_OK) {
        Config *config = Config::get_instance();
        // The values go to Config first, because update_transition_effect() reads them back from
        // there. Any response other than OK leaves the settings as they were.
        config->set_slideshow_delay(dialog.get_delay());
        config->set_slideshow_transition_delay(dialog.get_transition_delay());
        config->set_slideshow_transition_effect_id(dialog.get_transition_effect_id());
        update_transition_effect();
    }
    dialog.hide();
    // Restores the earlier state, so a slideshow that was paused before the dialog stays paused.
    playing_ = was_playing;
    restart_timer();
}

bool SlideshowPage::on_app_key_pressed(GdkEventKey *event) {
    const char *name = gdk_keyval_name(event->keyval);
    // gdk_keyval_name() returns null for a key value without a name, and a std::string must not be
    // built from null.
    const std::string key = name != nullptr ? name : "";
    if (key == "space") {
        on_play_pause();
        return true;
    }
    if (key == "Left" || key == "KP_Left") {
        on_previous();
        return true;
    }
    if (key == "Right" || key == "KP_Right") {
        on_next();
        return true;
    }
    // Keys not handled here go on to the base class; the ones above return true so that they stop
    // here.
    return SinglePhotoPage::on_app_key_pressed(event);
}
