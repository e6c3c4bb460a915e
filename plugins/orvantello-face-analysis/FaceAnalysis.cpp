/*
 * Runs the face helper as a child process for each photo and turns its JSON output into face
 * results. Analysis finds the helper and the models folder, starts the process under a watchdog,
 * collects both outputs, makes sure the process is ended, and only then judges the outcome. The
 * watchdog and the output reader share one cancellable, which is how a time-out or a host
 * cancellation interrupts the read. Failures are raised as FaceAnalysisError, while an empty list
 * means that no faces were found or that the run was cancelled or had no local path to read.
 */
#include "FaceAnalysis.h"

#include <gio/gio.h>
#include <glib.h>

#include <cmath>

#include "Debug.h"
#include "HelperJson.h"
#include "HelperProgram.h"
#include "PluginCommon.h"

namespace orvface {

namespace {

constexpr const char LOG_PREFIX[] = "FaceAnalysis";

using orvplugin::FACE_HELPER;

// Takes ownership of the error and frees it, so the caller must not use it afterwards. Null or a
// missing message gives "unknown error", so the text is usable either way.
std::string take_message(GError *err) {
    std::string text = err && err->message ? err->message : "unknown error";
    if (err)
        g_error_free(err);
    return text;
}

[[noreturn]] void fail(const std::string &message) {
    throw FaceAnalysisError(FaceAnalysisError::FAILED, message);
}

// A box the photo overlays and the person crop can hold: finite fractions that
// start inside the image and are no larger than it. One that only reaches past
// an edge is kept as the helper gave it.
bool usable_box(double x, double y, double w, double h, double confidence) {
    // Finiteness has to be tested first: every comparison with NaN is false, so a NaN would slip
    // past the "x < 0" style tests below.
    for (double value : {x, y, w, h, confidence})
        if (!std::isfinite(value))
            return false;
    if (x < 0 || y < 0 || w <= 0 || h <= 0)
        return false;
    return x < 1 && y < 1 && w <= 1 && h <= 1;
}

} // namespace

// None and an empty list mean different things to analyze: none becomes an error, while an empty
// list is a photo without faces. An object with no "faces" array gives the empty list. A bad face
// is skipped on its own and does not spoil the others.
std::optional<VespMediaAnalysisResults> parse_results(const std::string &json, const std::string &path) {
    orvplugin::JsonDocument document(json);
    if (!document.parsed()) {
        LOG_WARNING("Unable to parse face analysis output for %s: %s", path.c_str(), document.error()->c_str());
        return std::nullopt;
    }
    JsonObject *root = document.object();
    if (!root)
        return std::nullopt;
    // The model identifier is read once from the root and given to every face in the output.
    const std::string model_id = orvplugin::string_member(root, "model_id").value_or("unknown");
    VespMediaAnalysisResults results;
    JsonNode *faces = json_object_get_member(root, "faces");
    if (!faces || !JSON_NODE_HOLDS_ARRAY(faces))
        return results;
    JsonArray *array = json_node_get_array(faces);
    for (guint i = 0; i < json_array_get_length(array); ++i) {
        JsonNode *element = json_array_get_element(array, i);
        if (!element || !JSON_NODE_HOLDS_OBJECT(element))
            continue;
        JsonObject *face = json_node_get_object(element);
        // The fallbacks are chosen to fail usable_box: a missing x or y becomes -1 and a missing w
        // or h becomes 0, so such a face is dropped. A missing confidence becomes 0, which passes.
        const double x = orvplugin::number_member(face, "x").value_or(-1);
        const double y = orvplugin::number_member(face, "y").value_or(-1);
        const double w = orvplugin::number_member(face, "w").value_or(0);
        const double h = orvplugin::number_member(face, "h").value_or(0);
        const double confidence = orvplugin::number_member(face, "confidence").value_or(0);
        if (!usable_box(x, y, w, h, confidence))
            continue;
        // Landmarks are optional and may be empty, but a face without an embedding is dropped just
        // below.
        const std::vector<double> landmarks =
            orvplugin::number_array_member(face, "landmarks").value_or(std::vector<double>());
        const std::optional<std::vector<double>> embedding = orvplugin::number_array_member(face, "embedding");
        if (!embedding || embedding->empty())
            continue;
        if (std::shared_ptr<VespMediaAnalysisResult> result =
                VespMediaAnalysisResult::face(landmarks, *embedding, model_id, x, y, w, h, confidence))
            results.push_back(result);
    }
    return results;
}

std::string safe_stderr(const std::optional<std::string> &text) {
    const std::string stripped = text ? orvplugin::strip(*text) : std::string();
    return stripped.empty() ? "no diagnostics" : stripped;
}

std::shared_ptr<FaceAnalysisDescriptor> FaceAnalysisDescriptor::create(const Glib::RefPtr<Gio::File> &module_file) {
    return std::shared_ptr<FaceAnalysisDescriptor>(new FaceAnalysisDescriptor(module_file));
}

FaceAnalysisDescriptor::FaceAnalysisDescriptor(Glib::RefPtr<Gio::File> module_file)
    : ModulePluggable(PLUGGABLE_ID, "Face Analysis", "Detect faces and create local embeddings for the People view."),
      module_file_(std::move(module_file)) {}

VespMediaAnalysisCapabilities FaceAnalysisDescriptor::get_capabilities() {
    return VespMediaAnalysisCapabilities::FACES;
}

// Searches again on each call rather than keeping a path, so supports and analyze each work with
// the result of their own search.
std::optional<std::string> FaceAnalysisDescriptor::find_helper() const {
    return orvplugin::find_helper(FACE_HELPER, module_file_);
}

std::optional<std::string> FaceAnalysisDescriptor::get_missing_helper() {
    if (find_helper())
        return std::nullopt;
    return std::string(FACE_HELPER.file_name);
}

std::string FaceAnalysisDescriptor::find_models_dir() const {
    return orvplugin::find_face_models_dir(module_file_);
}

// The cheap tests on the item come first, so the helper is searched for only when the photo could
// be analysed. A side of exactly 40 pixels is accepted.
bool FaceAnalysisDescriptor::supports(const std::shared_ptr<VespMediaAnalysisMediaItem> &item) {
    CHECK_OR_RETURN_VAL(item, false);
    if (item->get_is_video())
        return false;
    if (item->get_width() < MIN_SIDE || item->get_height() < MIN_SIDE)
        return false;
    if (find_helper())
        return true;
    LOG_DEBUG("Face analysis unavailable: %s not found", FACE_HELPER.file_name);
    return false;
}

// The order of the checks after the run matters: cancellation first, then output that is too long,
// then start and read errors, then the exit status, and the JSON last. An earlier cause often
// brings about a later one, so the first match names the real reason.
VespMediaAnalysisResults FaceAnalysisDescriptor::analyze(const std::shared_ptr<VespMediaAnalysisMediaItem> &item,
                                                         const std::shared_ptr<VespMediaAnalysisHostInterface> &host) {
    CHECK_OR_RETURN_VAL(item, VespMediaAnalysisResults());
    CHECK_OR_RETURN_VAL(host, VespMediaAnalysisResults());
    if (host->is_cancelled())
        return {};
    // The helper may have gone since supports was asked, so it is looked up anew. Its absence is
    // an error here, not an empty result, which would read as a photo without faces.
    const std::optional<std::string> helper = find_helper();
    if (!helper) {
        LOG_DEBUG("Face analysis unavailable: %s not found", FACE_HELPER.file_name);
        fail(std::string(FACE_HELPER.file_name) + " not found");
    }
    const std::string path = item->get_file() ? item->get_file()->get_path() : std::string();
    // A file with no local path cannot be handed to the helper as an argument.
    if (path.empty())
        return {};
    const std::string models = find_models_dir();
    // The array only borrows its pointers, so helper, models and path must outlive the start of
    // the process. No shell is involved, so blanks or quotes in a path need no escaping.
    const gchar *argv[] = {helper->c_str(), "--models", models.c_str(), path.c_str(), nullptr};
    host->report_progress("Detecting faces", 0.05);

    GCancellable *cancellable = g_cancellable_new();
    const int64_t started = g_get_monotonic_time();
    GSubprocess *process = nullptr;
    std::optional<std::string> run_error;
    std::optional<std::string> output, diagnostics;
    // Stays -1 unless a normal exit is seen below, so a helper killed by a signal never passes for
    // status 0.
    int status = -1;
    bool timed_out = false;
    bool too_long = false;
    {
        // Starts before the process, so the time-out covers the launch too. It is given the bare
        // cancellable pointer, which is why this block closes before that reference is dropped.
        orvplugin::HelperWatchdog watchdog(cancellable, nullptr, host, orvplugin::helper_timeout_ms(),
                                           "Orvantello face watchdog");
        GError *err = nullptr;
        process = g_subprocess_newv(
            argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &err);
        if (!process) {
            run_error = take_message(err);
        } else {
            std::string out, errs, read_error;
            const orvplugin::HelperRead read =
                orvplugin::collect_helper_output(process, MAX_OUTPUT_BYTES, cancellable, out, errs, read_error);
            if (read == orvplugin::HelperRead::FAILED) {
                run_error = read_error;
            } else if (read == orvplugin::HelperRead::TOO_LONG) {
                too_long = true;
            } else {
                output = std::move(out);
                diagnostics = std::move(errs);
            }
            // Its status is known only once it was reaped (no identifier left).
            if (!g_cancellable_is_cancelled(cancellable) && !g_subprocess_get_identifier(process) &&
                g_subprocess_get_if_exited(process))
                status = g_subprocess_get_exit_status(process);
        }
        if (run_error && !g_cancellable_is_cancelled(cancellable))
            LOG_WARNING("Face analysis failed for %s: %s", path.c_str(), run_error->c_str());
        // The flag is read after the watch has ended, so it can no longer change between this
        // point and the decisions below.
        watchdog.stop();
        timed_out = watchdog.timed_out();
    }
    // The monotonic clock counts microseconds, so dividing by 1000 gives milliseconds.
    const int elapsed = static_cast<int>((g_get_monotonic_time() - started) / 1000);
    const bool cancelled = g_cancellable_is_cancelled(cancellable);
    g_object_unref(cancellable);
    // A helper still running after a time-out or a cancellation would keep its
    // models loaded for nothing: it is made to exit before this returns.
    const bool started_process = process != nullptr;
    if (process) {
        // An identifier is present only while the process has not been reaped, so a helper that
        // already ended is not signalled.
        if (g_subprocess_get_identifier(process))
            g_subprocess_force_exit(process);
        g_object_unref(process);
    }

    // A cancelled read also reports FAILED and sets run_error, so testing run_error first would
    // turn a plain cancellation into an error. Only the time-out flag separates a slow helper,
    // which raises, from a host that cancelled, which gets an empty list.
    if (cancelled) {
        if (timed_out) {
            LOG_WARNING("Face analysis timed out after %d seconds for %s", orvplugin::helper_timeout_ms() / 1000,
                        path.c_str());
            fail("face analysis timed out for " + path);
        }
        return {};
    }
    // No helper writes that much for one photo: it is stopped (above) rather
    // than read until the time-out.
    if (too_long) {
        LOG_WARNING("Face analysis output for %s passed %zu bytes; the helper was stopped", path.c_str(),
                    MAX_OUTPUT_BYTES);
        fail("the face helper's output for " + path + " is too long");
    }
    // A failed start leaves process null with its message in run_error; a read failure sets
    // run_error while a process exists. Both end here.
    if (!started_process || run_error)
        fail(run_error.value_or("unable to run " + *helper));
    // This status has its own branch ahead of the general one: it is logged at debug level rather
    // than as a warning, and the helper's diagnostics go into the error text.
    if (status == UNAVAILABLE_STATUS) {
        LOG_DEBUG("Face analysis unavailable for %s: %s", path.c_str(), safe_stderr(diagnostics).c_str());
        fail("face analysis is unavailable for " + path + ": " + safe_stderr(diagnostics));
    }
    if (status != 0) {
        LOG_WARNING("Face analysis helper exited with status %d for %s: %s", status, path.c_str(),
                    safe_stderr(diagnostics).c_str());
        fail("the face helper exited with status " + std::to_string(status) + " for " + path);
    }
    // Blank output after status 0 counts as a photo without faces, not as malformed JSON. This
    // return skips the final progress report.
    if (!output || orvplugin::strip(*output).empty())
        return {};
    std::optional<VespMediaAnalysisResults> results = parse_results(*output, path);
    if (!results)
        fail("the face helper's output for " + path + " is not a JSON object");
    LOG_DEBUG("Face analysis: %s: %d face(s), %d ms", path.c_str(), static_cast<int>(results->size()), elapsed);
    for (const std::shared_ptr<VespMediaAnalysisResult> &result : *results)
        LOG_DEBUG("  face %.3f at %.3f,%.3f %.3fx%.3f (model %s)", result->get_confidence(), result->get_box_x(),
                  result->get_box_y(), result->get_box_width(), result->get_box_height(),
                  result->get_model_id().value_or("unknown").c_str());
    host->report_progress("Faces analyzed", 1.0);
    return *results;
}

} // namespace orvface
