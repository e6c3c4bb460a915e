/*
 * Gathers the enabled analyser plug-ins from the registry and runs them on a photo or a text.
 * get_analyzers() is the base of the other queries, so the name order and the mask rule are
 * settled there. On the indexing path, AnalysisPhotoJob::analyze_photo() announces the photo
 * through mark_running(), builds a media item and passes it with the job's cancellable to
 * analyze(), which wraps that cancellable in a new host for each analyser. Worker threads reach
 * the main loop through post_idle(), which AnalysisPhotoStates uses so that its sets and its
 * signal are touched on that loop alone.
 */
#include "analysis/Analysis.h"

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "Debug.h"
#include "threads/HandOver.h"
#include "Photo.h"
#include "plugins/Plugins.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "Analysis";

// ---- The host of one analyser call ----

std::shared_ptr<AnalysisAnalysisHost> AnalysisAnalysisHost::create(const std::shared_ptr<VespPluggable> &pluggable,
                                                                   const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    if (!pluggable) {
        g_return_if_fail_warning(nullptr, G_STRFUNC, "VESP_IS_PLUGGABLE (pluggable)");
        return nullptr;
    }
    return std::shared_ptr<AnalysisAnalysisHost>(new AnalysisAnalysisHost(pluggable, cancellable));
}

AnalysisAnalysisHost::AnalysisAnalysisHost(const std::shared_ptr<VespPluggable> &pluggable,
                                           Glib::RefPtr<Gio::Cancellable> cancellable)
    : PluginsStandardHostInterface(pluggable, analysis::CONFIG_DOMAIN), cancellable_(std::move(cancellable)) {}

AnalysisAnalysisHost::~AnalysisAnalysisHost() = default;

bool AnalysisAnalysisHost::is_cancelled() {
    return cancellable_ && cancellable_->is_cancelled();
}

// The fraction counts from 0 to 1: 0.5 with the message "reading" logs "Analysis progress 50%:
// reading", and without a message the line ends after the percent sign.
void AnalysisAnalysisHost::report_progress(const std::optional<std::string> &message, double fraction) {
    const std::string suffix = message ? ": " + *message : std::string();
    LOG_DEBUG("Analysis progress %.0f%%%s", fraction * 100.0, suffix.c_str());
}

