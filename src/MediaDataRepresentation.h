// Media sources (the photos and videos of the library), the files behind them,
// the collections that hold each kind with their trash can and offline bin, and
// the registry of those collections with their source ids.
#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/cancellable.h>
#include <giomm/file.h>
#include <glibmm/refptr.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Dimensions.h"
#include "MediaInterfaces.h"
#include "core/DatabaseSourceCollection.h"
#include "core/Indexable.h"
#include "core/SourceHoldingTank.h"
#include "core/ThumbnailSource.h"
#include "db/EventTable.h"
#include "db/PhotoTable.h"
#include "util/FlatTable.h"
#include "util/PointerMap.h"

class Event;
class LibraryPhoto;
class MediaMonitor;
class MediaSource;
class Photo;
class Video;
class Workers;
enum class Rating : int32_t;

using MediaSourceList = std::vector<std::shared_ptr<MediaSource>>;

// One file behind a media source.
class BackingFileState {
public:
    // A null path is refused (a critical message, nullptr).
    static std::shared_ptr<BackingFileState> create(const char *filepath, int64_t filesize, int64_t modification_time,
                                                    const std::optional<std::string> &md5);
    static std::shared_ptr<BackingFileState> create_from_photo_state(const BackingPhotoState &photo_state,
                                                                     const std::optional<std::string> &md5);

    Glib::RefPtr<Gio::File> get_file() const;

    // The absolute path.
    std::string filepath;
    int64_t filesize = 0;
    // Seconds since the epoch.
    int64_t modification_time = 0;
    std::optional<std::string> md5;

private:
    BackingFileState() = default;
};

// The common base of photos and videos: their files, size, time, title, rating,
// dimensions, preview, trash and offline state, event, import run and checksum,
// their search keywords, and the clean-up of a file moved to the desktop trash.
class MediaSource : public ThumbnailSource, public Indexable {
public:
    using MasterReplacedSignal = sigc::signal<void(const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::File> &)>;

    ~MediaSource() override;

    // The title when it is neither none nor empty, else the basename.
    std::string get_name() const override;
    // A change of the title or the master file also renews the keywords and adds
    // indexable:keywords to what is announced.
    void notify_altered(const std::shared_ptr<Alteration> &alteration) override;
    // A source gets its keywords when it first joins a collection.
    void notify_membership_changed(DataCollection *collection) override;
    std::optional<std::string> get_indexable_keywords() const final;
    // The same text without a copy, for a search that asks it of many media.
    const std::optional<std::string> &indexable_keywords() const { return indexable_keywords_; }

    // The master file moved from old_file to new_file: the collection or tank that
    // holds the media indexes the new file, then master-replaced is emitted.
    virtual void notify_master_replaced(const Glib::RefPtr<Gio::File> &old_file,
                                        const Glib::RefPtr<Gio::File> &new_file);
    // Text the keywords also hold (none by default).
    virtual std::optional<std::string> get_additional_indexable_text() const;
    // Stores the event id; false when that failed.
    virtual bool set_event_id(EventID event_id) = 0;
    // The base name of get_file().
    virtual std::string get_basename() const;
    // The file that currently shows the media.
    virtual Glib::RefPtr<Gio::File> get_file() const = 0;
    // The file as it was imported.
    virtual Glib::RefPtr<Gio::File> get_master_file() const = 0;
    // Its path; the default asks get_master_file().
    virtual std::string get_master_filepath() const;
    // The hash of its path in the form GIO gives it (canonical_path).
    virtual size_t hash_master_filepath() const;
    virtual int64_t get_master_filesize() const = 0;
    virtual int64_t get_filesize() const = 0;
    // The modification time of the media's file, seconds since the epoch.
    virtual int64_t get_timestamp() const = 0;
    // One state per file behind the media.
    virtual std::vector<std::shared_ptr<BackingFileState>> get_backing_files_state() const = 0;
    virtual std::optional<std::string> get_title() const = 0;
    // The implementer cleans the title (prep_title), stores it and announces metadata:name.
    virtual void set_title(const std::optional<std::string> &title) = 0;
    virtual Rating get_rating() const = 0;
    virtual void set_rating(Rating rating) = 0;
    virtual void increase_rating() = 0;
    virtual void decrease_rating() = 0;
    virtual Dimensions get_dimensions() const = 0;
    // Throws on failure.
    virtual Glib::RefPtr<Gdk::Pixbuf> get_preview_pixbuf(const Scaling &scaling) = 0;
    virtual bool is_trashed() const = 0;
    virtual void trash() = 0;
    virtual void untrash() = 0;
    virtual bool is_offline() const = 0;
    virtual void mark_offline() = 0;
    virtual void mark_online() = 0;
    virtual std::optional<std::string> get_master_md5() const = 0;
    // The invalid id when the media belongs to no event.
    virtual EventID get_event_id() const = 0;
    // Seconds since the epoch; 0 when undated.
    virtual int64_t get_exposure_time() const = 0;
    virtual ImportID get_import_id() const = 0;

