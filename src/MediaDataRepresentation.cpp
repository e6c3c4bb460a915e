/*
 * Holds the behaviour that photos and videos share as library media: their titles and search text,
 * their event link, and the collections and holding tanks that index them. Media enter and leave a
 * MediaSourceCollection through notify_contents_altered, which brings the master file, import roll
 * and flagged indexes up to date before the base class passes the change on. Metadata alterations
 * then send trashed or offline media to their tanks, which keep a MasterFileIndex of their own.
 * The registry ties the collections together by type name and installs the library monitor.
 * create_holding_tanks has to run before media are altered, trashed or removed.
 */
#include "MediaDataRepresentation.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "AppDirs.h"
#include "AppWindow.h"
#include "CommandlineOptions.h"
#include "Config.h"
#include "Debug.h"
#include "Event.h"
#include "LibraryMonitor.h"
#include "Photo.h"
#include "Tombstone.h"
#include "VideoSupport.h"
#include "core/Alteration.h"
#include "core/SourceTypes.h"
#include "core/ViewCollection.h"
#include "core/ViewTypes.h"
#include "util/Cast.h"
#include "util/File.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "MediaDataRepresentation";

namespace {

// The longest title kept, in bytes.
constexpr int MAX_TITLE_LENGTH = 1024;
// The delay between installing a library monitor and the start of its discovery.
constexpr int LIBRARY_MONITOR_START_MSEC = 1000;
// on_config_string_changed reacts to this setting and ignores changes announced under other keys.
constexpr const char IMPORT_DIR_KEY[] = "/apps/orvantello/preferences/files/import_dir";

// A "<type>-<rest>" source id split at its one "-"; any other shape is refused
// with a critical message naming the id.
std::optional<std::pair<std::string, std::string>> split_source_id(const std::string &source_id) {
    size_t dash = source_id.find('-');
    // For "video-1f" the dash is at 5 and the parts are "video" and "1f". "1f" has no dash and
    // "a-b-c" has a second one, so both are refused. "video-" passes with an empty second part.
    if (dash == std::string::npos || source_id.find('-', dash + 1) != std::string::npos) {
        LOG_CRITICAL("source id '%s' fails the check components.length == 2", source_id.c_str());
        return std::nullopt;
    }
    return std::make_pair(source_id.substr(0, dash), source_id.substr(dash + 1));
}

// The cast is unchecked, so the caller must know that the object is a MediaSource. That holds for
// the members of a media collection and of its tanks.
std::shared_ptr<MediaSource> as_media(const std::shared_ptr<DataObject> &object) {
    return std::static_pointer_cast<MediaSource>(object);
}

DataObjectList to_objects(const MediaSourceList &media) {
    return DataObjectList(media.begin(), media.end());
}

MediaSourceList to_media(const DataObjectList &objects) {
    MediaSourceList media;
    media.reserve(objects.size());
    for (const std::shared_ptr<DataObject> &object : objects)
        media.push_back(as_media(object));
    return media;
}

} // namespace

// ---------------------------------------------------------------------------
// BackingFileState

std::shared_ptr<BackingFileState> BackingFileState::create(const char *filepath, int64_t filesize,
                                                           int64_t modification_time,
                                                           const std::optional<std::string> &md5) {
    // A state without a path is refused with nullptr, so callers of create must be ready for a
    // null result. An empty path is accepted.
    CHECK_OR_RETURN_VAL(filepath != nullptr, nullptr);
    std::shared_ptr<BackingFileState> state(new BackingFileState());
    state->filepath = filepath;
    state->filesize = filesize;
    state->modification_time = modification_time;
    state->md5 = md5;
    return state;
}

// The timestamp of the photo state becomes the modification time here. The checksum is passed
// separately and may be absent.
std::shared_ptr<BackingFileState> BackingFileState::create_from_photo_state(const BackingPhotoState &photo_state,
                                                                            const std::optional<std::string> &md5) {
    return create(photo_state.filepath.c_str(), photo_state.filesize, photo_state.timestamp, md5);
}

Glib::RefPtr<Gio::File> BackingFileState::get_file() const {
    return Gio::File::create_for_path(filepath);
}

// ---------------------------------------------------------------------------
// MediaSource

MediaSource::MediaSource(int64_t object_id) : ThumbnailSource(object_id) {}

MediaSource::~MediaSource() = default;

// A title that is missing and one that is empty count the same: both fall back to the file's base
// name.
std::string MediaSource::get_name() const {
    std::optional<std::string> title = get_title();
    if (title && !title->empty())
        return *title;
    return get_basename();
}

std::optional<std::string> MediaSource::get_indexable_keywords() const {
    return indexable_keywords_;
}

// Rebuilds the search text from the title, the base name and whatever
// get_additional_indexable_text adds. It announces nothing, so a caller that needs listeners to
// know must send an alteration itself. Setting keywords_computed_ keeps notify_membership_changed
// from doing the work again.
void MediaSource::update_indexable_keywords() {
    std::vector<std::optional<std::string>> parts;
    parts.reserve(3);
    std::optional<std::string> title = get_title();
    if (title)
        parts.push_back(std::move(title));
    parts.push_back(get_basename());
    std::optional<std::string> additional = get_additional_indexable_text();
    if (additional && !additional->empty())
        parts.push_back(std::move(additional));
    indexable_keywords_ = Indexable::prepare_indexable_strings(parts);
    keywords_computed_ = true;
}

// The search text depends on the name and the master file, so a change of either rebuilds it
// before anyone is told. The keyword detail is merged into the same alteration, so listeners get
// one announcement and already find the new text.
void MediaSource::notify_altered(const std::shared_ptr<Alteration> &alteration) {
    CHECK_OR_RETURN(alteration != nullptr);
    std::shared_ptr<Alteration> announced = alteration;
    if (alteration->has_detail("metadata", "name") || alteration->has_detail("backing", "master")) {
        update_indexable_keywords();
        announced = alteration->compress(Alteration::create("indexable", "keywords"));
    }
    ThumbnailSource::notify_altered(announced);
}

// The search text is first built when the media joins a collection, unless a refresh has already
// built it. Leaving a collection passes nullptr and builds nothing. The base class comes last, so
// its handlers find the text ready.
void MediaSource::notify_membership_changed(DataCollection *collection) {
    if (collection != nullptr && !keywords_computed_)
        update_indexable_keywords();
    ThumbnailSource::notify_membership_changed(collection);
}

void MediaSource::notify_master_replaced(const Glib::RefPtr<Gio::File> &old_file,
                                         const Glib::RefPtr<Gio::File> &new_file) {
    // The index of whoever holds the media follows first, so that every handler
    // finds the media under its new file.
    if (auto *collection = dynamic_cast<MediaSourceCollection *>(get_membership().get()))
        collection->internal_master_replaced(*this, old_file, new_file);
    else if (auto *tank = dynamic_cast<MediaSourceHoldingTank *>(get_holding_tank()))
        tank->internal_master_replaced(*this, old_file, new_file);
    master_replaced_.emit(old_file, new_file);
}

