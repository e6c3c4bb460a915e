// Helpers shared by every test suite.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orvtest {

// Points HOME and the XDG folders at an empty folder for as long as it lives and
// removes the folder afterwards. The test main makes one around every test; each
// has the same path within one process.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    const std::string &path() const { return path_; }
    std::string config_dir() const { return path_ + "/.config"; }
    std::string data_dir() const { return path_ + "/.local/share"; }
    std::string cache_dir() const { return path_ + "/.cache"; }

    // The TempHome of the running test (made by the test main).
    static TempHome *current();

private:
    std::string path_;
    pid_t owner_pid_; // a forked child that exits must not remove its parent's home
    std::vector<std::pair<std::string, std::string>> saved_;
    std::vector<std::string> unset_;
};

// Makes a fresh folder under the running test's home; returns its path.
std::string make_temp_dir(const std::string &name = "case");
// Removes a file or folder tree.
void remove_tree(const std::string &path);
// Writes and reads whole files.
void write_file(const std::string &path, const std::string &contents);
std::string read_file(const std::string &path);
// The names in a folder; none when it cannot be listed.
std::set<std::string> names_in(const std::string &folder);
// The lower-case hexadecimal MD5 of the bytes, by GLib.
std::string md5_of(const std::string &contents);

// Runs the default main context until cond() is true or the time-out passes;
// returns cond() at the end. The time-out is only a fail-safe: a sanitized test
// beside a second copy of the suite can take many times its idle time.
bool pump_until(const std::function<bool()> &cond, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Keys and pointer moves of tests that run side by side must not meet, nor may
// their windows cover each other: gives this test process an X server of its
// own (once: GDK keeps its first display), which ends with the process's last
// connection. Call before GTK is initialised; fails the test when Xvfb does not
// start.
void start_private_display();
// Opens a connection to the X display `name` that stays open until the process
// ends; false when the display cannot be reached.
bool hold_display(const std::string &name);
// Whether some client holds the pointer grabbed, as the X server of DISPLAY sees
// it. GDK forgets a grab of its own only at the next event it translates, so after
// a drag that ended outside the process's windows gdk_pointer_is_grabbed() can
// stay true though the server let go; on a private display this answers for the
// test process alone.
bool pointer_grabbed_on_server();
// Runs the default main context for the given time.
void pump_for(std::chrono::milliseconds duration);
// Runs whatever is pending on the default main context, without blocking.
void pump_pending();

// Collects every GLib log message (any domain, any level but error) while it lives.
class LogCapture {
public:
    struct Line {
        GLogLevelFlags level;
        std::string domain;
        std::string text;
    };
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<Line> lines() const;
    // True when a line at `level` (any level when 0) contains `fragment`.
    bool contains(const std::string &fragment, int level = 0) const;
    size_t count(const std::string &fragment, int level = 0) const;
    void clear();
    std::string dump() const;

private:
    static void handler(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer self);
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    GLogFunc old_default_ = nullptr;
    gpointer old_default_data_ = nullptr;
    std::vector<std::pair<const char *, guint>> handler_ids_;
};

// Records signal emissions in order: connect recorder.slot<Args...>("name") to
// each signal and compare recorder.events() with the expected sequence.
class SignalRecorder {
public:
    template <typename... Args> std::function<void(Args...)> slot(std::string name) {
        return [this, name](Args...) { events_.push_back(name); };
    }
    void record(std::string event) { events_.push_back(std::move(event)); }
    const std::vector<std::string> &events() const { return events_; }
    void clear() { events_.clear(); }

private:
    std::vector<std::string> events_;
};

// Writes an image of the given size, filled with one colour (0xRRGGBB), in a
// gdk-pixbuf save format ("jpeg", "png", "tiff", "bmp", "ico"); returns its path.
std::string make_image_file(const std::string &path, int width, int height, const std::string &format,
                            guint32 rgb = 0x336699, bool alpha = false);
// A pixbuf of the given size filled with one colour.
GdkPixbuf *make_pixbuf(int width, int height, guint32 rgb = 0x336699, bool alpha = false);
// Writes a PNG of a few dozen bytes whose header claims an RGBA image of the given
// size, with far too little image data for it; returns its path.
std::string write_claiming_png(const std::string &path, uint32_t width, uint32_t height);
// The same for a baseline JPEG: one of 16 by 16 pixels whose frame header claims
// the given size (at most 65535 each way).
std::string write_claiming_jpeg(const std::string &path, uint16_t width, uint16_t height);

// The result of running a function in a child process.
struct ChildResult {
    int status = -1;       // exit status; 128 + signal number when killed by a signal
    bool signaled = false; // ended by a signal
    std::string output;    // standard output and standard error together
};

// For cases that set up per-process state that no test can take back (settings
// read once, GStreamer's registry, gdk-pixbuf's loaders, caches made once with
// the first test's folders): when other tests share this process, runs the
// running test alone in a fresh process of this test program and records that
// run's outcome here, and answers true (the caller then skips the test's body);
// false when this process runs no other test, so the body runs here.
bool run_alone();

// Runs fn in a forked child; the child ends with fn's return value. Use for cases
// that change per-process state (directories, log set-up, GLib's cached folders).
// Before forking it lets the process's idle thread-pool threads end (about 0.6 s),
// so that the child's pool jobs run.
ChildResult run_in_child(const std::function<int()> &fn);
// The same as the unprivileged user nobody (root ignores file modes).
ChildResult run_as_nobody(const std::function<int()> &fn);
// The same in a child whose files cannot grow past `bytes`: a write beyond fails
// with EFBIG (SIGXFSZ is ignored) instead of ending the child, a write cut off
// half way. A child that cannot set the limit ends with status 10.
ChildResult run_with_file_size_limit(size_t bytes, const std::function<int()> &fn);

// A gdk-pixbuf module file in a fresh folder of the test's home that lists only
// the machine's loader modules of these names ("tiff", "heif", "webp"), made by
// gdk-pixbuf's own query program; with no names it lists none, so that only the
// built-in JPEG and PNG decoders remain. "" when it cannot be made.
std::string make_loader_module_file(const std::vector<std::string> &modules);
// The status run_with_loaders gives when gdk-pixbuf had read its module list
// before the child began, so that the set cannot be changed: the case skips.
constexpr int LOADERS_READ_BEFORE = 77;
// Runs fn in a child whose gdk-pixbuf knows only the named loader modules.
ChildResult run_with_loaders(const std::vector<std::string> &modules, const std::function<int()> &fn);

// Runs a command line through the shell; returns its exit status and output.
ChildResult run_command(const std::string &command);

// The folder of real camera and editor files, or "" when it is not there.
std::string fixtures_dir();
// The folder of crafted files that once made a layer misbehave, or "" when it is
// not there.
std::string hostile_fixtures_dir();

// Sets a process locale category for as long as it lives (tests of formatting).
class ScopedLocale {
public:
    explicit ScopedLocale(const char *name, int category = LC_ALL);
    ~ScopedLocale();
    bool ok() const { return ok_; }

private:
    int category_;
    std::string saved_;
    bool ok_;
};

// Sets an environment variable for as long as it lives.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_;
    std::string old_;
};

} // namespace orvtest

// The first statement of a test that must have its process to itself.
#define ORVTEST_RUN_ALONE()                                                                                            \
    do {                                                                                                               \
        if (::orvtest::run_alone())                                                                                    \
            return;                                                                                                    \
    } while (0)
