/*
 * Exchanges JSON lines with one helper process that turns an image path or a query text into a
 * vector. Both embed calls take the same path: make_request draws an id and builds the line,
 * send_request starts the helper if needed, writes the line and reads one reply, and
 * parse_response takes the vector from it. The process, its two streams, the id counter and the
 * restart delay are shared state under mutex_, and the methods ending in _locked expect it to be
 * held. Timeouts, cancels and unusable lines stop the process, since a late answer could otherwise
 * be read as the reply to the next request.
 */
#include "LabelClient.h"

#include <json-glib/json-glib.h>

#include "Debug.h"
#include "HelperJson.h"
#include "HelperProgram.h"

namespace orvlabel {

namespace {

constexpr const char LOG_PREFIX[] = "LabelClient";

using orvplugin::LABEL_HELPER;

// Takes over err: it is freed here, so callers must not touch it afterwards. The text is copied
// first because the message belongs to the error. A null err, or one without a message, gives the
// fallback.
std::string take_message(GError *err, const char *fallback) {
    std::string text = err && err->message ? err->message : fallback;
    if (err)
        g_error_free(err);
    return text;
}

} // namespace

// The constructor is private, which std::make_shared could not reach, hence the plain new.
std::shared_ptr<LabelClient> LabelClient::create(const Glib::RefPtr<Gio::File> &module_file) {
    return std::shared_ptr<LabelClient>(new LabelClient(module_file));
}

LabelClient::LabelClient(Glib::RefPtr<Gio::File> module_file) : module_file_(std::move(module_file)) {}

LabelClient::~LabelClient() {
    if (writer_)
        g_object_unref(writer_);
    if (reader_)
        g_object_unref(reader_);
    if (process_)
        g_object_unref(process_);
}

std::optional<std::string> LabelClient::find_helper() const {
    return orvplugin::find_helper(LABEL_HELPER, module_file_);
}

// For id 7, op "text", name "q" and argument "red car" the line is {"id":7,"op":"text","q":"red
// car"}. It has no newline at its end; send_request adds that. An argument with a NUL byte is
// refused, as c_str() would cut it there.
std::optional<LabelRequest> LabelClient::make_request(const std::string &op, const std::string &argument_name,
                                                      const std::string &argument) {
    int64_t id = 0;
    {
        // send_request holds this lock for a whole exchange, so this may wait for one to end. Two
        // threads may send their requests in another order than they drew the ids; replies are
        // compared for equality only, so that does no harm.
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        id = next_id_++;
    }
    // JSON carries text only: a path of other bytes cannot be sent as it is.
    if (!g_utf8_validate(op.data(), static_cast<gssize>(op.size()), nullptr) ||
        !g_utf8_validate(argument_name.data(), static_cast<gssize>(argument_name.size()), nullptr) ||
        !g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr) ||
        argument.find('\0') != std::string::npos)
        return std::nullopt;

    JsonBuilder *builder = json_builder_new();
    json_builder_begin_object(builder);
    json_builder_set_member_name(builder, "id");
    json_builder_add_int_value(builder, id);
    json_builder_set_member_name(builder, "op");
    json_builder_add_string_value(builder, op.c_str());
    json_builder_set_member_name(builder, argument_name.c_str());
    json_builder_add_string_value(builder, argument.c_str());
    json_builder_end_object(builder);
    // The root is a reference of our own, released below apart from the builder's.
    JsonNode *root = json_builder_get_root(builder);
    JsonGenerator *generator = json_generator_new();
    // Must stay compact: indented output would spread one request over several lines. Newlines
    // inside the argument are escaped by JSON and cannot break the line either.
    json_generator_set_pretty(generator, FALSE);
    json_generator_set_root(generator, root);
    gchar *text = json_generator_to_data(generator, nullptr);
    LabelRequest request{id, text ? text : ""};
    g_free(text);
    g_object_unref(generator);
    json_node_unref(root);
    g_object_unref(builder);
    if (request.text.empty())
        return std::nullopt;
    return request;
}

