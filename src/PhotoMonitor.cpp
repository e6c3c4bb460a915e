/*
 * Turns file system events and discovery results for photo files into queued changes, and applies
 * those changes in batches. A notification looks up the photo that owns a file and whether the
 * file is its master or its editable, then records a request in that photo's PhotoUpdates.
 * process_updates() later collects the requests, clears them from the records, writes file and
 * timestamp changes, performs reverts and starts reimport jobs. Each job prepares its state on a
 * worker and reports back to the monitor, which finishes the import or marks the photo offline.
 * The two pending maps tie these stages together: a photo with an entry gets no second job of that
 * kind until the first has reported.
 */
#include "PhotoMonitor.h"

#include <glibmm/main.h>

#include "AppWindow.h"
#include "Debug.h"
#include "db/DatabaseTable.h"
#include "threads/BackgroundJob.h"
#include "threads/Workers.h"
#include "util/File.h"

static constexpr const char LOG_PREFIX[] = "PhotoMonitor";

// ---- PhotoUpdates ----

std::shared_ptr<PhotoUpdates> PhotoUpdates::create(const std::shared_ptr<LibraryPhoto> &photo) {
    // A null photo yields a null record instead of an object whose photo_ cannot be used.
    CHECK_OR_RETURN_VAL(photo != nullptr, nullptr);
    return std::shared_ptr<PhotoUpdates>(new PhotoUpdates(photo));
}

PhotoUpdates::PhotoUpdates(const std::shared_ptr<LibraryPhoto> &photo) : MonitorableUpdates(photo), photo_(photo) {}

PhotoUpdates::~PhotoUpdates() = default;

// True while either file is being written: the base class answers for the master, the flag here
// for the editable.
bool PhotoUpdates::is_in_alteration() const {
    return MonitorableUpdates::is_in_alteration() || editable_in_alteration_;
}

// A photo going offline has no master to read, so a queued master reimport is dropped with it. The
// editable requests stay as they are.
void PhotoUpdates::mark_offline() {
    MonitorableUpdates::mark_offline();
    reimport_master_ = false;
    changed();
}

// Tells whether the record holds no more work. A new kind of request has to be added to this test,
// or the record would report itself done while that request is still waiting. The altered flag
// counts on its own, so a record whose info has been announced but not delivered stays open.
bool PhotoUpdates::is_all_updated() const {
    return MonitorableUpdates::is_all_updated() && !reimport_master_ && !reimport_editable_ && !editable_file_ &&
           !editable_file_info_altered_ && !editable_file_info_ && !editable_in_alteration_ && !revert_to_master_;
}

// A null file always clears the request, which is how process_updates() consumes it. A real file
// is ignored while a revert is pending, because the revert gives up the editable anyway.
void PhotoUpdates::set_editable_file(const Glib::RefPtr<Gio::File> &file) {
    if (!file)
        editable_file_.reset();
    else if (!revert_to_master_)
        editable_file_ = file;
    changed();
}

void PhotoUpdates::set_editable_file_info(const Glib::RefPtr<Gio::FileInfo> &info) {
    if (!info) {
        editable_file_info_.reset();
        // Clearing the info also clears the altered flag, so one call with null settles both once
        // the info has been taken for writing.
        editable_file_info_altered_ = false;
    } else if (!revert_to_master_) {
        editable_file_info_ = info;
    }
    changed();
}

void PhotoUpdates::set_editable_file_info_altered(bool altered) {
    // Lowering the flag always works; raising it is refused while a revert is pending.
    if (!altered || !revert_to_master_)
        editable_file_info_altered_ = altered;
    changed();
}

void PhotoUpdates::set_editable_in_alteration(bool in_alteration) {
    editable_in_alteration_ = in_alteration;
    changed();
}

// A revert overrides the other editable requests. Turning it on drops the ones already queued, and
// the setters for file, info and reimport refuse new ones until it is turned off. For example, a
// new editable location followed by a revert leaves only the revert, and a location that arrives
// after it is ignored too.
void PhotoUpdates::set_revert_to_master(bool revert) {
    if (revert) {
        reimport_editable_ = false;
        editable_file_.reset();
        editable_file_info_.reset();
    }
    revert_to_master_ = revert;
    changed();
}