    // Old and new master file.
    MasterReplacedSignal &signal_master_replaced() { return master_replaced_; }

    // Moves get_file() to the desktop trash; true when it went there. A file that
    // lies below the library folder also takes with it the folders between them
    // that are left empty (never the library folder itself).
    bool delete_original_file();
    // Computes the keywords again and announces nothing.
    void refresh_indexable_keywords();
    // Computes the keywords again and announces indexable:keywords (the names of
    // the people in the media changed).
    void refresh_people_keywords();

    // A title as the user or a file gave it, cleaned: valid UTF-8, normalised,
    // stripped, line breaks as blanks, at most 1024 bytes.
    static std::optional<std::string> prep_title(const std::optional<std::string> &text);

    // The media's event, looked up in event_global by the stored id once and kept.
    std::shared_ptr<Event> get_event();
    // Stores the new event's id (the invalid id for none), moves the media from
    // the event it holds to the new one and announces metadata:event; true at
    // once when the id does not change, false when storing failed.
    bool set_event(const std::shared_ptr<Event> &new_event);
    // Moves all the media into the event (or out of their events) within one
    // level of the controller, attaching them in one batch.
    static void set_many_to_event(const MediaSourceList &media, const std::shared_ptr<Event> &event,
                                  const std::shared_ptr<TransactionController> &controller);

    // The flag words of the concrete media.
    static uint64_t internal_add_flags(uint64_t flags, uint64_t selector) { return flags | selector; }
    static uint64_t internal_remove_flags(uint64_t flags, uint64_t selector) { return flags & ~selector; }
    static bool internal_is_flag_set(uint64_t flags, uint64_t selector) { return (flags & selector) != 0; }

protected:
    explicit MediaSource(int64_t object_id = -1);
    // Computes the search keywords (the title, the file name and the additional
    // text), as joining a collection does when they are not computed yet.
    void update_indexable_keywords();

private:
    // Not owned: the event's collection owns it, and the event's views own the media.
    std::weak_ptr<Event> event_;
    std::optional<std::string> indexable_keywords_;
    bool keywords_computed_ = false;
    MasterReplacedSignal master_replaced_;

    friend class MasterFileIndex;
    // The hash the index that last filed the media filed it under, so that taking
    // it out again works its path out no second time. Only ever a hint: the index
    // checks the entry it finds is this media.
    size_t master_index_hash_ = 0;
};

class MediaSourceCollection;
class ViewCollection;

// The members of an event, a tag or an album: one thumbnail view per media in a
// view collection, each media at most once.
class MediaViewSet {
public:
    explicit MediaViewSet(const std::string &name);

    const std::shared_ptr<ViewCollection> &get_views() const { return views_; }
    // Adds views of the media that are not members, in one batch; how many were added.
    int attach_many(const MediaSourceList &media);
    bool attach(const std::shared_ptr<MediaSource> &media);
    // Removes the views of the members among the media, in one marked batch; how many.
    int detach_many(const MediaSourceList &media);
    bool detach(const std::shared_ptr<MediaSource> &media);
    bool contains(const std::shared_ptr<MediaSource> &media) const;
    int get_count() const;
    // In view order.
    MediaSourceList get_sources() const;

    // The media among objects (sources or views of them), in order.
    static MediaSourceList media_of(const DataObjectList &objects);

private:
    std::shared_ptr<ViewCollection> views_;
};

// Files as keys of hash maps and sets, compared by location.
struct FileHash {
    size_t operator()(const Glib::RefPtr<Gio::File> &file) const;
};
struct FileEqual {
    bool operator()(const Glib::RefPtr<Gio::File> &a, const Glib::RefPtr<Gio::File> &b) const;
};

