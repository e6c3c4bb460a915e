/*
 * Locates helper executables and the face model folder, limits how long an exchange may take, and
 * reads what a helper writes. The watchdog thread and the two readers meet in a GCancellable: when
 * a caller gives both the same one, a timeout or outside cancellation makes a blocked read return
 * FAILED, and timed_out() then tells which it was. Overrides for the install folders, time limit
 * and clock are process-wide state that the lookups consult on every call.
 */
#include "HelperProgram.h"

#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "Debug.h"
#include "PluginCommon.h"

namespace orvplugin {

namespace {

constexpr const char LOG_PREFIX[] = "HelperProgram";

const std::vector<std::string> STANDARD_INSTALL_DIRS = {
    "/usr/lib/orvantello/plugins/builtin",
    "/usr/lib/orvantello",
    "/usr/libexec/orvantello",
    "/usr/local/lib/orvantello",
};

// Guards install_dirs_override and clock_override. The timeout is a lone atomic instead, with 0
// standing for no override.
std::mutex seam_mutex;
std::optional<std::vector<std::string>> install_dirs_override;
std::atomic<int> timeout_override{0};
std::function<int64_t()> clock_override;

std::string build(std::initializer_list<std::string> parts) {
    std::vector<const gchar *> elements;
    for (const std::string &part : parts)
        elements.push_back(part.c_str());
    // g_build_filenamev takes no count and stops at the null entry. The pointers borrow from
    // parts, which lives until this function returns.
    elements.push_back(nullptr);
    gchar *joined = g_build_filenamev(const_cast<gchar **>(elements.data()));
    std::string result(joined);
    g_free(joined);
    return result;
}

std::string dirname_of(const std::string &path) {
    gchar *dir = g_path_get_dirname(path.c_str());
    std::string result(dir);
    g_free(dir);
    return result;
}

} // namespace

std::vector<std::string> helper_install_dirs() {
    // The list is returned by value, so callers walk their own copy with the lock already
    // released.
    std::lock_guard<std::mutex> guard(seam_mutex);
    return install_dirs_override ? *install_dirs_override : STANDARD_INSTALL_DIRS;
}

void set_helper_install_dirs(const std::optional<std::vector<std::string>> &dirs) {
    std::lock_guard<std::mutex> guard(seam_mutex);
    install_dirs_override = dirs;
}

bool is_executable(const char *path) {
    CHECK_OR_RETURN_VAL(path != NULL, false);
    return is_executable_file(path);
}

std::optional<std::string> module_directory(const Glib::RefPtr<Gio::File> &module_file) {
    if (!module_file)
        return std::nullopt;
    Glib::RefPtr<Gio::File> parent = module_file->get_parent();
    if (!parent)
        return std::nullopt;
    const std::string path = parent->get_path();
    if (path.empty())
        return std::nullopt;
    return path;
}

// Goes up two levels: "/opt/app/plugins/face" gives "/opt/app". Helpers in sibling folders are
// looked up from there.
std::string helper_tree_root(const std::string &module_dir) {
    return dirname_of(dirname_of(module_dir));
}

// The first executable match wins, in this order: environment variable, the module's own folder,
// the sibling subdir under the tree root, the install folders, then find_program. A value or
// candidate that does not qualify falls through to the next step instead of ending the search.
std::optional<std::string> find_helper(const HelperProgram &helper, const Glib::RefPtr<Gio::File> &module_file) {
    // A relative value would run whatever lies under that name wherever the
    // program was started: passed over like one that is not executable.
    if (const char *value = g_getenv(helper.env_var)) {
        const std::string stripped = strip(value);
        if (g_path_is_absolute(stripped.c_str()) && is_executable(stripped.c_str()))
            return stripped;
    }
    if (const std::optional<std::string> dir = module_directory(module_file)) {
        const std::string beside = build({*dir, helper.file_name});
        if (is_executable(beside.c_str()))
            return beside;
        const std::string sibling = build({helper_tree_root(*dir), helper.subdir, helper.file_name});
        if (is_executable(sibling.c_str()))
            return sibling;
    }
    for (const std::string &dir : helper_install_dirs()) {
        const std::string candidate = build({dir, helper.file_name});
        if (is_executable(candidate.c_str()))
            return candidate;
    }
    return find_program(helper.file_name);
}

// Unlike find_helper, this always yields a path. Neither the environment value nor the final
// default under the home folder is tested for existence, so callers must cope with a folder that
// is not there.
std::string find_face_models_dir(const Glib::RefPtr<Gio::File> &module_file) {
    if (const char *value = g_getenv(FACE_MODELS_ENV)) {
        const std::string stripped = strip(value);
        if (!stripped.empty())
            return stripped;
    }
    if (const std::optional<std::string> dir = module_directory(module_file)) {
        const std::string models = build({helper_tree_root(*dir), "faced", "models"});
        if (g_file_test(models.c_str(), G_FILE_TEST_IS_DIR))
            return models;
    }
    return build({g_get_home_dir(), ".local", "share", "orvantello", "models", "faces"});
}

int helper_timeout_ms() {
    const int timeout = timeout_override.load();
    return timeout > 0 ? timeout : HELPER_TIMEOUT_MS;
}

void set_helper_timeout_ms(std::optional<int> timeout_ms) {
    // No value is stored as 0, which helper_timeout_ms() reads as the built-in limit; a negative
    // value has the same effect.
    timeout_override.store(timeout_ms.value_or(0));
}

int64_t helper_clock_ms() {
    {
        std::lock_guard<std::mutex> guard(seam_mutex);
        // The override runs with seam_mutex held, so it must not call back into the setters,
        // helper_install_dirs() or this function.
        if (clock_override)
            return clock_override();
    }
    // GLib counts in microseconds, so 1500999 becomes 1500. The monotonic clock does not jump when
    // the system time is changed, which suits measuring intervals.
    return g_get_monotonic_time() / 1000;
}

void set_helper_clock(std::function<int64_t()> clock) {
    std::lock_guard<std::mutex> guard(seam_mutex);
    clock_override = std::move(clock);
}

// ---- the watchdog ----

HelperWatchdog::HelperWatchdog(GCancellable *cancellable, GCancellable *external,
                               std::shared_ptr<VespMediaAnalysisHostInterface> host, int timeout_ms,
                               const char *thread_name)
    : cancellable_(G_CANCELLABLE(g_object_ref(cancellable))),
      external_(external ? G_CANCELLABLE(g_object_ref(external)) : nullptr), host_(std::move(host)),
      timeout_ms_(timeout_ms) {
    // Started in the body, after the initializers, because run() reads the cancellables, host and
    // limit straight away. The references taken above keep the cancellables alive for the thread
    // even if the caller drops its own.
    thread_ = g_thread_new(
        thread_name,
        [](gpointer self) -> gpointer {
            ORV_GUARDED_VOID(static_cast<HelperWatchdog *>(self)->run(););
            return nullptr;
        },
        this);
}

HelperWatchdog::~HelperWatchdog() {
    // The thread must be joined before the references go, since run() uses both cancellables until
    // it returns.
    stop();
    g_object_unref(cancellable_);
    if (external_)
        g_object_unref(external_);
}

// Ends the thread and waits for it. A repeated call, such as the destructor's after an explicit
// stop, finds thread_ null and joins nothing. It must not run on the watchdog thread, which cannot
// join itself.
void HelperWatchdog::stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Set under the mutex so that run() cannot test the flag, miss the change and then sleep
        // through the notification.
        stopped_ = true;
    }
    wake_.notify_all();
    if (thread_) {
        g_thread_join(thread_);
        thread_ = nullptr;
    }
}

