/*
 * Prepares the process a fuzz target runs in and hands it its input as a real file. init silences
 * the log first, then makes the folder, points the environment into it, and only after that starts
 * the C++ layers of GLib and GTK. The folder's path is the one piece of shared state: the loader
 * cache, the input file and the removal at exit all build on it, so init has to run before the
 * other functions. Errors found on the way end the process through fail, not through an exception.
 */
#include "FuzzSupport.h"

#include <gdkmm/pixbuf.h>
#include <giomm/init.h>
#include <glib/gstdio.h>
#include <glibmm/init.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace orvfuzz {

namespace {

std::string folder;

void drop_message(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// HANDLED without any output drops the message; only levels with the error bit, which are fatal in
// GLib, reach the default writer.
GLogWriterOutput write_errors_only(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer data) {
    if ((level & G_LOG_LEVEL_ERROR) == 0)
        return G_LOG_WRITER_HANDLED;
    return g_log_writer_default(level, fields, count, data);
}

// A symlink is removed as a link and never followed, so deletion stays inside the tree. A folder
// is emptied first because g_rmdir refuses one with entries.
void remove_tree(const std::string &path) {
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) && !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) {
        if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
            while (const gchar *name = g_dir_read_name(dir))
                remove_tree(path + "/" + name);
            g_dir_close(dir);
        }
        g_rmdir(path.c_str());
    } else {
        g_remove(path.c_str());
    }
}

void remove_folder() {
    if (!folder.empty())
        remove_tree(folder);
}

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "fuzz set-up: %s\n", what.c_str());
    std::abort();
}

} // namespace

void init() {
    // Structured log calls go straight to the writer function, while g_log calls pass through
    // handlers, so both routes are covered.
    g_log_set_writer_func(&write_errors_only, nullptr, nullptr);
    g_log_set_default_handler(&drop_message, nullptr);
    g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR), &drop_message,
                      nullptr);

    GError *error = nullptr;
    gchar *made = g_dir_make_tmp("orvantello-fuzz-XXXXXX", &error);
    if (made == nullptr)
        fail(error->message);
    folder = made;
    g_free(made);
    std::atexit(&remove_folder);

    // Settings, data and caches that a target's code looks for stay inside the
    // folder, never the user's own.
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        g_setenv(variable, folder.c_str(), TRUE);

    Glib::init();
    Gio::init();
    // The C++ wrappers of the GTK family's types, as the program sets them up
    // (no display is opened): without them no GdkPixbuf can be wrapped, so every
    // decoded image would come back null and the one handed over be lost.
    Gtk::Main::init_gtkmm_internals();
    if (!Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1))
        fail("no wrapper for GdkPixbuf");
}

const std::string &temp_dir() {
    return folder;
}

void use_own_pixbuf_loaders() {
    const char *const modules[] = {"tiff", "bmp", "gif"};
    std::string command = GDK_PIXBUF_QUERY_LOADERS;
    for (const char *module : modules)
        command += std::string(" " GDK_PIXBUF_MODULE_DIR "/libpixbufloader-") + module + ".so";

    gchar *output = nullptr;
    gint status = 0;
    GError *error = nullptr;
    if (!g_spawn_command_line_sync(command.c_str(), &output, nullptr, &status, &error))
        fail(error->message);
    const std::string cache = output != nullptr ? output : "";
    g_free(output);
    // The spawn call succeeds even when the program exits with a failure, so the exit status is
    // tested separately.
    if (!g_spawn_check_wait_status(status, nullptr) || cache.find("libpixbufloader-gif") == std::string::npos)
        fail("no loader cache from " + command);

    const std::string path = folder + "/loaders.cache";
    if (!g_file_set_contents(path.c_str(), cache.data(), static_cast<gssize>(cache.size()), &error))
        fail(error->message);
    g_setenv("GDK_PIXBUF_MODULE_FILE", path.c_str(), TRUE);
}

Glib::RefPtr<Gio::File> write_input(const uint8_t *data, size_t size) {
    const std::string path = folder + "/input";
    FILE *out = std::fopen(path.c_str(), "wb");
    // An empty input skips fwrite and still leaves an empty file. fclose is tested because
    // buffered bytes may fail to reach the disk only there.
    if (out == nullptr || (size > 0 && std::fwrite(data, 1, size, out) != size) || std::fclose(out) != 0)
        fail("cannot write " + path);
    return Gio::File::create_for_path(path);
}

} // namespace orvfuzz