// Media by the path of their master file (by its hash, the paths compared on
// look-up). A media that is a member of a media collection, or held in one of its
// tanks, tells the index that holds it when its master file moves
// (MediaSource::notify_master_replaced), before anyone else hears of it. A
// departing or replaced file that is not indexed is a broken invariant.
//
// Of media filed under one hash, a look-up answers with the one filed last whose
// path matches. An index that is walked (get_all) keeps its media in a hash
// multimap, whose order the walk follows; one that is not keeps them in a flat
// table (open addressing, linear probing), where filing and taking out a medium
// touch one run of slots instead of a bucket, its chain and a node of its own.
class MasterFileIndex {
public:
    using Map = std::unordered_multimap<size_t, std::shared_ptr<MediaSource>>;
    // Called after a replacement was indexed: the media, the old and the new file.
    using Replaced = std::function<void(const std::shared_ptr<MediaSource> &, const Glib::RefPtr<Gio::File> &,
                                        const Glib::RefPtr<Gio::File> &)>;
    enum class Walk { NONE, IN_MAP_ORDER };

    // replaced_check names the check of a replaced file that was not indexed.
    explicit MasterFileIndex(const char *replaced_check, Replaced after_replaced = nullptr, Walk walk = Walk::NONE)
        : replaced_check_(replaced_check), after_replaced_(std::move(after_replaced)),
          walked_(walk == Walk::IN_MAP_ORDER) {}
    MasterFileIndex(const MasterFileIndex &) = delete;
    MasterFileIndex &operator=(const MasterFileIndex &) = delete;

    void add(const std::shared_ptr<MediaSource> &media);
    // add(), with the hash that media->hash_master_filepath() gave.
    void add_hashed(const std::shared_ptr<MediaSource> &media, size_t hash) { file_under(hash, media); }
    void remove(const std::shared_ptr<MediaSource> &media);
    // Start loading where the media under the hash are filed, or where the indexed
    // media was, for a walk that files or takes out many some steps later.
    void prefetch(size_t hash) const {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[home(hash)]);
    }
    void prefetch_filed(const MediaSource &media) const { prefetch(media.master_index_hash_); }
    // Room for that many more media.
    void reserve(size_t more);
    std::shared_ptr<MediaSource> fetch(const Glib::RefPtr<Gio::File> &file) const;
    // Every indexed media, for an index made with Walk::IN_MAP_ORDER (empty otherwise).
    const Map &get_all() const { return by_path_; }
    // The media's master moved from old_file to new_file.
    void replaced(MediaSource &media, const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file);

private:
    // One filed media of the flat table; a slot without media is free.
    struct Slot {
        size_t hash = 0;
        // When it was filed: of media under one hash, the one filed last answers first.
        uint64_t filed = 0;
        std::shared_ptr<MediaSource> media;
    };
    static constexpr size_t NONE = SIZE_MAX;

    size_t home(size_t hash) const { return flat_table::home_of(hash, slots_.size() - 1); }
    // The place of the media's entry under the hash, else wherever it stands (a
    // move the index did not hear of); NONE when it is not indexed. In the
    // multimap the place is the entry's iterator, given back through found.
    size_t locate(const MediaSource &media, size_t hash, Map::iterator *found);
    void erase(size_t place, Map::iterator found);
    // Files the media under the hash and notes the hash in it.
    void file_under(size_t hash, const std::shared_ptr<MediaSource> &media);
    void grow();

    const char *replaced_check_;
    Replaced after_replaced_;
    const bool walked_;
    Map by_path_;
    std::vector<Slot> slots_;
    size_t size_ = 0;
    uint64_t filings_ = 0;
};

// The trash can and the offline bin of a media collection: a holding tank that
// also finds its sources by master file.
class MediaSourceHoldingTank : public DatabaseSourceHoldingTank {
public:
    // The keep predicate says whether an altered source stays (a trash can keeps
    // what is trashed, an offline bin what is offline).
    static std::shared_ptr<MediaSourceHoldingTank> create(const std::shared_ptr<MediaSourceCollection> &sources,
                                                          SourceHoldingTankCheckToKeep keep_predicate,
                                                          GetSourceDatabaseKey get_key);
    ~MediaSourceHoldingTank() override;

