// Slideshow transitions: the motion's arithmetic, the effects manager over the
// loaded modules, and the clock driving a module's effect on the main loop, with
// the main loop iterated here and the clock's time source replaced where the rate
// check matters.
#include <gtest/gtest.h>

#include <cairomm/surface.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Config.h"
#include "plugins/PluginTestSupport.h"
#include "plugins/Plugins.h"
#include "plugins/TransitionsInterfaces.h"
#include "slideshow/Slideshow.h"
#include "slideshow/TransitionEffects.h"

using plugintest::effect_id;
using plugintest::FixtureLog;
using plugintest::install;

namespace {

// The effect modules given are installed in the user's folder (and enabled), the
// plug-in and slideshow units started, and stopped again at the end.
class Units {
public:
    // Copies each module and enables its effect's id, not the module's own id, before the units
    // start, so that the files and the settings are there when plugins::init() runs.
    explicit Units(std::initializer_list<std::pair<std::string, std::string>> modules) {
        for (const auto &[variant, file] : modules) {
            install(variant, plugintest::user_plugins_dir(), file);
            Config::get_instance()->set_plugin_enabled(effect_id(file), true);
        }
        plugins::init();
        slideshow::init();
    }
    ~Units() { stop(); }
    Units(const Units &) = delete;
    Units &operator=(const Units &) = delete;
    // A test may stop the units itself, and the destructor calls this again. Clearing running_
    // first makes the second call do nothing, so neither unit is terminated twice.
    void stop() {
        if (!running_)
            return;
        running_ = false;
        // The reverse of the start order: the slideshow unit uses the plug-in unit, so it goes
        // first.
        slideshow::terminate();
        plugins::terminate();
    }
    std::shared_ptr<TransitionEffectsManager> manager() const { return TransitionEffectsManager::get_instance(); }
    // A clock for the effect of the module installed under that file name, whose
    // time stands still (so the rate check never cuts a run short).
    std::shared_ptr<TransitionClock> clock(const std::string &file) const {
        // A disabled or unknown effect gives a null clock. It is returned as it is, for the test
        // to check.
        std::shared_ptr<TransitionClock> made = manager()->create_transition_clock(effect_id(file));
        if (made)
            made->set_time_source([] { return uint64_t(1000000); });
        return made;
    }

private:
    bool running_ = true;
};

// There is no picture to come from, and the one to go to fills the same 40 by 20 area as the
// page's surface. bg_red is a 16-bit channel: 0xFFFF reads back from the surface as 0xFF.
std::shared_ptr<VespTransitionsVisuals> make_visuals(guint16 bg_red = 0) {
    Gdk::Color bg;
    bg.set_rgb(bg_red, 0, 0);
    Glib::RefPtr<Gdk::Pixbuf> to = Glib::wrap(orvtest::make_pixbuf(40, 20));
    return VespTransitionsVisuals::create({}, Gdk::Rectangle(0, 0, 40, 20), to, Gdk::Rectangle(0, 0, 40, 20), bg);
}

// A page: paints the clock's frame into an image surface on every repaint request.
struct Page {
    // The clock is borrowed, not owned, so a test can drop its last reference while the page is
    // still there to be counted.
    explicit Page(TransitionClock *clock) : clock(clock) {
        surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 40, 20);
        ctx = Cairo::Context::create(surface);
    }
    TransitionClock::RepaintCallback callback() {
        // The callback captures this page, so the page has to stay where it is and outlive any run
        // started with it.
        return [this] {
            // Keeps the answer of each paint(): true for a painted frame, false when there was
            // none to paint. The hook then gets the number of repaints so far, this one included,
            // so the first call passes 1.
            painted.push_back(clock->paint(ctx, 40, 20));
            if (on_repaint)
                on_repaint(static_cast<int>(painted.size()));
        };
    }
    // The pixel's 0xAARRGGBB.
    uint32_t pixel(int x, int y) {
        // Cairo may still hold drawing back, so the surface is flushed before its memory is read
        // directly.
        surface->flush();
        // The stride is the length of a row in bytes, so it is applied to the byte pointer before
        // the cast. ARGB32 pixels are 32-bit words in the machine's byte order, so reading a whole
        // word gives the same value on either order.
        return *reinterpret_cast<const uint32_t *>(surface->get_data() + y * surface->get_stride() + x * 4);
    }

