// The analysis unit: the host side of the media-analysis interface. It registers
// the "analysis" extension point and offers the program what it needs of
// analysers without knowing them: the capabilities the enabled ones offer
// together, running every suitable one on one media item, and embedding a text.
//
// Every call reads the plug-in registry afresh, so enabling or disabling an
// analyser takes effect with the next call. analyze() and embed_text() run
// wholly on the calling thread (the indexers' workers, content search's threads).
#pragma once

#include <giomm/cancellable.h>

#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/AnalysisInterfaces.h"
#include "plugins/StandardHostInterface.h"
#include "threads/BackgroundJob.h"

class LibraryPhoto;

// The host handed to one analyser for one analyze call: the pluggable's standard
// host interface in the domain "analysis", and the run's cancellable.
class AnalysisAnalysisHost : public PluginsStandardHostInterface, public VespMediaAnalysisHostInterface {
public:
    // Null, with a critical, without a pluggable; the cancellable may be null.
    static std::shared_ptr<AnalysisAnalysisHost> create(const std::shared_ptr<VespPluggable> &pluggable,
                                                        const Glib::RefPtr<Gio::Cancellable> &cancellable);
    ~AnalysisAnalysisHost() override;

    // False without a cancellable.
    bool is_cancelled() override;
    // Logged at debug level only.
    void report_progress(const std::optional<std::string> &message, double fraction) override;

private:
    AnalysisAnalysisHost(const std::shared_ptr<VespPluggable> &pluggable, Glib::RefPtr<Gio::Cancellable> cancellable);

    Glib::RefPtr<Gio::Cancellable> cancellable_;
};

namespace analysis {

inline constexpr const char CONFIG_DOMAIN[] = "analysis";
// The one analyser enabled until the user says otherwise.
inline constexpr const char OCR_PLUGGABLE_ID[] = "org.mivo.orvantello.ocr.tesseract";

// How one analyze() call went: on how many analysers it called analyze (their
// supports answered true) and how many of those calls failed. A caller that must
// tell "nothing found" from "nothing could look" reads it.
struct AnalyzeReport {
    int called = 0;
    int failed = 0;

    // At least one analyser answered (an empty answer included).
    bool answered() const { return called > failed; }
};

// Registers the extension point, which activates the loaded analysers. Called by
// the start-up chain after the plug-in unit has loaded the modules; never fails.
void init();
// Nothing to release: the unit holds no state.
void terminate();

// The enabled analysers, in the order of their display names (two with equal
// names count as one), keeping those that share a bit with the mask; mask NONE
// keeps them all.
std::vector<std::shared_ptr<VespMediaAnalysisDescriptor>> get_analyzers(VespMediaAnalysisCapabilities mask);
// The union of the enabled analysers' capabilities; NONE when none is enabled.
VespMediaAnalysisCapabilities get_capabilities();
// The helper programs that the enabled analysers of the mask need and do not
// find, each once, in the analysers' order; empty as soon as one of them can work
// (it runs no helper, or its helper is there), and when none is enabled.
std::vector<std::string> get_missing_helpers(VespMediaAnalysisCapabilities mask);
// What the user is told instead of a finished analysis when the enabled face
// (FACES) or content-search (object or scene labels) analysers all miss their
// helper programs, naming them; none when they can work.
std::optional<std::string> missing_helpers_message(VespMediaAnalysisCapabilities mask);
// The enabled analysers, in the same order, that can also embed a text.
std::vector<std::shared_ptr<VespMediaAnalysisTextQuery>> get_text_query_providers();
// The first non-empty embedding a provider gives for the query (passed to them as
// given), or null: for a blank or null query, when every provider fails or gives
// nothing, or once the cancellable is cancelled.
std::shared_ptr<VespMediaAnalysisTextEmbedding> embed_text(const char *query,
                                                           const Glib::RefPtr<Gio::Cancellable> &cancellable);
// Runs every enabled analyser of the mask that supports the item, in name order,
// and returns their results grouped by analyser, each stamped with its
// pluggable's id. A failing analyser is logged and costs only its own results. A
// cancellation stops before the next analyser. Empty, with a critical, without an
// item; the report, when given, says how the calls went.
VespMediaAnalysisResults analyze(const std::shared_ptr<VespMediaAnalysisMediaItem> &item,
                                 VespMediaAnalysisCapabilities mask, const Glib::RefPtr<Gio::Cancellable> &cancellable,
                                 AnalyzeReport *report = nullptr);

// The item the indexers hand the analysers for a library photo: its current file,
// id, dimensions, title and orientation, not a video.
std::shared_ptr<VespMediaAnalysisMediaItem> media_item_for(const std::shared_ptr<LibraryPhoto> &photo, bool thorough);

// A main-loop callback at default idle priority (200) posted from any thread.
void post_idle(std::function<void()> callback);

// The text without white space at its ends; none when nothing remains.
std::optional<std::string> stripped(const std::optional<std::string> &text);

// A job's completion or cancellation callback, handing the job to its owner's
// operation on the main loop.
template <typename Job, typename Owner, void (Owner::*Operation)(const std::shared_ptr<Job> &)>
BackgroundJob::Callback to_owner() {
    return [](const std::shared_ptr<BackgroundJob> &job) {
        auto self = std::static_pointer_cast<Job>(job);
        (self->get_owner()->*Operation)(self);
    };
}

} // namespace analysis