// A media without a master file gives an empty string, which callers can hash and compare without
// a null test.
std::string MediaSource::get_master_filepath() const {
    Glib::RefPtr<Gio::File> file = get_master_file();
    return file ? file->get_path() : std::string();
}

// Must give the same value as hash_of over key_of for the same path. MasterFileIndex files media
// under this hash and looks them up with the other, so a change to one alone would make fetch miss
// its media.
size_t MediaSource::hash_master_filepath() const {
    return std::hash<std::string_view>()(canonical_path(get_master_filepath()));
}

std::optional<std::string> MediaSource::get_additional_indexable_text() const {
    return std::nullopt;
}

std::string MediaSource::get_basename() const {
    return get_file()->get_basename();
}

// Rebuilds the text silently. refresh_people_keywords is the variant that also sends an
// alteration.
void MediaSource::refresh_indexable_keywords() {
    update_indexable_keywords();
}

void MediaSource::refresh_people_keywords() {
    // Alterations cannot change once made, so every media shares one: a refresh
    // of the whole library makes no alteration per media.
    static const std::shared_ptr<Alteration> *const keywords =
        new std::shared_ptr<Alteration>(Alteration::create("indexable", "keywords"));
    // The text is rebuilt here because notify_altered does so only for a changed name or master
    // file. The indexable detail announced next matches neither, so the work is not done twice.
    update_indexable_keywords();
    notify_altered(*keywords);
}

std::optional<std::string> MediaSource::prep_title(const std::optional<std::string> &text) {
    using O = PrepareInputTextOptions;
    return prepare_input_text(text, O::VALIDATE | O::INVALID_IS_NULL | O::STRIP | O::STRIP_CRLF | O::NORMALIZE,
                              MAX_TITLE_LENGTH);
}

// Trashes the file, then removes the folders this left empty, from the file's own folder upwards
// and stopping below the library folder. With the library at Pictures, trashing
// Pictures/2020/05/a.jpg can remove 05 and then 2020, but not Pictures. The result tells whether
// the trashing succeeded; trouble with the folders is logged and does not change it.
bool MediaSource::delete_original_file() {
    Glib::RefPtr<Gio::File> file = get_file();
    bool trashed = false;
    try {
        // trash throws when it fails, for instance where the file system has no trash, and trashed
        // then stays false. The folder walk still follows; a file left in place makes its folder
        // non-empty and ends the walk at once.
        trashed = file->trash();
    } catch (const Glib::Error &err) {
        LOG_MESSAGE("Unable to move original photo %s to trash: %s", file->get_path().c_str(), err.what().c_str());
    }

    // Inside means below the library folder by whole path components, as the paths
    // are given: a text prefix would count "Pictures2" as inside "Pictures" and
    // then walk up to the root.
    Glib::RefPtr<Gio::File> library = AppDirs::get_import_dir();
    if (!file->has_prefix(library))
        return trashed;

    for (Glib::RefPtr<Gio::File> folder = file->get_parent(); folder && !folder->equal(library);
         folder = folder->get_parent()) {
        bool empty = false;
        try {
            empty = query_is_directory_empty(folder);
        } catch (const Glib::Error &err) {
            LOG_WARNING("Unable to query file info for %s: %s", folder->get_path().c_str(), err.what().c_str());
            break;
        }
        // A folder with anything left in it ends the walk, since its parents hold at least that
        // folder and cannot be empty either.
        if (!empty)
            break;
        try {
            // A folder that cannot be removed does not end the loop here. The next turn finds its
            // parent non-empty, because the folder is still in it, and stops there.
            folder->remove();
            LOG_DEBUG("Deleted empty directory %s", folder->get_path().c_str());
        } catch (const Glib::Error &err) {
            LOG_MESSAGE("Unable to delete empty directory %s: %s", folder->get_path().c_str(), err.what().c_str());
        }
    }
    return trashed;
}

// ---------------------------------------------------------------------------
// Files as keys

size_t FileHash::operator()(const Glib::RefPtr<Gio::File> &file) const {
    // Has to agree with FileEqual: files that compare equal must hash alike, or hashed sets and
    // maps would hold the same file twice.
    return file_hash(file);
}

bool FileEqual::operator()(const Glib::RefPtr<Gio::File> &a, const Glib::RefPtr<Gio::File> &b) const {
    return file_equal(a, b);
}

// ---------------------------------------------------------------------------
// MasterFileIndex

namespace {

// The canonical path is the one form in which paths are compared in this index, so different
// spellings that canonical_path brings together find the same media. A null file gives the empty
// key.
std::string key_of(const Glib::RefPtr<Gio::File> &file) {
    return file ? canonical_path(file->get_path()) : std::string();
}

size_t hash_of(const std::string &key) {
    return std::hash<std::string_view>()(key);
}

} // namespace

// Slots are placed anew from the hash stored in each, so growing reads no media and computes no
// path. Indices into slots_ taken before a call are stale after it.
void MasterFileIndex::grow() {
    flat_table::grow(
        slots_, [](const Slot &slot) { return slot.media != nullptr; },
        [this](const Slot &slot) { return home(slot.hash); });
}

// Makes room for a batch in advance so that the table does not grow while it is being filed. The
// loop keeps the table at most three quarters full: 100 media on an empty table need at least 134
// slots, since 100 * 4 = 400 must not exceed 3 times the slot count.
void MasterFileIndex::reserve(size_t more) {
    if (walked_) {
        by_path_.reserve(by_path_.size() + more);
        return;
    }
    while ((size_ + more) * 4 > slots_.size() * 3)
        grow();
}

// The index keeps its entries in one of two stores: the map by_path_ when walked_ is set,
// otherwise an open-addressed table with linear probing. The hash is also written into the media,
// so that remove can find the entry later even when the media's path has changed.
void MasterFileIndex::file_under(size_t hash, const std::shared_ptr<MediaSource> &media) {
    media->master_index_hash_ = hash;
    if (walked_) {
        by_path_.emplace(hash, media);
        return;
    }
    // Growing before the insert keeps at least a quarter of the slots empty. With 16 slots the
    // 12th media still fits (48 against 48) and the 13th makes the table grow (52 against 48). The
    // probe loops depend on this, because they end at an empty slot.
    if ((size_ + 1) * 4 > slots_.size() * 3)
        grow();
    // Using the size less one as a mask works only while the number of slots is a power of two. It
    // makes the probe wrap from the last slot to the first.
    const size_t mask = slots_.size() - 1;
    size_t index = home(hash);
    while (slots_[index].media)
        index = (index + 1) & mask;
    // The rising filing number records the order of filing, which the position in the table does
    // not show. fetch uses it to prefer the media filed last.
    slots_[index] = Slot{hash, ++filings_, media};
    size_++;
}

