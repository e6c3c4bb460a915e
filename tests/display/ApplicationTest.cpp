/*
 * Drives Application through real GTK main loops and checks when its starting and exiting signals
 * fire. Work that has to happen while a loop is up is queued as an idle callback before start(),
 * because start() blocks until that loop has ended. The cases that call panic() run inside
 * EXPECT_EXIT: panic ends the process, so its effects can be read only from the exit status and
 * stderr.
 */
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Application.h"
#include "support/TestSupport.h"

namespace {

// A fresh application per test; the process-wide singleton is left to the panic
// cases, which run in their own processes.
class TestApplication : public Application {
public:
    // Filled by the overridden default handlers, apart from what connected handlers record, so a
    // test can check both kinds for the same emission.
    std::vector<std::string> defaults;

protected:
    void on_starting() override { defaults.push_back("default starting"); }
    void on_exiting(bool panicked) override {
        defaults.push_back(panicked ? "default exiting(1)" : "default exiting(0)");
    }
};

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display"; }

    // Runs fn from an idle callback of the running loop.
    static void at_idle(std::function<void()> fn) {
        Glib::signal_idle().connect_once([fn]() { fn(); });
    }
};

} // namespace

TEST_F(ApplicationTest, ExitEmitsOnceBeforeTheLoopQuits) {
    TestApplication app;
    orvtest::SignalRecorder events;
    app.signal_starting().connect([&] { events.record("starting"); });
    app.signal_exiting().connect([&](bool panicked) {
        // gtk_main_level() is 1 inside this loop and 0 once it has ended, so "at level 1" proves
        // that the signal comes before the loop is left.
        events.record(std::string(panicked ? "exiting(1)" : "exiting(0)") + " at level " +
                      std::to_string(gtk_main_level()));
    });
    app.exit(); // not running yet: nothing
    EXPECT_TRUE(events.events().empty());
    at_idle([&] {
        EXPECT_TRUE(app.is_running());
        app.start(); // already running: returns at once, emits nothing
        // The signal is emitted inside this call, which then returns here: "exiting(0)" is
        // recorded before "after exits", and the second call adds nothing.
        app.exit();
        app.exit();
        events.record("after exits");
    });
    app.start();
    events.record("returned");
    app.exit(); // the loop has ended: nothing
    EXPECT_FALSE(app.is_running());
    EXPECT_EQ(events.events(),
              (std::vector<std::string>{"starting", "exiting(0) at level 1", "after exits", "returned"}));
    EXPECT_EQ(app.defaults, (std::vector<std::string>{"default starting", "default exiting(0)"}));
}

TEST_F(ApplicationTest, TerminateExitsTheSingletonsLoop) {
    Application *app = Application::get_instance();
    EXPECT_EQ(app, Application::get_instance());
    int exits = 0;
    app->signal_exiting().connect([&](bool panicked) {
        EXPECT_FALSE(panicked);
        exits++;
    });
    // Without this callback nothing would end the loop and start() would not return.
    at_idle([] { Application::terminate(); });
    app->start();
    Application::terminate(); // after the loop: nothing
    EXPECT_EQ(exits, 1);
}

TEST_F(ApplicationTest, PanicEndsWithStatusOneAfterExitingOnce) {
    // The pattern allows no further # after the first line, so a second emission, printed as
    // "exiting #2", would fail the match.
    EXPECT_EXIT(
        {
            int count = 0;
            Application::get_instance()->signal_exiting().connect(
                [&](bool panicked) { fprintf(stderr, "exiting #%d panicked=%d\n", ++count, panicked ? 1 : 0); });
            Application::panic();
        },
        testing::ExitedWithCode(1), "exiting #1 panicked=1\n[^#]*$");
}

TEST_F(ApplicationTest, PanicAfterExitDoesNotEmitAgain) {
    // The normal exit prints panicked=0 as #1. Had panic() emitted as well, "exiting #2
    // panicked=1" would follow and break the match.
    EXPECT_EXIT(
        {
            Application *app = Application::get_instance();
            int count = 0;
            app->signal_exiting().connect(
                [&](bool panicked) { fprintf(stderr, "exiting #%d panicked=%d\n", ++count, panicked ? 1 : 0); });
            at_idle([app] { app->exit(); });
            app->start();
            Application::panic();
        },
        testing::ExitedWithCode(1), "exiting #1 panicked=0\n[^#]*$");
}

TEST_F(ApplicationTest, PanicWithoutAnInstanceStillEndsWithStatusOne) {
    EXPECT_EXIT(Application::panic(), testing::ExitedWithCode(1), "");
}