// The state of one photo in an analysis queue since the program started; the
// OCR, face and label indexers share the six values.
enum class AnalysisStatus : int32_t { NONE = 0, QUEUED = 1, RUNNING = 2, DONE = 3, EMPTY = 4, FAILED = 5 };

namespace analysis_status {
// "none", "queued", "running", "done", "empty", "failed"; null out of range.
const char *nick(AnalysisStatus status);
} // namespace analysis_status

// The photos an indexer has queued or running and every photo's state, with its
// "status-changed". Main thread only, but for mark_running.
class AnalysisPhotoStates {
public:
    // NONE for a photo never seen.
    AnalysisStatus get(int64_t photo_id) const;
    // Stores and emits "status-changed".
    void set(int64_t photo_id, AnalysisStatus status);
    // Any thread: RUNNING, from an idle callback, if the photo is still queued
    // then. The states must outlive the callback (the indexers are never
    // destroyed).
    void mark_running(int64_t photo_id);

    bool is_queued(int64_t photo_id) const { return queued_.count(photo_id) > 0; }
    void add_queued(int64_t photo_id) { queued_.insert(photo_id); }
    void remove_queued(int64_t photo_id) { queued_.erase(photo_id); }
    // Out of the queue, NONE.
    void release(int64_t photo_id) {
        remove_queued(photo_id);
        set(photo_id, AnalysisStatus::NONE);
    }

    sigc::signal<void(int64_t, AnalysisStatus)> &signal_status_changed() { return status_changed_; }

private:
    std::set<int64_t> queued_;
    std::unordered_map<int64_t, AnalysisStatus> statuses_;
    sigc::signal<void(int64_t, AnalysisStatus)> status_changed_;
};

// A job that runs the analysers on one library photo: the photo, its priority
// (LOW for imported photos, NORMAL otherwise) and the common first steps.
class AnalysisPhotoJob : public BackgroundJob {
public:
    ~AnalysisPhotoJob() override;

    BackgroundJobJobPriority get_priority() const override;
    const std::shared_ptr<LibraryPhoto> &get_photo() const { return photo_; }
    int64_t get_photo_id() const { return photo_id_; }

protected:
    AnalysisPhotoJob(std::shared_ptr<void> owner, Callback completion_callback, Callback cancellation_callback,
                     const std::shared_ptr<LibraryPhoto> &photo, bool background);

    // Tells the owner, from the worker, that the photo's analysis begins.
    virtual void mark_running() = 0;
    // On the worker: none when the job is cancelled; otherwise marks the photo
    // running and gives what the analysers of the mask found on it.
    std::optional<VespMediaAnalysisResults> analyze_photo(VespMediaAnalysisCapabilities mask, bool thorough,
                                                          analysis::AnalyzeReport *report = nullptr);

private:
    std::shared_ptr<LibraryPhoto> photo_;
    int64_t photo_id_;
    bool background_;
};
