#include "HelperProgram.h"

#include <glib.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>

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

std::mutex seam_mutex;
std::optional<std::vector<std::string>> install_dirs_override;
std::atomic<int> timeout_override{0};
std::function<int64_t()> clock_override;

std::string build(std::initializer_list<std::string> parts) {
    std::vector<const gchar *> elements;
    for (const std::string &part : parts)
        elements.push_back(part.c_str());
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

std::string helper_tree_root(const std::string &module_dir) {
    return dirname_of(dirname_of(module_dir));
}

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
    timeout_override.store(timeout_ms.value_or(0));
}

int64_t helper_clock_ms() {
    {
        std::lock_guard<std::mutex> guard(seam_mutex);
        if (clock_override)
            return clock_override();
    }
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
    thread_ = g_thread_new(
        thread_name,
        [](gpointer self) -> gpointer {
            ORV_GUARDED_VOID(static_cast<HelperWatchdog *>(self)->run(););
            return nullptr;
        },
        this);
}

HelperWatchdog::~HelperWatchdog() {
    stop();
    g_object_unref(cancellable_);
    if (external_)
        g_object_unref(external_);
}

void HelperWatchdog::stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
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
        if ((external_ && g_cancellable_is_cancelled(external_)) || (host_ && host_->is_cancelled())) {
            g_cancellable_cancel(cancellable_);
            return;
        }
        if (elapsed >= timeout_ms_) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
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
        if (!sigismember(&old_, SIGPIPE)) {
            const timespec no_wait{0, 0};
            while (sigtimedwait(&pipe_only_, nullptr, &no_wait) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock &) = delete;
    SigpipeBlock &operator=(const SigpipeBlock &) = delete;

private:
    sigset_t pipe_only_;
    sigset_t old_;
};

} // namespace

void without_sigpipe(const std::function<void()> &write) {
    SigpipeBlock block;
    write();
}

} // namespace orvplugin