void MasterFileIndex::add(const std::shared_ptr<MediaSource> &media) {
    file_under(media->hash_master_filepath(), media);
}

// Finds the entry of exactly this media, compared by address. The entries near the given hash are
// tried first, then the whole store, which costs time in proportion to its size but finds an entry
// filed under another hash. In map mode the place is carried by found and the returned 0 means
// just that it was found; in table mode the slot index is returned and found is left alone.
size_t MasterFileIndex::locate(const MediaSource &media, size_t hash, Map::iterator *found) {
    if (walked_) {
        auto [first, last] = by_path_.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (it->second.get() == &media) {
                *found = it;
                return 0;
            }
        }
        for (auto it = by_path_.begin(); it != by_path_.end(); ++it) {
            if (it->second.get() == &media) {
                *found = it;
                return 0;
            }
        }
        return NONE;
    }
    // Without slots the mask would wrap round to the largest size_t and the probe would read
    // outside the table.
    if (slots_.empty())
        return NONE;
    // Each media is filed once: the first slot that holds it is its entry.
    const size_t mask = slots_.size() - 1;
    for (size_t index = home(hash); slots_[index].media; index = (index + 1) & mask) {
        if (slots_[index].media.get() == &media)
            return index;
    }
    // The hash led nowhere, so every slot is looked at, including those beyond empty ones.
    for (size_t index = 0; index < slots_.size(); index++) {
        if (slots_[index].media.get() == &media)
            return index;
    }
    return NONE;
}

// Takes the place and iterator that locate has just given; filing anything in between could make
// them stale.
void MasterFileIndex::erase(size_t place, Map::iterator found) {
    if (walked_) {
        by_path_.erase(found);
        return;
    }
    // Probes stop at the first empty slot, so merely clearing this one would hide entries that
    // were pushed past it. erase_at is given each slot's home so that the remaining entries can
    // still be reached.
    flat_table::erase_at(
        slots_, place, [](const Slot &slot) { return slot.media != nullptr; },
        [this](const Slot &slot) { return home(slot.hash); });
    size_--;
}

void MasterFileIndex::remove(const std::shared_ptr<MediaSource> &media) {
    // The hash it was filed under; should another index have filed it since under
    // another path, locate looks it up wherever it stands.
    Map::iterator found = by_path_.end();
    const size_t place = locate(*media, media->master_index_hash_, &found);
    // Removing a media that is not in the index is a programming error, not a harmless no-op.
    // Callers must remove each one exactly as often as they added it.
    ORV_ASSERT_TEXT(place != NONE, "is_removed");
    erase(place, found);
}

// Several media may share a hash, by collision or because they have the same master file. The hash
// therefore only picks candidates, and the current canonical path of each decides. Returns nullptr
// when none matches.
std::shared_ptr<MediaSource> MasterFileIndex::fetch(const Glib::RefPtr<Gio::File> &file) const {
    const std::string key = key_of(file);
    const size_t hash = hash_of(key);
    if (walked_) {
        auto [first, last] = by_path_.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (canonical_path(it->second->get_master_filepath()) == key)
                return it->second;
        }
        return nullptr;
    }
    if (slots_.empty())
        return nullptr;
    // The media under the hash, the last filed first.
    std::vector<const Slot *> filed;
    const size_t mask = slots_.size() - 1;
    for (size_t index = home(hash); slots_[index].media; index = (index + 1) & mask) {
        if (slots_[index].hash == hash)
            filed.push_back(&slots_[index]);
    }
    // When several media have the same path, the newest filing wins. Slot order cannot decide
    // this, because it depends on probing and on growth.
    std::sort(filed.begin(), filed.end(), [](const Slot *a, const Slot *b) { return a->filed > b->filed; });
    for (const Slot *slot : filed) {
        if (canonical_path(slot->media->get_master_filepath()) == key)
            return slot->media;
    }
    return nullptr;
}

// Moves the entry from the old path to the new one. The media may already report its new file at
// this point, which is why the old hash is worked out from old_file and not from the media.
void MasterFileIndex::replaced(MediaSource &media, const Glib::RefPtr<Gio::File> &old_file,
                               const Glib::RefPtr<Gio::File> &new_file) {
    Map::iterator found = by_path_.end();
    const size_t place = locate(media, hash_of(key_of(old_file)), &found);
    ORV_ASSERT_TEXT(place != NONE, replaced_check_);
    // The shared pointer is copied before the erase, which drops the one held by the index and
    // leaves found and place unusable.
    std::shared_ptr<MediaSource> shared = walked_ ? found->second : slots_[place].media;
    erase(place, found);
    file_under(hash_of(key_of(new_file)), shared);
    // The callback runs after the new filing, so a fetch by new_file made from it finds the media.
    if (after_replaced_)
        after_replaced_(shared, old_file, new_file);
}

// ---------------------------------------------------------------------------
// MediaSourceHoldingTank

MediaSourceHoldingTank::MediaSourceHoldingTank(const std::shared_ptr<MediaSourceCollection> &sources,
                                               SourceHoldingTankCheckToKeep keep_predicate,
                                               GetSourceDatabaseKey get_key)
    : DatabaseSourceHoldingTank(sources, std::move(keep_predicate), std::move(get_key)) {}

std::shared_ptr<MediaSourceHoldingTank>
MediaSourceHoldingTank::create(const std::shared_ptr<MediaSourceCollection> &sources,
                               SourceHoldingTankCheckToKeep keep_predicate, GetSourceDatabaseKey get_key) {
    CHECK_OR_RETURN_VAL(sources != nullptr, nullptr);
    CHECK_OR_RETURN_VAL(keep_predicate != nullptr, nullptr);
    CHECK_OR_RETURN_VAL(get_key != nullptr, nullptr);
    std::shared_ptr<MediaSourceHoldingTank> tank(
        new MediaSourceHoldingTank(sources, std::move(keep_predicate), std::move(get_key)));
    // The connection is made after construction, when a shared pointer already owns the complete
    // tank.
    tank->connect_to_collection();
    return tank;
}

MediaSourceHoldingTank::~MediaSourceHoldingTank() = default;

std::shared_ptr<MediaSource> MediaSourceHoldingTank::fetch_by_master_file(const Glib::RefPtr<Gio::File> &file) const {
    CHECK_OR_RETURN_VAL(file, nullptr);
    return by_master_file_.fetch(file);
}

// Goes through all the media of the tank, as there is no index by checksum, so the cost grows with
// the tank. Media without a master checksum match nothing, and among equal checksums the first one
// met is returned.
std::shared_ptr<MediaSource> MediaSourceHoldingTank::fetch_by_md5(const std::string &md5) const {
    for (const auto &[hash, media] : by_master_file_.get_all()) {
        std::optional<std::string> master_md5 = media->get_master_md5();
        if (master_md5 && *master_md5 == md5)
            return media;
    }
    return nullptr;
}

