// Pieces of the benchmarks that run the program itself (startup::main) in a fresh
// child process of the benchmark program, under the virtual display: the child
// modes and their one result line, a private home, catalogues of photos over hard
// links to one real file, their first screen of thumbnails, a script of steps the
// child runs on the program's main loop, and keys given to the program's window.
//
// A program using it names ORVANTELLO_BUILD_DIR in its bench/<name>.cmake, so
// that the program finds the build folder's resources.
#pragma once

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <giomm/init.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "BenchSupport.h"
#include "CheckerboardLayout.h"
#include "Config.h"
#include "MediaDataRepresentation.h"
#include "Orientation.h"
#include "Page.h"
#include "Photo.h"
#include "Startup.h"
#include "ThumbnailCache.h"
#include "db/Db.h"
#include "db/PhotoTable.h"
#include "library/LibraryWindow.h"
#include "photos/PhotoFileFormat.h"

namespace programbench {

constexpr const char CHILD_MODE[] = "--orv-child=";

// The benchmark program's own file, for its children.
inline std::string self_path;

using Values = std::map<std::string, double>;

using benchsupport::make_dir;
using benchsupport::remove_tree;

// A home of its own for the children (the settings and plug-in folders go there);
// returns it for removal at the end.
inline std::string use_private_home() {
    const std::string home = make_dir("home");
    g_setenv("HOME", home.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), TRUE);
    return home;
}

// The parent's main(): notes this program's path for the children, gives them a
// private home, and runs the benchmarks.
inline int run_parent(int argc, char **argv) {
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    self_path = self ? self : argv[0];
    g_free(self);
    const std::string home = use_private_home();
    return benchsupport::run_image_benchmarks(argc, argv, [&home] { remove_tree(home); });
}

// The mode of a child (argv[1] is "--orv-child=MODE"), or "" in the parent.
inline std::string child_mode(int argc, char **argv) {
    if (argc < 2 || std::strncmp(argv[1], CHILD_MODE, std::strlen(CHILD_MODE)) != 0)
        return {};
    return argv[1] + std::strlen(CHILD_MODE);
}

// Runs this program again in the mode with the arguments and answers the values of
// its "ORV_RESULT key=value ..." line; a child that ends without one, or with
// "ORV_RESULT error ...", throws with what it said.
inline Values run_child(const std::string &mode, const std::vector<std::string> &args) {
    std::vector<std::string> words = {self_path, CHILD_MODE + mode};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<gchar *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    gchar *out = nullptr;
    gint status = 0;
    GError *error = nullptr;
    // ORV_BENCH_CHILD_LOG keeps the children's messages on the terminal.
    const GSpawnFlags flags = g_getenv("ORV_BENCH_CHILD_LOG") ? G_SPAWN_DEFAULT : G_SPAWN_STDERR_TO_DEV_NULL;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &out, nullptr, &status, &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error(message);
    }
    const std::string output = out ? out : "";
    g_free(out);
    const size_t at = output.rfind("ORV_RESULT ");
    if (at == std::string::npos)
        throw std::runtime_error("the " + mode + " child ended without a result (wait status " +
                                 std::to_string(status) + "): " + output);
    const std::string line = output.substr(at + 11, output.find('\n', at) - at - 11);
    if (line.rfind("error", 0) == 0)
        throw std::runtime_error("the " + mode + " child: " + line);
    Values values;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t end = std::min(line.find(' ', pos), line.size());
        const std::string pair = line.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            values[pair.substr(0, eq)] = std::atof(pair.c_str() + eq + 1);
        pos = end + 1;
    }
    return values;
}

