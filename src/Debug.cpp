/*
 * Turns log messages, uncaught exceptions and fatal signals into text on a stream, a log file or a
 * crash report. A message logged without a domain reaches the handler of its level, is checked
 * against one shared level mask and is written by debug_log() to one of two shared streams.
 * debug_init() chooses the streams and the mask, installs the handlers and then the crash handler,
 * so it has to run before threads that log are started. The crash handler uses none of that state:
 * it learns its target from an environment variable that debug_init() sets or removes.
 */
#include "Debug.h"

#include <execinfo.h>
#include <fcntl.h>
#include <glibmm/exceptionhandler.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <typeinfo>

#include "AppDirs.h"

static constexpr const char LOG_PREFIX[] = "Debug";

namespace orv {

namespace {

// An unknown quark has no string, and a null pointer must not reach the %s of the log format.
const char *domain_name(GQuark domain) {
    const char *name = g_quark_to_string(domain);
    return name ? name : "(null)";
}

void log_error_with(const char *what, const char *file, int line, const Glib::Error &err) {
    g_log(nullptr, G_LOG_LEVEL_CRITICAL, "file %s: line %d: %s: %s (%s, %d)", file, line, what, err.what().c_str(),
          domain_name(err.domain()), err.code());
}

} // namespace

// The abort raises SIGABRT, so once debug_init() has run a failed assertion also leaves a
// backtrace through crash_handler().
void assertion_failed(const char *file, int line, const char *func, const char *expr) {
    g_assertion_message_expr(nullptr, file, line, func, expr);
    // g_assertion_message_expr does not return; this keeps the compiler sure of it.
    std::abort();
}

void log_uncaught_error(const char *file, int line, const Glib::Error &err) {
    log_error_with("uncaught error", file, line, err);
}

void log_unexpected_error(const char *file, int line, const Glib::Error &err) {
    log_error_with("unexpected error", file, line, err);
}

// Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be null,
// because rethrow_exception() has no defined result for that.
void log_uncaught_exception(const char *file, int line, std::exception_ptr ep) {
    try {
        std::rethrow_exception(ep);
    } catch (const Glib::Error &err) {
        // Glib::Error is caught first so that its domain and code are kept, rather than being
        // reported by a more general clause.
        log_uncaught_error(file, line, err);
    } catch (const std::exception &e) {
        // The reference is to a polymorphic type, so typeid names the class actually thrown.
        // Standard exceptions carry no code, and 0 fills that place in the shared format.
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
    // Returning normally tells glibmm that the exception is dealt with. The file and line logged
    // are those of this lambda, not of the place that threw.
    Glib::add_exception_handler([] { log_uncaught_exception(__FILE__, __LINE__, std::current_exception()); });
}

} // namespace orv

// ---------------------------------------------------------------------------
// Routing

namespace {

// Written by debug_init() only, before other threads exist; never freed, so that
// threads still logging at exit find them.
const char *debug_log_app_version_prefix = nullptr;
// Bits of the GLib levels that log_if() lets through. It is 0 until debug_init() runs.
unsigned debug_log_mask = 0;
// These two streams are borrowed: they point at stdout and stderr, or both at
// debug_log_file_stream, which is the one opened and closed here.
FILE *debug_log_out = nullptr;
FILE *debug_log_err = nullptr;
FILE *debug_log_file_stream = nullptr;

// Every bit but the lowest two, which GLib uses for its recursion and fatal flags rather than for
// levels.
constexpr unsigned ALL_LEVELS = 0xFFFFFFFCu;
constexpr unsigned DEFAULT_LOG_FILE_MASK =
    G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE;
constexpr int BACKTRACE_DEPTH = 64;

// Appends the decimal digits of a non-negative number; async-signal-safe.
size_t append_number(char *buffer, size_t at, size_t size, int number) {
    char digits[16];
    size_t count = 0;
    unsigned value = number < 0 ? 0u : static_cast<unsigned>(number);
    do {
        // Digits come out lowest first: 134 is stored as 4, 3, 1, and the loop below copies them
        // back in reverse.
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof(digits));
    // Stops one byte short of the buffer's end, cutting the text rather than overrunning. No
    // terminator is written, so callers must carry the returned length.
    while (count > 0 && at + 1 < size)
        buffer[at++] = digits[--count];
    return at;
}

size_t append_text(char *buffer, size_t at, size_t size, const char *text) {
    while (*text && at + 1 < size)
        buffer[at++] = *text++;
    return at;
}

// write() may take just part of the data, so the rest is offered again. An error or a zero result
// ends the attempt, as a crashing process has nowhere to report it.
void write_all(int fd, const char *data, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

// Runs inside the fatal signal: only the stack, raw descriptors and _exit.
void crash_handler(int sig) {
    void *frames[BACKTRACE_DEPTH];
    int depth = backtrace(frames, BACKTRACE_DEPTH);

    int fd = STDERR_FILENO;
    const char *crash_log = getenv("ORVANTELLO_CRASH_LOG");
    if (crash_log != nullptr && crash_log[0] != '\0') {
        fd = open(crash_log, O_WRONLY | O_APPEND | O_CREAT, 0644);
        // Without a usable target there is no report, but the exit status still tells the signal
        // in the shell's way: SIGSEGV, 11, gives 139.
        if (fd < 0)
            _exit(128 + sig);
    }

    char line[128];
    size_t length = append_text(line, 0, sizeof(line), "\nOrvantello crashed with signal ");
    length = append_number(line, length, sizeof(line), sig);
    length = append_text(line, length, sizeof(line), "\n");
    write_all(fd, line, length);
    // Unlike backtrace_symbols(), this writes straight to the descriptor and does not call
    // malloc(), whose heap may be damaged by now.
    backtrace_symbols_fd(frames, depth, fd);
    write_all(fd, "\n", 1);
    // _exit() skips exit handlers and stdio flushing, which could touch broken state. Lines
    // already logged are not lost, because debug_log() flushes after each one.
    _exit(128 + sig);
}

void install_crash_handler() {
    // The first backtrace loads the unwinder, which allocates: do it now rather
    // than inside a crash.
    void *warm_up[1];
    backtrace(warm_up, 1);

    struct sigaction action = {};
    action.sa_handler = crash_handler;
    sigemptyset(&action.sa_mask);
    // A fault inside the handler ends the process the default way.
    action.sa_flags = SA_RESETHAND;
    // SIGABRT is in the list so that abort() and failed assertions are reported like memory
    // faults.
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE})
        sigaction(sig, &action, nullptr);
}

void log_if(unsigned level, FILE *stream, const char *tag, const gchar *message) {
    CHECK_OR_RETURN(message != NULL);
    if (debug_log_mask & level)
        debug_log(stream, tag, message);
}

// The format must hold exactly one %s and no other conversion, since a single string is passed.
std::string printf_text(const char *format, const std::string &arg) {
    gchar *text = g_strdup_printf(format, arg.c_str());
    std::string result = text;
    g_free(text);
    return result;
}

} // namespace