    TransitionClock *clock;
    Cairo::RefPtr<Cairo::ImageSurface> surface;
    Cairo::RefPtr<Cairo::Context> ctx;
    std::vector<bool> painted;
    std::function<void(int)> on_repaint;
};

// What a run of ticks looks like in the effect's log: start, then each painted frame
// followed by the advance to the next.
std::vector<std::string> run_of(int total_frames, int painted) {
    // run_of(9, 8) gives "start 9", then "paint 1", "advance 2" and so on up to "paint 8",
    // "advance 9": 17 lines. The last advance names a frame that is never painted.
    std::vector<std::string> lines = {"effect fade start " + std::to_string(total_frames)};
    for (int frame = 1; frame <= painted; frame++) {
        lines.push_back("effect fade paint " + std::to_string(frame));
        lines.push_back("effect fade advance " + std::to_string(frame + 1));
    }
    return lines;
}

} // namespace

TEST(TransitionsMotion, FramesTickAndAlpha) {
    struct Row {
        int fps, duration, total, tick;
    };
    // The totals are fps * duration / 1000 with the fraction dropped: 30 * 1050 / 1000 is 31.5 and
    // gives 31, and 30 * 20 / 1000 is 0.6 and gives no frame at all. The ticks are 1000 / fps,
    // also cut: 7 fps gives 142. A rate of 0 has to give 0 for both instead of dividing by it.
    for (const Row &row : std::vector<Row>{{30, 300, 9, 33},
                                           {60, 300, 18, 16},
                                           {30, 20, 0, 33},
                                           {0, 300, 0, 0},
                                           {7, 1000, 7, 142},
                                           {30, 1050, 31, 33}}) {
        auto motion = VespTransitionsMotion::create(VespTransitionsDirection::BACKWARD, row.fps, row.duration);
        EXPECT_EQ(motion->get_total_frames(), row.total) << row.fps << " fps, " << row.duration << " ms";
        EXPECT_EQ(motion->get_tick_msec(), row.tick) << row.fps << " fps";
        EXPECT_EQ(motion->get_direction(), VespTransitionsDirection::RIGHT);
    }
    auto motion = VespTransitionsMotion::create(VespTransitionsDirection::FORWARD, 30, 300);
    EXPECT_DOUBLE_EQ(motion->get_alpha(3), 3.0 / 9.0);
    // Alpha is the plain quotient and is not limited to 1: frame 18 of 9 gives 2.
    EXPECT_DOUBLE_EQ(motion->get_alpha(18), 2.0);

    Gdk::Rectangle from(1, 2, 3, 4);
    auto visuals = VespTransitionsVisuals::create({}, from, {}, Gdk::Rectangle(5, 6, 7, 8), Gdk::Color("#102030"));
    EXPECT_FALSE(visuals->get_from_pixbuf());
    EXPECT_EQ(visuals->get_from_pos().get_width(), 3);
    EXPECT_EQ(visuals->get_to_pos().get_y(), 6);
    // The colour text has 8 bits a channel and Gdk::Color has 16; 0x20 is widened by repeating it,
    // to 0x2020.
    EXPECT_EQ(visuals->get_bg_color().get_green(), 0x2020);
}

TEST(TransitionEffectsManager, OnlyNoneWithoutModules) {
    Units units({});
    auto manager = units.manager();
    EXPECT_EQ(manager->get_effect_names(nullptr), std::vector<std::string>{"None"});
    EXPECT_EQ(manager->get_id_for_effect_name("None"), "org.mivo.orvantello.transitions.null");
    EXPECT_EQ(manager->get_effect_ids(), std::set<std::string>{"org.mivo.orvantello.transitions.null"});
    EXPECT_EQ(manager->get_effect_name("org.mivo.orvantello.transitions.null"), "None");
    // An unknown id still gets a text to show, "(None)" in brackets, which differs from the null
    // effect's own name "None". The lookups by name, descriptor and clock report the miss as an
    // empty result instead.
    EXPECT_EQ(manager->get_effect_name("org.example.gone"), "(None)");
    EXPECT_EQ(manager->get_id_for_effect_name("Gone"), std::nullopt);
    EXPECT_EQ(manager->get_effect_descriptor("org.example.gone"), nullptr);
    EXPECT_EQ(manager->create_transition_clock("org.example.gone"), nullptr);
    EXPECT_EQ(manager->get_effect_descriptor("org.mivo.orvantello.transitions.null"), manager->get_null_descriptor());

    // The slideshow unit registered its extension point.
    auto point = plugins::get_extension_point(PluggableType::of<VespTransitionsDescriptor>());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->get_name(), "Slideshow Transitions");
    EXPECT_EQ(point->get_icon_name(), "slideshow-extension-point");
    EXPECT_EQ(point->get_config_domain(), "transitions");
    EXPECT_EQ(point->get_description(), std::nullopt);
    // The core ids are a fixed list of the extension point: they are there although no module was
    // installed in this test.
    EXPECT_EQ(point->get_core_ids(), (std::vector<std::string>{"org.mivo.orvantello.transitions.crumble",
                                                               "org.mivo.orvantello.transitions.fade",
                                                               "org.mivo.orvantello.transitions.slide"}));
}