void PhotoUpdates::set_reimport_master(bool reimport) {
    reimport_master_ = reimport;
    // Asking for a master reimport implies that the file is there, so the record is marked online
    // as well. This is the counterpart of mark_offline(), which drops the reimport.
    if (reimport)
        mark_online();
    changed();
}

void PhotoUpdates::set_reimport_editable(bool reimport) {
    // Withdrawing the request always works, so process_updates() can clear it in any state. A new
    // request is accepted only if the photo is neither about to revert nor about to go offline.
    if (!reimport || (!revert_to_master_ && !is_set_offline()))
        reimport_editable_ = reimport;
    changed();
}

// ---- Reimport jobs ----

// Prepares the reimport of one photo's master or editable file on a worker
// thread; the photo monitor applies the prepared state on the main loop.
class PhotoMonitorReimportJob : public BackgroundJob {
public:
    // Every job gets a cancellable of its own, so cancelling the reimport of one file leaves the
    // jobs of other photos, and of the same photo's other file, running.
    PhotoMonitorReimportJob(Callback done, Callback cancelled, std::shared_ptr<LibraryPhoto> photo, bool editable)
        : BackgroundJob(nullptr, std::move(done), Gio::Cancellable::create(), std::move(cancelled)),
          photo(std::move(photo)), editable(editable) {}

    // Runs on the worker and only prepares: the outcome is left in the fields below for
    // on_reimported() to read. Exceptions are turned into text here, so that they reach the main
    // loop as a failed job instead of escaping on the worker thread.
    void execute() override {
        try {
            result = editable ? photo->prepare_for_reimport_editable(editable_state)
                              : photo->prepare_for_reimport_master(master_state);
        } catch (const Glib::Error &e) {
            error = e.what();
        } catch (const std::exception &e) {
            error = e.what();
        }
    }

    const std::shared_ptr<LibraryPhoto> photo;
    // Selects which prepare call runs, which of the two states may be filled in and which pending
    // map holds the job.
    const bool editable;
    std::shared_ptr<PhotoReimportMasterState> master_state;
    std::shared_ptr<PhotoReimportEditableState> editable_state;
    // Stays false if preparing throws, so error has to be looked at first to tell a failure from a
    // plain negative answer.
    bool result = false;
    std::optional<std::string> error;
};

// ---- PhotoMonitor ----

PhotoMonitor::PhotoMonitor(const std::shared_ptr<Workers> &workers, const Glib::RefPtr<Gio::Cancellable> &cancellable)
    : MediaMonitor(library_photo_global, cancellable), workers_(workers) {}

PhotoMonitor::~PhotoMonitor() = default;

// The monitor has to be owned by a shared_ptr, because start_reimport() calls weak_from_this(),
// which gives an empty pointer otherwise. The flush timer is therefore started here, after the
// pointer exists, and not in the constructor.
std::shared_ptr<PhotoMonitor> PhotoMonitor::create(const std::shared_ptr<Workers> &workers,
                                                   const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    auto monitor = std::shared_ptr<PhotoMonitor>(new PhotoMonitor(workers, cancellable));
    monitor->start_flush_timer();
    return monitor;
}

std::shared_ptr<MediaSourceCollection> PhotoMonitor::get_media_source_collection() const {
    return library_photo_global;
}

void PhotoMonitor::close() {
    // Cancelling reports back later, on the main loop; the maps are copied first.
    JobMap master = master_reimport_pending_;
    JobMap editable = editable_reimport_pending_;
    for (const auto &entry : master)
        entry.second->cancel();
    for (const auto &entry : editable)
        entry.second->cancel();
    MediaMonitor::close();
}

// The records made here are PhotoUpdates, which is what the casts in fetch_photo_updates() and
// process_updates() rely on. A monitorable that is not a LibraryPhoto gets no record.
std::shared_ptr<MonitorableUpdates> PhotoMonitor::create_updates(const std::shared_ptr<Monitorable> &monitorable) {
    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(monitorable);
    CHECK_OR_RETURN_VAL(photo != nullptr, nullptr);
    return PhotoUpdates::create(photo);
}