// In a child: the result line, then the end of the process (nothing is torn down).
[[noreturn]] inline void report(const Values &values) {
    std::string line = "ORV_RESULT";
    for (const auto &[key, value] : values) {
        char number[64];
        std::snprintf(number, sizeof number, "%.6f", value);
        line += " " + key + "=" + number;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    _exit(0);
}

[[noreturn]] inline void fail(const std::string &message) {
    std::printf("ORV_RESULT error %s\n", message.c_str());
    std::fflush(stdout);
    _exit(1);
}

// In a child: a fail-safe that ends it with an error after the seconds.
inline void set_deadline(int seconds, const std::string &what) {
    auto *text = new std::string(what);
    g_timeout_add_seconds_full(
        G_PRIORITY_HIGH, static_cast<guint>(seconds),
        [](gpointer data) -> gboolean { fail("deadline passed: " + *static_cast<std::string *>(data)); }, text,
        nullptr);
}

inline double seconds_since(gint64 start_us) {
    return static_cast<double>(g_get_monotonic_time() - start_us) / 1e6;
}

// ---- catalogues ----

inline std::string catalogue_path(const std::string &data_dir) {
    return data_dir + "/data/photo.db";
}

// Opens the data folder's catalogue (made with its schema when new) and the
// settings the program reads; the welcome dialog is turned off.
inline void open_catalogue(const std::string &data_dir) {
    Gio::init();
    AppDirs::set_data_dir(data_dir);
    AppDirs::verify_data_dir();
    g_mkdir_with_parents((data_dir + "/data").c_str(), 0700);
    DatabaseTable::init(catalogue_path(data_dir).c_str());
    db::verify_database(nullptr, nullptr);
    Config::get_instance()->set_show_welcome_dialog(false);
}

// Adds count photo rows over copies of one JPEG of that size in folders of 1,000
// under `folder` (hard links within a folder), one minute of exposure apart, the newest last, each row
// with the file's size and time, so that the library's check of the files finds
// them as recorded. Returns the rows' ids in order.
inline std::vector<PhotoID> add_photos_over(const std::string &file, const Dimensions &dim, const std::string &folder,
                                            int count) {
    GStatBuf st;
    if (g_stat(file.c_str(), &st) != 0)
        throw std::runtime_error("no file " + file);
    gchar *bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), &bytes, &length, nullptr))
        throw std::runtime_error("cannot read " + file);
    const std::string content(bytes, length);
    g_free(bytes);
    PhotoTable *table = PhotoTable::get_instance();
    std::vector<PhotoID> ids;
    std::string first;
    DatabaseTable::begin_transaction();
    for (int i = 0; i < count; i++) {
        const std::string dir = folder + "/" + std::to_string(i / 1000);
        const std::string path = dir + "/IMG_" + std::to_string(i) + ".JPG";
        // A file has at most 65,000 links: each folder's first photo is a copy
        // with the file's time, the folder's others are links to it.
        if (i % 1000 == 0) {
            g_mkdir_with_parents(dir.c_str(), 0700);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            if (!g_file_set_contents(path.c_str(), content.data(), static_cast<gssize>(content.size()), nullptr) ||
                utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
                throw std::runtime_error("cannot write " + path);
            first = path;
        } else if (link(first.c_str(), path.c_str()) != 0) {
            throw std::runtime_error("cannot link " + path);
        }
        PhotoRow row;
        row.master.filepath = path;
        row.master.filesize = st.st_size;
        row.master.timestamp = st.st_mtime;
        row.master.file_format = PhotoFileFormat::JFIF;
        row.master.dim = dim;
        row.master.original_orientation = Orientation::TOP_LEFT;
        row.exposure_time = 1600000000 + static_cast<int64_t>(i) * 60;
        row.import_id = ImportID(1650000000);
        gchar *md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, path.c_str(), -1);
        row.md5 = md5;
        g_free(md5);
        row.title = "Photo " + std::to_string(i);
        ids.push_back(table->add(row));
    }
    DatabaseTable::commit_transaction();
    DatabaseTable::checkpoint();
    return ids;
}

// Stores flat thumbnails of both sizes for the newest `count` photos, the ones
// the Library page shows first.
inline void store_thumbnails_of_newest(int count) {
    ThumbnailCache::init();
    LibraryPhoto::init();
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    for (const auto &object : library_photo_global->get_all())
        photos.push_back(std::static_pointer_cast<LibraryPhoto>(object));
    std::sort(photos.begin(), photos.end(),
              [](const auto &a, const auto &b) { return a->get_exposure_time() > b->get_exposure_time(); });
    photos.resize(std::min<size_t>(photos.size(), static_cast<size_t>(count)));
    for (const auto &photo : photos) {
        for (ThumbnailCacheSize size : {ThumbnailCacheSize::BIG, ThumbnailCacheSize::MEDIUM}) {
            const Dimensions dim = photo->get_dimensions().get_scaled(thumbnail_cache_size::get_scale(size), false);
            GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, dim.width, dim.height);
            gdk_pixbuf_fill(pixbuf, 0x336699ff + static_cast<guint32>(photo->get_exposure_time() % 97) * 0x10000);
            const std::string path = ThumbnailCache::get_path(*photo, size);
            gchar *dir = g_path_get_dirname(path.c_str());
            g_mkdir_with_parents(dir, 0700);
            g_free(dir);
            const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
            g_object_unref(pixbuf);
            if (!saved)
                throw std::runtime_error("cannot store " + path);
        }
    }
}

// ---- the program ----

// In a child: runs the program over the data folder with the options (each a whole
// argument, "--import=DIR" for one). Returns once its main loop ended.
inline void run_program(const std::string &data_dir, const std::vector<std::string> &options = {}) {
    std::vector<std::string> words = {ORVANTELLO_BUILD_DIR "/orvantello", "--datadir=" + data_dir};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    startup::main(static_cast<int>(words.size()), argv.data());
}