// The index is changed before the base class is called, so whatever reacts to the base
// notification can already fetch added media by file and no longer finds removed ones.
void MediaSourceHoldingTank::notify_contents_altered(const DataObjectList *added, const DataObjectList *removed) {
    if (added != nullptr) {
        // The media lie anywhere in memory: each, with the state its master's hash
        // is read from, is fetched some steps ahead.
        SourceFetchAhead ahead(added->begin(), added->end());
        for (const std::shared_ptr<DataObject> &object : *added) {
            ahead.step();
            by_master_file_.add(as_media(object));
        }
    }
    if (removed != nullptr) {
        for (const std::shared_ptr<DataObject> &object : *removed)
            by_master_file_.remove(as_media(object));
    }
    DatabaseSourceHoldingTank::notify_contents_altered(added, removed);
}

// ---------------------------------------------------------------------------
// MediaSourceCollection

MediaSourceCollection::MediaSourceCollection(const std::string &name, GetSourceDatabaseKey source_key_func)
    : DatabaseSourceCollection(name, std::move(source_key_func)) {}

MediaSourceCollection::~MediaSourceCollection() = default;

// The other methods use both tanks without a null test, except for has_backlink and
// remove_backlink, which also work before this call.
void MediaSourceCollection::create_holding_tanks() {
    trashcan_ = create_trashcan();
    offline_bin_ = create_offline_bin();
}

void MediaSourceCollection::notify_import_roll_altered() {
    import_roll_altered_.emit();
}

void MediaSourceCollection::notify_flagged_contents_altered() {
    flagged_contents_altered_.emit();
}

void MediaSourceCollection::notify_media_import_starting(const MediaSourceList &media) {
    media_import_starting_.emit(media);
}

void MediaSourceCollection::notify_media_import_completed(const MediaSourceList &media) {
    media_import_completed_.emit(media);
}

// The part after the dash is read as a hexadecimal number: "video-1f" asks for the media numbered
// 31. An id without exactly one dash gives nullptr.
std::shared_ptr<MediaSource> MediaSourceCollection::fetch_by_source_id(const std::string &source_id) const {
    std::optional<std::pair<std::string, std::string>> parts = split_source_id(source_id);
    if (!parts)
        return nullptr;
    return fetch_by_numeric_id(parse_int64(parts->second, 16));
}

// The order matters to listeners: at the starting signal the media are not yet members, and at the
// completed signal they are members and the post-processing hook has run.
void MediaSourceCollection::import_many(const MediaSourceList &media) {
    notify_media_import_starting(media);
    add_many(to_objects(media));
    postprocess_imported_media(media);
    notify_media_import_completed(media);
}

void MediaSourceCollection::postprocess_imported_media(const MediaSourceList &) {}

namespace {

// The Flaggable side of a media, or nullptr (a collection asks it of every
// member it indexes).
Flaggable *flaggable_of(MediaSource &media) {
    return cast_by_kind<Flaggable>(media);
}

} // namespace

// Hooks for a collection that keeps further indexes. notify_contents_altered calls this one before
// it files an added media, and unindex_media before it takes a removed media out. By default both
// do nothing.
void MediaSourceCollection::index_media(MediaSource &) {}

void MediaSourceCollection::unindex_media(MediaSource &) {}

// Brings the flagged set in line with the media's flag and returns whether the set changed, not
// whether the media is flagged. A second call without a change in between returns false, which
// spares listeners a needless signal. Media that cannot be flagged are left out.
bool MediaSourceCollection::update_flagged(const std::shared_ptr<MediaSource> &media) {
    Flaggable *flaggable = flaggable_of(*media);
    if (flaggable == nullptr)
        return false;
    if (flaggable->is_flagged())
        return flagged_.insert(media).second;
    return flagged_.erase(media) > 0;
}

// The signals for rolls and flags are gathered and sent at most once per call, after all media are
// handled, so a batch of thousands causes one signal of each kind. Both come before the base
// notification, and by then every index here is up to date.
void MediaSourceCollection::notify_contents_altered(const DataObjectList *added, const DataObjectList *removed) {
    bool rolls_changed = false;
    bool flagged_changed = false;

    if (added != nullptr) {
        by_master_file_.reserve(added->size());
        // Most media of a batch come from one import run: its roll is looked up
        // once while the run does not change.
        ImportRoll *last_roll = nullptr;
        int64_t last_roll_id = 0;
        SourceFetchAhead ahead(added->begin(), added->end());
        // The master files' hashes are worked out some media ahead, so that their
        // places in the index are fetched by the time each medium is filed, and
        // so are their places in the last run's roll, which most media of a batch
        // share.
        constexpr size_t HASHED_AHEAD = 8;
        size_t hashes[HASHED_AHEAD];
        const size_t count = added->size();
        // The array is a ring of 8 hashes. The loop below reads the hash of media 3 from place 3
        // and only then puts the hash of media 11 there, so no hash is overwritten before use. The
        // prefetches affect speed and not the result.
        auto hash_ahead = [&](size_t i) {
            const MediaSource &media = *as_media((*added)[i]);
            hashes[i % HASHED_AHEAD] = media.hash_master_filepath();
            by_master_file_.prefetch(hashes[i % HASHED_AHEAD]);
            if (last_roll != nullptr)
                last_roll->prefetch(&media);
        };
        for (size_t i = 0; i < HASHED_AHEAD && i < count; i++)
            hash_ahead(i);
        for (size_t i = 0; i < count; i++) {
            ahead.step();
            std::shared_ptr<MediaSource> media = as_media((*added)[i]);
            index_media(*media);
            const size_t hash = hashes[i % HASHED_AHEAD];
            if (i + HASHED_AHEAD < count)
                hash_ahead(i + HASHED_AHEAD);
            by_master_file_.add_hashed(media, hash);

            // Media without a valid import id belong to no roll, neither here nor when they are
            // removed.
            ImportID import_id = media->get_import_id();
            if (import_id.is_valid()) {
                // Looked up again when the run changes. The pointer stays usable through the loop
                // because rolls are erased only in the removal part below, and a new run replaces
                // it.
                if (last_roll == nullptr || last_roll_id != import_id.id) {
                    import_roll_ids_.insert(import_id);
                    last_roll = &import_rolls_[import_id.id];
                    last_roll_id = import_id.id;
                }
                last_roll->add(media);
                rolls_changed = true;
            }
            // The call stands to the left of the operator on purpose. The other way round, the
            // first change would short-circuit it and the flags of the remaining media would not
            // be recorded.
            flagged_changed = update_flagged(media) || flagged_changed;
        }
    }

    if (removed != nullptr) {
        // The roll of the last medium's run, while it still stands.
        auto last_roll = import_rolls_.end();
        SourceFetchAhead ahead(removed->begin(), removed->end());
        const size_t count = removed->size();
        for (size_t i = 0; i < count; i++) {
            ahead.step();
            if (i + MEMBERSHIP_FETCH_AHEAD < count)
                by_master_file_.prefetch_filed(static_cast<const MediaSource &>(*(*removed)[i + MEMBERSHIP_FETCH_AHEAD]));
            std::shared_ptr<MediaSource> media = as_media((*removed)[i]);
            unindex_media(*media);
            by_master_file_.remove(media);

            ImportID import_id = media->get_import_id();
            if (import_id.is_valid()) {
                bool is_removed = false;
                // The iterator of the previous media is used again while the import id stays the
                // same, which saves a lookup for each media of a run.
                auto roll = last_roll != import_rolls_.end() && last_roll->first == import_id.id
                                ? last_roll
                                : import_rolls_.find(import_id.id);
                last_roll = roll;
                if (roll != import_rolls_.end()) {
                    is_removed = roll->second.remove(*media);
                    // An emptied roll goes together with its id, so import_roll_ids_ lists just
                    // the runs that still have media and get_last_import_id cannot name an empty
                    // one. The iterator is reset because the erase has made it invalid.
                    if (roll->second.empty()) {
                        import_rolls_.erase(roll);
                        import_roll_ids_.erase(import_id);
                        last_roll = import_rolls_.end();
                    }
                }
                // Fails when the media is not in the roll its import id names. The id must
                // therefore stay the same while the media is a member, or the roll must be
                // adjusted along with it.
                ORV_ASSERT_TEXT(is_removed, "is_removed");
                rolls_changed = true;
            }
            flagged_changed = flagged_.erase(media) > 0 || flagged_changed;
        }
    }

    if (rolls_changed)
        notify_import_roll_altered();
    if (flagged_changed)
        notify_flagged_contents_altered();

    DatabaseSourceCollection::notify_contents_altered(added, removed);
}

