// The screensaver client against a service of another process on a bus of its
// own (a private dbus-daemon per case), a bus where nobody serves the
// screensaver, and an address where there is no bus. GIO keeps one session
// connection per process, so each client runs in a child of its own.
#include "support/TestPaths.h"
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Screensaver.h"
#include "commands/CommandTestSupport.h"
#include "support/FileLines.h"
#include "support/TestSupport.h"

namespace {

// One line of a child's standard output, or "" after `timeout_ms` or at its end.
std::string read_line(int fd, int timeout_ms) {
    std::string line;
    char c = 0;
    struct pollfd watched = {fd, POLLIN, 0};
    while (poll(&watched, 1, timeout_ms) > 0 && read(fd, &c, 1) == 1) {
        if (c == '\n')
            return line;
        line += c;
    }
    return "";
}

// A program started with its standard output on a pipe; ended with SIGTERM.
class Process {
public:
    Process(const std::vector<std::string> &argv, const std::string &bus_address) {
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        gchar **envp = g_get_environ();
        if (!bus_address.empty())
            envp = g_environ_setenv(envp, "DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), TRUE);
        GError *error = nullptr;
        started_ = g_spawn_async_with_pipes(nullptr, args.data(), envp,
                                            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                            nullptr, &pid_, nullptr, &out_, nullptr, &error);
        g_strfreev(envp);
        if (error != nullptr) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
            g_error_free(error);
        }
    }
    ~Process() { stop(); }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    std::string first_line() const { return started_ ? read_line(out_, 10000) : ""; }
    // Ends the program; its exit status (-1 when it was not running or was killed).
    int stop() {
        if (!started_)
            return status_;
        started_ = false;
        kill(pid_, SIGTERM);
        int wait_status = 0;
        waitpid(pid_, &wait_status, 0);
        close(out_);
        status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        return status_;
    }

private:
    bool started_ = false;
    GPid pid_ = 0;
    int out_ = -1;
    int status_ = -1;
};

// A session bus of the case's own.
class PrivateBus {
public:
    PrivateBus() : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, "") {
        address_ = daemon_.first_line();
    }
    const std::string &address() const { return address_; }

private:
    Process daemon_;
    std::string address_;
};

// The recording service on a bus, owning the screensaver's name; `mode` is one of
// its options ("--fail-inhibit", "--answer-text") or "".
class RecordingService {
public:
    RecordingService(const PrivateBus &bus, const std::string &mode)
        : log_(orvtest::make_temp_dir("screensaver") + "/calls.log"), process_(arguments(log_, mode), bus.address()) {
        ready_ = process_.first_line() == "ready";
    }
    bool ready() const { return ready_; }
    std::vector<std::string> calls() const { return orvtest::read_lines(log_); }
    // Ends the service; true when it ended cleanly.
    bool stop() { return process_.stop() == 0; }

private:
    static std::vector<std::string> arguments(const std::string &log, const std::string &mode) {
        std::vector<std::string> argv = {ORVANTELLO_BUILD_DIR "/tests/export-screensaver-service", log};
        if (!mode.empty())
            argv.push_back(mode);
        return argv;
    }

    std::string log_;
    Process process_;
    bool ready_ = false;
};