    std::shared_ptr<MediaSource> fetch_by_master_file(const Glib::RefPtr<Gio::File> &file) const;
    // The collection the tank holds sources of.
    SourceCollection *get_collection() const { return get_sources(); }
    // From a held media whose master file moved.
    void internal_master_replaced(MediaSource &media, const Glib::RefPtr<Gio::File> &old_file,
                                  const Glib::RefPtr<Gio::File> &new_file) {
        by_master_file_.replaced(media, old_file, new_file);
    }
    // The first held source whose master file has that MD5.
    std::shared_ptr<MediaSource> fetch_by_md5(const std::string &md5) const;

    void notify_contents_altered(const DataObjectList *added, const DataObjectList *removed) override;

private:
    MediaSourceHoldingTank(const std::shared_ptr<MediaSourceCollection> &sources,
                           SourceHoldingTankCheckToKeep keep_predicate, GetSourceDatabaseKey get_key);

    // A replacement in a tank is announced nowhere; fetch_by_md5 walks the index.
    MasterFileIndex by_master_file_{"removed", nullptr, MasterFileIndex::Walk::IN_MAP_ORDER};
};

// Import runs ordered by their id, which is their start time.
struct ImportIDLess {
    bool operator()(const ImportID &a, const ImportID &b) const { return a.id < b.id; }
};
using ImportIDSet = std::set<ImportID, ImportIDLess>;

// The collection of one kind of media (photos or videos). Every media source of
// it is in exactly one of three places: the collection itself, its trash can or
// its offline bin. It indexes the media of the collection itself by master file,
// by import run and by flag.
class MediaSourceCollection : public DatabaseSourceCollection {
public:
    using MediaListSignal = sigc::signal<void(const MediaSourceList &)>;
    // Added sources or nullptr, removed sources or nullptr.
    using TankContentsSignal = sigc::signal<void(const DataObjectList *, const DataObjectList *)>;
    using MasterFileReplacedSignal = sigc::signal<void(
        const std::shared_ptr<MediaSource> &, const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::File> &)>;

    ~MediaSourceCollection() override;

    virtual std::shared_ptr<MediaSourceHoldingTank> create_trashcan() = 0;
    virtual std::shared_ptr<MediaSourceHoldingTank> create_offline_bin() = 0;
    virtual std::shared_ptr<MediaMonitor> create_media_monitor(const std::shared_ptr<Workers> &workers,
                                                               const Glib::RefPtr<Gio::Cancellable> &cancellable) = 0;
    // The type name of the collection's source ids ("thumb" for photos, "video" for videos).
    virtual std::string get_typename() const = 0;
    // Whether the file is of this collection's kind.
    virtual bool is_file_recognized(const Glib::RefPtr<Gio::File> &file) const = 0;
    // The media with that catalogue id, or nullptr.
    virtual std::shared_ptr<MediaSource> fetch_by_numeric_id(int64_t numeric_id) const = 0;
    virtual void notify_import_roll_altered();
    virtual void notify_flagged_contents_altered();
    virtual void notify_media_import_starting(const MediaSourceList &media);
    virtual void notify_media_import_completed(const MediaSourceList &media);
    // The media that a "<type>-<hexadecimal id>" source id names, or nullptr; an id
    // of any other shape is refused with a critical message.
    virtual std::shared_ptr<MediaSource> fetch_by_source_id(const std::string &source_id) const;
    // The source ids of the collection's media in the event, from the catalogue.
    virtual std::vector<std::string> get_event_source_ids(EventID event_id) const = 0;
    // Adds imported media with one announcement; opens no transaction itself.
    virtual void import_many(const MediaSourceList &media);
    // Between adding imported media and announcing their completion.
    virtual void postprocess_imported_media(const MediaSourceList &media);
    // Made on the first call, the same one afterwards.
    virtual std::shared_ptr<TransactionController> get_transaction_controller() = 0;

    // Also in the trash can and the offline bin, whose media may have been loaded
    // with their backlinks from the catalogue.
    bool has_backlink(const SourceBacklink &backlink) const override;
    void remove_backlink(const std::shared_ptr<SourceBacklink> &backlink) override;
    // Keep the indexes, then announce.
    void notify_contents_altered(const DataObjectList *added, const DataObjectList *removed) override;
    // The connected handlers, then on_items_altered().
    void notify_items_altered(const AlterationMap &items) override;