// Listeners hear of the alteration while the media are still in this collection; the moves into
// the tanks follow.
void MediaSourceCollection::notify_items_altered(const AlterationMap &items) {
    DatabaseSourceCollection::notify_items_altered(items);
    on_items_altered(items);
}

void MediaSourceCollection::on_items_altered(const AlterationMap &items) {
    DataObjectList to_trash;
    DataObjectList to_offline;
    bool flagged_changed = false;
    // The media of the map lie anywhere in memory: a second walk some steps ahead
    // fetches what the membership test reads of each, a third each one's
    // alteration and the state (the row) that the trash and offline tests read.
    auto ahead = items.begin();
    for (size_t i = 0; i < MEMBERSHIP_FETCH_AHEAD && ahead != items.end(); i++)
        ++ahead;
    SourceFetchAhead state_ahead(items.begin(), items.end());
    for (const auto &[object, alteration] : items) {
        if (ahead != items.end()) {
            prefetch_membership(ahead->first.get());
            ++ahead;
        }
        state_ahead.step();
        // Trashed, offline and flagged states are examined only for alterations of the metadata
        // subject, so a change to one of them has to be announced under it to take effect here.
        if (!alteration->has_subject("metadata"))
            continue;
        // Changes held back by a freeze arrive for media that have left the
        // collection meanwhile (destroyed, for one); those belong to no index here.
        if (!internal_contains(object))
            continue;
        std::shared_ptr<MediaSource> media = as_media(object);
        // The contains test leaves out media the trash can already holds. A media that is both
        // trashed and offline goes to the trash can, because the loop moves on before the offline
        // test.
        if (media->is_trashed() && !trashcan_->contains(media)) {
            to_trash.push_back(object);
            continue;
        }
        if (media->is_offline() && !offline_bin_->contains(media))
            to_offline.push_back(object);
        flagged_changed = update_flagged(media) || flagged_changed;
    }

    // The media are moved after the walk, each tank receiving its share as one batch, so the
    // members do not change while the loop is still testing them.
    if (!to_trash.empty())
        trashcan_->unlink_and_hold(to_trash);
    if (!to_offline.empty())
        offline_bin_->unlink_and_hold(to_offline);
    if (flagged_changed)
        notify_flagged_contents_altered();
}

MediaSourceList MediaSourceCollection::get_trashcan_contents() const {
    return to_media(trashcan_->get_all().to_array());
}

MediaSourceList MediaSourceCollection::get_offline_bin_contents() const {
    return to_media(offline_bin_->get_all().to_array());
}

int MediaSourceCollection::get_trashcan_count() const {
    return trashcan_->get_count();
}

// The ids are kept in order, so the last one is the greatest. Because emptied rolls are dropped,
// it belongs to a run that still has media, and the answer changes when that run's last media
// leaves.
std::optional<ImportID> MediaSourceCollection::get_last_import_id() const {
    if (import_roll_ids_.empty())
        return std::nullopt;
    return *import_roll_ids_.rbegin();
}

MediaSourceList MediaSourceCollection::get_import_roll(const ImportID &import_id) const {
    auto roll = import_rolls_.find(import_id.id);
    if (roll == import_rolls_.end())
        return {};
    return roll->second.get_members();
}

// The position is noted before the push, when the size equals the index the media is about to get.
// A media must not be added twice, since the map can hold just one position for it.
void MediaSourceCollection::ImportRoll::add(const std::shared_ptr<MediaSource> &media) {
    positions_[media.get()] = members_.size();
    members_.push_back(media);
    count_++;
}

// Leaves a null in the media's place instead of moving the others up, so their recorded positions
// stay right and a removal is cheap. Returns false for a media that is not in the roll.
bool MediaSourceCollection::ImportRoll::remove(const MediaSource &media) {
    auto position = positions_.find(&media);
    if (position == positions_.end())
        return false;
    members_[position->second].reset();
    positions_.erase(position);
    count_--;
    constexpr size_t FEWEST_TO_CLOSE_UP = 32;
    // Closes the gaps once they outnumber the media left. With 40 places nothing happens while 20
    // media remain, as 20 gaps are not more than 20; the next removal leaves 19 against 21 and
    // compacts the list. Lists shorter than 32 places keep their gaps.
    if (members_.size() >= FEWEST_TO_CLOSE_UP && members_.size() - count_ > count_) {
        members_.erase(std::remove(members_.begin(), members_.end(), nullptr), members_.end());
        // Compacting shifts the media, so every recorded position is written again. Otherwise a
        // later removal would clear the wrong place.
        for (size_t i = 0; i < members_.size(); i++)
            positions_[members_[i].get()] = i;
    }
    return true;
}

// Skips the gaps that remove leaves and returns the media in the order they were added.
MediaSourceList MediaSourceCollection::ImportRoll::get_members() const {
    MediaSourceList members;
    members.reserve(count_);
    for (const std::shared_ptr<MediaSource> &media : members_)
        if (media)
            members.push_back(media);
    return members;
}

std::shared_ptr<MediaSource> MediaSourceCollection::fetch_by_master_file(const Glib::RefPtr<Gio::File> &file) const {
    CHECK_OR_RETURN_VAL(file, nullptr);
    return by_master_file_.fetch(file);
}