namespace analysis {

namespace {

bool is_cancelled(const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    return cancellable && cancellable->is_cancelled();
}

// Names the file in log lines. A file with no local path gives an empty path, so its URI stands
// in.
std::string path_of(const std::shared_ptr<VespMediaAnalysisMediaItem> &item) {
    const std::string path = item->get_file()->get_path();
    return path.empty() ? item->get_file()->get_uri() : path;
}

} // namespace

void init() {
    plugins::register_extension_point(PluggableType::of<VespMediaAnalysisDescriptor>(), _("Media Analysis"),
                                      "system-search", {OCR_PLUGGABLE_ID},
                                      std::string(_("Optional OCR, labels, faces, captions and other local or "
                                                    "remote image analysis")),
                                      std::string(CONFIG_DOMAIN));
}

void terminate() {}

std::vector<std::shared_ptr<VespMediaAnalysisDescriptor>> get_analyzers(VespMediaAnalysisCapabilities mask) {
    std::vector<std::shared_ptr<VespMediaAnalysisDescriptor>> analyzers;
    for (const std::shared_ptr<VespPluggable> &pluggable : plugins::get_pluggables_for_type(
             PluggableType::of<VespMediaAnalysisDescriptor>(), plugins::compare_pluggable_names, false)) {
        auto descriptor = std::dynamic_pointer_cast<VespMediaAnalysisDescriptor>(pluggable);
        if (!descriptor)
            continue;
        // NONE has no bits set, so any_of() could not match it against anything; "no restriction"
        // needs its own test ahead of the bit test.
        if (mask == VespMediaAnalysisCapabilities::NONE || any_of(descriptor->get_capabilities(), mask))
            analyzers.push_back(std::move(descriptor));
    }
    return analyzers;
}

VespMediaAnalysisCapabilities get_capabilities() {
    VespMediaAnalysisCapabilities capabilities = VespMediaAnalysisCapabilities::NONE;
    for (const auto &analyzer : get_analyzers(VespMediaAnalysisCapabilities::NONE))
        capabilities |= analyzer->get_capabilities();
    return capabilities;
}

std::vector<std::string> get_missing_helpers(VespMediaAnalysisCapabilities mask) {
    std::vector<std::string> missing;
    for (const auto &analyzer : get_analyzers(mask)) {
        auto helper_program = std::dynamic_pointer_cast<VespMediaAnalysisHelperProgram>(analyzer);
        std::optional<std::string> helper;
        if (helper_program)
            helper = helper_program->get_missing_helper();
        // One analyser that can work is enough, so the names gathered so far are dropped: if the
        // first analyser misses its helper and the second misses nothing, the result is empty.
        if (!helper)
            return {};
        // Two analysers that miss the same helper name it once, at the place of the first. The
        // count of this list later picks singular or plural.
        if (std::find(missing.begin(), missing.end(), *helper) == missing.end())
            missing.push_back(*helper);
    }
    return missing;
}

std::optional<std::string> missing_helpers_message(VespMediaAnalysisCapabilities mask) {
    const std::vector<std::string> missing = get_missing_helpers(mask);
    // An empty list also stands for "no analyser enabled for this mask", so that case yields no
    // message either.
    if (missing.empty())
        return std::nullopt;
    std::string names;
    for (const std::string &name : missing)
        names += (names.empty() ? "" : ", ") + name;
    // A mask that holds FACES gets the face wording even when other bits are set with it. The
    // plural form follows the number of distinct helpers: two missing ones are joined as "a, b"
    // and use the plural text.
    const char *format =
        any_of(mask, VespMediaAnalysisCapabilities::FACES)
            ? g_dngettext(GETTEXT_PACKAGE, "Face analysis is unavailable: its helper program %s is not installed.",
                          "Face analysis is unavailable: its helper programs %s are not installed.", missing.size())
            : g_dngettext(GETTEXT_PACKAGE, "Content search is unavailable: its helper program %s is not installed.",
                          "Content search is unavailable: its helper programs %s are not installed.", missing.size());
    return printf_text(format, names.c_str());
}

std::vector<std::shared_ptr<VespMediaAnalysisTextQuery>> get_text_query_providers() {
    std::vector<std::shared_ptr<VespMediaAnalysisTextQuery>> providers;
    for (const auto &analyzer : get_analyzers(VespMediaAnalysisCapabilities::NONE)) {
        if (auto provider = std::dynamic_pointer_cast<VespMediaAnalysisTextQuery>(analyzer))
            providers.push_back(std::move(provider));
    }
    return providers;
}

std::shared_ptr<VespMediaAnalysisTextEmbedding> embed_text(const char *query,
                                                           const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    // This has to come before the std::string below, which must not be built from a null pointer.
    CHECK_OR_RETURN_VAL(query != NULL, nullptr);
    if (!stripped(std::string(query)))
        return nullptr;

    for (const auto &provider : get_text_query_providers()) {
        if (is_cancelled(cancellable))
            return nullptr;
        try {
            std::shared_ptr<VespMediaAnalysisTextEmbedding> embedding = provider->embed_text(query, cancellable);
            // An embedding without values counts as no answer, so the next provider still gets its
            // turn.
            if (embedding && !embedding->get_embedding().empty())
                return embedding;
        } catch (const Glib::Error &err) {
            LOG_WARNING("Text embedding provider failed: %s", err.what().c_str());
        } catch (const std::exception &err) {
            LOG_WARNING("Text embedding provider failed: %s", err.what());
        }
    }
    return nullptr;
}

VespMediaAnalysisResults analyze(const std::shared_ptr<VespMediaAnalysisMediaItem> &item,
                                 VespMediaAnalysisCapabilities mask, const Glib::RefPtr<Gio::Cancellable> &cancellable,
                                 AnalyzeReport *report) {
    CHECK_OR_RETURN_VAL(item != NULL, VespMediaAnalysisResults());
    // Counted locally and copied out once at the end, which a cancelled run reaches too. With a
    // null item the caller's report keeps whatever it held.
    AnalyzeReport counts;
    VespMediaAnalysisResults results;
    for (const auto &analyzer : get_analyzers(mask)) {
        // Leaves the loop rather than the function: what earlier analysers found is still
        // returned, so a caller that needs a complete answer has to check its cancellable itself.
        if (is_cancelled(cancellable))
            break;
        if (!analyzer->supports(item))
            continue;
        std::shared_ptr<AnalysisAnalysisHost> host = AnalysisAnalysisHost::create(analyzer, cancellable);
        const std::string provider_id = analyzer->get_id();
        // Counted before the call, so a failure raises both numbers and failed cannot exceed
        // called. Three calls with one failure still count as answered; one call with one failure
        // does not. Analysers that do not support the item appear in neither.
        counts.called++;
        VespMediaAnalysisResults found;
        try {
            found = analyzer->analyze(item, host);
        } catch (const Glib::Error &err) {
            counts.failed++;
            LOG_WARNING("Media analysis provider %s failed on %s: %s", provider_id.c_str(), path_of(item).c_str(),
                        err.what().c_str());
            continue;
        } catch (const std::exception &err) {
            // A module written in C++ may fail with a standard exception: the same
            // failure, and it must not end the worker.
            counts.failed++;
            LOG_WARNING("Media analysis provider %s failed on %s: %s", provider_id.c_str(), path_of(item).c_str(),
                        err.what());
            continue;
        }
        for (const auto &result : found) {
            if (!result)
                continue;
            // Stamped here with the id of the pluggable that was called, whatever id the analyser
            // may have set on the result.
            result->set_provider_id(provider_id);
            results.push_back(result);
        }
    }
    if (report != nullptr)
        *report = counts;
    return results;
}

std::shared_ptr<VespMediaAnalysisMediaItem> media_item_for(const std::shared_ptr<LibraryPhoto> &photo, bool thorough) {
    const Dimensions dimensions = photo->get_dimensions();
    return VespMediaAnalysisMediaItem::create(photo->get_file(), photo->get_photo_id().id, false, dimensions.width,
                                              dimensions.height, photo->get_title(),
                                              static_cast<int32_t>(photo->get_orientation()), thorough);
}

namespace {

// Runs the callback once, since G_SOURCE_REMOVE drops the source. It must not delete the callback:
// GLib calls free_posted() when the source goes, and a delete here would free it twice.
gboolean run_posted(gpointer data) {
    hand_over::take(data);
    ORV_GUARDED_VOID((*static_cast<std::function<void()> *>(data))(););
    return G_SOURCE_REMOVE;
}

// The source's destroy notification and the one place where the callback is deleted. It also
// covers a source that is removed before it ever ran.
void free_posted(gpointer data) {
    hand_over::take(data);
    delete static_cast<std::function<void()> *>(data);
}

} // namespace

void post_idle(std::function<void()> callback) {
    auto *posted = new std::function<void()>(std::move(callback));
    // Must precede g_idle_add_full(): the main loop may run and free the callback on its own
    // thread before that call returns here. From then on the source owns the pointer. Both
    // callbacks above start with the matching take().
    hand_over::give(posted);
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_posted, posted, free_posted);
}