TEST(TransitionEffectsManager, EnablingAndDisablingRebuildsTheMap) {
    Units units({{"good", "fade.so"}, {"good", "wipe.so"}});
    auto manager = units.manager();
    const std::string fade = effect_id("fade.so");
    // Both files are copies of one variant. The ids and names differ because the fixture takes
    // them from its file name.
    EXPECT_EQ(manager->get_effect_names(nullptr), (std::vector<std::string>{"None", "fade", "wipe"}));
    EXPECT_EQ(manager->get_id_for_effect_name("wipe"), effect_id("wipe.so"));
    std::shared_ptr<TransitionClock> kept = units.clock("fade.so");
    ASSERT_NE(kept, nullptr);

    // The manager fetched earlier must follow the change at once; the main loop is not iterated
    // between this call and the checks.
    plugins::set_pluggable_enabled(fade, false);
    EXPECT_EQ(manager->get_effect_ids().count(fade), 0u);
    EXPECT_EQ(manager->create_transition_clock(fade), nullptr);
    EXPECT_EQ(manager->get_effect_name(fade), "(None)");

    // A clock made before keeps its effect.
    Page page(kept.get());
    // 100 ms at 30 fps is 3 frames, so the run is in progress as soon as start() returns.
    kept->start(make_visuals(), VespTransitionsDirection::FORWARD, 100, page.callback());
    EXPECT_TRUE(kept->is_in_progress());
    // Dropped in the middle of its run, before the page it would call goes out of scope.
    kept.reset();

    plugins::set_pluggable_enabled(fade, true);
    EXPECT_EQ(manager->get_effect_ids().count(fade), 1u);
    EXPECT_NE(manager->create_transition_clock(fade), nullptr);
}

TEST(TransitionEffectsManager, WrongInterfaceAndRepeatedIdAreLeftOut) {
    // Made before the units, because the first of the expected warnings can come while they start.
    orvtest::LogCapture capture;
    Units units({{"interface-one", "wrong.so"}, {"null-effect-id", "clash.so"}, {"good", "fade.so"}});
    // Units enabled the id that goes with "clash.so", but this variant's effect reports the null
    // effect's id. That id has to be enabled by itself for the clash to happen.
    plugins::set_pluggable_enabled("org.mivo.orvantello.transitions.null", true);
    auto manager = units.manager();

    EXPECT_TRUE(capture.contains(
        "Unable to load transitions plug-in org.orvantello.fixture.wrong: reported interface -1", G_LOG_LEVEL_WARNING))
        << capture.dump();
    EXPECT_TRUE(capture.contains("Multiple transitions loaded with same effect ID org.mivo.orvantello.transitions.null",
                                 G_LOG_LEVEL_WARNING))
        << capture.dump();
    EXPECT_EQ(manager->get_effect_ids(),
              (std::set<std::string>{"org.mivo.orvantello.transitions.null", effect_id("fade.so")}));
    // The built-in null effect keeps its place; the module that repeats its id does not replace
    // it.
    EXPECT_EQ(manager->get_effect_name("org.mivo.orvantello.transitions.null"), "None");
}

TEST(TransitionEffectsManagerDeathTest, InstanceOutsideTheUnitStopsTheProgram) {
    // No Units object exists here, so there is no instance. The statement runs in a child process,
    // and the text is matched against what that process writes to standard error.
    EXPECT_DEATH(TransitionEffectsManager::get_instance(), "instance != null");
}

