// The substitute JPEG files ("mimics") of photos whose master format is shown
// through one (camera RAW): made in the background from the master's full-size
// pixels, reused across runs without a look at their contents, and deleted when
// their photos leave the library for good.
//
// A mimic appears whole or not at all: it is written under a temporary name
// beside it and renamed into place only after a complete write, so a run that
// ends while a mimic is written leaves no cut file that later runs would trust.
//
// Everything but the jobs' work runs on the main thread.
#pragma once

#include <giomm/file.h>
#include <sigc++/sigc++.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DataCollection.h"

class DataSource;
class Photo;
class PhotoFileWriter;
class SourceCollection;
class Workers;
class MimicManagerVerifyJob;
class MimicManagerDeleteJob;

class MimicManager : public std::enable_shared_from_this<MimicManager> {
public:
    // Both required (a critical message and nullptr otherwise). The collection's
    // members are looked at once made, and then every photo that joins it.
    static std::shared_ptr<MimicManager> create(const std::shared_ptr<SourceCollection> &sources,
                                                const Glib::RefPtr<Gio::File> &impersonators_dir);
    ~MimicManager();
    MimicManager(const MimicManager &) = delete;
    MimicManager &operator=(const MimicManager &) = delete;

    const std::shared_ptr<SourceCollection> &get_sources() const { return sources_; }
    const Glib::RefPtr<Gio::File> &get_impersonators_dir() const { return impersonators_dir_; }

    // Nestable: verifications made while paused wait until the last resume, and
    // then go in the order they were made. Deletes and jobs already queued run on.
    // The first pause announces progress (0, 0).
    void pause();
    void resume();
    bool is_paused() const { return pause_count_ > 0; }

    // (completed, total) after every finished job of a batch; the batch ends with
    // (0, 0).
    sigc::signal<void(int, int)> &signal_progress() { return progress_; }

    // "mimic%016llx.jpg" of the photo's id in the mimics folder, and the name it
    // is written under first.
    Glib::RefPtr<Gio::File> generate_impersonator_file(const Photo &photo) const;
    std::string generate_impersonator_filepath(const Photo &photo) const;
    static std::string temporary_filepath(const std::string &mimic_path);

private:
    friend class MimicManagerVerifyJob;
    friend class MimicManagerDeleteJob;

    MimicManager(std::shared_ptr<SourceCollection> sources, Glib::RefPtr<Gio::File> impersonators_dir);

    void on_photos_added(const DataObjectList &added);
    void on_photo_destroyed(const std::shared_ptr<DataSource> &source);
    void enqueue_verify_job(const std::shared_ptr<MimicManagerVerifyJob> &job);
    void on_verify_completed(const std::shared_ptr<MimicManagerVerifyJob> &job);
    void on_delete_completed(const std::shared_ptr<MimicManagerDeleteJob> &job);
    void report_completed_job();
    void on_application_exiting(bool panicked);

    std::shared_ptr<SourceCollection> sources_;
    Glib::RefPtr<Gio::File> impersonators_dir_;
    std::shared_ptr<Workers> workers_;
    std::unordered_map<const Photo *, std::shared_ptr<MimicManagerVerifyJob>> pending_verifications_;
    std::set<std::shared_ptr<MimicManagerDeleteJob>> pending_deletes_;
    int pause_count_ = 0;
    // Verifications made while paused, in order; their jobs are made when they
    // are queued (a job keeps its manager alive).
    struct PausedVerification {
        std::shared_ptr<Photo> photo;
        std::shared_ptr<PhotoFileWriter> writer;
    };
    std::vector<PausedVerification> paused_verifications_;
    int completed_jobs_ = 0;
    int total_jobs_ = 0;
    sigc::signal<void(int, int)> progress_;
    std::vector<sigc::connection> connections_;
    // Held by a verify job from its cancellation test to its rename and by a
    // delete job around its removals, so that a mimic of a photo destroyed
    // meanwhile is either not put in place or removed after it.
    std::mutex files_lock_;
};
