// The media monitor of the library's photos (library_photo_global). Besides the
// master file it follows each photo's editable file (the copy an outside editor
// writes): it records new editable files and their timestamps, reverts a photo
// whose editable file is gone to its master, and reimports a master or editable
// whose image changed on a worker thread. A change of the modification time alone
// is written as a new timestamp; a change of size is reimported. Per flush at most
// 5 reverts and 20 new reimport jobs run, and a photo has at most one job of each
// kind at a time.
#pragma once

#include <giomm/cancellable.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "MediaMonitor.h"
#include "Photo.h"

class Workers;
class PhotoMonitorReimportJob;

// The pending changes of one library photo.
class PhotoUpdates : public MonitorableUpdates {
public:
    static std::shared_ptr<PhotoUpdates> create(const std::shared_ptr<LibraryPhoto> &photo);
    ~PhotoUpdates() override;

    const std::shared_ptr<LibraryPhoto> &get_photo() const { return photo_; }

    bool is_in_alteration() const override;
    // Also drops a pending master reimport.
    void mark_offline() override;
    bool is_all_updated() const override;
    // The pending new editable file.
    const Glib::RefPtr<Gio::File> &get_pending_second_file() const override { return editable_file_; }

    // A revert that is pending wins over every editable change below it.
    virtual void set_editable_file(const Glib::RefPtr<Gio::File> &file);
    // Null also clears the altered flag.
    virtual void set_editable_file_info(const Glib::RefPtr<Gio::FileInfo> &info);
    virtual void set_editable_file_info_altered(bool altered);
    virtual void set_editable_in_alteration(bool in_alteration);
    // True drops the pending editable file, information and reimport.
    virtual void set_revert_to_master(bool revert);
    // True also marks the photo online.
    virtual void set_reimport_master(bool reimport);
    // True is kept only without a pending revert and while not set offline.
    virtual void set_reimport_editable(bool reimport);

    bool is_reimport_master() const { return reimport_master_; }
    bool is_reimport_editable() const { return reimport_editable_; }
    const Glib::RefPtr<Gio::File> &get_editable_file() const { return editable_file_; }
    const Glib::RefPtr<Gio::FileInfo> &get_editable_file_info() const { return editable_file_info_; }
    bool is_editable_file_info_altered() const { return editable_file_info_altered_; }
    bool is_revert_to_master() const { return revert_to_master_; }

private:
    explicit PhotoUpdates(const std::shared_ptr<LibraryPhoto> &photo);

    std::shared_ptr<LibraryPhoto> photo_;
    bool reimport_master_ = false;
    bool reimport_editable_ = false;
    Glib::RefPtr<Gio::File> editable_file_;
    bool editable_file_info_altered_ = false;
    Glib::RefPtr<Gio::FileInfo> editable_file_info_;
    bool editable_in_alteration_ = false;
    bool revert_to_master_ = false;
};

class PhotoMonitor : public MediaMonitor {
public:
    static constexpr int MAX_REVERTS_PER_CYCLE = 5;
    static constexpr int MAX_REIMPORT_JOBS_PER_CYCLE = 20;

    // A monitor over library_photo_global whose reimports run on the workers; its
    // flush timer runs until the token is cancelled.
    static std::shared_ptr<PhotoMonitor> create(const std::shared_ptr<Workers> &workers,
                                                const Glib::RefPtr<Gio::Cancellable> &cancellable);
    ~PhotoMonitor() override;