void debug_log(FILE *stream, const char *prefix, const char *message) {
    CHECK_OR_RETURN(stream != NULL);
    CHECK_OR_RETURN(prefix != NULL);
    CHECK_OR_RETURN(message != NULL);
    time_t now = time(nullptr);
    struct tm local = {};
    // localtime_r() fills a local struct, whereas localtime() would share one between threads. Its
    // year counts from 1900 and its month from 0, hence the additions below: 124 and 0 print as
    // 2024-01.
    localtime_r(&now, &local);
    // One formatted write per line, so that lines of several threads stay whole.
    fprintf(stream, "%s %d %04d-%02d-%02d %02d:%02d:%02d [%s] %s\n",
            debug_log_app_version_prefix ? debug_log_app_version_prefix : "", static_cast<int>(getpid()),
            local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, prefix,
            message);
    fflush(stream);
}

void debug_info_handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
    log_if(G_LOG_LEVEL_INFO, debug_log_out, "INF", message);
}

void debug_debug_handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
    log_if(G_LOG_LEVEL_DEBUG, debug_log_out, "DBG", message);
}

void debug_message_handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
    log_if(G_LOG_LEVEL_MESSAGE, debug_log_err, "MSG", message);
}

void debug_warning_handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
    log_if(G_LOG_LEVEL_WARNING, debug_log_err, "WRN", message);
}

void debug_critical_handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
    log_if(G_LOG_LEVEL_CRITICAL, debug_log_err, "CRT", message);
}

// Does not consult the mask, and repeats the text on stderr so that it is seen there even when the
// log stream is a file.
void debug_error_handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
    CHECK_OR_RETURN(message != NULL);
    debug_log(debug_log_err, "ERR", message);
    fprintf(stderr, "Orvantello fatal error: %s\n", message);
    fflush(stderr);
}