bool HelperWatchdog::timed_out() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return timed_out_;
}

// Returns on the first of: stop, cancellable already cancelled, outside cancellation, time used
// up. Time is counted in ticks, not measured, so the limit rounds up to a whole tick: were a tick
// 50 ms, a limit of 120 would fire after three, at 150.
void HelperWatchdog::run() {
    int elapsed = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (stopped_)
                return;
        }
        if (g_cancellable_is_cancelled(cancellable_))
            return;
        // Passes an outside cancellation on to the exchange's own cancellable; timed_out_ stays
        // false, so it is not mistaken for a timeout.
        if ((external_ && g_cancellable_is_cancelled(external_)) || (host_ && host_->is_cancelled())) {
            g_cancellable_cancel(cancellable_);
            return;
        }
        if (elapsed >= timeout_ms_) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                // Recorded before the cancel, so whoever the cancellation wakes already sees
                // timed_out() return true.
                timed_out_ = true;
            }
            g_cancellable_cancel(cancellable_);
            return;
        }
        // One tick; stop() wakes it at once, so a settled exchange never waits
        // for the rest of a tick.
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(WATCHDOG_TICK_MS), [this] { return stopped_; });
        elapsed += WATCHDOG_TICK_MS;
    }
}

namespace {

// Blocks SIGPIPE in this thread while it lives; on its end it takes back a
// SIGPIPE raised meanwhile (when the caller had not blocked it already) and
// restores the thread's mask.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_only_);
        sigaddset(&pipe_only_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_only_, &old_);
    }
    ~SigpipeBlock() {
        // If the caller had SIGPIPE blocked already, a pending one may be the caller's own and is
        // left alone.
        if (!sigismember(&old_, SIGPIPE)) {
            const timespec no_wait{0, 0};
            // With a zero timeout this polls: it takes a pending SIGPIPE and fails once none is
            // left.
            while (sigtimedwait(&pipe_only_, nullptr, &no_wait) == SIGPIPE) {
            }
        }
        // Comes after the draining, as a SIGPIPE still pending when the mask is lifted would be
        // delivered and by default ends the process. The mask is per thread, so the object must
        // end on the thread that made it.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock &) = delete;
    SigpipeBlock &operator=(const SigpipeBlock &) = delete;

private:
    sigset_t pipe_only_;
    sigset_t old_;
};

} // namespace

