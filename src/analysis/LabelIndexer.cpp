/*
 * Feeds library photos through the label analysers and stores one embedding for each photo that
 * yields a usable one. index_photos fills the queue, and start_next empties it while holding at
 * most one job at a time: first a job that finds the current model, then one job per photo. The
 * jobs' execute methods fill in their own fields, which the indexer's handlers read when they
 * update the shared state. model_ready_, model_job_started_ and waiting_for_faces_ tell start_next
 * which step is due. A job carries the generation it was made in, so that a late result can be
 * told from one of the present run.
 */
#include "analysis/LabelIndexer.h"

#include <utility>

#include "Debug.h"
#include "Photo.h"
#include "analysis/Analysis.h"
#include "analysis/FaceIndexer.h"
#include "db/DatabaseTable.h"
#include "db/LabelScanTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "threads/Workers.h"

static constexpr const char LOG_PREFIX[] = "AnalysisLabelIndexer";

// ---- Queue item and jobs ----

std::shared_ptr<AnalysisLabelQueueItem> AnalysisLabelQueueItem::create(const std::shared_ptr<LibraryPhoto> &photo,
                                                                       bool background, bool force) {
    return std::shared_ptr<AnalysisLabelQueueItem>(new AnalysisLabelQueueItem(photo, background, force));
}

AnalysisLabelQueueItem::AnalysisLabelQueueItem(std::shared_ptr<LibraryPhoto> photo, bool background, bool force)
    : photo(std::move(photo)), background(background), force(force) {}

std::shared_ptr<AnalysisLabelModelJob> AnalysisLabelModelJob::create(const std::shared_ptr<AnalysisLabelIndexer> &owner,
                                                                     int generation) {
    return std::shared_ptr<AnalysisLabelModelJob>(new AnalysisLabelModelJob(owner, generation));
}

// The job gets a cancellable of its own so that reset can stop the text embedding. Cancellation
// has a separate handler, which lets the run go on with the model id already known.
AnalysisLabelModelJob::AnalysisLabelModelJob(const std::shared_ptr<AnalysisLabelIndexer> &owner, int generation)
    : BackgroundJob(owner,
                    analysis::to_owner<AnalysisLabelModelJob, AnalysisLabelIndexer,
                                       &AnalysisLabelIndexer::on_model_job_completed>(),
                    Gio::Cancellable::create(),
                    analysis::to_owner<AnalysisLabelModelJob, AnalysisLabelIndexer,
                                       &AnalysisLabelIndexer::on_model_job_cancelled>()),
      owner_(owner.get()), generation_(generation) {}

AnalysisLabelModelJob::~AnalysisLabelModelJob() = default;

// The vector is dropped; what counts is the model id that comes with it. A failed or cancelled
// embedding leaves model_id_ unset.
void AnalysisLabelModelJob::execute() {
    if (is_cancelled())
        return;
    auto embedding = analysis::embed_text("photo", get_cancellable());
    if (embedding && !is_cancelled())
        model_id_ = embedding->get_model_id();
}

std::shared_ptr<AnalysisLabelJob> AnalysisLabelJob::create(const std::shared_ptr<AnalysisLabelIndexer> &owner,
                                                           const std::shared_ptr<LibraryPhoto> &photo, bool background,
                                                           int generation) {
    // index_photos keeps null photos out of the queue, so start_next can hand the created job to
    // the workers unchecked.
    if (!photo) {
        g_return_if_fail_warning(nullptr, G_STRFUNC, "IS_LIBRARY_PHOTO (photo)");
        return nullptr;
    }
    return std::shared_ptr<AnalysisLabelJob>(new AnalysisLabelJob(owner, photo, background, generation));
}

// on_job_cancelled is inherited, so its member pointer has the base class's type. A template
// argument is not converted to the derived type, which is why the base is named as the owner
// there.
AnalysisLabelJob::AnalysisLabelJob(const std::shared_ptr<AnalysisLabelIndexer> &owner,
                                   const std::shared_ptr<LibraryPhoto> &photo, bool background, int generation)
    : AnalysisIndexerJob(
          owner, analysis::to_owner<AnalysisLabelJob, AnalysisLabelIndexer, &AnalysisLabelIndexer::on_job_completed>(),
          analysis::to_owner<AnalysisLabelJob, AnalysisLabelIndexer::AnalysisPhotoIndexer,
                             &AnalysisLabelIndexer::on_job_cancelled>(),
          photo, background, generation) {}

AnalysisLabelJob::~AnalysisLabelJob() = default;

