// Computes the image embedding of library photos for content search in the
// background, one photo at a time: the enabled label analysers run on each photo,
// the first usable embedding is stored under its model id and the photo marked
// label-scanned with it. It holds back while face analysis runs and is not
// paused, and before the first photo of a run it settles which model the text
// provider uses (by embedding "photo"), so that photos scanned with that model
// are skipped.
//
// Queue, sets, counters and flags change on the main thread only.
#pragma once

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/Analysis.h"
#include "threads/BackgroundJob.h"

class LibraryPhoto;
class Workers;

using AnalysisLabelStatus = AnalysisStatus;

class AnalysisLabelIndexer;

class AnalysisLabelQueueItem {
public:
    static std::shared_ptr<AnalysisLabelQueueItem> create(const std::shared_ptr<LibraryPhoto> &photo, bool background,
                                                          bool force);

    std::shared_ptr<LibraryPhoto> photo;
    bool background;
    bool force;

private:
    AnalysisLabelQueueItem(std::shared_ptr<LibraryPhoto> photo, bool background, bool force);
};

// Finds the model of the current text-embedding provider.
class AnalysisLabelModelJob : public BackgroundJob {
public:
    static std::shared_ptr<AnalysisLabelModelJob> create(const std::shared_ptr<AnalysisLabelIndexer> &owner,
                                                         int generation);
    ~AnalysisLabelModelJob() override;

    void execute() override;
    AnalysisLabelIndexer *get_owner() const { return owner_; }
    BackgroundJobJobPriority get_priority() const override { return BackgroundJobJobPriority::LOW; }

    int get_generation() const { return generation_; }
    const std::optional<std::string> &get_model_id() const { return model_id_; }

private:
    AnalysisLabelModelJob(const std::shared_ptr<AnalysisLabelIndexer> &owner, int generation);

    AnalysisLabelIndexer *owner_;
    int generation_;
    std::optional<std::string> model_id_;
};

class AnalysisLabelJob : public AnalysisPhotoJob {
public:
    static std::shared_ptr<AnalysisLabelJob> create(const std::shared_ptr<AnalysisLabelIndexer> &owner,
                                                    const std::shared_ptr<LibraryPhoto> &photo, bool background,
                                                    int generation);
    ~AnalysisLabelJob() override;

    void execute() override;
    AnalysisLabelIndexer *get_owner() const { return owner_; }

    int get_generation() const { return generation_; }
    const std::vector<double> &get_embedding() const { return embedding_; }
    const std::optional<std::string> &get_model_id() const { return model_id_; }

private:
    void mark_running() override;

    AnalysisLabelJob(const std::shared_ptr<AnalysisLabelIndexer> &owner, const std::shared_ptr<LibraryPhoto> &photo,
                     bool background, int generation);

    AnalysisLabelIndexer *owner_;
    int generation_;
    std::vector<double> embedding_;
    std::optional<std::string> model_id_;
};

class AnalysisLabelIndexer : public std::enable_shared_from_this<AnalysisLabelIndexer> {
public:
    // Made on first use, listening to the face indexer from then on.
    static std::shared_ptr<AnalysisLabelIndexer> get_instance();
    ~AnalysisLabelIndexer();

    // An enabled analyser offers object or scene labels.
    bool is_auto_enabled() const;
    bool is_active() const { return active_; }
    bool is_paused() const { return paused_; }
    int get_completed() const { return completed_; }
    int get_total() const { return total_; }
    const std::optional<std::string> &get_model_id() const { return model_id_; }
    AnalysisLabelStatus get_status(int64_t photo_id) const;

    void index_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos, bool force, bool background);
    void index_imported_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos);
    // Every library photo; forced when no photo was ever label-scanned.
    void scan_existing_library();
    void pause();
    void resume();
    void cancel_photo(int64_t photo_id);
    void cancel_all();
    void delete_all_content_data();
    void mark_running(int64_t photo_id);

    void on_model_job_completed(const std::shared_ptr<AnalysisLabelModelJob> &job);
    void on_model_job_cancelled(const std::shared_ptr<AnalysisLabelModelJob> &job);
    void on_job_completed(const std::shared_ptr<AnalysisLabelJob> &job);
    void on_job_cancelled(const std::shared_ptr<AnalysisLabelJob> &job);

    sigc::signal<void(int)> &signal_started() { return started_; }
    sigc::signal<void(int, int)> &signal_progress() { return progress_; }
    sigc::signal<void(int)> &signal_finished() { return finished_; }
    sigc::signal<void(bool)> &signal_paused_changed() { return paused_changed_; }
    sigc::signal<void(int64_t, AnalysisLabelStatus)> &signal_status_changed() {
        return states_.signal_status_changed();
    }
    sigc::signal<void()> &signal_changed() { return changed_; }

private:
    AnalysisLabelIndexer();

    void start_next();
    void finish_if_idle();
    void on_face_finished();
    void on_face_paused_changed(bool paused);
    // The first steps of cancel_all and delete_all_content_data.
    void reset();

    std::shared_ptr<Workers> workers_;
    std::deque<std::shared_ptr<AnalysisLabelQueueItem>> queue_;
    std::shared_ptr<AnalysisLabelJob> current_job_;
    std::shared_ptr<AnalysisLabelModelJob> model_job_;
    AnalysisPhotoStates states_;
    int total_ = 0;
    int completed_ = 0;
    bool active_ = false;
    bool paused_ = false;
    bool model_ready_ = false;
    bool model_job_started_ = false;
    bool waiting_for_faces_ = false;
    std::optional<std::string> model_id_;
    int generation_ = 0;
    sigc::connection face_finished_;
    sigc::connection face_paused_changed_;

    sigc::signal<void(int)> started_;
    sigc::signal<void(int, int)> progress_;
    sigc::signal<void(int)> finished_;
    sigc::signal<void(bool)> paused_changed_;
    sigc::signal<void()> changed_;
};