    std::shared_ptr<MediaSourceCollection> get_media_source_collection() const override;
    // Cancels every reimport job, then the base.
    void close() override;
    std::shared_ptr<MonitorableUpdates> create_updates(const std::shared_ptr<Monitorable> &monitorable) override;
    void on_media_source_destroyed(const std::shared_ptr<DataSource> &source) override;
    void notify_discovery_completing() override;
    std::vector<Glib::RefPtr<Gio::File>>
    get_auxilliary_backing_files(const std::shared_ptr<Monitorable> &monitorable) override;
    void update_backing_file_info(const std::shared_ptr<Monitorable> &monitorable, const Glib::RefPtr<Gio::File> &file,
                                  const Glib::RefPtr<Gio::FileInfo> &info) override;
    bool is_file_represented(const Glib::RefPtr<Gio::File> &file) override;
    MediaMonitorDiscoveredFile notify_file_discovered(const Glib::RefPtr<Gio::File> &file,
                                                      const Glib::RefPtr<Gio::FileInfo> &info,
                                                      std::shared_ptr<Monitorable> &monitorable) override;
    MediaSourceList candidates_for_unknown_file(const Glib::RefPtr<Gio::File> &file,
                                                const Glib::RefPtr<Gio::FileInfo> &info,
                                                MediaMonitorDiscoveredFile &result) override;
    bool notify_file_created(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info) override;
    bool notify_file_moved(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file,
                           const Glib::RefPtr<Gio::FileInfo> &new_info) override;
    bool notify_file_altered(const Glib::RefPtr<Gio::File> &file) override;
    bool notify_file_attributes_altered(const Glib::RefPtr<Gio::File> &file) override;
    bool notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                          const Glib::RefPtr<Gio::FileInfo> &info) override;
    bool notify_file_deleted(const Glib::RefPtr<Gio::File> &file) override;
    void process_updates(const UpdatesList &updates, const std::shared_ptr<TransactionController> &controller,
                         int &op_count) override;

    std::shared_ptr<PhotoUpdates> fetch_photo_updates(const std::shared_ptr<LibraryPhoto> &photo);
    std::shared_ptr<PhotoUpdates> get_existing_photo_updates(const std::shared_ptr<LibraryPhoto> &photo) const;
    // The pending new editable file, else the photo's own.
    Glib::RefPtr<Gio::File> get_editable_file(const std::shared_ptr<LibraryPhoto> &photo) const;
    void update_reimport_master(const std::shared_ptr<LibraryPhoto> &photo);
    void update_reimport_editable(const std::shared_ptr<LibraryPhoto> &photo);
    void update_editable_file(const std::shared_ptr<LibraryPhoto> &photo, const Glib::RefPtr<Gio::File> &file);
    void update_editable_file_info_altered(const std::shared_ptr<LibraryPhoto> &photo);
    void update_editable_file_in_alteration(const std::shared_ptr<LibraryPhoto> &photo, bool in_alteration);
    void update_editable_file_alterations_completed(const std::shared_ptr<LibraryPhoto> &photo,
                                                    const Glib::RefPtr<Gio::FileInfo> &info);
    void update_revert_to_master(const std::shared_ptr<LibraryPhoto> &photo);

    // The reimport jobs started and not yet reported back.
    size_t get_master_reimports_pending() const { return master_reimport_pending_.size(); }
    size_t get_editable_reimports_pending() const { return editable_reimport_pending_.size(); }

private:
    friend class PhotoMonitorReimportJob;
    using JobMap = std::unordered_map<std::shared_ptr<LibraryPhoto>, std::shared_ptr<PhotoMonitorReimportJob>>;

    PhotoMonitor(const std::shared_ptr<Workers> &workers, const Glib::RefPtr<Gio::Cancellable> &cancellable);

    // The photo of the file and where it knows it, pending moves first.
    std::shared_ptr<LibraryPhoto> get_photo_state_by_file(const Glib::RefPtr<Gio::File> &file,
                                                          LibraryPhotoSourceCollectionState &state) const;
    void check_for_master_changes(const std::shared_ptr<LibraryPhoto> &photo, const Glib::RefPtr<Gio::FileInfo> &info);
    void check_for_editable_changes(const std::shared_ptr<LibraryPhoto> &photo,
                                    const Glib::RefPtr<Gio::FileInfo> &info);
    void cancel_reimports(const std::shared_ptr<LibraryPhoto> &photo);
    void start_reimport(const std::shared_ptr<LibraryPhoto> &photo, bool editable);
    void on_reimported(const std::shared_ptr<PhotoMonitorReimportJob> &job);
    void on_reimport_cancelled(const std::shared_ptr<PhotoMonitorReimportJob> &job);

    std::shared_ptr<Workers> workers_;
    std::vector<std::shared_ptr<LibraryPhoto>> matched_editables_;
    JobMap master_reimport_pending_;
    JobMap editable_reimport_pending_;
};