TEST(TransitionClock, RunsEveryFrameOfTheMotion) {
    // Declared before the units, so the environment variable is set before a module is loaded and
    // stays set until the units have stopped.
    FixtureLog log;
    Units units({{"good", "fade.so"}});
    std::shared_ptr<TransitionClock> clock = units.clock("fade.so");
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(log.count("create " + effect_id("fade.so") + " " + plugintest::user_plugins_dir() + "/fade.so"), 1u);
    Page page(clock.get());

    // 300 ms at 30 fps: 9 frames, a tick of 33 ms.
    clock->start(make_visuals(), VespTransitionsDirection::FORWARD, 300, page.callback());
    EXPECT_TRUE(clock->is_in_progress());
    // Waits for the ticking to end and not for is_in_progress(), because the tick that ends the
    // run still asks for one more repaint.
    ASSERT_TRUE(orvtest::pump_until([&] { return !clock->is_ticking(); }));

    EXPECT_EQ(log.lines_starting("effect fade"), run_of(9, 8));
    // Eight frames painted, then the tick that found frame 9 asked once more.
    EXPECT_EQ(page.painted, (std::vector<bool>{true, true, true, true, true, true, true, true, false}));
    EXPECT_FALSE(clock->is_in_progress());
    EXPECT_FALSE(clock->paint(page.ctx, 40, 20));
    // The canvas was cleared with the background colour, then the effect painted its half.
    EXPECT_EQ(page.pixel(5, 10), 0xFFFFFFFFu);
    EXPECT_EQ(page.pixel(30, 10), 0xFF000000u);
}

TEST(TransitionClock, ShorterThanAFramePaintsNothing) {
    FixtureLog log;
    Units units({{"good", "fade.so"}});
    std::shared_ptr<TransitionClock> clock = units.clock("fade.so");
    Page page(clock.get());
    clock->start(make_visuals(), VespTransitionsDirection::FORWARD, 20, page.callback());
    // With no frames the run is over before the first tick, yet the clock still ticks once.
    // Waiting on is_in_progress() here would miss the repaint that this tick asks for.
    EXPECT_FALSE(clock->is_in_progress());
    ASSERT_TRUE(orvtest::pump_until([&] { return !clock->is_ticking(); }));
    EXPECT_EQ(log.lines_starting("effect fade"), std::vector<std::string>{"effect fade start 0"});
    EXPECT_EQ(page.painted, std::vector<bool>{false});
    // Still fully transparent: without a frame, paint() does not even lay down the background
    // colour.
    EXPECT_EQ(page.pixel(5, 10), 0u);
}

