/*
 * Runs text recognition over photos and keeps the count of the batch. index_photos registers a job
 * per photo in jobs_ and states_ and hands them all to the pool at once, which sets the pace. A
 * job ends in on_job_completed or on_job_cancelled; both take it off the books with close_job, set
 * the photo's status and call finish_batch_step. That last step reports progress and, once
 * pending_ reaches zero, closes the batch and clears its counters.
 */
#include "analysis/OcrIndexer.h"

#include <algorithm>
#include <utility>

#include "Config.h"
#include "Debug.h"
#include "Photo.h"
#include "analysis/Analysis.h"
#include "db/DatabaseTable.h"
#include "db/OcrLineTable.h"
#include "threads/Workers.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "AnalysisOcrIndexer";

// ---- The job ----

std::shared_ptr<AnalysisOcrJob> AnalysisOcrJob::create(const std::shared_ptr<AnalysisOcrIndexer> &owner,
                                                       const std::shared_ptr<LibraryPhoto> &photo, bool thorough,
                                                       bool background) {
    if (!photo) {
        g_return_if_fail_warning(nullptr, G_STRFUNC, "IS_LIBRARY_PHOTO (photo)");
        return nullptr;
    }
    return std::shared_ptr<AnalysisOcrJob>(new AnalysisOcrJob(owner, photo, thorough, background));
}

AnalysisOcrJob::AnalysisOcrJob(const std::shared_ptr<AnalysisOcrIndexer> &owner,
                               const std::shared_ptr<LibraryPhoto> &photo, bool thorough, bool background)
    : AnalysisPhotoJob(owner,
                       analysis::to_owner<AnalysisOcrJob, AnalysisOcrIndexer, &AnalysisOcrIndexer::on_job_completed>(),
                       analysis::to_owner<AnalysisOcrJob, AnalysisOcrIndexer, &AnalysisOcrIndexer::on_job_cancelled>(),
                       photo, background),
      owner_(owner.get()), thorough_(thorough) {}

AnalysisOcrJob::~AnalysisOcrJob() = default;

// An early return leaves answered_ false, which on_job_completed reports as FAILED and not as a
// photo without text.
void AnalysisOcrJob::execute() {
    analysis::AnalyzeReport report;
    const std::optional<VespMediaAnalysisResults> found =
        analyze_photo(VespMediaAnalysisCapabilities::OCR, thorough_, &report);
    if (!found)
        return;
    const VespMediaAnalysisResults &results = *found;
    answered_ = report.answered();

    std::string text;
    // Text without a box joins the full text but gets no line row, so line_number counts boxed
    // lines and is not a position in the joined text. With A boxed, B unboxed and C boxed, the
    // text is A, B and C on three lines, while the rows are A as 0 and C as 1.
    for (const auto &result : results) {
        if (result->get_kind() != VespMediaAnalysisResultKind::TEXT || is_string_empty(result->get_value()))
            continue;
        const std::string &value = *result->get_value();
        if (!text.empty())
            text += "\n";
        text += value;
        if (result->has_box()) {
            auto line = OcrLineRow::create();
            line->line_number = static_cast<int>(lines_.size());
            line->text = value;
            line->x = result->get_box_x();
            line->y = result->get_box_y();
            line->width = result->get_box_width();
            line->height = result->get_box_height();
            line->confidence = result->get_confidence();
            line->language = result->get_language();
            lines_.push_back(std::move(line));
        }
    }
    // text_ stays unset when there is no text, and on_job_completed tells DONE from EMPTY by that.
    if (!text.empty())
        text_ = std::move(text);
}

// ---- The indexer ----

std::shared_ptr<AnalysisOcrIndexer> AnalysisOcrIndexer::get_instance() {
    // Never destroyed: jobs may still end while the program exits.
    static auto *instance = new std::shared_ptr<AnalysisOcrIndexer>(new AnalysisOcrIndexer());
    return *instance;
}

// The pool has one or two threads whatever the machine: a count of 0 becomes 1, and 7 becomes 2.
AnalysisOcrIndexer::AnalysisOcrIndexer()
    : workers_(Workers::create(std::clamp(Workers::thread_per_cpu_minus_one(), 1, 2), false)) {}

bool AnalysisOcrIndexer::is_auto_enabled() const {
    return Config::get_instance()->get_plugin_bool(analysis::CONFIG_DOMAIN, analysis::OCR_PLUGGABLE_ID, "auto_import",
                                                   false);
}

AnalysisOcrStatus AnalysisOcrIndexer::get_status(int64_t photo_id) const {
    return states_.get(photo_id);
}