std::optional<std::string> stripped(const std::optional<std::string> &text) {
    if (!text)
        return std::nullopt;
    // g_strstrip() edits its argument in place and returns the same pointer, hence the copy and
    // the g_free() of that very pointer. "  cat " becomes "cat"; a text of blanks alone becomes
    // none.
    gchar *copy = g_strstrip(g_strdup(text->c_str()));
    std::optional<std::string> result;
    if (*copy != '\0')
        result = copy;
    g_free(copy);
    return result;
}

} // namespace analysis

namespace analysis_status {

const char *nick(AnalysisStatus status) {
    // The order must follow the values of AnalysisStatus, which serve as the index: RUNNING is 2
    // and gives "running". A new status needs a name here and a higher bound below.
    static const char *const NAMES[] = {"none", "queued", "running", "done", "empty", "failed"};
    const auto index = static_cast<int32_t>(status);
    return index >= 0 && index < 6 ? NAMES[index] : nullptr;
}

} // namespace analysis_status

AnalysisStatus AnalysisPhotoStates::get(int64_t photo_id) const {
    auto it = statuses_.find(photo_id);
    return it == statuses_.end() ? AnalysisStatus::NONE : it->second;
}

// The value is stored before the signal goes out, so a handler that calls get() sees the new
// state. The signal is emitted even when the status is the same as before.
void AnalysisPhotoStates::set(int64_t photo_id, AnalysisStatus status) {
    statuses_[photo_id] = status;
    status_changed_.emit(photo_id, status);
}

void AnalysisPhotoStates::mark_running(int64_t photo_id) {
    AnalysisPhotoStates *self = this;
    analysis::post_idle([self, photo_id] {
        // Tested when the callback runs, not when it is posted: the queue set belongs to the main
        // thread, and the photo may have left the queue meanwhile. Without the test a late
        // callback could replace a final state, such as DONE, with RUNNING.
        if (self->is_queued(photo_id))
            self->set(photo_id, AnalysisStatus::RUNNING);
    });
}

// Each job gets a cancellable of its own, so cancelling one photo's analysis leaves the others
// running.
AnalysisPhotoJob::AnalysisPhotoJob(std::shared_ptr<void> owner, Callback completion_callback,
                                   Callback cancellation_callback, const std::shared_ptr<LibraryPhoto> &photo,
                                   bool background)
    : BackgroundJob(std::move(owner), std::move(completion_callback), Gio::Cancellable::create(),
                    std::move(cancellation_callback)),
      photo_(photo), photo_id_(photo->get_photo_id().id), background_(background) {}

AnalysisPhotoJob::~AnalysisPhotoJob() = default;

BackgroundJobJobPriority AnalysisPhotoJob::get_priority() const {
    return background_ ? BackgroundJobJobPriority::LOW : BackgroundJobJobPriority::NORMAL;
}

std::optional<VespMediaAnalysisResults>
AnalysisPhotoJob::analyze_photo(VespMediaAnalysisCapabilities mask, bool thorough, analysis::AnalyzeReport *report) {
    // Comes before mark_running() so that a job cancelled while waiting does not show its photo as
    // running. None differs from an empty list, which means that nothing was found. A cancellation
    // after this point gives a possibly partial list, not none.
    if (is_cancelled())
        return std::nullopt;
    mark_running();
    auto item = analysis::media_item_for(photo_, thorough);
    if (!item)
        return std::nullopt;
    return analysis::analyze(item, mask, get_cancellable(), report);
}
