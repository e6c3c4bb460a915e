// The client of the label helper: one long-running orvantello-labeld process
// that answers one JSON line per request on its standard output, started when
// first needed, stopped on every failure of the exchange, and started again
// only after a growing delay.
#pragma once

#include <gio/gio.h>
#include <giomm/cancellable.h>
#include <giomm/file.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugins/AnalysisInterfaces.h"

namespace orvlabel {

// One usable reply: the vector and the model that made it (never empty).
struct LabelResponse {
    std::vector<double> embedding;
    std::string model_id;
};

// One request line with the id it carries.
struct LabelRequest {
    int64_t id = 0;
    std::string text;
};

// The longest delay before a helper is started again after failures.
inline constexpr int32_t MAX_BACKOFF_MS = 30000;
// The longest reply line taken: several times a reply with a vector of 4096
// numbers written at full precision.
inline constexpr size_t MAX_REPLY_BYTES = 1024 * 1024;

class LabelClient {
public:
    static std::shared_ptr<LabelClient> create(const Glib::RefPtr<Gio::File> &module_file);
    // Lets go of the process without stopping it: it ends when its input closes.
    ~LabelClient();
    LabelClient(const LabelClient &) = delete;
    LabelClient &operator=(const LabelClient &) = delete;

    // The image's vector, or none with the reason in `error`.
    std::optional<LabelResponse> embed_image(const std::string &path,
                                             const std::shared_ptr<VespMediaAnalysisHostInterface> &host,
                                             std::optional<std::string> &error);
    // The text's vector (the text sent as given), or none with the reason.
    std::optional<LabelResponse> embed_text(const std::string &query, const Glib::RefPtr<Gio::Cancellable> &cancellable,
                                            std::optional<std::string> &error);
    // Stops the helper (waiting for an exchange in progress).
    void shutdown();

    // The steps, open for the tests.
    // Draws the next id and builds the compact line; none when the argument is
    // not UTF-8 (the id is used up all the same).
    std::optional<LabelRequest> make_request(const std::string &op, const std::string &argument_name,
                                             const std::string &argument);
    // One exchange: the reply line, or none with the reason.
    std::optional<std::string> send_request(const LabelRequest &request, GCancellable *external,
                                            const std::shared_ptr<VespMediaAnalysisHostInterface> &host,
                                            std::optional<std::string> &error);
    static std::optional<LabelResponse> parse_response(const std::string &line, std::optional<std::string> &error);
    std::optional<std::string> find_helper() const;

    // The state the failure rules change, for the tests.
    int32_t get_backoff();
    int64_t get_restart_not_before();
    // The running helper's process id, or none.
    std::optional<std::string> get_process_id();

private:
    explicit LabelClient(Glib::RefPtr<Gio::File> module_file);

    bool ensure_started_locked(std::optional<std::string> &error);
    void mark_failure_locked();
    void stop_process_locked();
    // True when the helper has written something nobody asked for yet.
    bool output_waiting_locked();
    // Fails the exchange as one that lost the helper: stopped, failure marked.
    void fail_locked(std::optional<std::string> &error, const std::string &text);

    std::recursive_mutex mutex_;
    Glib::RefPtr<Gio::File> module_file_;
    GSubprocess *process_ = nullptr;
    GDataOutputStream *writer_ = nullptr;
    GDataInputStream *reader_ = nullptr;
    int64_t next_id_ = 1;
    int64_t restart_not_before_ = 0;
    int32_t backoff_ = 0;
};

} // namespace orvlabel
