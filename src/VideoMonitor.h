// The media monitor of the library's videos (video_global). It marks videos
// online and offline, follows moves of their files, writes new timestamps when a
// file's attributes change, and checks again whether a video decodes whenever it
// comes back online or a file moves over it (at most 5 checks per flush). It
// never reimports.
#pragma once

#include <giomm/cancellable.h>

#include <memory>

#include "MediaMonitor.h"
#include "VideoSupport.h"

// The pending changes of one video.
class VideoUpdates : public MonitorableUpdates {
public:
    static std::shared_ptr<VideoUpdates> create(const std::shared_ptr<Video> &video);
    ~VideoUpdates() override;

    const std::shared_ptr<Video> &get_video() const { return video_; }
    virtual void set_check_interpretable(bool check);
    bool is_check_interpretable() const { return check_interpretable_; }

    // Also asks for the interpretable check.
    void mark_online() override;
    bool is_all_updated() const override;

private:
    explicit VideoUpdates(const std::shared_ptr<Video> &video);

    std::shared_ptr<Video> video_;
    bool check_interpretable_ = false;
};

class VideoMonitor : public MediaMonitor {
public:
    // The videos checked in one flush at most.
    static constexpr int MAX_INTERPRETABLE_CHECKS_PER_CYCLE = 5;

    // A monitor over video_global; its flush timer runs until the token is cancelled.
    static std::shared_ptr<VideoMonitor> create(const Glib::RefPtr<Gio::Cancellable> &cancellable);
    ~VideoMonitor() override;

    std::shared_ptr<MediaSourceCollection> get_media_source_collection() const override;
    std::shared_ptr<MonitorableUpdates> create_updates(const std::shared_ptr<Monitorable> &monitorable) override;
    MediaMonitorDiscoveredFile notify_file_discovered(const Glib::RefPtr<Gio::File> &file,
                                                      const Glib::RefPtr<Gio::FileInfo> &info,
                                                      std::shared_ptr<Monitorable> &monitorable) override;
    MediaSourceList candidates_for_unknown_file(const Glib::RefPtr<Gio::File> &file,
                                                const Glib::RefPtr<Gio::FileInfo> &info,
                                                MediaMonitorDiscoveredFile &result) override;
    bool is_file_represented(const Glib::RefPtr<Gio::File> &file) override;
    bool notify_file_created(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info) override;
    bool notify_file_moved(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file,
                           const Glib::RefPtr<Gio::FileInfo> &new_info) override;
    bool notify_file_altered(const Glib::RefPtr<Gio::File> &file) override;
    bool notify_file_attributes_altered(const Glib::RefPtr<Gio::File> &file) override;
    bool notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                          const Glib::RefPtr<Gio::FileInfo> &info) override;
    bool notify_file_deleted(const Glib::RefPtr<Gio::File> &file) override;
    // Asks the check for every video whose read is still pending (its import met
    // a deadline of the reader), so that its frame and length are read now.
    void notify_discovery_completing() override;
    void process_updates(const UpdatesList &updates, const std::shared_ptr<TransactionController> &controller,
                         int &op_count) override;

    std::shared_ptr<VideoUpdates> fetch_video_updates(const std::shared_ptr<Video> &video);
    std::shared_ptr<VideoUpdates> get_existing_video_updates(const std::shared_ptr<Video> &video) const;
    void set_check_interpretable(const std::shared_ptr<Video> &video, bool check);

private:
    explicit VideoMonitor(const Glib::RefPtr<Gio::Cancellable> &cancellable);

    // The video of the file, following pending moves, and its state.
    std::shared_ptr<Video> get_state(const Glib::RefPtr<Gio::File> &file, VideoSourceCollectionState &state) const;
};
