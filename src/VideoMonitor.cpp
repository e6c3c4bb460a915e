/*
 * Keeps the videos in step with their files: notifications look up the video of a file and record
 * what has to be done, and process_updates later runs the interpretable checks in limited batches.
 * Lookups go through get_state, which also knows files whose move is still pending. A wanted check
 * is a flag in the video's VideoUpdates record, raised when a file comes online, when one is moved
 * onto a video's path, or when a video is still unread as discovery ends. Most handlers return
 * false when no video belongs to the file.
 */
#include "VideoMonitor.h"

#include "Debug.h"
#include "util/File.h"

static constexpr const char LOG_PREFIX[] = "VideoMonitor";

// ---- VideoUpdates ----

std::shared_ptr<VideoUpdates> VideoUpdates::create(const std::shared_ptr<Video> &video) {
    CHECK_OR_RETURN_VAL(video != nullptr, nullptr);
    return std::shared_ptr<VideoUpdates>(new VideoUpdates(video));
}

VideoUpdates::VideoUpdates(const std::shared_ptr<Video> &video) : MonitorableUpdates(video), video_(video) {}

VideoUpdates::~VideoUpdates() = default;

// Used both to ask for a check and to take the request back, and reports a change either way.
void VideoUpdates::set_check_interpretable(bool check) {
    check_interpretable_ = check;
    changed();
}

void VideoUpdates::mark_online() {
    MonitorableUpdates::mark_online();
    // A file that was away may have come back with other content, so being online again calls for
    // a new check.
    set_check_interpretable(true);
}

bool VideoUpdates::is_all_updated() const {
    // A waiting check keeps the record unfinished even when the base class has nothing left to
    // write.
    return MonitorableUpdates::is_all_updated() && !check_interpretable_;
}

// ---- VideoMonitor ----

VideoMonitor::VideoMonitor(const Glib::RefPtr<Gio::Cancellable> &cancellable)
    : MediaMonitor(video_global, cancellable) {}

VideoMonitor::~VideoMonitor() = default;

std::shared_ptr<VideoMonitor> VideoMonitor::create(const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    auto monitor = std::shared_ptr<VideoMonitor>(new VideoMonitor(cancellable));
    // Started here and not in the constructor, so that the timer begins on a fully built monitor
    // that a shared_ptr already owns.
    monitor->start_flush_timer();
    return monitor;
}

std::shared_ptr<MediaSourceCollection> VideoMonitor::get_media_source_collection() const {
    return video_global;
}

std::shared_ptr<MonitorableUpdates> VideoMonitor::create_updates(const std::shared_ptr<Monitorable> &monitorable) {
    auto video = std::dynamic_pointer_cast<Video>(monitorable);
    // Anything but a video is refused with a null record. The records made here are VideoUpdates,
    // which is what the casts in the two lookup methods below count on.
    CHECK_OR_RETURN_VAL(video != nullptr, nullptr);
    return VideoUpdates::create(video);
}

std::shared_ptr<VideoUpdates> VideoMonitor::fetch_video_updates(const std::shared_ptr<Video> &video) {
    return std::dynamic_pointer_cast<VideoUpdates>(fetch_updates(video));
}

std::shared_ptr<VideoUpdates> VideoMonitor::get_existing_video_updates(const std::shared_ptr<Video> &video) const {
    return std::dynamic_pointer_cast<VideoUpdates>(get_existing_updates(video));
}

// Creates the record if the video has none yet; without a record the request is dropped.
void VideoMonitor::set_check_interpretable(const std::shared_ptr<Video> &video, bool check) {
    if (std::shared_ptr<VideoUpdates> updates = fetch_video_updates(video))
        updates->set_check_interpretable(check);
}

std::shared_ptr<Video> VideoMonitor::get_state(const Glib::RefPtr<Gio::File> &file,
                                               VideoSourceCollectionState &state) const {
    // A video whose file moved here but is not written yet is found by its
    // catalogued file.
    if (auto updates = std::dynamic_pointer_cast<VideoUpdates>(find_updates_by_pending_file(file))) {
        // The collection still lists the video under its old file, so asking with the new one
        // would miss it. If a video's file moved from A to B and B is asked for, the lookup is
        // made with A.
        Glib::RefPtr<Gio::File> current = updates->get_video()->get_master_file();
        return video_global->get_state_by_file(current ? current : file, state);
    }
    return video_global->get_state_by_file(file, state);
}

bool VideoMonitor::is_file_represented(const Glib::RefPtr<Gio::File> &file) {
    VideoSourceCollectionState state;
    return get_state(file, state) != nullptr;
}

MediaMonitorDiscoveredFile VideoMonitor::notify_file_discovered(const Glib::RefPtr<Gio::File> &file,
                                                                const Glib::RefPtr<Gio::FileInfo> &,
                                                                std::shared_ptr<Monitorable> &monitorable) {
    // Has no value until the lookup finds a video, so it is read only after the null test.
    VideoSourceCollectionState state;
    std::shared_ptr<Video> video = get_state(file, state);
    if (!video)
        return MediaMonitorDiscoveredFile::UNKNOWN;
    if (state == VideoSourceCollectionState::TRASH)
        return MediaMonitorDiscoveredFile::IGNORE;
    // Set for REPRESENTED alone; in the other two outcomes the caller's pointer stays as it was.
    monitorable = video;
    return MediaMonitorDiscoveredFile::REPRESENTED;
}