// Failures in a row give delays of 1000, 2000, 4000, 8000, 16000 and then 30000 ms, as 32000 is
// cut to the maximum. The delay counts from the moment of the failure, and a good reply in
// send_request sets it back to 0.
void LabelClient::mark_failure_locked() {
    backoff_ = backoff_ == 0 ? 1000 : std::min(backoff_ * 2, MAX_BACKOFF_MS);
    restart_not_before_ = orvplugin::helper_clock_ms() + backoff_;
}

// Clears the pointers so that the next request starts a new helper and a second call does nothing.
// The restart delay is left alone: callers for whom the stop is a failure mark it themselves.
void LabelClient::stop_process_locked() {
    if (process_) {
        g_subprocess_force_exit(process_);
        g_object_unref(process_);
        process_ = nullptr;
    }
    if (writer_) {
        g_object_unref(writer_);
        writer_ = nullptr;
    }
    if (reader_) {
        g_object_unref(reader_);
        reader_ = nullptr;
    }
}

void LabelClient::fail_locked(std::optional<std::string> &error, const std::string &text) {
    stop_process_locked();
    mark_failure_locked();
    error = text;
}

// A process that has died by itself still counts as started here; the exchange finds out when the
// write fails or the output ends, and then drops it. A request refused during the delay does not
// lengthen it.
bool LabelClient::ensure_started_locked(std::optional<std::string> &error) {
    if (process_)
        return true;
    if (orvplugin::helper_clock_ms() < restart_not_before_) {
        error = "helper restart is backing off";
        return false;
    }
    const std::optional<std::string> helper = find_helper();
    if (!helper) {
        // A missing helper counts as a failure too, so the search is not repeated for every
        // request.
        mark_failure_locked();
        error = std::string(LABEL_HELPER.file_name) + " not found";
        return false;
    }
    const gchar *argv[] = {helper->c_str(), "--threads", "1", "serve", nullptr};
    GError *err = nullptr;
    // Standard error is not piped but inherited, so the helper cannot block on a pipe that nobody
    // empties.
    GSubprocess *process = g_subprocess_newv(
        argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE), &err);
    if (!process) {
        stop_process_locked();
        mark_failure_locked();
        error = take_message(err, "unable to start the helper");
        return false;
    }
    process_ = process;
    // The pipes belong to the process object; the two data streams made around them are our own
    // references and are released in stop_process_locked or the destructor.
    writer_ = g_data_output_stream_new(g_subprocess_get_stdin_pipe(process));
    reader_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
    g_data_input_stream_set_newline_type(reader_, G_DATA_STREAM_NEWLINE_TYPE_LF);
    LOG_DEBUG("Started %s serve process", helper->c_str());
    return true;
}

bool LabelClient::output_waiting_locked() {
    GBufferedInputStream *buffered = G_BUFFERED_INPUT_STREAM(reader_);
    // Bytes already pulled into the buffer no longer show on the pipe, so the buffer is asked
    // first.
    if (g_buffered_input_stream_get_available(buffered) > 0)
        return true;
    GInputStream *pipe = g_subprocess_get_stdout_pipe(process_);
    if (!G_IS_POLLABLE_INPUT_STREAM(pipe) || !g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(pipe)))
        return false;
    // Readable: either bytes or the end of the output. Only bytes are out of
    // step; the end is found by the exchange itself.
    GError *err = nullptr;
    // The check above found the pipe readable, so this does not block. What it reads stays in the
    // buffer; an error or a count of 0 is left for the exchange to report.
    const gssize filled = g_buffered_input_stream_fill(buffered, -1, nullptr, &err);
    if (err)
        g_error_free(err);
    return filled > 0;
}