void MediaSourceCollection::add_many_to_trash(const MediaSourceList &sources) {
    trashcan_->add_many(to_objects(sources));
}

void MediaSourceCollection::add_many_to_offline(const MediaSourceList &sources) {
    offline_bin_->add_many(to_objects(sources));
}

// Sorts the media by where they are held, destroys each group through its holder and, when the
// files are kept, records tombstones. A null media ends the call during the sorting, before
// anything is destroyed. Media that could not be removed are appended to not_removed, if given,
// after whatever it already holds.
void MediaSourceCollection::remove_from_app(const MediaSourceList &sources, bool delete_backing,
                                            const ProgressMonitor &monitor, MediaSourceList *not_removed) {
    // Without their files gone, removed media are remembered so that the library
    // monitor and automatic import do not bring them back.
    std::optional<MediaSourceList> tombstones;
    if (!delete_backing)
        tombstones.emplace();

    // Each medium is destroyed from where it is, not from where its flags say it
    // belongs: inside an open transaction level a medium just trashed or taken
    // offline still waits in the collection for its move at the thaw, and one just
    // restored still waits in its tank to rejoin the collection.
    auto held_in = [](const SourceHoldingTank &tank, const std::shared_ptr<MediaSource> &media) {
        return tank.contains(media) || tank.is_relinking(*media);
    };
    DataObjectList trashed;
    DataObjectList offlined;
    DataObjectList not_trashed;
    for (const std::shared_ptr<MediaSource> &media : sources) {
        CHECK_OR_RETURN(media != nullptr);
        if (held_in(*trashcan_, media))
            trashed.push_back(media);
        else if (held_in(*offline_bin_, media))
            offlined.push_back(media);
        else
            not_trashed.push_back(media);
        if (tombstones)
            tombstones->push_back(media);
    }
    ORV_ASSERT_TEXT(sources.size() == trashed.size() + offlined.size() + not_trashed.size(),
                    "total_count == (trashed.size + offlined.size + not_trashed.size)");

    // The aggregate knows the total for all three groups and is told when each begins, so the
    // caller sees one run of progress and not three. Without a monitor it stays null, next_step
    // does nothing and the holders get an empty step_monitor.
    std::shared_ptr<AggregateProgressMonitor> aggregate;
    ProgressMonitor step_monitor;
    if (monitor) {
        aggregate = AggregateProgressMonitor::create(sources.size(), monitor);
        step_monitor = [aggregate](uint64_t current, uint64_t total) { return aggregate->monitor(current, total); };
    }
    auto next_step = [&aggregate](const char *name) {
        if (aggregate)
            aggregate->next_step(name);
    };

    DataObjectList failed;
    DataObjectList *failed_out = not_removed != nullptr ? &failed : nullptr;
    if (!trashed.empty()) {
        next_step("trash can");
        trashcan_->destroy_orphans(trashed, delete_backing, step_monitor, failed_out);
    }
    if (!offlined.empty()) {
        next_step("offline bin");
        offline_bin_->destroy_orphans(offlined, delete_backing, step_monitor, failed_out);
    }
    if (!not_trashed.empty()) {
        next_step("collection");
        destroy_marked(mark_many(not_trashed), delete_backing, step_monitor, failed_out);
    }
    if (not_removed != nullptr) {
        MediaSourceList failed_media = to_media(failed);
        not_removed->insert(not_removed->end(), failed_media.begin(), failed_media.end());
    }

    if (tombstones && !tombstones->empty()) {
        try {
            // Recorded in one go after the media are destroyed; the list's shared pointers keep
            // them alive until then. An error at this point is reported, but the removal stands.
            Tombstone::entomb_many_sources(*tombstones, TombstoneReason::REMOVED_BY_USER);
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        } catch (const Glib::Error &err) {
            LOG_UNEXPECTED(err);
        }
    }
}

// Deletes the files directly, without the trash, and leaves the media in the collection. A null
// media ends the walk there, with the files before it already gone.
void MediaSourceCollection::delete_backing_files(const MediaSourceList &sources, const ProgressMonitor &monitor,
                                                 MediaSourceList *not_deleted) {
    const uint64_t count = sources.size();
    uint64_t number = 0;
    for (const std::shared_ptr<MediaSource> &media : sources) {
        CHECK_OR_RETURN(media != nullptr);
        ++number;
        Glib::RefPtr<Gio::File> file = media->get_file();
        try {
            file->remove();
        } catch (const Glib::Error &err) {
            LOG_DEBUG("Exception deleting file %s: %s", file->get_path().c_str(), err.what().c_str());
        }
        // The disk decides, not the error above: a file that was missing beforehand makes remove
        // throw, yet is not listed as undeleted.
        if (not_deleted != nullptr && file->query_exists())
            not_deleted->push_back(media);
        // Reported whatever the answer: the walk goes on.
        if (monitor)
            monitor(number, count);
    }
}

// Either list may be null when the caller does not want that kind; media of that kind are then
// logged and left out. The order of the input is kept within each list, and results are appended.
void MediaSourceCollection::filter_media(const MediaSourceList &media,
                                         std::vector<std::shared_ptr<LibraryPhoto>> *photos,
                                         std::vector<std::shared_ptr<Video>> *videos) {
    for (const auto &source : media) {
        if (photos != nullptr) {
            if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(source)) {
                photos->push_back(photo);
                continue;
            }
        }
        if (videos != nullptr) {
            if (auto video = std::dynamic_pointer_cast<Video>(source)) {
                videos->push_back(video);
                continue;
            }
        }
        if (photos != nullptr || videos != nullptr)
            LOG_WARNING("Unrecognized media: %s", source ? source->to_string().c_str() : "(null)");
    }
}

bool MediaSourceCollection::has_photo(const MediaSourceList &media) {
    return std::any_of(media.begin(), media.end(),
                       [](const auto &source) { return dynamic_cast<const Photo *>(source.get()) != nullptr; });
}

bool MediaSourceCollection::has_video(const MediaSourceList &media) {
    return std::any_of(media.begin(), media.end(),
                       [](const auto &source) { return dynamic_cast<const Video *>(source.get()) != nullptr; });
}

// ---------------------------------------------------------------------------
// MediaSourceTransactionController

std::shared_ptr<MediaSourceTransactionController>
MediaSourceTransactionController::create(MediaSourceCollection &collection) {
    return std::shared_ptr<MediaSourceTransactionController>(new MediaSourceTransactionController(collection));
}

// The transaction is opened before notifications are frozen, and commit_impl undoes the two in
// reverse. Changes made in between reach listeners together at the thaw.
void MediaSourceTransactionController::begin_impl() {
    DatabaseTable::begin_transaction();
    collection_.freeze_notifications();
}

void MediaSourceTransactionController::commit_impl() {
    // The gathered changes are announced while the transaction is still open.
    collection_.thaw_notifications();
    // Coming after the thaw, this also takes in whatever database writes the thaw's handlers make,
    // for example when media move to the trash can.
    DatabaseTable::commit_transaction();
}