namespace {

// Takes ownership of the error: the message is copied out before the error is freed, and callers
// must not touch it again.
std::string take_error(GError *error, const char *fallback) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
    if (error != nullptr)
        g_error_free(error);
    return text;
}

bool is_utf8(const std::string &text, size_t &offset) {
    const gchar *end = nullptr;
    const bool valid = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end);
    // On failure this is the index of the first invalid byte, 2 for "ab" followed by 0xFF; on
    // success it is the text's length. A zero byte inside the text also counts as invalid.
    offset = static_cast<size_t>(end - text.data());
    return valid;
}

// The wake-ups of the wait below: the waiting loop itself looks at what woke it.
gboolean on_pipe_readable(GObject *, gpointer) {
    return G_SOURCE_CONTINUE;
}


} // namespace

// Gathers one line from the stream's buffer, refilling it when empty. Bytes after the newline stay
// there: from "ab\ncd" the line is "ab", three bytes are skipped and "cd" waits for the next call,
// so successive lines must be read through the same stream object.
HelperRead read_helper_line(GBufferedInputStream *stream, size_t limit, GCancellable *cancellable, std::string &line,
                            std::string &error) {
    line.clear();
    error.clear();
    for (;;) {
        gsize available = 0;
        const char *data = static_cast<const char *>(g_buffered_input_stream_peek_buffer(stream, &available));
        if (available == 0) {
            GError *err = nullptr;
            const gssize filled = g_buffered_input_stream_fill(stream, -1, cancellable, &err);
            if (filled < 0) {
                error = take_error(err, "unable to read the reply");
                return HelperRead::FAILED;
            }
            if (filled == 0) {
                // At the end of the stream, text without a closing newline still counts as a line;
                // END means that nothing at all was left.
                if (line.empty())
                    return HelperRead::END;
                break;
            }
            continue;
        }
        const char *newline = static_cast<const char *>(memchr(data, '\n', available));
        const size_t taken = newline != nullptr ? static_cast<size_t>(newline - data) : available;
        // Tested before appending, so line never grows past limit. The newline is not counted: a
        // line of exactly limit bytes passes.
        if (line.size() + taken > limit)
            return HelperRead::TOO_LONG;
        line.append(data, taken);
        // Bytes held in the buffer: skipping them never waits.
        g_input_stream_skip(G_INPUT_STREAM(stream), taken + (newline != nullptr ? 1 : 0), nullptr, nullptr);
        if (newline != nullptr)
            break;
    }
    size_t offset = 0;
    if (!is_utf8(line, offset)) {
        error = "Invalid byte sequence in conversion input";
        return HelperRead::FAILED;
    }
    return HelperRead::DONE;
}

