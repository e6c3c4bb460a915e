// The slideshow page full screen in a private X server, over real JPEG files of a
// temporary catalogue, its time read from a clock the test moves and its
// screensaver a recording double: advancing at the delay, pausing, looping,
// skipping unreadable photos and keeping the screensaver off only while it plays.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>

#include "AppWindow.h"
#include "Config.h"
#include "Photo.h"
#include "Screensaver.h"
#include "SlideshowPage.h"
#include "core/ViewCollection.h"
#include "core/ViewTypes.h"
#include "photoview/PhotoViewTestSupport.h"
#include "plugins/PluginTestSupport.h"
#include "slideshow/TransitionEffects.h"
#include "support/DialogAnswer.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"
#include "util/Shared.h"

namespace {

// Plays a slideshow full screen and checks which photo is current, what the screensaver double was
// told and what the settings dialog offers. SetUp hands the page class a test clock and a
// screensaver factory, and play() then creates a page and makes it current. To let time pass, a
// test moves clock_ms_ and then runs the main loop, because the page looks at the clock from its
// own timer; moving the clock alone changes nothing.
class RecordingScreensaver : public Screensaver {
public:
    static std::shared_ptr<RecordingScreensaver> create() { return make_shared_protected<RecordingScreensaver>(); }
    void inhibit(const std::string &reason) override {
        calls.push_back("inhibit " + reason);
        inhibited = true;
    }
    void uninhibit() override {
        calls.push_back("uninhibit");
        inhibited = false;
    }
    // Keeps every call in order, while inhibited holds just the latest state: one uninhibit clears
    // it however many inhibits came before.
    std::vector<std::string> calls;
    bool inhibited = false;
};

class SlideshowPageTest : public photoviewtest::DisplayPhotoTest {
protected:
    void SetUp() override {
        DisplayPhotoTest::SetUp();
        // A fatal failure in the base SetUp does not end this one, so it is checked by hand.
        if (HasFatalFailure())
            return;
        window_.reset(orvtest::TestAppWindow::create());
        window_->show_all();
        grid_ = ViewCollection::create("grid");
        // The lambda captures the fixture, not the value, so each later change of clock_ms_ is
        // seen at the next read.
        SlideshowPage::set_time_source([this] { return clock_ms_; });
        // Each call replaces screensaver_, so the tests look at the double made last. It stays
        // null until the factory is first called.
        SlideshowPage::set_screensaver_factory([this] {
            screensaver_ = RecordingScreensaver::create();
            return screensaver_;
        });
        // In seconds: 3.0 is 3000 on the test's millisecond clock.
        Config::get_instance()->set_slideshow_delay(3.0);
    }
    void TearDown() override {
        // window_ is null if SetUp stopped early. A test may have left full screen already, so
        // this can be a second call.
        if (window_)
            window_->end_fullscreen();
        // Lets work queued by leaving full screen run while the page and window still exist.
        orvtest::pump_for(std::chrono::milliseconds(50));
        page_.reset();
        window_.reset();
        // Both hooks are static and their lambdas point at this fixture; left in place, they would
        // outlive it into the next test.
        SlideshowPage::set_time_source(nullptr);
        SlideshowPage::set_screensaver_factory(nullptr);
        DisplayPhotoTest::TearDown();
    }
    std::shared_ptr<Photo> make_photo(guint32 rgb) {
        // The counter gives each photo a file of its own: s1.jpg, s2.jpg and so on.
        return add_photo(image("s" + std::to_string(++made_) + ".jpg", 120, 80, "jpeg", rgb));
    }
    // Full screen; without a window manager the first configure, which makes the
    // page current, comes from the test.
    SlideshowPage &play(const std::shared_ptr<Photo> &start) {
        // Destroys the page of an earlier play() in the same test, so a reference returned by that
        // call must no longer be used.
        page_.reset(SlideshowPage::create(photos_, grid_, start));
        window_->go_fullscreen(page_.get());
        FullscreenWindow *fullscreen = AppWindow::get_fullscreen();
        // An ASSERT would not compile in a function that returns a value, hence the check and the
        // separate null test.
        EXPECT_NE(fullscreen, nullptr);
        if (fullscreen != nullptr) {
            orvtest::pump_pending();
            GdkEventConfigure configure{};
            configure.type = GDK_CONFIGURE;
            configure.width = 800;
            configure.height = 600;
            // Sent straight to the widget rather than queued, so it has been handled when the call
            // returns.
            gtk_widget_event(GTK_WIDGET(fullscreen->gobj()), reinterpret_cast<GdkEvent *>(&configure));
        }
        orvtest::pump_pending();
        return *page_;
    }
    // Lets a few ticks of the page's 250 ms timer run.
    void ticks(int count = 2) { orvtest::pump_for(std::chrono::milliseconds(260 * count)); }

