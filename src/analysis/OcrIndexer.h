// Recognises the text in library photos in the background: one job per photo on
// a small pool of its own, running the enabled OCR analysers, storing the lines
// found (with their boxes) in the catalogue and the joined text in the photo,
// and telling each photo's state and the run's progress through signals.
//
// Queues, counters and states change on the main thread only.
#pragma once

#include <sigc++/signal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/Analysis.h"
#include "threads/BackgroundJob.h"

class LibraryPhoto;
class OcrLineRow;
class Workers;

using AnalysisOcrStatus = AnalysisStatus;

class AnalysisOcrIndexer;

// The recognition of one photo.
class AnalysisOcrJob : public AnalysisPhotoJob {
public:
    // Null, with a critical, without a photo.
    static std::shared_ptr<AnalysisOcrJob> create(const std::shared_ptr<AnalysisOcrIndexer> &owner,
                                                  const std::shared_ptr<LibraryPhoto> &photo, bool thorough,
                                                  bool background);
    ~AnalysisOcrJob() override;

    void execute() override;
    AnalysisOcrIndexer *get_owner() const { return owner_; }

    // The lines joined by newlines; none when nothing was recognised.
    const std::optional<std::string> &get_text() const { return text_; }
    const std::vector<std::shared_ptr<OcrLineRow>> &get_lines() const { return lines_; }
    // At least one analyser answered (an empty answer included): when false, the
    // run could not look at the photo and nothing is known of its text.
    bool answered() const { return answered_; }

private:
    void mark_running() override;

    AnalysisOcrJob(const std::shared_ptr<AnalysisOcrIndexer> &owner, const std::shared_ptr<LibraryPhoto> &photo,
                   bool thorough, bool background);

    AnalysisOcrIndexer *owner_;
    bool thorough_;
    std::optional<std::string> text_;
    std::vector<std::shared_ptr<OcrLineRow>> lines_;
    bool answered_ = false;
};

class AnalysisOcrIndexer : public std::enable_shared_from_this<AnalysisOcrIndexer> {
public:
    // The process-wide indexer, made with its pool on first use.
    static std::shared_ptr<AnalysisOcrIndexer> get_instance();

    // The OCR pluggable's "auto_import" setting.
    bool is_auto_enabled() const;
    AnalysisOcrStatus get_status(int64_t photo_id) const;

    // Queues the photos in their order; force also queues photos that have text.
    void index_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos, bool force, bool thorough,
                      bool background);
    // index_photos(photos, false, false, true) when is_auto_enabled.
    void index_imported_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos);
    // The bookkeeping follows when the job's cancellation arrives.
    void cancel_photo(int64_t photo_id);
    void cancel_all();
    // Any thread: RUNNING, from an idle callback, if the photo is still queued.
    void mark_running(int64_t photo_id);

    void on_job_completed(const std::shared_ptr<AnalysisOcrJob> &job);
    void on_job_cancelled(const std::shared_ptr<AnalysisOcrJob> &job);

    // total
    sigc::signal<void(int)> &signal_started() { return started_; }
    // completed, total
    sigc::signal<void(int, int)> &signal_progress() { return progress_; }
    // total
    sigc::signal<void(int)> &signal_finished() { return finished_; }
    sigc::signal<void(int64_t, AnalysisOcrStatus)> &signal_status_changed() { return states_.signal_status_changed(); }

    bool is_running() const { return running_; }
    int get_total() const { return total_; }
    int get_completed() const { return completed_; }

private:
    AnalysisOcrIndexer();

    // The job's photo leaves the run.
    void close_job(const std::shared_ptr<AnalysisOcrJob> &job);
    void finish_batch_step();

    std::shared_ptr<Workers> workers_;
    std::unordered_map<int64_t, std::shared_ptr<AnalysisOcrJob>> jobs_;
    AnalysisPhotoStates states_;
    int pending_ = 0;
    int total_ = 0;
    int completed_ = 0;
    bool running_ = false;

    sigc::signal<void(int)> started_;
    sigc::signal<void(int, int)> progress_;
    sigc::signal<void(int)> finished_;
};
