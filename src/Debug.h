// Logging conventions shared by every source file.
//
// Each .cpp file that logs defines its prefix once, before it logs:
//     static constexpr const char LOG_PREFIX[] = "Workers";
// and every line it writes then reads "Workers:123: text".
#pragma once

#include <glib.h>
#include <glibmm/error.h>

#include <cstdio>
#include <exception>
#include <utility>

#define ORV_LOG_AT(level, fmt, ...) \
    g_log(nullptr, level, "%s:%d: " fmt, LOG_PREFIX, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define LOG_DEBUG(fmt, ...) ORV_LOG_AT(G_LOG_LEVEL_DEBUG, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_INFO(fmt, ...) ORV_LOG_AT(G_LOG_LEVEL_INFO, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_MESSAGE(fmt, ...) ORV_LOG_AT(G_LOG_LEVEL_MESSAGE, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WARNING(fmt, ...) ORV_LOG_AT(G_LOG_LEVEL_WARNING, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_CRITICAL(fmt, ...) ORV_LOG_AT(G_LOG_LEVEL_CRITICAL, fmt __VA_OPT__(, ) __VA_ARGS__)
// Logs at the error level, which GLib always treats as fatal: the process ends.
#define LOG_ERROR(fmt, ...) ORV_LOG_AT(G_LOG_LEVEL_ERROR, fmt __VA_OPT__(, ) __VA_ARGS__)

// Failed preconditions at public operations: log a critical naming the function and
// the condition ("key != NULL"), then return the neutral value.
// The condition is quoted as written, so "key != NULL" reads as the callers wrote it.
#define CHECK_OR_RETURN(cond)                                        \
    do {                                                             \
        if (G_UNLIKELY(!(cond))) {                                   \
            g_return_if_fail_warning(nullptr, G_STRFUNC, #cond);     \
            return;                                                  \
        }                                                            \
    } while (0)
#define CHECK_OR_RETURN_VAL(cond, val)                               \
    do {                                                             \
        if (G_UNLIKELY(!(cond))) {                                   \
            g_return_if_fail_warning(nullptr, G_STRFUNC, #cond);     \
            return (val);                                            \
        }                                                            \
    } while (0)

// Broken internal invariants stop the program; the message names the file, the
// line, the function and the failed condition (as written, or the given text).
#define ORV_ASSERT_TEXT(cond, text)                                                                                    \
    do {                                                                                                               \
        if (G_UNLIKELY(!(cond)))                                                                                       \
            ::orv::assertion_failed(__FILE__, __LINE__, G_STRFUNC, text);                                              \
    } while (0)
#define ORV_ASSERT(cond) ORV_ASSERT_TEXT(cond, #cond)

namespace orv {

[[noreturn]] void assertion_failed(const char *file, int line, const char *func, const char *expr);

// "file %s: line %d: uncaught error: %s (%s, %d)" for an error that an operation
// neither handles nor passes on; the caller goes on with a neutral result.
void log_uncaught_error(const char *file, int line, const Glib::Error &err);
// The same for errors of a domain the operation did not expect to catch.
void log_unexpected_error(const char *file, int line, const Glib::Error &err);
// Any exception at all, as caught in a catch (...) block: Glib::Error keeps its
// domain and code, standard exceptions report their type.
void log_uncaught_exception(const char *file, int line, std::exception_ptr ep);

// Routes exceptions that escape a glibmm signal handler or main-loop slot to
// log_uncaught_exception, so that they are logged and the program goes on.
void install_exception_handler();

// Runs fn for a C callback (GLib source, thread task, SQLite hook); nothing may
// unwind into C, so every exception is logged and `neutral` is returned instead.
template <typename R, typename F>
R call_guarded(const char *file, int line, R neutral, F &&fn) noexcept {
    try {
        return std::forward<F>(fn)();
    } catch (...) {
        log_uncaught_exception(file, line, std::current_exception());
    }
    return neutral;
}

template <typename F>
void call_guarded_void(const char *file, int line, F &&fn) noexcept {
    try {
        std::forward<F>(fn)();
    } catch (...) {
        log_uncaught_exception(file, line, std::current_exception());
    }
}

} // namespace orv

#define ORV_GUARDED(neutral, ...) ::orv::call_guarded(__FILE__, __LINE__, neutral, [&]() { __VA_ARGS__ })
#define ORV_GUARDED_VOID(...) ::orv::call_guarded_void(__FILE__, __LINE__, [&]() { __VA_ARGS__ })
#define LOG_UNCAUGHT(err) ::orv::log_uncaught_error(__FILE__, __LINE__, err)
#define LOG_UNEXPECTED(err) ::orv::log_unexpected_error(__FILE__, __LINE__, err)

// ---- routing of the program's log messages ----
//
// debug_init() decides from the environment which levels are written
// (ORVANTELLO_LOG: all; ORVANTELLO_INFO, _DEBUG, _MESSAGE, _WARNING, _CRITICAL:
// one level each; none set: error, critical, warning and message when a log
// file is in use, else error only) and writes each accepted message of the
// program's own, unnamed domain as one line "<mode> <pid> <local time> [<tag>]
// <text>". In library mode ("L") the lines go to the log file when one is
// configured; in direct mode ("V") and with ":console:" they go to standard
// output (info, debug) and standard error (the rest). A crash handler appends a
// backtrace to ORVANTELLO_CRASH_LOG, which debug_init() points at the log file
// (and removes when there is none, so that reports then go to standard error).

// Runs once, before anything else is logged; the mode letter heads every line.
void debug_init(const char *app_version_prefix);
// Nothing: the log file stays open until the process ends.
void debug_terminate();
// Whether any of the GLib level bits is written.
bool debug_is_enabled(int level);
// Writes one line with the tag ("MSG", ...) and flushes the stream.
void debug_log(FILE *stream, const char *prefix, const char *message);
// The handler of each level, as debug_init() installs them.
void debug_info_handler(const gchar *log_domain, GLogLevelFlags log_levels, const gchar *message, gpointer user_data);
void debug_debug_handler(const gchar *log_domain, GLogLevelFlags log_levels, const gchar *message, gpointer user_data);
void debug_message_handler(const gchar *log_domain, GLogLevelFlags log_levels, const gchar *message,
                           gpointer user_data);
void debug_warning_handler(const gchar *log_domain, GLogLevelFlags log_levels, const gchar *message,
                           gpointer user_data);
void debug_critical_handler(const gchar *log_domain, GLogLevelFlags log_levels, const gchar *message,
                            gpointer user_data);
void debug_error_handler(const gchar *log_domain, GLogLevelFlags log_levels, const gchar *message, gpointer user_data);