void AnalysisOcrIndexer::index_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos, bool force,
                                      bool thorough, bool background) {
    if (!any_of(analysis::get_capabilities(), VespMediaAnalysisCapabilities::OCR)) {
        LOG_DEBUG("OCR requested but no OCR analyzer is enabled");
        return;
    }
    // Taken before the loop, which sets running_ itself; the choice of signal at the end needs the
    // earlier value.
    const bool was_running = running_;
    bool queued_any = false;
    for (const auto &photo : photos) {
        if (!photo)
            continue;
        const int64_t id = photo->get_photo_id().id;
        if (states_.is_queued(id))
            continue;
        // Stored text is the sole sign of earlier work here, so a photo that was found to have
        // none is recognised again even without force.
        if (!force && !is_string_empty(photo->get_ocr_text()))
            continue;
        states_.add_queued(id);
        pending_++;
        // The first photo of a new batch resets the counters and later ones add to the total.
        // Three photos queued while idle give started with 3; two more, after one has finished,
        // give progress with 1 of 5.
        if (was_running || queued_any) {
            total_++;
        } else {
            completed_ = 0;
            running_ = true;
            total_ = 1;
        }
        queued_any = true;
        auto job = AnalysisOcrJob::create(shared_from_this(), photo, thorough, background);
        jobs_[id] = job;
        states_.set(id, AnalysisOcrStatus::QUEUED);
        workers_->enqueue(job);
    }
    if (!queued_any)
        return;
    if (was_running)
        progress_.emit(completed_, total_);
    else
        started_.emit(total_);
}

void AnalysisOcrIndexer::index_imported_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos) {
    if (is_auto_enabled())
        index_photos(photos, false, false, true);
}

// Asks the job to stop and leaves jobs_ alone; on_job_cancelled removes the entry. An id without a
// job is ignored.
void AnalysisOcrIndexer::cancel_photo(int64_t photo_id) {
    auto it = jobs_.find(photo_id);
    if (it != jobs_.end())
        it->second->cancel();
}

void AnalysisOcrIndexer::cancel_all() {
    // The ids are copied first so that the loop does not depend on jobs_ staying unchanged while
    // jobs are being cancelled.
    std::vector<int64_t> ids;
    for (const auto &entry : jobs_)
        ids.push_back(entry.first);
    for (int64_t id : ids)
        cancel_photo(id);
}

void AnalysisOcrIndexer::mark_running(int64_t photo_id) {
    states_.mark_running(photo_id);
}

// Must run once per job, or pending_ would miss zero at the right moment. Cancelled photos count
// as completed too, so the progress of a batch of five with two cancelled still reaches 5 of 5.
void AnalysisOcrIndexer::close_job(const std::shared_ptr<AnalysisOcrJob> &job) {
    jobs_.erase(job->get_photo_id());
    states_.remove_queued(job->get_photo_id());
    pending_--;
    completed_++;
}

void AnalysisOcrIndexer::on_job_completed(const std::shared_ptr<AnalysisOcrJob> &job) {
    close_job(job);
    // No analyser could look at the photo (none supported it, or every one
    // failed): what is stored stays, and the photo reads FAILED, not "no text".
    if (!job->answered()) {
        states_.set(job->get_photo_id(), AnalysisOcrStatus::FAILED);
        finish_batch_step();
        return;
    }
    const std::shared_ptr<LibraryPhoto> &photo = job->get_photo();
    // An answer without text comes through here as well, so its empty results take the place of
    // older ones. The error is caught because the batch step below must still happen; if it were
    // missed for the last job, the batch would never finish.
    try {
        OcrLineTable::get_instance()->replace_for_photo(photo->get_photo_id(), job->get_lines());
    } catch (const DatabaseError &err) {
        LOG_WARNING("Unable to store OCR lines for %s: %s", photo->get_file()->get_path().c_str(), err.what().c_str());
    }
    photo->set_ocr_text(job->get_text());
    states_.set(job->get_photo_id(), job->get_text() ? AnalysisOcrStatus::DONE : AnalysisOcrStatus::EMPTY);
    finish_batch_step();
}

// The lines and text from an earlier run are left as they were.
void AnalysisOcrIndexer::on_job_cancelled(const std::shared_ptr<AnalysisOcrJob> &job) {
    close_job(job);
    states_.set(job->get_photo_id(), AnalysisOcrStatus::NONE);
    finish_batch_step();
}

void AnalysisOcrIndexer::finish_batch_step() {
    if (running_)
        progress_.emit(completed_, total_);
    if (pending_ > 0)
        return;
    // The counters are cleared before the signal, so a listener that calls index_photos from it
    // starts a new batch with its own total. The local copy keeps the old total for the signal.
    const int total = total_;
    running_ = false;
    total_ = 0;
    completed_ = 0;
    finished_.emit(total);
    LOG_DEBUG("OCR indexing finished");
}

// Passes on the id alone; whether the photo is still queued is for the indexer's states to decide.
void AnalysisOcrJob::mark_running() {
    owner_->mark_running(get_photo_id());
}
