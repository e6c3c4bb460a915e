#include "analysis/FaceIndexer.h"

#include <utility>

#include "Debug.h"
#include "Photo.h"
#include "analysis/Analysis.h"
#include "db/DatabaseTable.h"
#include "db/FaceDetectionTable.h"
#include "db/FaceScanTable.h"
#include "threads/Workers.h"

static constexpr const char LOG_PREFIX[] = "AnalysisFaceIndexer";

// ---- Queue item and job ----

std::shared_ptr<AnalysisFaceQueueItem> AnalysisFaceQueueItem::create(const std::shared_ptr<LibraryPhoto> &photo,
                                                                     bool thorough, bool background) {
    return std::shared_ptr<AnalysisFaceQueueItem>(new AnalysisFaceQueueItem(photo, thorough, background));
}

AnalysisFaceQueueItem::AnalysisFaceQueueItem(std::shared_ptr<LibraryPhoto> photo, bool thorough, bool background)
    : photo(std::move(photo)), thorough(thorough), background(background) {}

std::shared_ptr<AnalysisFaceJob> AnalysisFaceJob::create(const std::shared_ptr<AnalysisFaceIndexer> &owner,
                                                         const std::shared_ptr<LibraryPhoto> &photo, bool thorough,
                                                         bool background, int generation) {
    if (!photo) {
        g_return_if_fail_warning(nullptr, G_STRFUNC, "IS_LIBRARY_PHOTO (photo)");
        return nullptr;
    }
    return std::shared_ptr<AnalysisFaceJob>(new AnalysisFaceJob(owner, photo, thorough, background, generation));
}

AnalysisFaceJob::AnalysisFaceJob(const std::shared_ptr<AnalysisFaceIndexer> &owner,
                                 const std::shared_ptr<LibraryPhoto> &photo, bool thorough, bool background,
                                 int generation)
    : AnalysisIndexerJob(
          owner, analysis::to_owner<AnalysisFaceJob, AnalysisFaceIndexer, &AnalysisFaceIndexer::on_job_completed>(),
          analysis::to_owner<AnalysisFaceJob, AnalysisFaceIndexer::AnalysisPhotoIndexer,
                             &AnalysisFaceIndexer::on_job_cancelled>(),
          photo, background, generation),
      thorough_(thorough), model_id_(AnalysisFaceIndexer::SCAN_MODEL_ID) {}

AnalysisFaceJob::~AnalysisFaceJob() = default;

void AnalysisFaceJob::execute() {
    analysis::AnalyzeReport report;
    const std::optional<VespMediaAnalysisResults> found =
        analyze_photo(VespMediaAnalysisCapabilities::FACES, thorough_, &report);
    if (!found)
        return;
    const VespMediaAnalysisResults &results = *found;
    answered_ = report.answered();
    for (const auto &result : results) {
        if (result->get_kind() != VespMediaAnalysisResultKind::FACE || !result->has_box() ||
            result->get_embedding().empty())
            continue;
        if (std::optional<std::string> model = analysis::stripped(result->get_model_id()))
            model_id_ = std::move(*model);
        auto row = FaceDetectionRow::create();
        row->photo_id = get_photo_id();
        row->x = result->get_box_x();
        row->y = result->get_box_y();
        row->w = result->get_box_width();
        row->h = result->get_box_height();
        row->confidence = result->get_confidence();
        row->landmarks = result->get_landmarks();
        row->embedding = result->get_embedding();
        row->state = FaceState::AUTO;
        row->model_id = model_id_;
        detections_.push_back(std::move(row));
    }
}

// ---- The indexer ----

std::shared_ptr<AnalysisFaceIndexer> AnalysisFaceIndexer::get_instance() {
    static auto *instance = new std::shared_ptr<AnalysisFaceIndexer>(new AnalysisFaceIndexer());
    return *instance;
}

bool AnalysisFaceIndexer::is_auto_enabled() const {
    return any_of(analysis::get_capabilities(), VespMediaAnalysisCapabilities::FACES);
}

