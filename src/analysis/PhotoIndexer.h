// The queue and job bookkeeping that the face and label indexers share: the
// queue of photos with their states, the one running job, the counts of a run
// and its signals, pausing and resuming, taking one photo out, and the
// generation that makes the ends of jobs from before a reset harmless. What a
// job finds and stores, which photos are queued, when the next job may start and
// what a run resets stay with each indexer: the label indexer also settles its
// model first and holds back while face analysis runs.
//
// Main thread only, but for mark_running.
#pragma once

#include <sigc++/signal.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "analysis/Analysis.h"
#include "threads/Workers.h"

class LibraryPhoto;

// A job of an indexer over one photo: the indexer it reports to and the
// generation of the indexer it was started in.
template <typename Owner> class AnalysisIndexerJob : public AnalysisPhotoJob {
public:
    Owner *get_owner() const { return owner_; }
    int get_generation() const { return generation_; }

protected:
    AnalysisIndexerJob(const std::shared_ptr<Owner> &owner, Callback completion_callback,
                       Callback cancellation_callback, const std::shared_ptr<LibraryPhoto> &photo, bool background,
                       int generation)
        : AnalysisPhotoJob(owner, std::move(completion_callback), std::move(cancellation_callback), photo, background),
          owner_(owner.get()), generation_(generation) {}

private:
    void mark_running() override { owner_->mark_running(get_photo_id()); }

    Owner *owner_;
    int generation_;
};

// Item: a queued photo (`photo`, a LibraryPhoto, and what the job is made with);
// Job: an AnalysisIndexerJob.
template <typename Item, typename Job> class AnalysisPhotoIndexer {
public:
    bool is_active() const { return active_; }
    bool is_paused() const { return paused_; }
    int get_completed() const { return completed_; }
    int get_total() const { return total_; }
    AnalysisStatus get_status(int64_t photo_id) const { return states_.get(photo_id); }

    void pause() {
        if (!active_ || paused_)
            return;
        paused_ = true;
        paused_changed_.emit(true);
    }

    void resume() {
        if (!paused_)
            return;
        paused_ = false;
        paused_changed_.emit(false);
        start_next();
    }

    // The running job is cancelled; a queued photo leaves the queue as NONE.
    void cancel_photo(int64_t photo_id) {
        if (current_job_ && current_job_->get_photo_id() == photo_id) {
            current_job_->cancel();
            return;
        }
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if ((*it)->photo->get_photo_id().id != photo_id)
                continue;
            queue_.erase(it);
            states_.remove_queued(photo_id);
            total_--;
            states_.set(photo_id, AnalysisStatus::NONE);
            finish_if_idle();
            return;
        }
    }

    void mark_running(int64_t photo_id) { states_.mark_running(photo_id); }

    void on_job_cancelled(const std::shared_ptr<Job> &job) {
        if (!end_job(job))
            return;
        states_.release(job->get_photo_id());
        count_completed();
    }

    sigc::signal<void(int)> &signal_started() { return started_; }
    sigc::signal<void(int, int)> &signal_progress() { return progress_; }
    sigc::signal<void(int)> &signal_finished() { return finished_; }
    sigc::signal<void(bool)> &signal_paused_changed() { return paused_changed_; }
    sigc::signal<void(int64_t, AnalysisStatus)> &signal_status_changed() { return states_.signal_status_changed(); }
    // Stored analysis data changed.
    sigc::signal<void()> &signal_changed() { return changed_; }

protected:
    AnalysisPhotoIndexer() : workers_(Workers::create(1, false)) {}
    virtual ~AnalysisPhotoIndexer() = default;
    AnalysisPhotoIndexer(const AnalysisPhotoIndexer &) = delete;
    AnalysisPhotoIndexer &operator=(const AnalysisPhotoIndexer &) = delete;

    // Starts the next job when the indexer may.
    virtual void start_next() = 0;
    // Ends the run when nothing is queued or running.
    virtual void finish_if_idle() = 0;

    // Queues a photo that is not queued yet, as QUEUED.
    void enqueue(std::shared_ptr<Item> item) {
        const int64_t id = item->photo->get_photo_id().id;
        queue_.push_back(std::move(item));
        states_.add_queued(id);
        states_.set(id, AnalysisStatus::QUEUED);
    }

    // After count photos were queued: a running run counts them, otherwise a run
    // of them starts (on_new_run first resets what the indexer keeps per run).
    // Then the next job starts when it may.
    void count_queued(int count, const std::function<void()> &on_new_run = nullptr) {
        if (count == 0)
            return;
        if (active_) {
            total_ += count;
            progress_.emit(completed_, total_);
        } else {
            active_ = true;
            total_ = count;
            completed_ = 0;
            if (on_new_run)
                on_new_run();
            started_.emit(count);
        }
        start_next();
    }

    // The first step of a job's end: it is no longer the running job. False for a
    // job from an earlier generation: its photo was released then and may be
    // queued again by now, so nothing else of it counts.
    bool end_job(const std::shared_ptr<Job> &job) {
        if (current_job_ == job)
            current_job_.reset();
        return job->get_generation() == generation_;
    }

    // The last step of a job's end: one more photo done, and the next one.
    void count_completed() {
        completed_++;
        if (active_)
            progress_.emit(completed_, total_);
        start_next();
    }

    // Every queued photo leaves the queue as NONE; how many there were.
    int release_queued() {
        const int items = static_cast<int>(queue_.size());
        for (const auto &item : queue_)
            states_.release(item->photo->get_photo_id().id);
        queue_.clear();
        return items;
    }

    // Drops the run without a word: a new generation, the running job cancelled
    // and its photo released with the queued ones, the counts and flags cleared.
    void drop_run() {
        generation_++;
        if (current_job_)
            current_job_->cancel();
        release_queued();
        // The running job's photo is released too: its late end touches nothing.
        if (current_job_)
            states_.release(current_job_->get_photo_id());
        current_job_.reset();
        total_ = 0;
        completed_ = 0;
        active_ = false;
        paused_ = false;
    }

    // Ends a run: the counts and flags cleared, then "paused-changed" (false) and
    // "finished" with the run's total.
    void end_run() {
        const int total = total_;
        total_ = 0;
        completed_ = 0;
        active_ = false;
        paused_ = false;
        paused_changed_.emit(false);
        finished_.emit(total);
    }

    std::shared_ptr<Workers> workers_;
    std::deque<std::shared_ptr<Item>> queue_;
    std::shared_ptr<Job> current_job_;
    AnalysisPhotoStates states_;
    int total_ = 0;
    int completed_ = 0;
    bool active_ = false;
    bool paused_ = false;
    int generation_ = 0;

    sigc::signal<void(int)> started_;
    sigc::signal<void(int, int)> progress_;
    sigc::signal<void(int)> finished_;
    sigc::signal<void(bool)> paused_changed_;
    sigc::signal<void()> changed_;
};
