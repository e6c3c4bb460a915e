#include "Debug.h"

#include <glibmm/exceptionhandler.h>

#include <typeinfo>

namespace orv {

namespace {

const char *domain_name(GQuark domain) {
    const char *name = g_quark_to_string(domain);
    return name ? name : "(null)";
}

void log_error_with(const char *what, const char *file, int line, const Glib::Error &err) {
    g_log(nullptr, G_LOG_LEVEL_CRITICAL, "file %s: line %d: %s: %s (%s, %d)", file, line, what, err.what().c_str(),
          domain_name(err.domain()), err.code());
}

} // namespace

void log_uncaught_error(const char *file, int line, const Glib::Error &err) {
    log_error_with("uncaught error", file, line, err);
}

void log_unexpected_error(const char *file, int line, const Glib::Error &err) {
    log_error_with("unexpected error", file, line, err);
}

void log_uncaught_exception(const char *file, int line, std::exception_ptr ep) {
    try {
        std::rethrow_exception(ep);
    } catch (const Glib::Error &err) {
        log_uncaught_error(file, line, err);
    } catch (const std::exception &e) {
        g_log(nullptr, G_LOG_LEVEL_CRITICAL, "file %s: line %d: uncaught error: %s (%s, %d)", file, line, e.what(),
              typeid(e).name(), 0);
    } catch (...) {
        g_log(nullptr, G_LOG_LEVEL_CRITICAL, "file %s: line %d: uncaught error: %s (%s, %d)", file, line,
              "unknown exception", "unknown", 0);
    }
}

void install_exception_handler() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    Glib::add_exception_handler([] { log_uncaught_exception(__FILE__, __LINE__, std::current_exception()); });
}

} // namespace orv
