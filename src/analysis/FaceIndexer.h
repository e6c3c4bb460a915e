// Finds faces in library photos in the background, one photo at a time: its own
// queue, the enabled FACES analysers run on its head, the faces found stored as
// automatic detections and the photo marked scanned under the model id. It can
// be paused, resumed, cancelled per photo or as a whole, and told to delete every
// stored face; a generation counter makes the results of jobs from before a
// deletion harmless. The label indexer holds back while it works.
//
// Queue, sets, counters and flags change on the main thread only.
#pragma once

#include <sigc++/signal.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/Analysis.h"
#include "analysis/PhotoIndexer.h"
#include "threads/BackgroundJob.h"

class FaceDetectionRow;
class LibraryPhoto;
class Workers;

using AnalysisFaceStatus = AnalysisStatus;

class AnalysisFaceIndexer;

// One photo waiting in the queue.
class AnalysisFaceQueueItem {
public:
    static std::shared_ptr<AnalysisFaceQueueItem> create(const std::shared_ptr<LibraryPhoto> &photo, bool thorough,
                                                         bool background);

    std::shared_ptr<LibraryPhoto> photo;
    bool thorough;
    bool background;

private:
    AnalysisFaceQueueItem(std::shared_ptr<LibraryPhoto> photo, bool thorough, bool background);
};

class AnalysisFaceJob : public AnalysisIndexerJob<AnalysisFaceIndexer> {
public:
    static std::shared_ptr<AnalysisFaceJob> create(const std::shared_ptr<AnalysisFaceIndexer> &owner,
                                                   const std::shared_ptr<LibraryPhoto> &photo, bool thorough,
                                                   bool background, int generation);
    ~AnalysisFaceJob() override;

    void execute() override;

    const std::vector<std::shared_ptr<FaceDetectionRow>> &get_detections() const { return detections_; }
    const std::string &get_model_id() const { return model_id_; }
    // At least one analyser answered (an empty answer included).
    bool answered() const { return answered_; }

private:
    AnalysisFaceJob(const std::shared_ptr<AnalysisFaceIndexer> &owner, const std::shared_ptr<LibraryPhoto> &photo,
                    bool thorough, bool background, int generation);

    bool thorough_;
    std::vector<std::shared_ptr<FaceDetectionRow>> detections_;
    std::string model_id_;
    bool answered_ = false;
};

class AnalysisFaceIndexer : public AnalysisPhotoIndexer<AnalysisFaceQueueItem, AnalysisFaceJob>,
                            public std::enable_shared_from_this<AnalysisFaceIndexer> {
public:
    // Whether a photo was scanned is looked up under this model id, and jobs
    // record it when the analyser names none.
    static constexpr const char SCAN_MODEL_ID[] = "yunet-2023mar+sface-2021dec";

    static std::shared_ptr<AnalysisFaceIndexer> get_instance();

    // An enabled analyser offers FACES.
    bool is_auto_enabled() const;

    // force also queues photos already scanned.
    void index_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos, bool force, bool thorough,
                      bool background);
    void index_imported_photos(const std::vector<std::shared_ptr<LibraryPhoto>> &photos);
    // Every library photo; forced when no detection is stored at all.
    void scan_existing_library();
    void cancel_all();
    void delete_all_face_data();

    void on_job_completed(const std::shared_ptr<AnalysisFaceJob> &job);

private:
    AnalysisFaceIndexer() = default;

    void start_next() override;
    void finish_if_idle() override;
};