// ---------------------------------------------------------------------------
// MediaCollectionRegistry

namespace {

// Never destroyed, so that nothing runs its destructor while other threads still
// use it at exit.
std::shared_ptr<MediaCollectionRegistry> &instance_slot() {
    static auto *slot = new std::shared_ptr<MediaCollectionRegistry>();
    return *slot;
}

// A library monitor of the whole folder tree, watching while the program runs
// unless the command line turned that off, whose discovery starts a moment later.
void install_library_monitor(const Glib::RefPtr<Gio::File> &folder) {
    std::shared_ptr<LibraryMonitor> monitor =
        LibraryMonitor::create(folder, true, !commandline_options::no_runtime_monitoring);
    // The pool closes the monitor installed before, so a change of folder needs no separate
    // clean-up here.
    LibraryMonitorPool::get_instance()->replace(monitor, LIBRARY_MONITOR_START_MSEC);
}

} // namespace

MediaCollectionRegistry::~MediaCollectionRegistry() {
    config_changed_.disconnect();
}

void MediaCollectionRegistry::init() {
    std::shared_ptr<MediaCollectionRegistry> &slot = instance_slot();
    // The earlier instance may live on in a caller's hands; it no longer follows the setting.
    if (slot)
        slot->config_changed_.disconnect();
    // The new instance starts without collections. They should be registered before the monitor's
    // delayed discovery begins, because its media monitors are made from the registered
    // collections at that moment.
    slot = std::shared_ptr<MediaCollectionRegistry>(new MediaCollectionRegistry());
    install_library_monitor(AppDirs::get_import_dir());
    // The handler captures a plain pointer. A shared one would let the connection keep its own
    // registry alive. The pointer stays good because the destructor disconnects.
    MediaCollectionRegistry *registry = slot.get();
    slot->config_changed_ = Config::get_instance()->signal_string_changed().connect(
        [registry](const std::string &path, const std::string &value) {
            registry->on_config_string_changed(path, value);
        });
}

// Just stops following the setting. The instance stays in its slot, so get_instance still works
// during the rest of the shutdown.
void MediaCollectionRegistry::terminate() {
    if (std::shared_ptr<MediaCollectionRegistry> &slot = instance_slot())
        slot->config_changed_.disconnect();
}

std::shared_ptr<MediaCollectionRegistry> MediaCollectionRegistry::get_instance() {
    return instance_slot();
}

void MediaCollectionRegistry::on_config_string_changed(const std::string &path, const std::string &) {
    if (path != IMPORT_DIR_KEY)
        return;
    // The folder is asked of AppDirs, as in init, and the announced value is not used, so both
    // ways of installing a monitor agree on the folder.
    Glib::RefPtr<Gio::File> folder = AppDirs::get_import_dir();
    std::shared_ptr<LibraryMonitor> current = LibraryMonitorPool::get_instance()->get_monitor();
    // When the folder is still the same, the running monitor is kept. Replacing it would repeat
    // the whole discovery for nothing.
    if (current && current->get_root()->equal(folder))
        return;
    install_library_monitor(folder);
}

void MediaCollectionRegistry::register_collection(const std::shared_ptr<MediaSourceCollection> &collection) {
    CHECK_OR_RETURN(collection != nullptr);
    // Registration order is kept here, and it decides which collection get_collection_for_file
    // picks and the order in which the walks over all collections go. The map by name holds one
    // collection per type name, the latest registered.
    all_.push_back(collection);
    by_typename_[collection->get_typename()] = collection;
}

std::shared_ptr<MediaSourceCollection> MediaCollectionRegistry::get_collection(const std::string &type_name) const {
    auto it = by_typename_.find(type_name);
    return it == by_typename_.end() ? nullptr : it->second;
}

void MediaCollectionRegistry::freeze_all() {
    for (const auto &collection : all_)
        collection->freeze_notifications();
}

void MediaCollectionRegistry::thaw_all() {
    for (const auto &collection : all_)
        collection->thaw_notifications();
}

// Each begin needs its commit through commit_transaction_on_all. Collections must not be
// registered in between, as the commit would then reach a controller that was not begun.
void MediaCollectionRegistry::begin_transaction_on_all() {
    for (const auto &collection : all_)
        collection->get_transaction_controller()->begin();
}

void MediaCollectionRegistry::commit_transaction_on_all() {
    // In registration order too, not reversed.
    for (const auto &collection : all_)
        collection->get_transaction_controller()->commit();
}

// Ids starting with "thumb" are recognised by that prefix before the split, which would refuse one
// without a dash. "video-1f" goes through the split and gives "video".
std::optional<std::string> MediaCollectionRegistry::get_typename_from_source_id(const std::string &source_id) {
    if (g_str_has_prefix(source_id.c_str(), "thumb"))
        return std::string("thumb");
    std::optional<std::pair<std::string, std::string>> parts = split_source_id(source_id);
    if (!parts)
        return std::nullopt;
    return parts->first;
}

std::shared_ptr<MediaSource> MediaCollectionRegistry::fetch_media(const std::string &source_id) const {
    std::optional<std::string> type_name = get_typename_from_source_id(source_id);
    if (!type_name)
        return nullptr;
    auto it = by_typename_.find(*type_name);
    if (it == by_typename_.end()) {
        LOG_CRITICAL("source id '%s' has unrecognized media type '%s'", source_id.c_str(), type_name->c_str());
        return nullptr;
    }
    return it->second->fetch_by_source_id(source_id);
}

std::optional<ImportID> MediaCollectionRegistry::get_last_import_id() const {
    // Starts out invalid, and stays so when no collection has a roll; the result is then empty.
    // With last ids of 100 and 250 in two collections, 250 is returned.
    ImportID last;
    for (const auto &collection : all_) {
        std::optional<ImportID> id = collection->get_last_import_id();
        if (id && id->id > last.id)
            last = *id;
    }
    if (last.is_invalid())
        return std::nullopt;
    return last;
}