void AnalysisFaceIndexer::index_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos, bool force,
                                       bool thorough, bool background) {
    if (!is_auto_enabled()) {
        LOG_DEBUG("Face analysis requested but no FACES provider is enabled");
        return;
    }
    int n = 0;
    for (const auto &photo : photos) {
        if (!photo)
            continue;
        const int64_t id = photo->get_photo_id().id;
        if (states_.is_queued(id))
            continue;
        if (!force && FaceScanTable::get_instance()->is_scanned(photo->get_photo_id(), SCAN_MODEL_ID))
            continue;
        enqueue(AnalysisFaceQueueItem::create(photo, thorough, background));
        n++;
    }
    count_queued(n);
}

void AnalysisFaceIndexer::index_imported_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos) {
    if (is_auto_enabled())
        index_photos(photos, false, false, true);
}

void AnalysisFaceIndexer::scan_existing_library() {
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    if (library_photo_global) {
        for (const auto &object : library_photo_global->get_all())
            photos.push_back(std::static_pointer_cast<LibraryPhoto>(object));
    }
    index_photos(photos, FaceDetectionTable::get_instance()->count() == 0, false, false);
}

void AnalysisFaceIndexer::start_next() {
    if (!active_ || current_job_)
        return;
    if (queue_.empty()) {
        finish_if_idle();
        return;
    }
    if (paused_)
        return;
    auto item = queue_.front();
    queue_.pop_front();
    current_job_ =
        AnalysisFaceJob::create(shared_from_this(), item->photo, item->thorough, item->background, generation_);
    workers_->enqueue(current_job_);
}

void AnalysisFaceIndexer::finish_if_idle() {
    if (!active_ || current_job_ || !queue_.empty())
        return;
    end_run();
    LOG_DEBUG("Face analysis finished");
}

void AnalysisFaceIndexer::on_job_completed(const std::shared_ptr<AnalysisFaceJob> &job) {
    // A job from before a deletion: nothing of it is stored or counted.
    if (!end_job(job))
        return;
    const int64_t id = job->get_photo_id();
    states_.remove_queued(id);

    if (!job->answered()) {
        // No analyser could look at the photo: what is stored stays, and no scan
        // mark is written, so a later scan tries again.
        states_.set(id, AnalysisFaceStatus::FAILED);
    } else {
        bool stored = false;
        try {
            FaceDetectionTable::get_instance()->replace_auto_for_photo(job->get_photo()->get_photo_id(),
                                                                       job->get_detections());
            FaceScanTable::get_instance()->mark_scanned(job->get_photo()->get_photo_id(), job->get_model_id());
            stored = true;
        } catch (const DatabaseError &err) {
            LOG_WARNING("Unable to store faces for %s: %s", job->get_photo()->get_file()->get_path().c_str(),
                        err.what().c_str());
            states_.set(id, AnalysisFaceStatus::FAILED);
        }
        if (stored) {
            changed_.emit();
            states_.set(id, job->get_detections().empty() ? AnalysisFaceStatus::EMPTY : AnalysisFaceStatus::DONE);
        }
    }
    count_completed();
}

// Unlike the label indexer's, a cancelled run with a running job ends when that
// job's cancellation comes back, with the photos it did count.
void AnalysisFaceIndexer::cancel_all() {
    total_ -= release_queued();
    if (current_job_) {
        current_job_->cancel();
        return;
    }
    paused_ = false;
    paused_changed_.emit(false);
    finish_if_idle();
}

void AnalysisFaceIndexer::delete_all_face_data() {
    drop_run();
    try {
        FaceDetectionTable::get_instance()->remove_all_face_data();
    } catch (const DatabaseError &err) {
        LOG_WARNING("Unable to delete face data: %s", err.what().c_str());
    }
    paused_changed_.emit(false);
    changed_.emit();
    finished_.emit(0);
}
