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
#include "analysis/PhotoIndexer.h"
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

class AnalysisLabelJob : public AnalysisIndexerJob<AnalysisLabelIndexer> {
public:
    static std::shared_ptr<AnalysisLabelJob> create(const std::shared_ptr<AnalysisLabelIndexer> &owner,
                                                    const std::shared_ptr<LibraryPhoto> &photo, bool background,
                                                    int generation);
    ~AnalysisLabelJob() override;

    void execute() override;

    const std::vector<double> &get_embedding() const { return embedding_; }
    const std::optional<std::string> &get_model_id() const { return model_id_; }

private:
    AnalysisLabelJob(const std::shared_ptr<AnalysisLabelIndexer> &owner, const std::shared_ptr<LibraryPhoto> &photo,
                     bool background, int generation);

    std::vector<double> embedding_;
    std::optional<std::string> model_id_;
};

class AnalysisLabelIndexer : public AnalysisPhotoIndexer<AnalysisLabelQueueItem, AnalysisLabelJob>,
                             public std::enable_shared_from_this<AnalysisLabelIndexer> {
public:
    // Made on first use, listening to the face indexer from then on.
    static std::shared_ptr<AnalysisLabelIndexer> get_instance();
    ~AnalysisLabelIndexer() override;

    // An enabled analyser offers object or scene labels.
    bool is_auto_enabled() const;
    const std::optional<std::string> &get_model_id() const { return model_id_; }

    void index_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos, bool force, bool background);
    void index_imported_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos);
    // Every library photo; forced when no photo was ever label-scanned.
    void scan_existing_library();
    // Unlike the face indexer's, ends the run at once, the running job included.
    void cancel_all();
    void delete_all_content_data();

    void on_model_job_completed(const std::shared_ptr<AnalysisLabelModelJob> &job);
    void on_model_job_cancelled(const std::shared_ptr<AnalysisLabelModelJob> &job);
    void on_job_completed(const std::shared_ptr<AnalysisLabelJob> &job);

private:
    AnalysisLabelIndexer() = default;

    void start_next() override;
    void finish_if_idle() override;
    void on_face_finished();
    void on_face_paused_changed(bool paused);
    // The first steps of cancel_all and delete_all_content_data.
    void reset();

    std::shared_ptr<AnalysisLabelModelJob> model_job_;
    bool model_ready_ = false;
    bool model_job_started_ = false;
    bool waiting_for_faces_ = false;
    std::optional<std::string> model_id_;
    sigc::connection face_finished_;
    sigc::connection face_paused_changed_;
};
