/*
 * Runs the GTK main loop behind one lazily created object and tells observers when the loop is
 * about to start and when the program ends. start() blocks until the loop is quit; exit() notifies
 * the observers first and then quits the loop, while panic() notifies them and ends the process.
 * Both ways out share one flag, so the exiting signal goes out at most once.
 */
#include "Application.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>

#include "Debug.h"

namespace {
Application *the_application = nullptr;
}

Application::Application() = default;

Application::~Application() = default;

Application *Application::get_instance() {
    if (!the_application)
        the_application = new Application();
    return the_application;
}

void Application::init() {
    get_instance();
}

void Application::terminate() {
    get_instance()->exit();
}

void Application::on_starting() {}

void Application::on_exiting(bool) {}

void Application::start() {
    if (running_)
        return;
    running_ = true;
    starting_.emit();
    on_starting();
    gtk_main();
    running_ = false;
}

void Application::emit_exiting(bool panicked) {
    // Set before the handlers run, so a handler that calls exit() or panic() itself does not emit
    // the signal again.
    exiting_fired_ = true;
    exiting_.emit(panicked);
    on_exiting(panicked);
}

void Application::exit() {
    if (exiting_fired_ || !running_)
        return;
    emit_exiting(false);
    // Observers ran while the windows still exist; start() returns once the loop
    // has stopped.
    gtk_main_quit();
}

void Application::panic() {
    if (the_application && !the_application->exiting_fired_) {
        // A handler that throws is logged and goes no further, so the process still reaches the
        // exit below.
        try {
            the_application->emit_exiting(true);
        } catch (...) {
            orv::log_uncaught_exception(__FILE__, __LINE__, std::current_exception());
        }
    }
    std::exit(1);
}

namespace InternationalSupport {

std::string get_langpack_dir_path(const std::vector<std::string> &args) {
    if (!args.empty() && !args[0].empty()) {
        // GLib returns a newly allocated path, or null when the program is not found; null leads
        // to the system folder.
        gchar *program = g_find_program_in_path(args[0].c_str());
        if (program) {
            gchar *dir = g_path_get_dirname(program);
            gchar *langpack = g_build_filename(dir, "locale-langpack", nullptr);
            std::string result = langpack;
            bool exists = g_file_test(langpack, G_FILE_TEST_IS_DIR);
            g_free(langpack);
            g_free(dir);
            g_free(program);
            if (exists)
                return result;
        }
    }
    return "/usr/share/locale";
}

void init(const char *package_name, const std::vector<std::string> &args, const char *locale) {
    CHECK_OR_RETURN(package_name != NULL);
    CHECK_OR_RETURN(locale != NULL);
    setlocale(LC_ALL, locale);
    std::string dir = get_langpack_dir_path(args);
    bindtextdomain(package_name, dir.c_str());
    bind_textdomain_codeset(package_name, "UTF-8");
    textdomain(package_name);
}

} // namespace InternationalSupport

namespace Unit {
void init() {}
void terminate() {}
} // namespace Unit

namespace Threads {
void init() {}
void terminate() {}
} // namespace Threads
