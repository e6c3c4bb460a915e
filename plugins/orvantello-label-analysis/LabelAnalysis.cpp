/*
 * Turns images and search texts into vectors by way of a helper program reached through one shared
 * client. Failures end as empty results or null, with a debug message where the client gave a
 * reason, so callers must expect to get nothing. Image and text vectors both carry the model id
 * from the helper's response.
 */
#include "LabelAnalysis.h"

#include <glib.h>

#include "Debug.h"
#include "HelperProgram.h"
#include "PluginCommon.h"

namespace orvlabel {

namespace {
constexpr const char LOG_PREFIX[] = "LabelAnalysis";
}

std::shared_ptr<LabelAnalysisDescriptor> LabelAnalysisDescriptor::create(const Glib::RefPtr<Gio::File> &module_file) {
    return std::shared_ptr<LabelAnalysisDescriptor>(new LabelAnalysisDescriptor(module_file));
}

LabelAnalysisDescriptor::LabelAnalysisDescriptor(const Glib::RefPtr<Gio::File> &module_file)
    : ModulePluggable(PLUGGABLE_ID, "Label Analysis", "Local CLIP-style image embeddings and text query matching."),
      module_file_(module_file), client_(LabelClient::create(module_file)) {}

void LabelAnalysisDescriptor::activation(bool enabled) {
    if (!enabled)
        client_->shutdown();
}

VespMediaAnalysisCapabilities LabelAnalysisDescriptor::get_capabilities() {
    return VespMediaAnalysisCapabilities::OBJECT_LABELS | VespMediaAnalysisCapabilities::SCENE_LABELS;
}

// Videos are turned away before the helper is looked up. The lookup is repeated on each call, so
// the answer follows what the client finds at that time.
bool LabelAnalysisDescriptor::supports(const std::shared_ptr<VespMediaAnalysisMediaItem> &item) {
    CHECK_OR_RETURN_VAL(item, false);
    if (item->get_is_video())
        return false;
    if (client_->find_helper())
        return true;
    LOG_DEBUG("Label analysis unavailable: %s not found", orvplugin::LABEL_HELPER.file_name);
    return false;
}

std::optional<std::string> LabelAnalysisDescriptor::get_missing_helper() {
    if (client_->find_helper())
        return std::nullopt;
    return std::string(orvplugin::LABEL_HELPER.file_name);
}

VespMediaAnalysisResults LabelAnalysisDescriptor::analyze(const std::shared_ptr<VespMediaAnalysisMediaItem> &item,
                                                          const std::shared_ptr<VespMediaAnalysisHostInterface> &host) {
    CHECK_OR_RETURN_VAL(item, VespMediaAnalysisResults());
    if (host && host->is_cancelled())
        return {};
    // A file without a local path, such as one on a remote location, gives an empty string here
    // and is skipped.
    const std::string path = item->get_file() ? item->get_file()->get_path() : std::string();
    if (path.empty())
        return {};
    if (host)
        host->report_progress("Encoding image", 0.05);
    const int64_t started = g_get_monotonic_time();
    // Set by the client when it has a reason to report; a missing response without one returns
    // silently.
    std::optional<std::string> error;
    const std::optional<LabelResponse> response = client_->embed_image(path, host, error);
    if (!response) {
        if (error)
            LOG_DEBUG("Label analysis unavailable for %s: %s", path.c_str(), error->c_str());
        return {};
    }
    if (host)
        host->report_progress("Image encoded", 1.0);
    // The monotonic clock counts microseconds, so a difference of 250000 is logged as 250 ms.
    LOG_DEBUG("Label analysis: %s: dim %d, %d ms", path.c_str(), static_cast<int>(response->embedding.size()),
              static_cast<int>((g_get_monotonic_time() - started) / 1000));
    std::shared_ptr<VespMediaAnalysisResult> result =
        VespMediaAnalysisResult::vector(response->embedding, response->model_id);
    // Keeps a null pointer out of the list, so callers get either one usable result or none.
    if (!result)
        return {};
    return {result};
}

std::shared_ptr<VespMediaAnalysisTextEmbedding>
LabelAnalysisDescriptor::embed_text(const std::string &query, const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    // A query of blanks alone never reaches the helper. Stripping serves only this test; the
    // client receives the query as typed.
    if (orvplugin::strip(query).empty())
        return nullptr;
    std::optional<std::string> error;
    const std::optional<LabelResponse> response = client_->embed_text(query, cancellable, error);
    if (!response) {
        if (error)
            LOG_DEBUG("Text embedding unavailable: %s", error->c_str());
        return nullptr;
    }
    return VespMediaAnalysisTextEmbedding::create(response->embedding, response->model_id.c_str());
}

} // namespace orvlabel
