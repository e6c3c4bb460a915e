/*
 * Turns changes in the photo collection into background jobs and takes their results back. A photo
 * that joins leads to a verify job, at once or after a pause, whose completion hands the photo a
 * reader for its mimic; a destroyed photo has its verify job cancelled and then a delete job
 * queued, in that order. Maps, counters and the paused list belong to the main thread, while
 * workers touch just the files, the job's own fields and files_lock_. Jobs take shared_from_this,
 * so the manager must already be held by a shared_ptr before any photo is handled.
 */
#include "MimicManager.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "Application.h"
#include "Debug.h"
#include "Dimensions.h"
#include "Photo.h"
#include "core/SourceCollection.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"
#include "threads/BackgroundJob.h"
#include "threads/Semaphore.h"
#include "threads/Workers.h"
#include "util/Cast.h"

static constexpr const char LOG_PREFIX[] = "MimicManager";

namespace {

// Turns an errno value into a Glib::Error of the G_FILE_ERROR domain, the type execute() catches
// and stores. The value is a parameter because later calls may overwrite errno.
[[noreturn]] void throw_errno(const std::string &what, int err) {
    throw Glib::Error(G_FILE_ERROR, g_file_error_from_errno(err), what + ": " + g_strerror(err));
}

// The written bytes reach the disk before the name does.
void sync_file(const std::string &path) {
    // A second, read-only descriptor is enough: fsync flushes the file's data, whichever
    // descriptor wrote it.
    const int fd = g_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        throw_errno("Unable to open " + path, errno);
    const int synced = fsync(fd);
    // Kept before close(), which may set errno itself and hide why fsync failed.
    const int err = errno;
    close(fd);
    if (synced != 0)
        throw_errno("Unable to write " + path, err);
}

} // namespace

// Makes a photo's mimic unless it exists already.
class MimicManagerVerifyJob : public BackgroundJob {
public:
    // The callback holds the manager as a plain pointer; that pointer stays valid because the job
    // is given the shared_ptr as its owner and keeps the manager alive.
    MimicManagerVerifyJob(const std::shared_ptr<MimicManager> &manager, std::shared_ptr<Photo> photo_,
                          std::shared_ptr<PhotoFileWriter> writer_)
        : BackgroundJob(
              manager,
              [owner = manager.get()](const std::shared_ptr<BackgroundJob> &job) {
                  owner->on_verify_completed(std::static_pointer_cast<MimicManagerVerifyJob>(job));
              },
              Gio::Cancellable::create()),
          photo(std::move(photo_)), writer(std::move(writer_)), manager_(manager.get()) {}

    // Runs on a worker thread. Failures do not leave this method as exceptions but wait in err for
    // on_verify_completed. Finding the mimic already there counts as success, so the photo still
    // gets its reader.
    void execute() override {
        // An existing mimic is trusted as it is.
        if (writer->file_exists())
            return;
        const std::string path = writer->get_filepath();
        const std::string temporary = MimicManager::temporary_filepath(path);
        try {
            Glib::RefPtr<Gdk::Pixbuf> pixbuf = photo->get_master_pixbuf(Scaling::for_original(), false);
            photo_file_format::create_writer(PhotoFileFormat::JFIF, temporary)->write(pixbuf, JpegQuality::HIGH);
            // Must come before the rename: otherwise a power cut could leave the final name on a
            // file with missing data, which the existence test above would accept in later runs.
            sync_file(temporary);
            // Taken after the slow decoding and writing, so a delete job is held up just for the
            // test and the rename. The cancel flag is set before the delete is queued: either it
            // is seen here, or the rename came first and the delete removes the result.
            std::lock_guard<std::mutex> lock(manager_->files_lock_);
            // A photo destroyed meanwhile keeps no mimic: its delete follows.
            if (is_cancelled()) {
                g_unlink(temporary.c_str());
                return;
            }
            if (g_rename(temporary.c_str(), path.c_str()) != 0)
                throw_errno("Unable to rename " + temporary + " to " + path, errno);
        } catch (const Glib::Error &e) {
            err = e;
        } catch (const std::exception &e) {
            err = Glib::Error(G_FILE_ERROR, G_FILE_ERROR_FAILED, e.what());
        }
        // Reached after a failed write, sync or rename; the lock has been released by then. The
        // temporary file may not exist, in which case the unlink just fails.
        if (err)
            g_unlink(temporary.c_str());
    }

    const std::shared_ptr<Photo> photo;
    const std::shared_ptr<PhotoFileWriter> writer;
    std::optional<Glib::Error> err;

private:
    MimicManager *manager_;
};