TEST(TransitionClock, TooSlowFromTheFourthFrameIsCancelled) {
    FixtureLog log;
    orvtest::LogCapture capture;
    Units units({{"good", "fade.so"}});
    // Taken from the manager directly, because units.clock() would install a time source that
    // stands still, and this test needs one it can move.
    std::shared_ptr<TransitionClock> clock = units.manager()->create_transition_clock(effect_id("fade.so"));
    uint64_t now = 5000000;
    clock->set_time_source([&now] { return now; });
    Page page(clock.get());
    // After the third frame a second passes: 4 frames in 1000 ms is below the minimum of 10 fps.
    page.on_repaint = [&now](int repaints) {
        if (repaints == 3)
            now += 1000;
    };

    clock->start(make_visuals(), VespTransitionsDirection::FORWARD, 1000, page.callback());
    ASSERT_TRUE(orvtest::pump_until([&] { return !clock->is_ticking(); }));
    // Three frames are painted and the run has advanced to frame 4 when the rate is checked: 4
    // frames in 1000 ms are 4 fps, so the cancel follows "advance 4".
    std::vector<std::string> expected = run_of(30, 3);
    expected.push_back("effect fade cancel");
    EXPECT_EQ(log.lines_starting("effect fade"), expected);
    // Asked from the cancel and again from that tick, and never after.
    EXPECT_EQ(page.painted, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_FALSE(clock->is_in_progress());
    EXPECT_TRUE(capture.contains("Transition rate of 4fps below minimum of 10fps (elapsed=1000.000000 frames=4)",
                                 G_LOG_LEVEL_DEBUG))
        << capture.dump();
    EXPECT_TRUE(capture.contains("Cancelling transition: below minimum fps", G_LOG_LEVEL_DEBUG));
    // About three ticks of 33 ms, enough for a timer that was left running to show itself.
    orvtest::pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(page.painted.size(), 5u);
}

TEST(TransitionClock, RestartBeginsAtTheFirstFrame) {
    FixtureLog log;
    Units units({{"good", "fade.so"}});
    std::shared_ptr<TransitionClock> clock = units.clock("fade.so");
    Page first(clock.get());
    Page second(clock.get());

    clock->start(make_visuals(), VespTransitionsDirection::FORWARD, 300, first.callback());
    // Stops in the middle of the nine-frame run, so that start() is called on a clock that is
    // still ticking.
    ASSERT_TRUE(orvtest::pump_until([&] { return first.painted.size() == 3; }));
    // Removes the first run's lines, so the log compared below belongs to the second run alone.
    log.clear();
    clock->start(make_visuals(0xFFFF), VespTransitionsDirection::BACKWARD, 300, second.callback());
    ASSERT_TRUE(orvtest::pump_until([&] { return !clock->is_ticking(); }));

    // The restart replaced the callback: the first page got no further request, not even a closing
    // one.
    EXPECT_EQ(first.painted.size(), 3u);
    EXPECT_EQ(second.painted.size(), 9u);
    EXPECT_EQ(log.lines_starting("effect fade"), run_of(9, 8));
    // The new visuals' background.
    EXPECT_EQ(second.pixel(30, 10), 0xFFFF0000u);
}

TEST(TransitionClock, NullClockNeverRuns) {
    Units units({});
    std::shared_ptr<TransitionClock> clock = units.manager()->create_null_transition_clock();
    ASSERT_NE(clock, nullptr);
    Page page(clock.get());
    clock->start(make_visuals(), VespTransitionsDirection::FORWARD, 300, page.callback());
    // start() on the null clock leaves it idle: no timer, no repaint request and nothing drawn,
    // although the motion would have had nine frames.
    EXPECT_FALSE(clock->is_in_progress());
    EXPECT_FALSE(clock->is_ticking());
    EXPECT_FALSE(clock->paint(page.ctx, 40, 20));
    orvtest::pump_pending();
    EXPECT_TRUE(page.painted.empty());
    EXPECT_EQ(page.pixel(5, 10), 0u);
}

TEST(TransitionClock, DroppedWhileRunningCallsNothingMore) {
    FixtureLog log;
    Units units({{"good", "fade.so"}});
    std::shared_ptr<TransitionClock> clock = units.clock("fade.so");
    Page page(clock.get());
    clock->start(make_visuals(), VespTransitionsDirection::FORWARD, 300, page.callback());
    ASSERT_TRUE(orvtest::pump_until([&] { return page.painted.size() == 2; }));

    // This is the last reference, so the effect is destroyed inside reset() and its log line is
    // there at once.
    clock.reset();
    EXPECT_EQ(log.lines_starting("effect fade").back(), "effect fade destroyed");
    log.clear();
    orvtest::pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(page.painted.size(), 2u);
    EXPECT_TRUE(log.lines().empty());
}

TEST(TransitionClock, EffectHeldPastTheUnitsIsReleasedAfterThem) {
    FixtureLog log;
    Units units({{"good", "fade.so"}});
    std::shared_ptr<TransitionClock> clock = units.clock("fade.so");
    // From here on the clock is used without either unit, which is the case under test.
    units.stop();

    // The module went with the plug-in unit; the clock still holds its effect and
    // descriptor, whose code stays mapped.
    EXPECT_EQ(log.count("module fade destroyed, pluggables held 1"), 1u);
    EXPECT_EQ(log.count("effect fade destroyed"), 0u);
    // The effect still has to run to its end through code from the module's file, although the
    // module object is gone.
    Page page(clock.get());
    clock->start(make_visuals(), VespTransitionsDirection::FORWARD, 100, page.callback());
    ASSERT_TRUE(orvtest::pump_until([&] { return !clock->is_ticking(); }));
    clock.reset();
    // Dropping the clock releases the effect and the descriptor, so both lines appear now and not
    // when the units stopped.
    EXPECT_EQ(log.count("effect fade destroyed"), 1u);
    EXPECT_EQ(log.count("pluggable " + effect_id("fade.so") + " destroyed"), 1u);
}