void PhotoMonitor::on_media_source_destroyed(const std::shared_ptr<DataSource> &source) {
    MediaMonitor::on_media_source_destroyed(source);
    if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(source))
        cancel_reimports(photo);
}

// Only asks the jobs to stop. Their map entries remain until on_reimport_cancelled() or
// on_reimported() removes them, and until then process_updates() starts no new job of that kind
// for the photo.
void PhotoMonitor::cancel_reimports(const std::shared_ptr<LibraryPhoto> &photo) {
    auto master = master_reimport_pending_.find(photo);
    if (master != master_reimport_pending_.end())
        master->second->cancel();
    auto editable = editable_reimport_pending_.find(photo);
    if (editable != editable_reimport_pending_.end())
        editable->second->cancel();
}

// The list holds shared pointers, so emptying it at the end of discovery keeps it from prolonging
// the life of the matched photos.
void PhotoMonitor::notify_discovery_completing() {
    matched_editables_.clear();
}

// The result can be null, when there is no record or it is of another type, so the update methods
// test it before use.
std::shared_ptr<PhotoUpdates> PhotoMonitor::fetch_photo_updates(const std::shared_ptr<LibraryPhoto> &photo) {
    return std::dynamic_pointer_cast<PhotoUpdates>(fetch_updates(photo));
}

std::shared_ptr<PhotoUpdates>
PhotoMonitor::get_existing_photo_updates(const std::shared_ptr<LibraryPhoto> &photo) const {
    return std::dynamic_pointer_cast<PhotoUpdates>(get_existing_updates(photo));
}

// A location still waiting in the record wins over the one stored in the photo. If the editable
// moved from a.jpg to b.jpg, this returns b.jpg before the flush, although the photo itself still
// names a.jpg. update_backing_file_info() depends on this to recognise the file under its new
// path.
Glib::RefPtr<Gio::File> PhotoMonitor::get_editable_file(const std::shared_ptr<LibraryPhoto> &photo) const {
    std::shared_ptr<PhotoUpdates> updates = get_existing_photo_updates(photo);
    if (updates && updates->get_editable_file())
        return updates->get_editable_file();
    return photo->get_editable_file();
}

void PhotoMonitor::update_reimport_master(const std::shared_ptr<LibraryPhoto> &photo) {
    if (auto updates = fetch_photo_updates(photo))
        updates->set_reimport_master(true);
    // A job on the old contents is of no use any more; the new request waits for
    // a later flush.
    auto it = master_reimport_pending_.find(photo);
    if (it != master_reimport_pending_.end())
        it->second->cancel();
}

void PhotoMonitor::update_reimport_editable(const std::shared_ptr<LibraryPhoto> &photo) {
    if (auto updates = fetch_photo_updates(photo))
        updates->set_reimport_editable(true);
    // As with the master, a job started on the earlier contents is cancelled, while the new
    // request stays in the record until that job has left the pending map.
    auto it = editable_reimport_pending_.find(photo);
    if (it != editable_reimport_pending_.end())
        it->second->cancel();
}

void PhotoMonitor::update_editable_file(const std::shared_ptr<LibraryPhoto> &photo,
                                        const Glib::RefPtr<Gio::File> &file) {
    if (auto updates = fetch_photo_updates(photo))
        updates->set_editable_file(file);
}

void PhotoMonitor::update_editable_file_info_altered(const std::shared_ptr<LibraryPhoto> &photo) {
    if (auto updates = fetch_photo_updates(photo))
        updates->set_editable_file_info_altered(true);
}

void PhotoMonitor::update_editable_file_in_alteration(const std::shared_ptr<LibraryPhoto> &photo, bool in_alteration) {
    if (auto updates = fetch_photo_updates(photo))
        updates->set_editable_in_alteration(in_alteration);
}

void PhotoMonitor::update_editable_file_alterations_completed(const std::shared_ptr<LibraryPhoto> &photo,
                                                              const Glib::RefPtr<Gio::FileInfo> &info) {
    if (auto updates = fetch_photo_updates(photo)) {
        // The info goes in before the alteration flag is lowered. In the opposite order, a record
        // with no other work would report itself fully updated for a moment, although its info was
        // still to come.
        updates->set_editable_file_info(info);
        updates->set_editable_in_alteration(false);
    }
}