// Removes a photo's mimic, under both its names; whatever fails is dropped.
class MimicManagerDeleteJob : public BackgroundJob {
public:
    MimicManagerDeleteJob(const std::shared_ptr<MimicManager> &manager, std::string file_)
        : BackgroundJob(
              manager,
              [owner = manager.get()](const std::shared_ptr<BackgroundJob> &job) {
                  owner->on_delete_completed(std::static_pointer_cast<MimicManagerDeleteJob>(job));
              },
              Gio::Cancellable::create()),
          file(std::move(file_)), manager_(manager.get()) {}

    // The temporary name is removed too, since a verify job may have been stopped between writing
    // and renaming. Photos that never had a mimic also come here, and their unlinks find nothing.
    void execute() override {
        std::lock_guard<std::mutex> lock(manager_->files_lock_);
        g_unlink(file.c_str());
        g_unlink(MimicManager::temporary_filepath(file).c_str());
    }

    const std::string file;

private:
    MimicManager *manager_;
};

// Queues nothing: shared_from_this() throws while the constructor runs, so create() does the first
// pass over the collection.
MimicManager::MimicManager(std::shared_ptr<SourceCollection> sources, Glib::RefPtr<Gio::File> impersonators_dir)
    : sources_(std::move(sources)), impersonators_dir_(std::move(impersonators_dir)),
      workers_(Workers::create(Workers::thread_per_cpu_minus_one(), false)) {}

// The slots hold a plain pointer to this object and the signals' owners may outlive it, so each
// connection has to be cut here.
MimicManager::~MimicManager() {
    for (sigc::connection &connection : connections_)
        connection.disconnect();
}

std::shared_ptr<MimicManager> MimicManager::create(const std::shared_ptr<SourceCollection> &sources,
                                                   const Glib::RefPtr<Gio::File> &impersonators_dir) {
    CHECK_OR_RETURN_VAL(sources != nullptr, nullptr);
    CHECK_OR_RETURN_VAL(impersonators_dir, nullptr);
    std::shared_ptr<MimicManager> manager(new MimicManager(sources, impersonators_dir));

    // Copied into a list of its own, the form the items-added handler takes, so present members
    // and later arrivals go through the same code.
    const DataSet::View members = sources->get_all();
    manager->on_photos_added(DataObjectList(members.begin(), members.end()));

    MimicManager *self = manager.get();
    manager->connections_.push_back(
        sources->signal_items_added().connect([self](const DataObjectList &added) { self->on_photos_added(added); }));
    manager->connections_.push_back(sources->signal_item_destroyed().connect(
        [self](const std::shared_ptr<DataSource> &source) { self->on_photo_destroyed(source); }));
    manager->connections_.push_back(sources->signal_unlinked_destroyed().connect(
        [self](const std::shared_ptr<DataSource> &source) { self->on_photo_destroyed(source); }));
    manager->connections_.push_back(Application::get_instance()->signal_exiting().connect(
        [self](bool panicked) { self->on_application_exiting(panicked); }));
    return manager;
}

std::string MimicManager::generate_impersonator_filepath(const Photo &photo) const {
    return generate_impersonator_file(photo)->get_path();
}

Glib::RefPtr<Gio::File> MimicManager::generate_impersonator_file(const Photo &photo) const {
    // Sixteen hex digits, padded with zeros: id 42 gives mimic000000000000002a.jpg. The name
    // depends on the id alone, which is how a later run finds the same file again.
    gchar *name = g_strdup_printf("mimic%016llx.jpg", static_cast<unsigned long long>(photo.get_photo_id().id));
    Glib::RefPtr<Gio::File> file = impersonators_dir_->get_child(name);
    g_free(name);
    return file;
}

// Maps /m/mimic000000000000002a.jpg to /m/.mimic000000000000002a.jpg.part. Staying in the same
// folder keeps both names on one file system, which rename needs to replace the name in one step.
std::string MimicManager::temporary_filepath(const std::string &mimic_path) {
    gchar *dir = g_path_get_dirname(mimic_path.c_str());
    gchar *base = g_path_get_basename(mimic_path.c_str());
    std::string path = std::string(dir) + "/." + base + ".part";
    g_free(dir);
    g_free(base);
    return path;
}

void MimicManager::on_photos_added(const DataObjectList &added) {
    // Asked of every photo a start loads: the photos are fetched some steps ahead.
    SourceFetchAhead ahead(added.begin(), added.end());
    for (const std::shared_ptr<DataObject> &object : added) {
        ahead.step();
        Photo *cast = object ? cast_by_kind<Photo>(*object) : nullptr;
        // Shares ownership with the DataObject pointer while pointing at the Photo, so no second
        // reference count arises.
        std::shared_ptr<Photo> photo = cast ? std::shared_ptr<Photo>(object, cast) : nullptr;
        if (!photo || !photo->would_use_mimic())
            continue;
        std::shared_ptr<PhotoFileWriter> writer;
        try {
            writer = photo_file_format::create_writer(PhotoFileFormat::JFIF, generate_impersonator_filepath(*photo));
        } catch (const PhotoFormatError &err) {
            LOG_ERROR("Unable to create PhotoFileWriter for impersonator: %s", err.what().c_str());
        }
        if (pause_count_ > 0)
            paused_verifications_.push_back({photo, writer});
        else
            enqueue_verify_job(std::make_shared<MimicManagerVerifyJob>(shared_from_this(), photo, writer));
    }
}

