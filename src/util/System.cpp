/*
 * Thin, stateless wrappers that turn the answers of sysconf, GIO and GTK, and a raw wait status,
 * into plain values or a thrown error.
 */
#include "util/System.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include "Debug.h"

int number_of_processors() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count <= 0 ? 1 : static_cast<int>(count);
}

Glib::RefPtr<Gio::File> get_sys_install_dir(const Glib::RefPtr<Gio::File> &exec_dir) {
    CHECK_OR_RETURN_VAL(exec_dir, Glib::RefPtr<Gio::File>());
    Glib::RefPtr<Gio::File> prefix = Gio::File::create_for_path("/usr");
    return exec_dir->has_prefix(prefix) ? prefix : Glib::RefPtr<Gio::File>();
}

void sys_show_uri(const Glib::RefPtr<Gdk::Screen> &screen, const std::string &uri) {
    CHECK_OR_RETURN(screen);
    GError *error = nullptr;
    // On failure GTK fills error, and throw_exception takes ownership of it.
    if (!gtk_show_uri(screen->gobj(), uri.c_str(), GDK_CURRENT_TIME, &error))
        Glib::Error::throw_exception(error);
}

int posix_wexitstatus(int status) {
    // Exit code 3 arrives as 768, and 768 >> 8 is 3.
    return (status >> 8) & 0xFF;
}

void util_init() {}

void util_terminate() {}