// Only queues the revert. process_updates() carries it out later, and drops it if the photo is
// offline by then.
void PhotoMonitor::update_revert_to_master(const std::shared_ptr<LibraryPhoto> &photo) {
    if (auto updates = fetch_photo_updates(photo))
        updates->set_revert_to_master(true);
}

// Gives the files that belong to a photo besides its master: the editable if there is one,
// otherwise an empty list.
std::vector<Glib::RefPtr<Gio::File>>
PhotoMonitor::get_auxilliary_backing_files(const std::shared_ptr<Monitorable> &monitorable) {
    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(monitorable);
    if (!photo || !photo->has_editable())
        return {};
    return {photo->get_editable_file()};
}

void PhotoMonitor::update_backing_file_info(const std::shared_ptr<Monitorable> &monitorable,
                                            const Glib::RefPtr<Gio::File> &file,
                                            const Glib::RefPtr<Gio::FileInfo> &info) {
    auto photo = std::dynamic_pointer_cast<LibraryPhoto>(monitorable);
    CHECK_OR_RETURN(photo != nullptr && file);
    // The path decides which check applies, with the master tried first. A file that is neither
    // the master nor the editable of this photo is ignored.
    if (file_equal(get_master_file(photo), file)) {
        check_for_master_changes(photo, info);
        return;
    }
    Glib::RefPtr<Gio::File> editable = get_editable_file(photo);
    if (editable && file_equal(editable, file))
        check_for_editable_changes(photo, info);
}

void PhotoMonitor::check_for_master_changes(const std::shared_ptr<LibraryPhoto> &photo,
                                            const Glib::RefPtr<Gio::FileInfo> &info) {
    // Whether a missing master makes the photo offline is the caller's business.
    if (!info)
        return;
    // There are three outcomes: info that matches the stored state needs nothing, a merely touched
    // file only has its stored info refreshed, and any other difference calls for a full reimport.
    BackingPhotoState state = photo->get_master_photo_state();
    if (state.matches_file_info(info->gobj()))
        return;
    if (state.is_touched(info->gobj())) {
        // Both halves of an attribute change are reported at once, since the new info is already
        // at hand and no later completion event is needed.
        update_master_file_info_altered(photo);
        update_master_file_alterations_completed(photo, info);
    } else {
        update_reimport_master(photo);
    }
}

void PhotoMonitor::check_for_editable_changes(const std::shared_ptr<LibraryPhoto> &photo,
                                              const Glib::RefPtr<Gio::FileInfo> &info) {
    // A missing editable is handled here, unlike a missing master: the photo can fall back to its
    // master, so a revert is queued.
    if (!info) {
        update_revert_to_master(photo);
        return;
    }
    // Without a stored state there is nothing to compare the file with, so no request is made.
    std::optional<BackingPhotoState> state = photo->get_editable_photo_state();
    if (!state || state->matches_file_info(info->gobj()))
        return;
    if (state->is_touched(info->gobj())) {
        update_editable_file_info_altered(photo);
        update_editable_file_alterations_completed(photo, info);
    } else {
        update_reimport_editable(photo);
    }
}

// Finds the photo owning a file and the role of that file. The callers declare state without a
// value and read it only after a non-null return, and new callers should do the same.
std::shared_ptr<LibraryPhoto> PhotoMonitor::get_photo_state_by_file(const Glib::RefPtr<Gio::File> &file,
                                                                    LibraryPhotoSourceCollectionState &state) const {
    // Pending moves first: the catalogue does not know them yet.
    if (auto updates = std::dynamic_pointer_cast<PhotoUpdates>(find_updates_by_pending_file(file))) {
        const std::shared_ptr<LibraryPhoto> &photo = updates->get_photo();
        if (file_equal(updates->get_master_file(), file)) {
            // The catalogue still lists the photo under its old path, so it is asked about that
            // one. If a master moved from /a/x.jpg to /b/x.jpg, a lookup of /b/x.jpg finds the
            // pending record and then queries /a/x.jpg to get the photo's state.
            Glib::RefPtr<Gio::File> current = photo->get_master_file();
            return library_photo_global->get_state_by_file(current ? current : file, state);
        }
        if (Glib::RefPtr<Gio::File> current = photo->get_editable_file())
            return library_photo_global->get_state_by_file(current, state);
        // The photo has no stored editable to look up yet, so the state is filled in by hand from
        // the pending record.
        state = LibraryPhotoSourceCollectionState::EDITABLE;
        return photo;
    }
    return library_photo_global->get_state_by_file(file, state);
}