// Leaves both fields unset when nothing usable is found, which on_job_completed turns into EMPTY.
// They are set together, so an embedding never goes without its model id.
void AnalysisLabelJob::execute() {
    const std::optional<VespMediaAnalysisResults> found = analyze_photo(
        VespMediaAnalysisCapabilities::OBJECT_LABELS | VespMediaAnalysisCapabilities::SCENE_LABELS, false);
    if (!found)
        return;
    const VespMediaAnalysisResults &results = *found;
    // The first embedding with both values and a model id wins. With a label, an embedding without
    // values, one without a model id and a complete one, in that order, the first three are passed
    // over and the fourth is taken.
    for (const auto &result : results) {
        if (result->get_kind() != VespMediaAnalysisResultKind::EMBEDDING || result->get_embedding().empty())
            continue;
        std::optional<std::string> model = analysis::stripped(result->get_model_id());
        if (!model)
            continue;
        embedding_ = result->get_embedding();
        model_id_ = std::move(model);
        return;
    }
}

// ---- The indexer ----

std::shared_ptr<AnalysisLabelIndexer> AnalysisLabelIndexer::get_instance() {
    // The heap-held pointer is never released, so the raw self in the two slots stays valid.
    // Making the face indexer must not lead back here, because re-entering the initialisation of a
    // static is undefined behaviour.
    static auto *instance = [] {
        auto *made = new std::shared_ptr<AnalysisLabelIndexer>(new AnalysisLabelIndexer());
        AnalysisLabelIndexer *self = made->get();
        auto faces = AnalysisFaceIndexer::get_instance();
        self->face_finished_ = faces->signal_finished().connect([self](int) { self->on_face_finished(); });
        self->face_paused_changed_ =
            faces->signal_paused_changed().connect([self](bool paused) { self->on_face_paused_changed(paused); });
        return made;
    }();
    return *instance;
}

// The slots hold a raw pointer to this object, so they have to be disconnected before it goes
// away.
AnalysisLabelIndexer::~AnalysisLabelIndexer() {
    face_finished_.disconnect();
    face_paused_changed_.disconnect();
}

bool AnalysisLabelIndexer::is_auto_enabled() const {
    return any_of(analysis::get_capabilities(),
                  VespMediaAnalysisCapabilities::OBJECT_LABELS | VespMediaAnalysisCapabilities::SCENE_LABELS);
}

void AnalysisLabelIndexer::index_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos, bool force,
                                        bool background) {
    if (!is_auto_enabled()) {
        LOG_DEBUG("Content search requested but no label provider is enabled");
        return;
    }
    int n = 0;
    for (const auto &photo : photos) {
        if (!photo)
            continue;
        const int64_t id = photo->get_photo_id().id;
        // A photo still waiting from an earlier call is passed over and left out of n, so the
        // total does not count it twice.
        if (states_.is_queued(id))
            continue;
        enqueue(AnalysisLabelQueueItem::create(photo, background, force));
        n++;
    }
    // The reset clears the model flags, so the run looks for the model again. The id from the scan
    // table serves until the model job answers, and stays if that job finds none.
    count_queued(n, [this] {
        model_ready_ = false;
        model_job_started_ = false;
        waiting_for_faces_ = false;
        model_id_ = LabelScanTable::get_instance()->get_latest_model_id();
    });
}

void AnalysisLabelIndexer::index_imported_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos) {
    if (is_auto_enabled())
        index_photos(photos, false, true);
}

void AnalysisLabelIndexer::scan_existing_library() {
    if (!is_auto_enabled()) {
        LOG_DEBUG("Content search requested but no label provider is enabled");
        return;
    }
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    if (library_photo_global) {
        for (const auto &object : library_photo_global->get_all())
            photos.push_back(std::static_pointer_cast<LibraryPhoto>(object));
    }
    // With no scan recorded there is nothing to skip, and force spares start_next the lookup for
    // each photo.
    index_photos(photos, LabelScanTable::get_instance()->count() == 0, false);
}

// Safe to call at any moment, since each state in which nothing can start returns early. The empty
// queue is tested before the pause, so a paused run with nothing left can still end.
void AnalysisLabelIndexer::start_next() {
    if (!active_)
        return;
    if (queue_.empty()) {
        finish_if_idle();
        return;
    }
    if (paused_ || current_job_ || model_job_)
        return;
    auto faces = AnalysisFaceIndexer::get_instance();
    // This comes before the model job too, so the text provider is not asked while faces are being
    // analysed. The flag records that on_face_finished has to call again.
    if (faces->is_active() && !faces->is_paused()) {
        waiting_for_faces_ = true;
        return;
    }
    waiting_for_faces_ = false;

    if (model_ready_) {
        // Loops over skipped photos until one needs a job. With three queued and the first two
        // already scanned, progress reports 1 and 2 of 3 and the third gets the job. Without a
        // known model id no photo is skipped.
        while (!queue_.empty()) {
            auto item = queue_.front();
            queue_.pop_front();
            const PhotoID photo_id = item->photo->get_photo_id();
            if (!item->force && model_id_ && LabelScanTable::get_instance()->is_scanned(photo_id, *model_id_)) {
                // Already scanned with the current model: it counts as done.
                states_.remove_queued(photo_id.id);
                states_.set(photo_id.id, AnalysisLabelStatus::DONE);
                completed_++;
                progress_.emit(completed_, total_);
                continue;
            }
            // The photo has already left the queue, so current_job_ is what shows that the run
            // still has work.
            current_job_ = AnalysisLabelJob::create(shared_from_this(), item->photo, item->background, generation_);
            workers_->enqueue(current_job_);
            return;
        }
        finish_if_idle();
        return;
    }
    if (!model_job_started_) {
        model_job_started_ = true;
        model_job_ = AnalysisLabelModelJob::create(shared_from_this(), generation_);
        workers_->enqueue(model_job_);
    }
}