// The lock is held from the first check to the last, so exchanges run one at a time and the line
// read belongs to the line just written. Other threads calling shutdown or the getters wait as
// well. A failed request is not sent again; the caller gets the reason.
std::optional<std::string> LabelClient::send_request(const LabelRequest &request, GCancellable *external,
                                                     const std::shared_ptr<VespMediaAnalysisHostInterface> &host,
                                                     std::optional<std::string> &error) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    error.reset();
    if (!ensure_started_locked(error))
        return std::nullopt;
    if (!writer_ || !reader_) {
        error = "helper pipes are unavailable";
        return std::nullopt;
    }
    // A line that came before this request was written belongs to no request of
    // ours: whatever the helper says next could be the answer to another one.
    if (output_waiting_locked()) {
        fail_locked(error, "helper reply out of step");
        return std::nullopt;
    }

    // The write and the read both watch this one. The caller's own cancellable goes only to the
    // watchdog, not to the streams.
    GCancellable *cancellable = g_cancellable_new();
    std::optional<std::string> step_error;
    std::optional<std::string> reply;
    bool too_long = false;
    bool timed_out = false;
    {
        orvplugin::HelperWatchdog watchdog(cancellable, external, host, orvplugin::helper_timeout_ms(),
                                           "Orvantello label watchdog");
        bool written = false;
        // Writing to a helper that has exited raises SIGPIPE, which by default would end the whole
        // host program; here it has to come back as an ordinary write error.
        orvplugin::without_sigpipe([&] {
            GError *err = nullptr;
            const std::string text = request.text + "\n";
            if (!g_data_output_stream_put_string(writer_, text.c_str(), cancellable, &err) ||
                !g_output_stream_flush(G_OUTPUT_STREAM(writer_), cancellable, &err)) {
                // An error caused by the cancel is only freed: the timeout and cancel checks
                // further down give the reason instead.
                if (!g_cancellable_is_cancelled(cancellable))
                    step_error = take_message(err, "unable to write the request");
                else if (err)
                    g_error_free(err);
                return;
            }
            written = true;
        });
        if (written) {
            std::string line, read_error;
            switch (orvplugin::read_helper_line(G_BUFFERED_INPUT_STREAM(reader_), MAX_REPLY_BYTES, cancellable, line,
                                                read_error)) {
            case orvplugin::HelperRead::DONE:
                reply = std::move(line);
                break;
            case orvplugin::HelperRead::TOO_LONG:
                too_long = true;
                break;
            case orvplugin::HelperRead::FAILED:
                if (!g_cancellable_is_cancelled(cancellable))
                    step_error = read_error;
                break;
            // The end of the output leaves both reply and step_error empty, which later becomes
            // "helper closed its output".
            case orvplugin::HelperRead::END:
                break;
            }
        }
        // The watchdog is stopped before its verdict and the cancelled flag are read. A reply that
        // did arrive is still dropped when either one is set.
        watchdog.stop();
        timed_out = watchdog.timed_out();
    }
    const bool cancelled = g_cancellable_is_cancelled(cancellable);
    g_object_unref(cancellable);

    // Asked before the cancel, because the outcomes differ: a timeout is the helper's failure and
    // starts the restart delay, a cancel is not.
    if (timed_out) {
        fail_locked(error, "helper timed out");
        return std::nullopt;
    }
    if (cancelled) {
        // The answer may still be on its way, so the process cannot be used again. No failure is
        // marked, and the next request may start a new helper at once.
        stop_process_locked();
        error = "cancelled";
        return std::nullopt;
    }
    // A line past any reply's length is as far out of step as a line that
    // answers another request, and reading on would only grow it.
    if (too_long) {
        fail_locked(error, "helper reply too long");
        return std::nullopt;
    }
    if (!reply) {
        fail_locked(error, step_error.value_or("helper closed its output"));
        return std::nullopt;
    }
    // A reply that is no JSON object, or that names another request, means the
    // helper and this client no longer agree on which line answers which
    // request: start afresh rather than store a vector under the wrong photo.
    orvplugin::JsonDocument document(*reply);
    if (!document.parsed()) {
        fail_locked(error, "invalid helper response: " + *document.error());
        return std::nullopt;
    }
    JsonObject *object = document.object();
    if (!object) {
        fail_locked(error, "helper response was not an object");
        return std::nullopt;
    }
    // Only an id that is present and different is refused; a reply in which no id is found is
    // accepted.
    const std::optional<int64_t> id = orvplugin::integer_member(object, "id");
    if (id && *id != request.id) {
        fail_locked(error, "helper reply out of step");
        return std::nullopt;
    }
    // Replies that carry an "error" member get here too: the helper answered in step, so it keeps
    // running and the delay is cleared. parse_response turns the message into the caller's error.
    backoff_ = 0;
    restart_not_before_ = 0;
    return reply;
}