bool PhotoMonitor::is_file_represented(const Glib::RefPtr<Gio::File> &file) {
    LibraryPhotoSourceCollectionState state;
    return get_photo_state_by_file(file, state) != nullptr;
}

MediaMonitorDiscoveredFile PhotoMonitor::notify_file_discovered(const Glib::RefPtr<Gio::File> &file,
                                                                const Glib::RefPtr<Gio::FileInfo> &,
                                                                std::shared_ptr<Monitorable> &monitorable) {
    LibraryPhotoSourceCollectionState state;
    std::shared_ptr<LibraryPhoto> photo = get_photo_state_by_file(file, state);
    if (!photo)
        return MediaMonitorDiscoveredFile::UNKNOWN;
    // Files of trashed photos and editables are known, but they do not stand for a photo in the
    // library. They are ignored and monitorable is left untouched, so discovery neither reports
    // them as a photo's master nor takes them for new files.
    switch (state) {
    case LibraryPhotoSourceCollectionState::ONLINE:
    case LibraryPhotoSourceCollectionState::OFFLINE:
        monitorable = photo;
        return MediaMonitorDiscoveredFile::REPRESENTED;
    case LibraryPhotoSourceCollectionState::TRASH:
    case LibraryPhotoSourceCollectionState::EDITABLE:
    default:
        return MediaMonitorDiscoveredFile::IGNORE;
    }
}

// Looks for photos whose file may have moved to this path. Matching masters come first and are
// returned as candidates, with the result left at UNKNOWN. If only editables match, the first
// photo takes the file here, and the IGNORE result with an empty list says that nothing remains to
// be done.
MediaSourceList PhotoMonitor::candidates_for_unknown_file(const Glib::RefPtr<Gio::File> &file,
                                                          const Glib::RefPtr<Gio::FileInfo> &info,
                                                          MediaMonitorDiscoveredFile &result) {
    // The list is a member that lives on between calls, so matches from the previous file have to
    // go before it is filled again.
    matched_editables_.clear();
    LibraryPhotoSourceCollection::PhotoList masters;
    library_photo_global->fetch_by_matching_backing(info, masters, matched_editables_);
    result = MediaMonitorDiscoveredFile::UNKNOWN;
    if (!masters.empty())
        return MediaSourceList(masters.begin(), masters.end());
    if (matched_editables_.empty())
        return {};

    // The moved editable file of the first matched photo.
    const std::shared_ptr<LibraryPhoto> first = matched_editables_.front();
    if (matched_editables_.size() > 1) {
        LOG_WARNING("Unknown file %s could be matched with %d photos; giving to %s, dropping others",
                    file->get_path().c_str(), static_cast<int>(matched_editables_.size()), first->to_string().c_str());
        for (size_t i = 1; i < matched_editables_.size(); i++) {
            const std::shared_ptr<LibraryPhoto> &other = matched_editables_[i];
            Glib::RefPtr<Gio::File> editable = other->get_editable_file();
            // A photo whose own editable is still on disk merely resembles the file and keeps what
            // it has. With three matches, the first gets the file, and the second and third revert
            // only if their editables are gone.
            if (!editable || !editable->query_exists())
                other->revert_to_master();
        }
    }
    update_editable_file(first, file);
    result = MediaMonitorDiscoveredFile::IGNORE;
    return {};
}

// Returns true as soon as a photo owns the file, even when its state calls for no update. False
// means that the file belongs to no known photo.
bool PhotoMonitor::notify_file_created(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &) {
    LibraryPhotoSourceCollectionState state;
    std::shared_ptr<LibraryPhoto> photo = get_photo_state_by_file(file, state);
    if (!photo)
        return false;
    if (state == LibraryPhotoSourceCollectionState::OFFLINE)
        update_online(photo);
    else
        LOG_WARNING("File %s created in %s state", file->get_path().c_str(),
                    library_photo_source_collection_state::get_nick(state));
    return true;
}