void debug_init(const char *app_version_prefix) {
    CHECK_OR_RETURN(app_version_prefix != NULL);
    // Keeps its own copy, so the caller's string may go away. On the first call there is nothing
    // to free, which g_free() accepts.
    g_free(const_cast<char *>(debug_log_app_version_prefix));
    debug_log_app_version_prefix = g_strdup(app_version_prefix);
    // The standard streams are set first and replaced only after the log file has opened, so a
    // failed fopen() still leaves somewhere to write.
    debug_log_out = stdout;
    debug_log_err = stderr;

    // Trouble met here is kept as text until the end, since the handlers and the mask that a
    // warning needs are not ready yet. If the folder and the file both fail, the later message
    // replaces the earlier.
    std::string problem;
    Glib::RefPtr<Gio::File> log_file;
    if (std::strcmp(app_version_prefix, "L") == 0)
        log_file = AppDirs::get_log_file();
    if (log_file) {
        const std::string path = log_file->get_path();
        Glib::RefPtr<Gio::File> folder = log_file->get_parent();
        if (folder && !folder->query_exists()) {
            try {
                if (!folder->make_directory_with_parents())
                    problem = printf_text("Unable to create data directory %s", folder->get_path());
            } catch (const Glib::Error &err) {
                problem = err.what();
            }
        }
        if (debug_log_file_stream != nullptr)
            fclose(debug_log_file_stream);
        debug_log_file_stream = fopen(path.c_str(), "a");
        if (debug_log_file_stream != nullptr) {
            debug_log_out = debug_log_file_stream;
            debug_log_err = debug_log_file_stream;
        } else {
            problem = printf_text("Unable to open or create log file %s", path);
        }
    }

    if (g_getenv("ORVANTELLO_LOG") != nullptr) {
        debug_log_mask = ALL_LEVELS;
    } else {
        if (g_getenv("ORVANTELLO_INFO") != nullptr)
            debug_log_mask |= G_LOG_LEVEL_INFO;
        if (g_getenv("ORVANTELLO_DEBUG") != nullptr)
            debug_log_mask |= G_LOG_LEVEL_DEBUG;
        if (g_getenv("ORVANTELLO_MESSAGE") != nullptr)
            debug_log_mask |= G_LOG_LEVEL_MESSAGE;
        if (g_getenv("ORVANTELLO_WARNING") != nullptr)
            debug_log_mask |= G_LOG_LEVEL_WARNING;
        if (g_getenv("ORVANTELLO_CRITICAL") != nullptr)
            debug_log_mask |= G_LOG_LEVEL_CRITICAL;
    }

    // Each handler takes its bare level only; other domains keep GLib's handling.
    g_log_set_handler(nullptr, G_LOG_LEVEL_INFO, debug_info_handler, nullptr);
    g_log_set_handler(nullptr, G_LOG_LEVEL_DEBUG, debug_debug_handler, nullptr);
    g_log_set_handler(nullptr, G_LOG_LEVEL_MESSAGE, debug_message_handler, nullptr);
    g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, debug_warning_handler, nullptr);
    g_log_set_handler(nullptr, G_LOG_LEVEL_CRITICAL, debug_critical_handler, nullptr);
    g_log_set_handler(nullptr, G_LOG_LEVEL_ERROR, debug_error_handler, nullptr);

    // Any level chosen by variable replaces the defaults instead of adding to them: with just
    // ORVANTELLO_INFO set, info and error pass, but warnings are dropped even when a log file is
    // in use.
    if (debug_log_mask != 0)
        debug_log_mask |= G_LOG_LEVEL_ERROR;
    else
        debug_log_mask = log_file ? DEFAULT_LOG_FILE_MASK : static_cast<unsigned>(G_LOG_LEVEL_ERROR);

    // Crash reports go to the log file when there is one, and otherwise to
    // standard error, never to a file named by a parent process.
    if (log_file)
        g_setenv("ORVANTELLO_CRASH_LOG", log_file->get_path().c_str(), TRUE);
    else
        g_unsetenv("ORVANTELLO_CRASH_LOG");

    install_crash_handler();

    // The default mask depends on a log file being configured, not on it having opened. So when
    // fopen() fails and no variable is set, this warning passes the mask and appears on stderr.
    if (!problem.empty())
        LOG_WARNING("%s", problem.c_str());
}

void debug_terminate() {}

bool debug_is_enabled(int level) {
    return (debug_log_mask & static_cast<unsigned>(level)) != 0;
}
