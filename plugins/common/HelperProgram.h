// What the two modules that drive an outside helper program share: finding the
// helper (an environment variable, beside the module, a sibling folder of the
// module's plug-in tree, the install folders, the search path), the face
// models folder, and the watchdog that cuts a helper exchange short when the
// host cancels or it takes too long.
#pragma once

#include <gio/gio.h>
#include <giomm/cancellable.h>
#include <giomm/file.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugins/AnalysisInterfaces.h"

namespace orvplugin {

// The constants that tell one helper's search from the other's.
struct HelperProgram {
    // The helper's file name ("orvantello-labeld").
    const char *file_name;
    // The environment variable that may name it ("ORVANTELLO_LABELD").
    const char *env_var;
    // Its folder beside the module's plug-in tree ("labeld").
    const char *subdir;
};

inline constexpr HelperProgram LABEL_HELPER{"orvantello-labeld", "ORVANTELLO_LABELD", "labeld"};
inline constexpr HelperProgram FACE_HELPER{"orvantello-faced", "ORVANTELLO_FACED", "faced"};
inline constexpr const char FACE_MODELS_ENV[] = "ORVANTELLO_FACE_MODELS";

// The fixed install folders, in the order they are tried.
std::vector<std::string> helper_install_dirs();
// Replaces them (tests; an empty option gives back the standard ones).
void set_helper_install_dirs(const std::optional<std::vector<std::string>> &dirs);

// The absolute path of the helper, or none. A variable's value counts only when
// it is absolute, and only the search path's absolute entries are looked in, so
// that no program of that name in the current folder is ever run. Logs nothing.
std::optional<std::string> find_helper(const HelperProgram &helper, const Glib::RefPtr<Gio::File> &module_file);
// The local path of the folder that holds the module file, or none.
std::optional<std::string> module_directory(const Glib::RefPtr<Gio::File> &module_file);
// The folder two steps up from the module's folder, where the helpers' own
// folders lie in a plug-in tree.
std::string helper_tree_root(const std::string &module_dir);
// A regular file (links followed) this process may execute. Null is a
// programming error: a critical and false.
bool is_executable(const char *path);
// The models folder handed to the face helper; never empty.
std::string find_face_models_dir(const Glib::RefPtr<Gio::File> &module_file);

// How long a helper exchange may take, and the tick of the watchdog.
inline constexpr int HELPER_TIMEOUT_MS = 60000;
inline constexpr int WATCHDOG_TICK_MS = 100;
// The time-out every new watchdog gets (tests shorten it; none restores 60 s).
int helper_timeout_ms();
void set_helper_timeout_ms(std::optional<int> timeout_ms);

// The monotonic clock in milliseconds that restart delays are measured on
// (tests replace it; an empty function restores the real one).
int64_t helper_clock_ms();
void set_helper_clock(std::function<int64_t()> clock);

// Watches one exchange with a helper from a thread of its own: cancels the
// exchange's cancellable when the external cancellable or the host is
// cancelled, or once the time-out has passed, counted in ticks. stop() ends the
// watch at once.
class HelperWatchdog {
public:
    // The external cancellable and the host may be null.
    HelperWatchdog(GCancellable *cancellable, GCancellable *external,
                   std::shared_ptr<VespMediaAnalysisHostInterface> host, int timeout_ms, const char *thread_name);
    ~HelperWatchdog();
    HelperWatchdog(const HelperWatchdog &) = delete;
    HelperWatchdog &operator=(const HelperWatchdog &) = delete;

    // Ends the watch and waits for its thread.
    void stop();
    bool timed_out() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool timed_out_ = false;
    GCancellable *cancellable_;
    GCancellable *external_;
    std::shared_ptr<VespMediaAnalysisHostInterface> host_;
    int timeout_ms_;
    GThread *thread_ = nullptr;
};

// What reading a helper's reply gave.
enum class HelperRead {
    DONE,     // the reply is there
    END,      // the helper closed its output before a reply began
    TOO_LONG, // the reply passed its bound: the helper is out of step or astray
    FAILED,   // a read error, a cancellation or a reply that is not UTF-8
};

// Reads one reply line, up to a line feed (dropped) or the end of the output,
// from a buffered stream, as g_data_input_stream_read_line_utf8 would, but stops
// once the line passes `limit` bytes instead of growing its buffer without end.
// On FAILED `error` holds the reason.
HelperRead read_helper_line(GBufferedInputStream *stream, size_t limit, GCancellable *cancellable, std::string &line,
                            std::string &error);

// Reads a helper's standard output and standard error (either may be null) to
// their ends and waits for it to exit, as g_subprocess_communicate_utf8 would, but
// stops once either passes `limit` bytes instead of growing without end. DONE
// also when the helper wrote nothing; on FAILED `error` holds the reason.
HelperRead collect_helper_output(GSubprocess *process, size_t limit, GCancellable *cancellable, std::string &output,
                                 std::string &diagnostics, std::string &error);

// Runs `write` with SIGPIPE blocked in this thread, and takes back a SIGPIPE it
// raised before the mask is restored: writing to a helper that has gone is then
// the write's error (EPIPE), never the end of the program. Nothing changes for
// other threads or for children.
void without_sigpipe(const std::function<void()> &write);

} // namespace orvplugin