// Either path may belong to a known photo. With only the old one known, the photo follows its file
// to the new path. With the new one known, its contents were replaced and that photo is
// reimported, and if the old one is known too, that photo has lost its file.
bool PhotoMonitor::notify_file_moved(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file,
                                     const Glib::RefPtr<Gio::FileInfo> &) {
    LibraryPhotoSourceCollectionState old_state, new_state;
    std::shared_ptr<LibraryPhoto> old_photo = get_photo_state_by_file(old_file, old_state);
    std::shared_ptr<LibraryPhoto> new_photo = get_photo_state_by_file(new_file, new_state);
    if (!old_photo && !new_photo)
        return false;

    if (old_photo && new_photo) {
        // A file moved over another known file: the old photo lost its file.
        switch (old_state) {
        case LibraryPhotoSourceCollectionState::EDITABLE:
            update_revert_to_master(old_photo);
            break;
        case LibraryPhotoSourceCollectionState::ONLINE:
            update_offline(old_photo);
            break;
        default:
            break;
        }
    }
    if (new_photo) {
        if (new_state == LibraryPhotoSourceCollectionState::EDITABLE)
            update_reimport_editable(new_photo);
        else
            update_reimport_master(new_photo);
        return true;
    }
    // The old photo cannot be null here: the case with neither photo returned early, and the case
    // with a new photo has just returned. That also makes old_state valid.
    if (old_state == LibraryPhotoSourceCollectionState::EDITABLE)
        update_editable_file(old_photo, new_file);
    else
        update_master_file(old_photo, new_file);
    return true;
}

// New contents need a reimport. The alteration flag is raised too and stays up until the change is
// reported complete or the file is deleted.
bool PhotoMonitor::notify_file_altered(const Glib::RefPtr<Gio::File> &file) {
    LibraryPhotoSourceCollectionState state;
    std::shared_ptr<LibraryPhoto> photo = get_photo_state_by_file(file, state);
    if (!photo)
        return false;
    if (state == LibraryPhotoSourceCollectionState::EDITABLE) {
        update_reimport_editable(photo);
        update_editable_file_in_alteration(photo, true);
    } else {
        update_reimport_master(photo);
        update_master_file_in_alteration(photo, true);
    }
    return true;
}

bool PhotoMonitor::notify_file_attributes_altered(const Glib::RefPtr<Gio::File> &file) {
    LibraryPhotoSourceCollectionState state;
    std::shared_ptr<LibraryPhoto> photo = get_photo_state_by_file(file, state);
    if (!photo)
        return false;
    // Changed attributes leave the contents alone, so the stored info is refreshed without a
    // reimport.
    switch (state) {
    case LibraryPhotoSourceCollectionState::ONLINE:
    case LibraryPhotoSourceCollectionState::TRASH:
        update_master_file_info_altered(photo);
        update_master_file_in_alteration(photo, true);
        break;
    case LibraryPhotoSourceCollectionState::EDITABLE:
        update_editable_file_info_altered(photo);
        update_editable_file_in_alteration(photo, true);
        break;
    case LibraryPhotoSourceCollectionState::OFFLINE:
    default:
        LOG_WARNING("File %s attributes altered in %s state", file->get_path().c_str(),
                    library_photo_source_collection_state::get_nick(state));
        update_master_file_in_alteration(photo, true);
        break;
    }
    return true;
}

bool PhotoMonitor::notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                                    const Glib::RefPtr<Gio::FileInfo> &info) {
    LibraryPhotoSourceCollectionState state;
    std::shared_ptr<LibraryPhoto> photo = get_photo_state_by_file(file, state);
    if (!photo)
        return false;
    if (state == LibraryPhotoSourceCollectionState::EDITABLE)
        update_editable_file_alterations_completed(photo, info);
    else
        update_master_file_alterations_completed(photo, info);
    return true;
}