// Reads stdout and stderr side by side, because a helper blocked on one full pipe would never
// finish the other. The limit applies to each pipe separately. DONE means both ended, the process
// exited and the texts are UTF-8; the exit status is not examined here.
HelperRead collect_helper_output(GSubprocess *process, size_t limit, GCancellable *cancellable, std::string &output,
                                 std::string &diagnostics, std::string &error) {
    output.clear();
    diagnostics.clear();
    error.clear();
    struct Pipe {
        GInputStream *stream;
        std::string *text;
        const char *name;
    };
    Pipe pipes[] = {{g_subprocess_get_stdout_pipe(process), &output, "stdout"},
                    {g_subprocess_get_stderr_pipe(process), &diagnostics, "stderr"}};
    // A private context, so that waiting here does not dispatch sources attached to the
    // application's own contexts.
    GMainContext *context = g_main_context_new();
    // The cancellation wakes the wait through its descriptor: a cancellable
    // source could be cancelled from the watchdog's thread while the wait takes
    // it down.
    GPollFD cancelled = {-1, G_IO_IN, 0};
    if (cancellable != nullptr && g_cancellable_make_pollfd(cancellable, &cancelled))
        g_main_context_add_poll(context, &cancelled, G_PRIORITY_DEFAULT);
    std::vector<char> buffer(64 * 1024);
    HelperRead result = HelperRead::DONE;
    for (bool reading = true; reading;) {
        // Take what each pipe holds now, without waiting.
        reading = false;
        // A pipe that would block sets reading again; once both have ended it stays false and the
        // loop is over.
        for (Pipe &pipe : pipes) {
            while (pipe.stream != nullptr && result == HelperRead::DONE) {
                GError *err = nullptr;
                const gssize n = g_pollable_input_stream_read_nonblocking(
                    G_POLLABLE_INPUT_STREAM(pipe.stream), buffer.data(), buffer.size(), cancellable, &err);
                if (n > 0) {
                    pipe.text->append(buffer.data(), static_cast<size_t>(n));
                    // Checked after appending, so the text can overshoot by part of a buffer: with
                    // a limit of 100, one read of 150 bytes leaves 150 in it and gives TOO_LONG.
                    if (pipe.text->size() > limit)
                        result = HelperRead::TOO_LONG;
                } else if (n == 0) {
                    // End of the pipe: null drops it from later rounds. The stream belongs to the
                    // process object, so nothing is unreferenced.
                    pipe.stream = nullptr;
                } else if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
                    g_error_free(err);
                    reading = true;
                    break;
                } else {
                    // A cancellation ends up here too: it wakes the wait below, and the next read
                    // then fails with the cancelled error.
                    error = take_error(err, "unable to read the helper's output");
                    result = HelperRead::FAILED;
                }
            }
        }
        if (result != HelperRead::DONE || !reading)
            break;
        // Wait until a pipe has more, or the exchange is cancelled.
        std::vector<GSource *> sources;
        for (const Pipe &pipe : pipes) {
            if (pipe.stream == nullptr)
                continue;
            GSource *source = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(pipe.stream), nullptr);
            g_source_set_callback(source, G_SOURCE_FUNC(on_pipe_readable), nullptr, nullptr);
            sources.push_back(source);
        }
        for (GSource *source : sources)
            g_source_attach(source, context);
        // Blocks until a pipe is readable or the cancellation descriptor fires. The sources are
        // rebuilt each round, since a pipe may have ended in between.
        g_main_context_iteration(context, TRUE);
        for (GSource *source : sources) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    }
    // The descriptor stays at -1 unless the cancellable supplied one. It leaves the context before
    // being released, and the release has to match the earlier g_cancellable_make_pollfd.
    if (cancelled.fd >= 0) {
        g_main_context_remove_poll(context, &cancelled);
        g_cancellable_release_fd(cancellable);
    }
    g_main_context_unref(context);
    // The helper may still be running at this point; this function neither stops it nor waits for
    // it.
    if (result != HelperRead::DONE)
        return result;

    GError *err = nullptr;
    // Closed pipes do not prove that the process has exited, so its end is awaited separately,
    // still under the cancellable.
    if (!g_subprocess_wait(process, cancellable, &err)) {
        error = take_error(err, "unable to wait for the helper");
        return HelperRead::FAILED;
    }
    // Validated only when complete, because a single read can end in the middle of a multibyte
    // character.
    for (const Pipe &pipe : pipes) {
        size_t offset = 0;
        if (!is_utf8(*pipe.text, offset)) {
            error = std::string("Invalid UTF-8 in child ") + pipe.name + " at offset " + std::to_string(offset);
            return HelperRead::FAILED;
        }
    }
    return HelperRead::DONE;
}

// Runs write on the calling thread, the one whose mask is changed. Writing to a helper that has
// gone then fails with an ordinary error instead of a signal, and the mask is restored even if
// write throws.
void without_sigpipe(const std::function<void()> &write) {
    SigpipeBlock block;
    write();
}

} // namespace orvplugin