std::vector<std::string> MediaCollectionRegistry::get_source_ids_for_event_id(EventID event_id) const {
    std::vector<std::string> source_ids;
    for (const auto &collection : all_) {
        std::vector<std::string> ids = collection->get_event_source_ids(event_id);
        source_ids.insert(source_ids.end(), std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
    }
    return source_ids;
}

// The first collection that recognises the file wins, so when two could take the same file, the
// one registered earlier gets it.
std::shared_ptr<MediaSourceCollection>
MediaCollectionRegistry::get_collection_for_file(const Glib::RefPtr<Gio::File> &file) const {
    CHECK_OR_RETURN_VAL(file, nullptr);
    for (const auto &collection : all_) {
        if (collection->is_file_recognized(file))
            return collection;
    }
    return nullptr;
}

// Looks at the prefix alone: the number after it is not checked, and a valid id may still name no
// existing media. Null and empty ids are refused.
bool MediaCollectionRegistry::is_valid_source_id(const char *source_id) {
    if (source_id == nullptr || source_id[0] == '\0')
        return false;
    return g_str_has_prefix(source_id, "thumb") || g_str_has_prefix(source_id, "video-");
}

// ---- The event link ----

std::shared_ptr<Event> MediaSource::get_event() {
    // The event is remembered weakly, so a media does not keep its event alive. Once the event is
    // gone, or has not been asked for yet, it is looked up by the stored id. The result is nullptr
    // when the id is invalid or no event collection exists.
    if (std::shared_ptr<Event> event = event_.lock())
        return event;
    const EventID event_id = get_event_id();
    if (event_id.is_invalid() || !event_global)
        return nullptr;
    std::shared_ptr<Event> event = event_global->fetch(event_id);
    event_ = event;
    return event;
}

// Moves the media to another event, or out of any when new_event is null. Setting the event it
// already has returns true without an announcement.
bool MediaSource::set_event(const std::shared_ptr<Event> &new_event) {
    const EventID new_id = new_event ? new_event->get_event_id() : EventID();
    if (new_id == get_event_id())
        return true;
    // The current event is looked up (while the stored id still names it) even when
    // the media never asked for it, so that a media that leaves it always leaves its view.
    std::shared_ptr<Event> old_event = get_event();
    // The stored id is changed first. When that fails, the media still stands in its old event's
    // view and nothing has to be undone.
    if (!set_event_id(new_id))
        return false;

    std::shared_ptr<MediaSource> self = std::static_pointer_cast<MediaSource>(shared_from_this());
    if (old_event)
        old_event->detach(self);
    if (new_event)
        new_event->attach(self);
    event_ = new_event;

    // Sent last, when the id, both events and the remembered pointer agree, so handlers see the
    // finished move.
    notify_altered(Alteration::create("metadata", "event"));
    return true;
}

// The batch form of set_event, run inside one transaction. Every media is taken out of its old
// event before the whole list is attached at once. Media already in the target event take the same
// path: they are detached and attached again. A null event leaves the media without one.
void MediaSource::set_many_to_event(const MediaSourceList &media, const std::shared_ptr<Event> &event,
                                    const std::shared_ptr<TransactionController> &controller) {
    CHECK_OR_RETURN(controller != nullptr);
    const EventID new_id = event ? event->get_event_id() : EventID();

    controller->begin();
    for (const std::shared_ptr<MediaSource> &source : media) {
        // get_event must come before set_event_id, since it may need the stored id to find the
        // event being left.
        if (std::shared_ptr<Event> old_event = source->get_event())
            old_event->detach(source);
        source->set_event_id(new_id);
        source->event_ = event;
    }
    if (event)
        event->attach_many(media);

    // One alteration serves all the media. It is sent after the last of them has been attached, so
    // no handler meets a half-moved batch.
    const std::shared_ptr<Alteration> alteration = Alteration::create("metadata", "event");
    for (const std::shared_ptr<MediaSource> &source : media)
        source->notify_altered(alteration);
    controller->commit();
}

// Media in the trash can or the offline bin have left the collection but may still carry the
// backlink, so both tanks are asked too.
bool MediaSourceCollection::has_backlink(const SourceBacklink &backlink) const {
    return DatabaseSourceCollection::has_backlink(backlink) || (trashcan_ && trashcan_->has_backlink(backlink)) ||
           (offline_bin_ && offline_bin_->has_backlink(backlink));
}

// The tanks are cleared as well, or media restored from them later would bring the removed
// backlink back.
void MediaSourceCollection::remove_backlink(const std::shared_ptr<SourceBacklink> &backlink) {
    if (trashcan_)
        trashcan_->remove_backlink(backlink);
    if (offline_bin_)
        offline_bin_->remove_backlink(backlink);
    DatabaseSourceCollection::remove_backlink(backlink);
}

// ---- The members of containers ----

MediaViewSet::MediaViewSet(const std::string &name) : views_(ViewCollection::create(name)) {}

int MediaViewSet::attach_many(const MediaSourceList &media) {
    DataObjectList views;
    // New views reach views_ only after the loop, so the view test alone would miss a media listed
    // twice in the same batch. This set catches it; null entries are skipped as well.
    std::unordered_set<const MediaSource *> seen;
    for (const std::shared_ptr<MediaSource> &source : media) {
        if (source && !views_->has_view_for_source(source) && seen.insert(source.get()).second)
            views.push_back(ThumbnailView::create(source));
    }
    // An empty batch is not passed on, so attaching media that are already there changes nothing
    // and returns 0.
    if (!views.empty())
        views_->add_many(views);
    return static_cast<int>(views.size());
}

bool MediaViewSet::attach(const std::shared_ptr<MediaSource> &media) {
    CHECK_OR_RETURN_VAL(media != nullptr, false);
    return attach_many({media}) > 0;
}

// Media without a view here are skipped. The views are collected first and removed in one marked
// batch, so listeners see one removal.
int MediaViewSet::detach_many(const MediaSourceList &media) {
    DataObjectList views;
    for (const std::shared_ptr<MediaSource> &source : media) {
        if (std::shared_ptr<DataView> view = views_->get_view_for_source(source))
            views.push_back(view);
    }
    if (!views.empty())
        views_->remove_marked(views_->mark_many(views));
    return static_cast<int>(views.size());
}

bool MediaViewSet::detach(const std::shared_ptr<MediaSource> &media) {
    CHECK_OR_RETURN_VAL(media != nullptr, false);
    return detach_many({media}) > 0;
}

bool MediaViewSet::contains(const std::shared_ptr<MediaSource> &media) const {
    return views_->has_view_for_source(media);
}

int MediaViewSet::get_count() const {
    return views_->get_count();
}

// Reads the media back through their views. A view whose source is not a media is left out, so the
// result can be shorter than get_count.
MediaSourceList MediaViewSet::get_sources() const {
    MediaSourceList media;
    media.reserve(static_cast<size_t>(views_->get_count()));
    for (const std::shared_ptr<DataObject> &view : views_->get_all()) {
        if (auto source =
                std::dynamic_pointer_cast<MediaSource>(std::static_pointer_cast<DataView>(view)->get_source()))
            media.push_back(source);
    }
    return media;
}

// Accepts media and views of media mixed in one list, keeping their order. Each object is tried as
// a media first and then as a view, and anything else is dropped silently.
MediaSourceList MediaViewSet::media_of(const DataObjectList &objects) {
    MediaSourceList media;
    media.reserve(objects.size());
    for (const std::shared_ptr<DataObject> &object : objects) {
        std::shared_ptr<MediaSource> source = std::dynamic_pointer_cast<MediaSource>(object);
        if (!source) {
            if (auto view = std::dynamic_pointer_cast<DataView>(object))
                source = std::dynamic_pointer_cast<MediaSource>(view->get_source());
        }
        if (source)
            media.push_back(source);
    }
    return media;
}