bool PhotoMonitor::notify_file_deleted(const Glib::RefPtr<Gio::File> &file) {
    LibraryPhotoSourceCollectionState state;
    std::shared_ptr<LibraryPhoto> photo = get_photo_state_by_file(file, state);
    if (!photo)
        return false;
    if (state == LibraryPhotoSourceCollectionState::EDITABLE) {
        update_revert_to_master(photo);
        // The flag is lowered here without waiting for a completion event. If it stayed up,
        // is_all_updated() would never become true for this record.
        update_editable_file_in_alteration(photo, false);
        return true;
    }
    // Only an online photo goes offline. A trashed one keeps its state, but its alteration flag is
    // still cleared below.
    if (state == LibraryPhotoSourceCollectionState::ONLINE)
        update_offline(photo);
    update_master_file_in_alteration(photo, false);
    return true;
}

// Works in two passes: the loop moves requests out of the records into local lists, and the code
// after it carries them out. Whatever does not fit into this cycle stays in its record for a later
// one.
void PhotoMonitor::process_updates(const UpdatesList &updates, const std::shared_ptr<TransactionController> &controller,
                                   int &op_count) {
    // The counter is passed by reference, so operations counted by the base class leave less room
    // for the photo requests below.
    MediaMonitor::process_updates(updates, controller, op_count);

    // The maps are created on first use, so a null map means that there is nothing to write and
    // its database call is skipped.
    std::unique_ptr<Photo::EditableFileMap> editable_files;
    std::unique_ptr<Photo::EditableInfoMap> editable_infos;
    std::vector<std::shared_ptr<LibraryPhoto>> reverts;
    std::vector<std::shared_ptr<LibraryPhoto>> master_reimports;
    std::vector<std::shared_ptr<LibraryPhoto>> editable_reimports;
    // Counts master and editable jobs together. With one place left, a photo that asks for both
    // gets its master job now and keeps the editable request for a later flush.
    int jobs = 0;
    for (const std::shared_ptr<MonitorableUpdates> &record : updates) {
        // The limit is checked between records, not inside one. A record with a new editable file,
        // new info and both reimports adds 4, so a count one below the limit ends 3 above it.
        if (op_count >= MAX_OPERATIONS_PER_CYCLE)
            break;
        auto photo_updates = std::dynamic_pointer_cast<PhotoUpdates>(record);
        if (!photo_updates)
            continue;
        const std::shared_ptr<LibraryPhoto> &photo = photo_updates->get_photo();
        if (photo_updates->get_editable_file()) {
            if (!editable_files)
                editable_files = std::make_unique<Photo::EditableFileMap>();
            (*editable_files)[photo] = photo_updates->get_editable_file();
            // The map holds its own reference by now, so clearing the request does not lose the
            // file. Left in place, it would be written again at the next flush.
            photo_updates->set_editable_file({});
            op_count++;
        }
        if (photo_updates->get_editable_file_info()) {
            if (!editable_infos)
                editable_infos = std::make_unique<Photo::EditableInfoMap>();
            (*editable_infos)[photo] = photo_updates->get_editable_file_info();
            photo_updates->set_editable_file_info({});
            op_count++;
        }
        if (photo_updates->is_revert_to_master()) {
            // A photo beyond the fifth keeps its request for the next flush.
            if (static_cast<int>(reverts.size()) < MAX_REVERTS_PER_CYCLE) {
                reverts.push_back(photo);
                photo_updates->set_revert_to_master(false);
            }
            op_count++;
        }
        // One job per photo and kind: a request that falls due while the previous
        // job has not reported back stays in the record until it has.
        if (photo_updates->is_reimport_master() && jobs < MAX_REIMPORT_JOBS_PER_CYCLE &&
            master_reimport_pending_.count(photo) == 0) {
            master_reimports.push_back(photo);
            photo_updates->set_reimport_master(false);
            jobs++;
            op_count++;
        }
        if (photo_updates->is_reimport_editable() && jobs < MAX_REIMPORT_JOBS_PER_CYCLE &&
            editable_reimport_pending_.count(photo) == 0) {
            editable_reimports.push_back(photo);
            photo_updates->set_reimport_editable(false);
            jobs++;
            op_count++;
        }
    }

    if (editable_files) {
        try {
            Photo::set_many_editable_file(*editable_files);
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        }
    }
    // Each batch has its own handler, so a database error while storing the files does not keep
    // the timestamps from being written.
    if (editable_infos) {
        try {
            Photo::update_many_editable_timestamps(*editable_infos);
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        }
    }
    // An offline photo keeps its editable and its edits: with the library disk
    // absent the editable is missing only because the master is, and reverting
    // would trash it and drop every edit for good. Its request is dropped; the
    // next verification asks again once the disk is back.
    for (const std::shared_ptr<LibraryPhoto> &photo : reverts) {
        if (photo->is_offline()) {
            mdbg("Not reverting offline photo " + photo->to_string());
            continue;
        }
        photo->revert_to_master();
    }
    // New jobs start last, after the file changes and reverts of this flush, so that their workers
    // do not begin on a photo that this function is still changing.
    for (const std::shared_ptr<LibraryPhoto> &photo : master_reimports)
        start_reimport(photo, false);
    for (const std::shared_ptr<LibraryPhoto> &photo : editable_reimports)
        start_reimport(photo, true);
}

