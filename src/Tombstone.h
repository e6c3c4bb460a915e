// Tombstones: files taken out of the library that the library monitor and
// automatic import must not bring back. Each lives as a catalogue row and, while
// the program runs, as a source of tombstone_global, which finds them by file.
#pragma once

#include <giomm/cancellable.h>
#include <giomm/file.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DataSource.h"
#include "core/DatabaseSourceCollection.h"

class DirectoryMonitor;
class MediaSource;
struct TombstoneRow;
struct TombstoneID;

enum class TombstoneReason {
    REMOVED_BY_USER = 0,
    AUTO_DETECTED_DUPLICATE = 1,
};

namespace tombstone_reason {

// The value written to the catalogue's `reason` column.
int32_t serialize(TombstoneReason reason);
// The stored value back: 1 is a detected duplicate, every other value (including
// values written by builds that knew more reasons) a removal by the user.
TombstoneReason unserialize(int32_t value);

} // namespace tombstone_reason

// One file to be entombed, with its size and MD5 (or none).
class TombstonedFile {
public:
    static std::shared_ptr<TombstonedFile> create(const Glib::RefPtr<Gio::File> &file, int64_t filesize,
                                                  const std::optional<std::string> &md5);
    Glib::RefPtr<Gio::File> file;
    int64_t filesize = 0;
    std::optional<std::string> md5;
};

class Tombstone : public DataSource {
public:
    ~Tombstone() override;
    static std::shared_ptr<Tombstone> create(const TombstoneRow &row);

    // Start-up: makes tombstone_global and loads every catalogue row into it. A
    // catalogue error goes to the database-error exit.
    static void init();
    static void terminate();

    // One tombstone per file, replacing each file's earlier tombstone; all join
    // tombstone_global at once. Throws DatabaseError at the first row that cannot
    // be added: the rows added before it stay, the collection gets none.
    static void entomb_many_files(const std::vector<std::shared_ptr<TombstonedFile>> &files, TombstoneReason reason);
    // One tombstone per backing file of each media, with its size and MD5.
    static void entomb_many_sources(const std::vector<std::shared_ptr<MediaSource>> &sources, TombstoneReason reason);

    std::string get_typename() const override { return "tombstone"; }
    int64_t get_instance_id() const override;
    std::string get_name() const override;
    std::string to_string() const override;
    // Deletes the row, then the source itself.
    void destroy() override;

    TombstoneID get_tombstone_id() const;
    Glib::RefPtr<Gio::File> get_file() const;
    // None when the stored MD5 is empty.
    std::optional<std::string> get_md5() const;
    TombstoneReason get_reason() const { return reason_; }
    int64_t get_filesize() const { return filesize_; }
    // Same size, same MD5 (an empty one counting as none on both sides), same file.
    bool matches(const Glib::RefPtr<Gio::File> &file, int64_t filesize, const std::optional<std::string> &md5) const;
    // The file moved: the row follows (a catalogue error goes to the database-error
    // exit) and the alteration "file" names the old path.
    void move(const Glib::RefPtr<Gio::File> &file);

private:
    explicit Tombstone(const TombstoneRow &row);

    int64_t id_;
    std::string filepath_;
    int64_t filesize_;
    std::string md5_;
    int64_t time_created_;
    TombstoneReason reason_;
    mutable Glib::RefPtr<Gio::File> file_;
};

class TombstoneSourceCollection : public DatabaseSourceCollection {
public:
    static std::shared_ptr<TombstoneSourceCollection> create();
    ~TombstoneSourceCollection() override;

    bool holds_type_of_source(const DataSource &source) const override;

    std::shared_ptr<Tombstone> locate(const Glib::RefPtr<Gio::File> &file) const;
    bool matches(const Glib::RefPtr<Gio::File> &file) const { return locate(file) != nullptr; }
    void resurrect(const std::shared_ptr<Tombstone> &tombstone);
    // In one catalogue transaction with notifications frozen.
    void resurrect_many(const std::vector<std::shared_ptr<Tombstone>> &tombstones);
    // Resurrects the tombstones whose file is gone, one per idle step; the monitor,
    // when given, answers for the files it knows, and the disk for the others.
    void launch_scan(const std::shared_ptr<DirectoryMonitor> &monitor,
                     const Glib::RefPtr<Gio::Cancellable> &cancellable);

    void notify_items_added(const DataObjectList &added) override;
    void notify_items_removed(const DataObjectList &removed) override;
    void notify_items_altered(const AlterationMap &items) override;

private:
    TombstoneSourceCollection();

    std::unordered_map<std::string, std::shared_ptr<Tombstone>> file_map_;
};

extern std::shared_ptr<TombstoneSourceCollection> tombstone_global;
