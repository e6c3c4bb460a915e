// The small contracts that media sources and their collections share: the
// nestable transaction counter that brackets batch changes of one collection,
// the flag, online/offline and exposure-time interfaces that the concrete media
// implement, with their batch forms, and the date by which media are sorted and
// grouped.
#pragma once

#include <giomm/file.h>
#include <giomm/fileinfo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class MediaSource;

// Counts nested begin/commit pairs; only the outermost pair opens and closes the
// real transaction (begin_impl, commit_impl). A failure of either ends the
// program: a catalogue error through the fatal catalogue-error dialog, any other
// through the panic dialog with its message. So does a commit without a begin,
// and destroying a controller whose levels are still open.
class TransactionController {
public:
    virtual ~TransactionController();
    TransactionController(const TransactionController &) = delete;
    TransactionController &operator=(const TransactionController &) = delete;

    void begin();
    void commit();

protected:
    TransactionController() = default;

    // Open and close the real transaction; may throw.
    virtual void begin_impl() = 0;
    virtual void commit_impl() = 0;

private:
    // Guards the count and is held while an impl runs, which may re-enter.
    std::recursive_mutex mutex_;
    int count_ = 0;
};

// Media the user can flag.
class Flaggable {
public:
    virtual ~Flaggable();

    virtual bool is_flagged() const = 0;
    // The implementer stores the flag and announces the change.
    virtual void mark_flagged() = 0;
    virtual void mark_unflagged() = 0;

    // Inside one level of the controller: every member of flag flagged, then every
    // member of unflag unflagged. Either list may be absent (nullptr).
    static void mark_many_flagged_unflagged(const std::vector<std::shared_ptr<Flaggable>> *flag,
                                            const std::vector<std::shared_ptr<Flaggable>> *unflag,
                                            const std::shared_ptr<TransactionController> &controller);
};

// Media whose master file the library monitor follows on disk.
class Monitorable {
public:
    using FileMap = std::unordered_map<std::shared_ptr<Monitorable>, Glib::RefPtr<Gio::File>>;
    using FileInfoMap = std::unordered_map<std::shared_ptr<Monitorable>, Glib::RefPtr<Gio::FileInfo>>;

    virtual ~Monitorable();

    // Whether the master file is missing.
    virtual bool is_offline() const = 0;
    virtual void mark_online() = 0;
    virtual void mark_offline() = 0;
    // The master file has moved to file.
    virtual void set_master_file(const Glib::RefPtr<Gio::File> &file) = 0;
    // The master file's information (its modification time) has changed.
    virtual void set_master_timestamp(const Glib::RefPtr<Gio::FileInfo> &info) = 0;

    // Each inside one level of the controller; either list may be absent.
    static void mark_many_online_offline(const std::vector<std::shared_ptr<Monitorable>> *online,
                                         const std::vector<std::shared_ptr<Monitorable>> *offline,
                                         const std::shared_ptr<TransactionController> &controller);
    static void set_many_master_file(const FileMap &map, const std::shared_ptr<TransactionController> &controller);
    static void set_many_master_timestamp(const FileInfoMap &map,
                                          const std::shared_ptr<TransactionController> &controller);
};

// Media whose exposure time can be set.
class Dateable {
public:
    virtual ~Dateable();

    // Seconds since the epoch; 0 means undated.
    virtual void set_exposure_time(int64_t time) = 0;
    virtual int64_t get_exposure_time() const = 0;
};

// The date media are sorted and grouped by: the exposure time, else (when the
// setting to date undated media by their file is on) the file's modification
// time, never below 0; 0 when undated.
int64_t get_effective_exposure_time(const std::shared_ptr<MediaSource> &media);