    std::unique_ptr<orvtest::TestAppWindow> window_;
    std::unique_ptr<SlideshowPage> page_;
    std::shared_ptr<ViewCollection> grid_;
    std::shared_ptr<RecordingScreensaver> screensaver_;
    uint64_t clock_ms_ = 1000000;
    int made_ = 0;
};

TEST_F(SlideshowPageTest, AdvancesAtTheDelayPausesForAFullDelayAndLoopsBothWays) {
    std::vector<std::shared_ptr<Photo>> photos{make_photo(0xff0000), make_photo(0x00ff00), make_photo(0x0000ff)};
    for (const auto &photo : photos)
        grid_->add(PhotoView::create(photo));
    SlideshowPage &page = play(photos[0]);
    ASSERT_EQ(page.get_current(), photos[0]);
    ASSERT_TRUE(screensaver_);
    EXPECT_EQ(screensaver_->calls, std::vector<std::string>{"inhibit Playing slideshow"});

    // One millisecond short of the delay. ticks() takes 520 ms of real time, enough for the 250 ms
    // timer to fire, so a photo that stays put was really checked against the clock.
    clock_ms_ += 2999;
    ticks();
    EXPECT_EQ(page.get_current(), photos[0]) << "not before the delay";
    clock_ms_ += 1;
    ASSERT_TRUE(orvtest::pump_until([&] { return page.get_current() == photos[1]; }));

    // Paused, nothing moves; resumed, the photo gets the whole delay again.
    GdkEventKey space{};
    space.type = GDK_KEY_PRESS;
    space.keyval = GDK_space;
    EXPECT_TRUE(page.notify_app_key_pressed(&space));
    EXPECT_FALSE(page.is_playing());
    EXPECT_EQ(page.get_play_pause_button().get_label(), "Play");
    // More than three whole delays, so a page still playing would have moved on.
    clock_ms_ += 10000;
    ticks();
    EXPECT_EQ(page.get_current(), photos[1]);
    EXPECT_TRUE(page.notify_app_key_pressed(&space));
    EXPECT_TRUE(page.is_playing());
    // Counted from the last advance 12900 ms have now passed, but from the resume only 2900, so
    // staying here shows that the pause did not use up the delay.
    clock_ms_ += 2900;
    ticks();
    EXPECT_EQ(page.get_current(), photos[1]) << "the timer started again at the resume";

    // Called directly with the clock standing still, so these steps do not depend on the delay.
    page.on_next();
    EXPECT_EQ(page.get_current(), photos[2]);
    page.on_next();
    EXPECT_EQ(page.get_current(), photos[0]) << "loops forward";
    page.on_previous();
    EXPECT_EQ(page.get_current(), photos[2]) << "and backward";

    window_->end_fullscreen();
    EXPECT_EQ(screensaver_->calls.back(), "uninhibit");
    EXPECT_FALSE(screensaver_->inhibited);
}

TEST_F(SlideshowPageTest, MissingFilesAreSkippedAndWhenAllAreMissingNothingStaysInhibited) {
    std::vector<std::shared_ptr<Photo>> photos{make_photo(0xff0000), make_photo(0x00ff00), make_photo(0x0000ff)};
    for (const auto &photo : photos)
        grid_->add(PhotoView::create(photo));
    // Only the file goes; the photo itself stays in the grid and is still offered to the
    // slideshow.
    ASSERT_EQ(g_unlink(photos[1]->get_file()->get_path().c_str()), 0);
    {
        // The block ends the life of this reference before the second play() destroys the page
        // behind it.
        SlideshowPage &page = play(photos[0]);
        page.on_next();
        EXPECT_EQ(page.get_current(), photos[2]) << "the missing one is skipped";
        window_->end_fullscreen();
        orvtest::pump_for(std::chrono::milliseconds(50));
    }
    // photos[1] is left out because its file is already gone and a second unlink would fail.
    for (int i : {0, 2})
        ASSERT_EQ(g_unlink(photos[i]->get_file()->get_path().c_str()), 0);
    orvtest::SeenDialog seen;
    int answered = 0;
    // Set up before play(), which runs the main loop itself and may already bring up the dialog.
    orvtest::answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
    play(photos[0]);
    // Waits for both the answer and the end of full screen, as the page leaves by itself here.
    ASSERT_TRUE(orvtest::pump_until([&] { return answered == 1 && AppWindow::get_fullscreen() == nullptr; }));
    EXPECT_NE(seen.text.find("All photo source files are missing."), std::string::npos) << seen.text;
    // Gives a second message the time to appear before the count is checked again.
    ticks();
    EXPECT_EQ(answered, 1) << "the message comes once";
    EXPECT_EQ(page_->get_current(), nullptr);
    ASSERT_TRUE(screensaver_);
    EXPECT_FALSE(screensaver_->inhibited) << "no inhibition is left behind";
}

// The fixture effect "fade" installed and enabled before the units start.
class SlideshowSettingsTest : public SlideshowPageTest {
protected:
    void SetUp() override {
        plugintest::install("good", plugintest::user_plugins_dir(), "fade.so");
        Config::get_instance()->set_plugin_enabled(plugintest::effect_id("fade.so"), true);
        // The build folder's transitions module offers a Fade of its own: off, so
        // that the fixture's is the only effect of that name.
        Config::get_instance()->set_plugin_enabled("org.mivo.orvantello.transitions.fade", false);
        SlideshowPageTest::SetUp();
    }
};

TEST_F(SlideshowSettingsTest, TheNullEffectDisablesTheTransitionDelayAndTheDelayIsInMilliseconds) {
    // Stored in seconds; the effect is to be given 250 ms.
    Config::get_instance()->set_slideshow_transition_delay(0.25);
    Config::get_instance()->set_slideshow_transition_effect_id(plugintest::effect_id("fade.so"));
    plugintest::FixtureLog log;
    auto photo = make_photo(0xff0000);
    grid_->add(PhotoView::create(photo));
    play(photo);
    // 250 ms at the fixture's 30 frames a second.
    bool started = false;
    // 0.25 s at 30 frames a second is 7.5, cut to 7. The size test comes first because size() - 8
    // would wrap around on a shorter line.
    for (const std::string &line : log.lines_starting("effect "))
        started = started || (line.size() > 8 && line.compare(line.size() - 8, 8, " start 7") == 0);
    EXPECT_TRUE(started);
    window_->end_fullscreen();

    // Set before the dialog is built, which takes its initial state from the configuration.
    Config::get_instance()->set_slideshow_transition_effect_id(NullTransitionDescriptor::EFFECT_ID);
    SlideshowPageSettingsDialog dialog;
    EXPECT_FALSE(dialog.is_transition_delay_sensitive());
    // The delay is kept and shown even while its control is disabled.
    EXPECT_NEAR(dialog.get_transition_delay(), 0.25, 1e-9);
    EXPECT_EQ(dialog.get_transition_effect_id(), NullTransitionDescriptor::EFFECT_ID);
    std::shared_ptr<TransitionEffectsManager> manager = TransitionEffectsManager::get_instance();
    const std::string fade = manager->get_effect_name(plugintest::effect_id("fade.so"));
    // choose_effect() picks by displayed name, so two equal names would make the choices below
    // meaningless.
    ASSERT_NE(fade, manager->get_effect_name(NullTransitionDescriptor::EFFECT_ID));
    dialog.choose_effect(fade);
    EXPECT_TRUE(dialog.is_transition_delay_sensitive());
    EXPECT_EQ(dialog.get_transition_effect_id(), plugintest::effect_id("fade.so"));
    // Going back in the same dialog shows that the control follows each choice, not just the state
    // at opening.
    dialog.choose_effect(manager->get_effect_name(NullTransitionDescriptor::EFFECT_ID));
    EXPECT_FALSE(dialog.is_transition_delay_sensitive());
}

} // namespace