MediaSourceList VideoMonitor::candidates_for_unknown_file(const Glib::RefPtr<Gio::File> &,
                                                          const Glib::RefPtr<Gio::FileInfo> &info,
                                                          MediaMonitorDiscoveredFile &result) {
    MediaSourceList matching;
    video_global->fetch_by_matching_backing(info, matching);
    // Stays UNKNOWN even when candidates were found: a match by file info is a suggestion for the
    // caller, not proof that the file is that video's.
    result = MediaMonitorDiscoveredFile::UNKNOWN;
    return matching;
}

bool VideoMonitor::notify_file_created(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &) {
    VideoSourceCollectionState state;
    std::shared_ptr<Video> video = get_state(file, state);
    if (!video)
        return false;
    // Creation of a file that a video already claims means that its missing file is back;
    // mark_online then asks for the check.
    update_online(video);
    return true;
}

bool VideoMonitor::notify_file_moved(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file,
                                     const Glib::RefPtr<Gio::FileInfo> &) {
    VideoSourceCollectionState old_state, new_state;
    // Both lookups come before any update, because get_state also looks at pending moves and an
    // update made first could change its answer.
    std::shared_ptr<Video> old_video = get_state(old_file, old_state);
    std::shared_ptr<Video> new_video = get_state(new_file, new_state);
    if (!old_video && !new_video)
        return false;
    if (!old_video) {
        // The file came from outside the collection onto the path of a known video, whose content
        // may now differ.
        set_check_interpretable(new_video, true);
    } else if (new_video) {
        // Two videos are involved: the old one has lost its file, and the new one has had its file
        // replaced and needs a check.
        update_offline(old_video);
        set_check_interpretable(new_video, true);
    } else {
        // The target belongs to no video, so the video follows its file. Until that is written,
        // get_state finds it through the pending file.
        update_master_file(old_video, new_file);
    }
    return true;
}

// Answers whether the file is a video's and records nothing.
bool VideoMonitor::notify_file_altered(const Glib::RefPtr<Gio::File> &file) {
    VideoSourceCollectionState state;
    return get_state(file, state) != nullptr;
}

bool VideoMonitor::notify_file_attributes_altered(const Glib::RefPtr<Gio::File> &file) {
    VideoSourceCollectionState state;
    std::shared_ptr<Video> video = get_state(file, state);
    if (!video)
        return false;
    update_master_file_info_altered(video);
    // Marks the file as still changing; notify_file_deleted takes the mark back.
    update_master_file_in_alteration(video, true);
    return true;
}

bool VideoMonitor::notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                                    const Glib::RefPtr<Gio::FileInfo> &info) {
    VideoSourceCollectionState state;
    std::shared_ptr<Video> video = get_state(file, state);
    if (!video)
        return false;
    update_master_file_alterations_completed(video, info);
    return true;
}

bool VideoMonitor::notify_file_deleted(const Glib::RefPtr<Gio::File> &file) {
    VideoSourceCollectionState state;
    std::shared_ptr<Video> video = get_state(file, state);
    if (!video)
        return false;
    // The mark is taken back before the video goes offline, as the file that was changing no
    // longer exists.
    update_master_file_in_alteration(video, false);
    update_offline(video);
    return true;
}

void VideoMonitor::notify_discovery_completing() {
    // The base class finishes its own part first, and does so even when there is no video
    // collection.
    MediaMonitor::notify_discovery_completing();
    if (!video_global)
        return;
    for (const std::shared_ptr<DataObject> &object : video_global->get_all()) {
        auto video = std::dynamic_pointer_cast<Video>(object);
        // Videos whose reading is still outstanding get a check, now that discovery has seen the
        // files.
        if (video && video->is_read_pending())
            set_check_interpretable(video, true);
    }
}

void VideoMonitor::process_updates(const UpdatesList &updates, const std::shared_ptr<TransactionController> &controller,
                                   int &op_count) {
    // The base class goes first and may use up operations of this cycle; the checks share op_count
    // and get what is left.
    MediaMonitor::process_updates(updates, controller, op_count);

    // Collected first and run afterwards, so that one pair of thumbnail notices encloses the whole
    // batch. Records past either limit keep their flag for a later cycle.
    std::vector<std::shared_ptr<Video>> check;
    for (const std::shared_ptr<MonitorableUpdates> &record : updates) {
        if (op_count >= MAX_OPERATIONS_PER_CYCLE ||
            static_cast<int>(check.size()) >= MAX_INTERPRETABLE_CHECKS_PER_CYCLE)
            break;
        auto video_updates = std::dynamic_pointer_cast<VideoUpdates>(record);
        if (!video_updates || !video_updates->is_check_interpretable())
            continue;
        check.push_back(video_updates->get_video());
        // Cleared before the check runs, so that a request raised during the check is not wiped
        // out.
        video_updates->set_check_interpretable(false);
        op_count++;
    }
    // With nothing to check, neither thumbnail notice is sent.
    if (check.empty())
        return;
    Video::notify_offline_thumbs_regenerated();
    for (const std::shared_ptr<Video> &video : check)
        video->check_is_interpretable();
    Video::notify_normal_thumbs_regenerated();
}