    const std::shared_ptr<MediaSourceHoldingTank> &get_trashcan() const { return trashcan_; }
    const std::shared_ptr<MediaSourceHoldingTank> &get_offline_bin() const { return offline_bin_; }
    MediaSourceList get_trashcan_contents() const;
    MediaSourceList get_offline_bin_contents() const;
    int get_trashcan_count() const;
    // The flagged media of the collection itself.
    const std::unordered_set<std::shared_ptr<MediaSource>> &get_flagged() const { return flagged_; }
    // The runs that have media in the collection itself, oldest first.
    const ImportIDSet &get_import_roll_ids() const { return import_roll_ids_; }
    // The newest of them, or none.
    std::optional<ImportID> get_last_import_id() const;
    // The media of one run in the collection itself, in the order they joined it.
    MediaSourceList get_import_roll(const ImportID &import_id) const;
    // The media of the collection itself whose master file is file, or nullptr.
    std::shared_ptr<MediaSource> fetch_by_master_file(const Glib::RefPtr<Gio::File> &file) const;
    // From a member whose master file moved; announces master-file-replaced.
    void internal_master_replaced(MediaSource &media, const Glib::RefPtr<Gio::File> &old_file,
                                  const Glib::RefPtr<Gio::File> &new_file) {
        by_master_file_.replaced(media, old_file, new_file);
    }

    // At load: media already trashed or offline go straight to their tank.
    void add_many_to_trash(const MediaSourceList &sources);
    void add_many_to_offline(const MediaSourceList &sources);

    // Destroys the media wherever they are (trash can, offline bin or the collection
    // itself), deleting their files when delete_backing is set; without it their
    // files are remembered as tombstones so that they are not brought back. Media
    // whose destruction failed are appended to not_removed when it is given.
    void remove_from_app(const MediaSourceList &sources, bool delete_backing, const ProgressMonitor &monitor = nullptr,
                         MediaSourceList *not_removed = nullptr);
    // Deletes each media's file; those whose file is still there afterwards are
    // appended to not_deleted when it is given. The monitor hears every step.
    void delete_backing_files(const MediaSourceList &sources, const ProgressMonitor &monitor = nullptr,
                              MediaSourceList *not_deleted = nullptr);

    // Sorts media into the library's photos and its videos, each list only when it
    // is given; a medium that goes into neither given list is logged as
    // unrecognised (nothing is logged when neither is given).
    static void filter_media(const MediaSourceList &media, std::vector<std::shared_ptr<LibraryPhoto>> *photos,
                             std::vector<std::shared_ptr<Video>> *videos);
    // Whether any of the media is a photo, or a video.
    static bool has_photo(const MediaSourceList &media);
    static bool has_video(const MediaSourceList &media);

    MediaListSignal &signal_media_import_starting() { return media_import_starting_; }
    MediaListSignal &signal_media_import_completed() { return media_import_completed_; }
    MasterFileReplacedSignal &signal_master_file_replaced() { return master_file_replaced_; }
    // Emitted by the subclasses for their tanks' contents-altered.
    TankContentsSignal &signal_trashcan_contents_altered() { return trashcan_contents_altered_; }
    sigc::signal<void()> &signal_import_roll_altered() { return import_roll_altered_; }
    TankContentsSignal &signal_offline_contents_altered() { return offline_contents_altered_; }
    sigc::signal<void()> &signal_flagged_contents_altered() { return flagged_contents_altered_; }

protected:
    MediaSourceCollection(const std::string &name, GetSourceDatabaseKey source_key_func);
    // Second phase of construction, once the collection is shared: makes the trash
    // can and the offline bin through create_trashcan() and create_offline_bin().
    void create_holding_tanks();
    // What a subclass indexes of each media that joins, or leaves, the collection
    // itself, before the collection's own indexes; nothing by default.
    virtual void index_media(MediaSource &media);
    virtual void unindex_media(MediaSource &media);
    // The class handler of items-altered, after the connected handlers: trashed
    // media go to the trash can, offline media to the offline bin, and the flagged
    // set follows the flags.
    virtual void on_items_altered(const AlterationMap &items);

private:
    // The members of one import run, in the order they joined, each found in
    // constant time (a first import is one run of the whole library). A member
    // that leaves leaves a hole, and the list closes up once the holes outnumber
    // the members.
    class ImportRoll {
    public:
        void add(const std::shared_ptr<MediaSource> &media);
        // Starts loading where add() files the media.
        void prefetch(const MediaSource *media) const { positions_.prefetch(media); }
        // Whether the media was a member.
        bool remove(const MediaSource &media);
        bool empty() const { return count_ == 0; }
        MediaSourceList get_members() const;