// Runs body in a child whose session bus is the one at `address`.
void as_client_of(const std::string &address, const std::function<void()> &body) {
    const orvtest::ChildResult child = orvtest::run_in_child([&] {
        g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
        body();
        std::fflush(stdout);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(child.status, 0) << child.output;
}

size_t count_at(const orvtest::LogCapture &log, GLogLevelFlags level) {
    size_t n = 0;
    for (const orvtest::LogCapture::Line &line : log.lines())
        n += (line.level & level) != 0 ? 1 : 0;
    return n;
}

TEST(ScreensaverTest, OneInhibitionIsHeldAtATime) {
    // Forks a child, which would share an X connection other tests of the program opened.
    ORVTEST_RUN_ALONE();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    RecordingService service(bus, "");
    ASSERT_TRUE(service.ready());
    as_client_of(bus.address(), [&] {
        orvtest::LogCapture log;
        std::shared_ptr<Screensaver> screensaver = Screensaver::create();
        ASSERT_TRUE(screensaver);
        // Nothing is held: nothing to release.
        screensaver->uninhibit();
        EXPECT_TRUE(service.calls().empty());
        // The second request finds the first one held.
        screensaver->inhibit("Playing slideshow");
        screensaver->inhibit("Playing slideshow");
        screensaver->uninhibit();
        // Released: the cookie is gone, so nothing more is sent.
        screensaver->uninhibit();
        EXPECT_EQ(service.calls(), (std::vector<std::string>{"Inhibit Orvantello|Playing slideshow", "UnInhibit 7"}));
        // And a new inhibition can be asked for.
        screensaver->inhibit("again");
        EXPECT_EQ(service.calls().back(), "Inhibit Orvantello|again");
        EXPECT_EQ(count_at(log, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)), 0u) << log.dump();
    });
    EXPECT_TRUE(service.stop()) << "the service ends cleanly, its registration ended";
}

TEST(ScreensaverTest, AFailedInhibitionHoldsNoCookie) {
    // Forks a child, which would share an X connection other tests of the program opened.
    ORVTEST_RUN_ALONE();
    struct Case {
        const char *mode;
        const char *told; // in the warning
    };
    const std::vector<Case> cases = {
        {"--fail-inhibit", "inhibition refused"}, // an error answer
        {"--answer-text", "instead of a cookie"}, // an answer that holds no cookie
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        PrivateBus bus;
        ASSERT_FALSE(bus.address().empty());
        RecordingService service(bus, c.mode);
        ASSERT_TRUE(service.ready());
        as_client_of(bus.address(), [&] {
            orvtest::LogCapture log;
            std::shared_ptr<Screensaver> screensaver = Screensaver::create();
            ASSERT_TRUE(screensaver);
            screensaver->inhibit("Playing slideshow");
            EXPECT_EQ(log.count("Unable to inhibit screensaver: ", G_LOG_LEVEL_WARNING), 1u) << log.dump();
            EXPECT_TRUE(log.contains(c.told)) << log.dump();
            screensaver->uninhibit();
            // Still not held: the next inhibit asks again.
            screensaver->inhibit("Playing slideshow");
            EXPECT_EQ(service.calls(), (std::vector<std::string>{"Inhibit Orvantello|Playing slideshow",
                                                                 "Inhibit Orvantello|Playing slideshow"}));
            EXPECT_EQ(count_at(log, G_LOG_LEVEL_CRITICAL), 0u) << log.dump();
        });
        EXPECT_TRUE(service.stop());
    }
}

// A control that answers without recording, for the registration's own test.
class SilentControl : public ScreensaverControl {
public:
    guint32 Inhibit(const std::string &, const std::string &) override { return 1; }
    void UnInhibit(guint32) override {}
};

TEST(ScreensaverTest, ARegistrationHoldsItsObjectUntilItEnds) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    GError *error = nullptr;
    GDBusConnection *connection =
        g_dbus_connection_new_for_address_sync(bus.address().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    ASSERT_NE(connection, nullptr) << error->message;
    auto control = std::make_shared<SilentControl>();
    const guint id = ScreensaverControl::register_object(control, connection, "/org/gnome/ScreenSaver");
    EXPECT_NE(id, 0u);
    EXPECT_EQ(control.use_count(), 2);
    // A second object at the same path is refused; what it was given is let go
    // (the sanitizers see a leak or a second release).
    auto other = std::make_shared<SilentControl>();
    try {
        ScreensaverControl::register_object(other, connection, "/org/gnome/ScreenSaver");
        ADD_FAILURE() << "a second registration at the path";
    } catch (const Glib::Error &err) {
        EXPECT_TRUE(err.matches(G_IO_ERROR, G_IO_ERROR_EXISTS)) << err.what();
    }
    EXPECT_EQ(other.use_count(), 1);
    EXPECT_TRUE(g_dbus_connection_unregister_object(connection, id));
    EXPECT_TRUE(orvtest::pump_until([&] { return control.use_count() == 1; }));
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

TEST(ScreensaverTest, WithoutAServiceTheSlideshowOnlyWarns) {
    // Forks a child, which would share an X connection other tests of the program opened.
    ORVTEST_RUN_ALONE();
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    struct Case {
        const char *name;
        std::string address;
        std::vector<std::string> warnings; // in order, one each
    };
    const std::vector<Case> cases = {
        {"no bus at the address",
         "unix:path=" + std::string(g_get_home_dir()) + "/no-bus-here",
         {"Unable to obtain connection to screensaver control: "}},
        {"a bus where nobody serves the screensaver", bus.address(), {"Unable to inhibit screensaver: "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        as_client_of(c.address, [&] {
            orvtest::LogCapture log;
            std::shared_ptr<Screensaver> screensaver = Screensaver::create();
            ASSERT_TRUE(screensaver) << "the slideshow still gets its client";
            screensaver->inhibit("Playing slideshow");
            screensaver->uninhibit();
            std::vector<std::string> warnings;
            for (const orvtest::LogCapture::Line &line : log.lines())
                if ((line.level & G_LOG_LEVEL_WARNING) != 0)
                    warnings.push_back(line.text);
            ASSERT_EQ(warnings.size(), c.warnings.size()) << log.dump();
            for (size_t i = 0; i < warnings.size(); i++)
                EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << warnings[i];
            EXPECT_EQ(count_at(log, G_LOG_LEVEL_CRITICAL), 0u) << log.dump();
        });
    }
}

} // namespace