// Works on the line alone and touches no client state, so a reply refused here neither stops the
// helper nor delays the next request. An "error" member wins over an embedding in the same reply.
std::optional<LabelResponse> LabelClient::parse_response(const std::string &line, std::optional<std::string> &error) {
    error.reset();
    orvplugin::JsonDocument document(line);
    if (!document.parsed()) {
        error = "invalid helper response: " + *document.error();
        return std::nullopt;
    }
    JsonObject *object = document.object();
    if (!object) {
        error = "helper response was not an object";
        return std::nullopt;
    }
    if (std::optional<std::string> message = orvplugin::string_member(object, "error")) {
        error = *message;
        return std::nullopt;
    }
    const std::optional<std::vector<double>> embedding = orvplugin::number_array_member(object, "embedding");
    if (!embedding || embedding->empty()) {
        error = "helper returned no embedding";
        return std::nullopt;
    }
    const std::string model_id = orvplugin::string_member(object, "model_id").value_or("");
    if (model_id.empty()) {
        error = "helper returned no model_id";
        return std::nullopt;
    }
    return LabelResponse{*embedding, model_id};
}

// There is no cancellable to pass here; the host goes to the watchdog instead. embed_text does it
// the other way round.
std::optional<LabelResponse> LabelClient::embed_image(const std::string &path,
                                                      const std::shared_ptr<VespMediaAnalysisHostInterface> &host,
                                                      std::optional<std::string> &error) {
    const std::optional<LabelRequest> request = make_request("image", "path", path);
    if (!request) {
        error = "unable to build helper request";
        return std::nullopt;
    }
    const std::optional<std::string> line = send_request(*request, nullptr, host, error);
    if (!line)
        return std::nullopt;
    return parse_response(*line, error);
}

std::optional<LabelResponse> LabelClient::embed_text(const std::string &query,
                                                     const Glib::RefPtr<Gio::Cancellable> &cancellable,
                                                     std::optional<std::string> &error) {
    const std::optional<LabelRequest> request = make_request("text", "q", query);
    if (!request) {
        error = "unable to build helper request";
        return std::nullopt;
    }
    const std::optional<std::string> line =
        send_request(*request, cancellable ? cancellable->gobj() : nullptr, nullptr, error);
    if (!line)
        return std::nullopt;
    return parse_response(*line, error);
}

// Does not close the client: a later request starts the helper again.
void LabelClient::shutdown() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    stop_process_locked();
}

// 0 means no failure since the last good reply, or none so far.
int32_t LabelClient::get_backoff() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return backoff_;
}

int64_t LabelClient::get_restart_not_before() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return restart_not_before_;
}

// The identifier is null once the process has exited, even while process_ is still set, so none
// does not mean that stop_process_locked has run. The text belongs to the process object and is
// copied.
std::optional<std::string> LabelClient::get_process_id() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!process_)
        return std::nullopt;
    const char *id = g_subprocess_get_identifier(process_);
    return id ? std::optional<std::string>(id) : std::nullopt;
}

} // namespace orvlabel