// A script of steps run on the program's main loop: each step waits until its
// condition holds (checked every 2 ms), then acts. A step's action runs in a
// main-loop turn of its own, as a user's click or key does: the next step's
// condition is checked at the next tick, never in the turn of the action before
// (a Move to Trash and its Undo in one turn would be a gap no user meets). The
// script starts when the program's main loop runs.
class Script {
public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    void then(Condition condition, Action action) { steps_.push_back({std::move(condition), std::move(action)}); }
    void then(Action action) {
        then([] { return true; }, std::move(action));
    }

    // Starts checking; the script is never destroyed (the child ends with _exit).
    void start() { g_timeout_add_full(G_PRIORITY_DEFAULT, 2, &Script::check, this, nullptr); }

private:
    struct Step {
        Condition condition;
        Action action;
    };

    static gboolean check(gpointer data) {
        auto *self = static_cast<Script *>(data);
        if (!self->steps_.empty() && self->steps_.front().condition()) {
            Step step = std::move(self->steps_.front());
            self->steps_.pop_front();
            step.action();
        }
        return self->steps_.empty() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }

    std::deque<Step> steps_;
};

// The window's current page when it is a grid page, else none.
inline CheckerboardPage *current_grid_page() {
    LibraryWindow *window = LibraryWindow::get_app();
    return window ? dynamic_cast<CheckerboardPage *>(window->get_current_page()) : nullptr;
}

// True when the grid shows tiles and every shown tile has its image.
inline bool grid_shows_thumbnails(CheckerboardLayout &layout) {
    const auto shown = layout.get_visible_items();
    if (shown.empty())
        return false;
    for (const auto &item : shown)
        if (!item->has_image())
            return false;
    return true;
}

// Calls `painted` once, at the end of the first paint of the current grid page in
// which every shown tile has its image (an empty library's first paint will do).
inline void when_grid_painted(std::function<void()> painted) {
    struct Wait {
        std::function<void()> painted;
        bool connected = false;
        bool done = false;
    };
    auto *wait = new Wait{std::move(painted)};
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 2,
        [](gpointer data) -> gboolean {
            auto *wait = static_cast<Wait *>(data);
            CheckerboardPage *page = current_grid_page();
            if (!page)
                return G_SOURCE_CONTINUE;
            CheckerboardLayout *layout = &page->get_checkerboard_layout();
            layout->signal_expose_event().connect(
                [wait, layout](GdkEventExpose *) {
                    const int count = library_photo_global ? library_photo_global->get_count() : 0;
                    if (!wait->done && (count == 0 || grid_shows_thumbnails(*layout))) {
                        wait->done = true;
                        wait->painted();
                    }
                    return false;
                },
                true);
            layout->queue_draw();
            return G_SOURCE_REMOVE;
        },
        wait, nullptr);
}

// Calls `painted` after every expose of the widget's window has been handled,
// whatever the widget's own handlers answered (a handler that paints may end the
// emission): GDK's event handler is wrapped once for all watches.
inline void watch_paints(Gtk::Widget &widget, std::function<void()> painted) {
    struct Watch {
        Gtk::Widget *widget;
        std::function<void()> painted;
    };
    static std::vector<Watch> *watches = nullptr;
    if (watches == nullptr) {
        watches = new std::vector<Watch>();
        gdk_event_handler_set(
            [](GdkEvent *event, gpointer) {
                gtk_main_do_event(event);
                if (event->type != GDK_EXPOSE)
                    return;
                for (const Watch &watch : *watches) {
                    Glib::RefPtr<Gdk::Window> window = watch.widget->get_window();
                    if (window && window->gobj() == event->expose.window)
                        watch.painted();
                }
            },
            nullptr, nullptr);
    }
    watches->push_back({&widget, std::move(painted)});
}

// Gives the key to the window as the X server would: a press and a release
// through GDK's event queue, with the hardware code of the keyval, at increasing
// times (so that a page's repeat filter sees them apart).
inline void send_key(Gtk::Window &window, guint keyval, guint state = 0) {
    static guint32 time = 1000;
    time += 1000;
    GdkKeymapKey *keys = nullptr;
    gint n_keys = 0;
    guint16 hardware = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &n_keys) && n_keys > 0)
        hardware = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent *event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
        event->key.send_event = TRUE;
        event->key.time = time;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = hardware;
        event->key.string = g_strdup("");
        gdk_event_put(event);
        gdk_event_free(event);
    }
}

} // namespace programbench