    private:
        std::vector<std::shared_ptr<MediaSource>> members_;
        PointerMap<MediaSource, size_t> positions_;
        size_t count_ = 0;
    };

    // Whether the flagged set changed.
    bool update_flagged(const std::shared_ptr<MediaSource> &media);

    std::shared_ptr<MediaSourceHoldingTank> trashcan_;
    std::shared_ptr<MediaSourceHoldingTank> offline_bin_;
    MasterFileIndex by_master_file_{
        "is_removed",
        [this](const std::shared_ptr<MediaSource> &media, const Glib::RefPtr<Gio::File> &old_file,
               const Glib::RefPtr<Gio::File> &new_file) { master_file_replaced_.emit(media, old_file, new_file); }};
    std::map<int64_t, ImportRoll> import_rolls_;
    ImportIDSet import_roll_ids_;
    std::unordered_set<std::shared_ptr<MediaSource>> flagged_;

    MediaListSignal media_import_starting_;
    MediaListSignal media_import_completed_;
    MasterFileReplacedSignal master_file_replaced_;
    TankContentsSignal trashcan_contents_altered_;
    sigc::signal<void()> import_roll_altered_;
    TankContentsSignal offline_contents_altered_;
    sigc::signal<void()> flagged_contents_altered_;
};

// Brackets batch changes of one media collection: the outermost level opens a
// catalogue transaction and freezes the collection's notifications; closing it
// thaws them (the gathered changes are announced, and media move to the trash can
// and the offline bin, while the transaction is still open) and then commits.
class MediaSourceTransactionController : public TransactionController {
public:
    // The collection owns its controller, which must not outlive it.
    static std::shared_ptr<MediaSourceTransactionController> create(MediaSourceCollection &collection);

protected:
    void begin_impl() override;
    void commit_impl() override;

private:
    explicit MediaSourceTransactionController(MediaSourceCollection &collection) : collection_(collection) {}
    MediaSourceCollection &collection_;
};

// The process-wide registry of the media collections, by the type names of their
// source ids. It also keeps a library monitor on the library folder and follows
// changes of the library-folder setting.
class MediaCollectionRegistry {
public:
    ~MediaCollectionRegistry();

    // Creates the instance (replacing and releasing any earlier one), installs a
    // library monitor on the library folder and follows the library-folder setting.
    static void init();
    // Stops following the setting; the instance stays.
    static void terminate();
    // The instance, or nullptr before init().
    static std::shared_ptr<MediaCollectionRegistry> get_instance();

    // Appends the collection and maps its type name to it; a later collection with
    // the same type name takes over the name, and both stay registered.
    void register_collection(const std::shared_ptr<MediaSourceCollection> &collection);
    std::shared_ptr<MediaSourceCollection> get_collection(const std::string &type_name) const;
    // In registration order.
    const std::vector<std::shared_ptr<MediaSourceCollection>> &get_all() const { return all_; }

    // On every collection, in registration order.
    void freeze_all();
    void thaw_all();
    void begin_transaction_on_all();
    void commit_transaction_on_all();

    // The media that the source id names, or nullptr: when its collection has no such
    // item, when no collection is registered under its type name (a critical
    // message), or when the id names no type (a critical message).
    std::shared_ptr<MediaSource> fetch_media(const std::string &source_id) const;

    // "thumb" for an id beginning with it; otherwise the first of exactly two parts
    // separated by "-". Any other id has no type name (a critical message).
    static std::optional<std::string> get_typename_from_source_id(const std::string &source_id);

    // The newest import run of all collections, or none.
    std::optional<ImportID> get_last_import_id() const;
    // The source ids of the event's media, collection after collection.
    std::vector<std::string> get_source_ids_for_event_id(EventID event_id) const;
    // The first collection that recognises the file, or nullptr.
    std::shared_ptr<MediaSourceCollection> get_collection_for_file(const Glib::RefPtr<Gio::File> &file) const;

    // True when the text is non-empty and begins with "thumb" or "video-", the
    // prefixes of photo and video source ids. Nothing else is checked: neither the
    // rest of the text nor whether the media exist.
    static bool is_valid_source_id(const char *source_id);

private:
    MediaCollectionRegistry() = default;
    void on_config_string_changed(const std::string &path, const std::string &value);

    std::vector<std::shared_ptr<MediaSourceCollection>> all_;
    std::unordered_map<std::string, std::shared_ptr<MediaSourceCollection>> by_typename_;
    sigc::connection config_changed_;
};