void MimicManager::enqueue_verify_job(const std::shared_ptr<MimicManagerVerifyJob> &job) {
    total_jobs_++;
    // The key is a bare pointer, valid as long as the entry is there because the job in it owns
    // the photo.
    pending_verifications_[job->photo.get()] = job;
    workers_->enqueue(job);
}

void MimicManager::on_verify_completed(const std::shared_ptr<MimicManagerVerifyJob> &job) {
    // A later job of the same photo keeps its own entry.
    auto pending = pending_verifications_.find(job->photo.get());
    if (pending != pending_verifications_.end() && pending->second == job)
        pending_verifications_.erase(pending);
    // Counted before the error is looked at, so a failed job still moves its batch towards the
    // end.
    report_completed_job();
    if (job->err) {
        LOG_CRITICAL("Unable to generate impersonator for %s: %s", job->photo->to_string().c_str(),
                     job->err->what().c_str());
        return;
    }
    job->photo->set_mimic_reader(job->writer->create_reader());
}

void MimicManager::on_photo_destroyed(const std::shared_ptr<DataSource> &source) {
    std::shared_ptr<Photo> photo = std::dynamic_pointer_cast<Photo>(source);
    if (!photo)
        return;
    auto pending = pending_verifications_.find(photo.get());
    if (pending != pending_verifications_.end()) {
        std::shared_ptr<MimicManagerVerifyJob> job = pending->second;
        pending_verifications_.erase(pending);
        job->cancel();
        // A cancelled job is never completed by the job system: it ends here, so
        // that its batch still ends.
        report_completed_job();
    }
    // A verification held back by a pause would make the mimic after its delete.
    paused_verifications_.erase(
        std::remove_if(paused_verifications_.begin(), paused_verifications_.end(),
                       [&photo](const PausedVerification &held) { return held.photo == photo; }),
        paused_verifications_.end());

    // The path is worked out now and passed as a string, so the delete job does not keep the
    // destroyed photo in memory.
    auto job = std::make_shared<MimicManagerDeleteJob>(shared_from_this(), generate_impersonator_filepath(*photo));
    // Set before the job is queued, because on_application_exiting waits on it.
    job->set_completion_semaphore(Semaphore::create());
    total_jobs_++;
    pending_deletes_.insert(job);
    workers_->enqueue(job);
}

void MimicManager::on_delete_completed(const std::shared_ptr<MimicManagerDeleteJob> &job) {
    pending_deletes_.erase(job);
    report_completed_job();
}

// With three jobs queued the signal gives (1, 3), (2, 3) and then (0, 0). A job queued in the
// middle raises the total of the running batch, so (1, 3) may be followed by (2, 4).
void MimicManager::report_completed_job() {
    completed_jobs_++;
    if (completed_jobs_ >= total_jobs_) {
        completed_jobs_ = 0;
        total_jobs_ = 0;
    }
    progress_.emit(completed_jobs_, total_jobs_);
}

void MimicManager::pause() {
    if (++pause_count_ == 1)
        progress_.emit(0, 0);
}

void MimicManager::resume() {
    // Only the outermost resume goes on: a count of 3 drops to 2 and nothing is released. A resume
    // without a pause leaves the count at 0 instead of turning it negative.
    if (pause_count_ >= 2) {
        --pause_count_;
        return;
    }
    pause_count_ = 0;
    // Taken out of the member first, so the loop runs over a list that no handler changes.
    std::vector<PausedVerification> held = std::move(paused_verifications_);
    paused_verifications_.clear();
    for (const PausedVerification &verification : held)
        enqueue_verify_job(
            std::make_shared<MimicManagerVerifyJob>(shared_from_this(), verification.photo, verification.writer));
}

void MimicManager::on_application_exiting(bool /*panicked*/) {
    for (const auto &[photo, job] : pending_verifications_)
        job->cancel();
    // Cancelled jobs complete no more; they and their photos are let go.
    pending_verifications_.clear();
    // The program ends only after the mimics of destroyed photos are gone.
    const std::set<std::shared_ptr<MimicManagerDeleteJob>> deletes = pending_deletes_;
    // Walks a copy, since on_delete_completed erases from the member set.
    for (const std::shared_ptr<MimicManagerDeleteJob> &job : deletes)
        job->wait_for_completion();
}