// Creates a job, enters it in the pending map of its kind and queues it. An existing entry for the
// photo would be overwritten, so process_updates() checks the map before it picks a photo.
void PhotoMonitor::start_reimport(const std::shared_ptr<LibraryPhoto> &photo, bool editable) {
    // The job does not hold the monitor: its pending map holds the job.
    std::weak_ptr<MediaMonitor> weak = weak_from_this();
    // Builds the two callbacks of the job, which differ only in whether they report success or
    // cancellation. The monitor is looked up when the callback runs, and if it is gone by then the
    // report is dropped.
    auto reported = [weak](bool cancelled) {
        return [weak, cancelled](const std::shared_ptr<BackgroundJob> &done) {
            auto self = std::static_pointer_cast<PhotoMonitor>(weak.lock());
            auto job = std::static_pointer_cast<PhotoMonitorReimportJob>(done);
            if (!self)
                return;
            if (cancelled)
                self->on_reimport_cancelled(job);
            else
                self->on_reimported(job);
        };
    };
    // The entry is made before the job is queued, so the photo counts as busy from the start and
    // the report finds its entry to remove.
    auto job = std::make_shared<PhotoMonitorReimportJob>(reported(false), reported(true), photo, editable);
    (editable ? editable_reimport_pending_ : master_reimport_pending_)[photo] = job;
    if (workers_)
        workers_->enqueue(job);
    else
        LOG_CRITICAL("No workers to reimport %s", photo->to_string().c_str());
}

void PhotoMonitor::on_reimport_cancelled(const std::shared_ptr<PhotoMonitorReimportJob> &job) {
    JobMap &pending = job->editable ? editable_reimport_pending_ : master_reimport_pending_;
    auto it = pending.find(job->photo);
    // The entry is removed only if it still refers to this very job, so a late report cannot drop
    // the entry of another job for the same photo.
    if (it != pending.end() && it->second == job)
        pending.erase(it);
}

void PhotoMonitor::on_reimported(const std::shared_ptr<PhotoMonitorReimportJob> &job) {
    // Frees the photo's place first, because several paths below return early. An entry left
    // behind on any of them would block every later reimport of that file.
    on_reimport_cancelled(job);
    const std::shared_ptr<LibraryPhoto> &photo = job->photo;
    if (job->editable) {
        if (job->error) {
            LOG_CRITICAL("Unable to reimport editable %s: %s", photo->to_string().c_str(), job->error->c_str());
            return;
        }
        // Preparing may end without an error and without a state, and then there is nothing to
        // apply. A failed editable never takes the photo offline, since the master is not
        // affected.
        if (job->editable_state) {
            try {
                photo->finish_reimport_editable(job->editable_state);
            } catch (const DatabaseError &err) {
                AppWindow::database_error(err);
            }
        }
        return;
    }
    if (job->error) {
        LOG_CRITICAL("Unable to reimport %s due to master file changing: %s", photo->to_string().c_str(),
                     job->error->c_str());
        update_offline(photo);
        return;
    }
    // A negative answer without an exception is treated like an error: the master could not be
    // prepared, so the photo is marked offline.
    if (!job->result) {
        update_offline(photo);
        return;
    }
    try {
        photo->finish_reimport_master(job->master_state);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    // The master has just been read successfully, so a photo still listed as offline is queued to
    // come back online.
    if (photo->is_offline())
        update_online(photo);
}