// An empty queue alone does not end the run, as the last job may still be out. Clearing the model
// flags makes the next run settle its model afresh.
void AnalysisLabelIndexer::finish_if_idle() {
    if (!active_ || current_job_ || model_job_ || !queue_.empty())
        return;
    model_ready_ = false;
    model_job_started_ = false;
    waiting_for_faces_ = false;
    end_run();
    LOG_DEBUG("Content-search indexing finished");
}

void AnalysisLabelIndexer::on_model_job_completed(const std::shared_ptr<AnalysisLabelModelJob> &job) {
    // After a reset a newer model job may be held here, and a late callback from the old one must
    // not clear it.
    if (model_job_ == job)
        model_job_.reset();
    if (job->get_generation() != generation_)
        return;
    if (active_) {
        if (std::optional<std::string> model = analysis::stripped(job->get_model_id())) {
            if (model != model_id_)
                LOG_DEBUG("Content search model: %s", job->get_model_id()->c_str());
            model_id_ = job->get_model_id();
        }
    }
    // Set even if no model was found. model_job_started_ is still true, so without this start_next
    // would neither start a photo nor another model job, and the run would stall.
    model_ready_ = true;
    start_next();
}

void AnalysisLabelIndexer::on_model_job_cancelled(const std::shared_ptr<AnalysisLabelModelJob> &job) {
    if (model_job_ == job)
        model_job_.reset();
    if (job->get_generation() != generation_)
        return;
    // A cancelled model job must not hold up the photos either.
    model_ready_ = true;
    start_next();
}

void AnalysisLabelIndexer::on_job_completed(const std::shared_ptr<AnalysisLabelJob> &job) {
    if (!end_job(job))
        return;
    const int64_t id = job->get_photo_id();
    states_.remove_queued(id);
    if (!job->get_embedding().empty() && job->get_model_id()) {
        const std::string &model = *job->get_model_id();
        // The model that really answered replaces the expected one, so later photos are checked
        // against it. If "a" was expected and "b" answers, queued photos scanned with "a" are
        // analysed and those scanned with "b" are skipped.
        if (model_id_ != model) {
            LOG_DEBUG("Content search model: %s", model.c_str());
            model_id_ = model;
        }
        // The embedding goes in before the scan mark. If storing it throws, the photo stays
        // unmarked and a later run without force tries it again.
        try {
            PhotoEmbeddingTable::get_instance()->replace_for_photo(job->get_photo()->get_photo_id(), model,
                                                                   job->get_embedding());
            LabelScanTable::get_instance()->mark_scanned(job->get_photo()->get_photo_id(), model);
            changed_.emit();
            states_.set(id, AnalysisLabelStatus::DONE);
        } catch (const DatabaseError &err) {
            LOG_WARNING("Unable to store embedding for %s: %s", job->get_photo()->get_file()->get_path().c_str(),
                        err.what().c_str());
            states_.set(id, AnalysisLabelStatus::FAILED);
        }
    } else {
        // No scan mark is written here, so an unforced run will analyse the photo again.
        states_.set(id, AnalysisLabelStatus::EMPTY);
    }
    count_completed();
}

void AnalysisLabelIndexer::on_face_finished() {
    if (!waiting_for_faces_)
        return;
    // Cleared first because start_next sets it again if the face indexer is still busy.
    waiting_for_faces_ = false;
    start_next();
}

void AnalysisLabelIndexer::on_face_paused_changed(bool paused) {
    if (!paused && waiting_for_faces_)
        start_next();
}

// The model job is cancelled while the pointer is still held. Its callback may come later, and
// returns before touching the flags if its generation is no longer the current one.
void AnalysisLabelIndexer::reset() {
    if (model_job_)
        model_job_->cancel();
    drop_run();
    model_job_.reset();
    model_ready_ = false;
    model_job_started_ = false;
    waiting_for_faces_ = false;
}

void AnalysisLabelIndexer::cancel_all() {
    reset();
    paused_changed_.emit(false);
    finished_.emit(0);
}

void AnalysisLabelIndexer::delete_all_content_data() {
    // The run is dropped before the tables are emptied. The model id goes as well, since it may
    // have come from the scan records being deleted.
    reset();
    model_id_.reset();
    try {
        PhotoEmbeddingTable::get_instance()->remove_all();
        LabelScanTable::get_instance()->remove_all();
    } catch (const DatabaseError &err) {
        LOG_WARNING("Unable to delete content-search data: %s", err.what().c_str());
    }
    // The signals go out even after a database error, because the run has ended in either case.
    paused_changed_.emit(false);
    changed_.emit();
    finished_.emit(0);
}
