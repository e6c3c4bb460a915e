/*
 * Keeps records of files taken out of the library, as catalogue rows and as in-memory sources
 * found by path. Tombstone::init() creates tombstone_global and loads the rows into it; the
 * collection's notify_items_* overrides then keep its path map in step with additions, removals
 * and moves. Entombing drops older records of the same files before it writes the new rows and
 * adds their sources in one batch. Resurrecting goes the other way, through destroy(), which
 * deletes the row. A scan walks a snapshot of the tombstones in asynchronous steps, collects marks
 * and resurrects the marked ones together at its end.
 */
#include "Tombstone.h"

#include <gio/gio.h>
#include <glibmm/main.h>

#include "AppWindow.h"
#include "Debug.h"
#include "DirectoryMonitor.h"
#include "MediaDataRepresentation.h"
#include "core/Alteration.h"
#include "core/Util.h"
#include "db/DatabaseTable.h"
#include "db/TombstoneTable.h"

namespace {

constexpr const char LOG_PREFIX[] = "Tombstone";

std::shared_ptr<TombstoneSourceCollection> the_tombstones;

// The key is the path, not the Gio::File object, so two separate objects for one path reach the
// same map entry. A null file gives an empty key.
std::string key_of(const Glib::RefPtr<Gio::File> &file) {
    return file ? file->get_path() : std::string();
}

// Tombstone stores a missing MD5 as an empty string, so both forms have to be folded into one
// before they are returned or compared.
std::optional<std::string> none_if_empty(const std::optional<std::string> &md5) {
    if (!md5 || md5->empty())
        return std::nullopt;
    return md5;
}

} // namespace

std::shared_ptr<TombstoneSourceCollection> tombstone_global;

namespace tombstone_reason {

int32_t serialize(TombstoneReason reason) {
    return static_cast<int32_t>(reason);
}

TombstoneReason unserialize(int32_t value) {
    return value == static_cast<int32_t>(TombstoneReason::AUTO_DETECTED_DUPLICATE)
               ? TombstoneReason::AUTO_DETECTED_DUPLICATE
               : TombstoneReason::REMOVED_BY_USER;
}

} // namespace tombstone_reason

std::shared_ptr<TombstonedFile> TombstonedFile::create(const Glib::RefPtr<Gio::File> &file, int64_t filesize,
                                                       const std::optional<std::string> &md5) {
    CHECK_OR_RETURN_VAL(file, nullptr);
    auto made = std::make_shared<TombstonedFile>();
    made->file = file;
    made->filesize = filesize;
    made->md5 = md5;
    return made;
}

Tombstone::Tombstone(const TombstoneRow &row)
    : DataSource(row.id.id), id_(row.id.id), filepath_(row.filepath), filesize_(row.filesize),
      md5_(row.md5.value_or("")), time_created_(row.time_created), reason_(row.reason) {}

Tombstone::~Tombstone() = default;

std::shared_ptr<Tombstone> Tombstone::create(const TombstoneRow &row) {
    // The constructor is private, which std::make_shared cannot reach, hence the explicit new.
    return std::shared_ptr<Tombstone>(new Tombstone(row));
}

int64_t Tombstone::get_instance_id() const {
    return id_;
}

std::string Tombstone::get_name() const {
    return filepath_;
}

std::string Tombstone::to_string() const {
    return "Tombstone " + get_name();
}

TombstoneID Tombstone::get_tombstone_id() const {
    return TombstoneID(id_);
}

Glib::RefPtr<Gio::File> Tombstone::get_file() const {
    // Built from the path on first use and then kept. move() replaces it together with filepath_,
    // so the two always name the same file.
    if (!file_)
        file_ = Gio::File::create_for_path(filepath_);
    return file_;
}

std::optional<std::string> Tombstone::get_md5() const {
    return none_if_empty(md5_);
}

bool Tombstone::matches(const Glib::RefPtr<Gio::File> &file, int64_t filesize,
                        const std::optional<std::string> &md5) const {
    // Both MD5s pass through none_if_empty: a stored "" matches a passed nullopt, but not a passed
    // "ab12". The null test on file has to stand before equal().
    return filesize_ == filesize && get_md5() == none_if_empty(md5) && file && get_file()->equal(file);
}

void Tombstone::destroy() {
    try {
        // The row goes first, while the id is still at hand. An error here does not skip
        // DataSource::destroy() below, as long as database_error() returns.
        TombstoneTable::get_instance()->remove(get_tombstone_id());
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    DataSource::destroy();
}

void Tombstone::move(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    // Copied before filepath_ is overwritten: the collection needs the old path to find the map
    // entry it has to drop.
    const std::string old_path = filepath_;
    try {
        TombstoneTable::get_instance()->update_file(get_tombstone_id(), file->get_path());
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    filepath_ = file->get_path();
    file_ = file;
    // Sent only after filepath_ and file_ hold the new location, because notify_items_altered()
    // reads get_file() to make the new key.
    notify_altered(Alteration::create("file", old_path));
}

void Tombstone::init() {
    // Created before the rows are read, so that a failed read leaves an empty collection rather
    // than a null pointer.
    tombstone_global = TombstoneSourceCollection::create();
    std::vector<TombstoneRow> rows;
    try {
        rows = TombstoneTable::get_instance()->fetch_all();
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    DataObjectList tombstones;
    tombstones.reserve(rows.size());
    for (const TombstoneRow &row : rows)
        tombstones.push_back(create(row));
    tombstone_global->add_many(tombstones);
}

// Leaves tombstone_global set; a later init() replaces it with a fresh collection.
void Tombstone::terminate() {}

void Tombstone::entomb_many_files(const std::vector<std::shared_ptr<TombstonedFile>> &files, TombstoneReason reason) {
    // Earlier tombstones of these files are replaced; their files stay as they are.
    if (tombstone_global) {
        // Old tombstones are gathered first and destroyed in one call. Without a collection this
        // part is skipped, yet the rows below are still written, and a later init() loads them.
        std::shared_ptr<Marker> marker = tombstone_global->start_marking();
        for (const std::shared_ptr<TombstonedFile> &file : files) {
            if (std::shared_ptr<Tombstone> old = tombstone_global->locate(file->file))
                marker->mark(old);
        }
        if (marker->get_count() > 0)
            tombstone_global->destroy_marked(marker, false);
    }

    DataObjectList added;
    TombstoneTable *table = TombstoneTable::get_instance();
    for (const std::shared_ptr<TombstonedFile> &file : files)
        added.push_back(create(table->add(file->file->get_path(), file->filesize, file->md5, reason)));
    if (tombstone_global)
        tombstone_global->add_many(added);
}

void Tombstone::entomb_many_sources(const std::vector<std::shared_ptr<MediaSource>> &sources, TombstoneReason reason) {
    // The backing files of all the media are flattened into one list, so that replacing old
    // tombstones and adding new ones happens once for the whole call.
    std::vector<std::shared_ptr<TombstonedFile>> files;
    for (const std::shared_ptr<MediaSource> &source : sources) {
        for (const std::shared_ptr<BackingFileState> &state : source->get_backing_files_state())
            files.push_back(TombstonedFile::create(state->get_file(), state->filesize, state->md5));
    }
    entomb_many_files(files, reason);
}

TombstoneSourceCollection::TombstoneSourceCollection()
    : DatabaseSourceCollection("Tombstones", [](const DataSource &source) {
          // The cast is unchecked: it relies on the collection holding nothing but Tombstone
          // objects, the type holds_type_of_source() tests for.
          return static_cast<const Tombstone &>(source).get_tombstone_id().id;
      }) {}

TombstoneSourceCollection::~TombstoneSourceCollection() = default;

std::shared_ptr<TombstoneSourceCollection> TombstoneSourceCollection::create() {
    return std::shared_ptr<TombstoneSourceCollection>(new TombstoneSourceCollection());
}

bool TombstoneSourceCollection::holds_type_of_source(const DataSource &source) const {
    return dynamic_cast<const Tombstone *>(&source) != nullptr;
}

// Answers from the path map alone, without asking the catalogue or the disk; nullptr means that no
// tombstone is known for the path.
std::shared_ptr<Tombstone> TombstoneSourceCollection::locate(const Glib::RefPtr<Gio::File> &file) const {
    CHECK_OR_RETURN_VAL(file, nullptr);
    auto it = file_map_.find(key_of(file));
    return it == file_map_.end() ? nullptr : it->second;
}

void TombstoneSourceCollection::notify_items_added(const DataObjectList &added) {
    // The map is updated before the base class is told, so code it notifies can already locate()
    // the new tombstones. If two share a path, the later one takes the entry.
    for (const std::shared_ptr<DataObject> &object : added) {
        if (auto tombstone = std::dynamic_pointer_cast<Tombstone>(object))
            file_map_[key_of(tombstone->get_file())] = tombstone;
    }
    DatabaseSourceCollection::notify_items_added(added);
}

void TombstoneSourceCollection::notify_items_removed(const DataObjectList &removed) {
    for (const std::shared_ptr<DataObject> &object : removed) {
        if (auto tombstone = std::dynamic_pointer_cast<Tombstone>(object)) {
            auto it = file_map_.find(key_of(tombstone->get_file()));
            // The entry may belong to another tombstone by now. If A and then B were added for
            // /p/a.jpg, the entry is B's, and removing A must leave it in place.
            if (it != file_map_.end() && it->second == tombstone)
                file_map_.erase(it);
        }
    }
    DatabaseSourceCollection::notify_items_removed(removed);
}

void TombstoneSourceCollection::notify_items_altered(const AlterationMap &items) {
    for (const auto &[object, alteration] : items) {
        auto tombstone = std::dynamic_pointer_cast<Tombstone>(object);
        if (!tombstone || !alteration->has_subject("file"))
            continue;
        // The first detail is the old path that move() put there. A move from /a.jpg to /b.jpg
        // erases the /a.jpg entry and then writes /b.jpg.
        std::optional<std::vector<std::string>> details = alteration->get_details("file");
        if (details && !details->empty()) {
            auto it = file_map_.find(details->front());
            // Guards against swapped paths. When A moves from a to b and then B from b to a, entry
            // b already belongs to A as B is handled, so it must not be erased.
            if (it != file_map_.end() && it->second == tombstone)
                file_map_.erase(it);
        }
        file_map_[key_of(tombstone->get_file())] = tombstone;
    }
    DatabaseSourceCollection::notify_items_altered(items);
}

void TombstoneSourceCollection::resurrect(const std::shared_ptr<Tombstone> &tombstone) {
    CHECK_OR_RETURN(tombstone);
    // As in entomb_many_files(), the false leaves the file itself alone; only its record goes.
    destroy_marked(mark(tombstone), false);
}

void TombstoneSourceCollection::resurrect_many(const std::vector<std::shared_ptr<Tombstone>> &tombstones) {
    std::shared_ptr<Marker> marker = start_marking();
    for (const std::shared_ptr<Tombstone> &tombstone : tombstones)
        marker->mark(tombstone);
    // The freeze encloses the transaction and the thaw comes after the commit, so observers hear
    // of the removals once the catalogue work is over. The thaw is also reached when a commit
    // error was reported and database_error() returned; otherwise notifications would stay frozen.
    freeze_notifications();
    DatabaseTable::begin_transaction();
    destroy_marked(marker, false);
    try {
        DatabaseTable::commit_transaction();
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    thaw_notifications();
}

namespace {

// The walk of one scan, kept alive by its pending step.
struct TombstoneScan {
    // Shared ownership keeps the collection alive while a query or idle step is pending.
    std::shared_ptr<TombstoneSourceCollection> collection;
    std::shared_ptr<DirectoryMonitor> monitor;
    Glib::RefPtr<Gio::Cancellable> cancellable;
    std::shared_ptr<Marker> marker;
    // A snapshot taken at launch, so changes to the collection between steps do not disturb the
    // index `next`.
    std::vector<std::shared_ptr<Tombstone>> tombstones;
    size_t next = 0;
};

void scan_step(TombstoneScan *scan);

void scan_finish(TombstoneScan *scan) {
    // Takes ownership, so the scan is freed on both ways out. No caller may touch it after this
    // call.
    std::unique_ptr<TombstoneScan> owned(scan);
    if (scan->marker->get_count() == 0)
        return;
    LOG_DEBUG("Resurrecting %d tombstones with no backing file", scan->marker->get_count());
    // One transaction covers all the removals of the scan; the return above avoids opening one
    // when nothing was marked.
    DatabaseTable::begin_transaction();
    scan->collection->destroy_marked(scan->marker, false);
    try {
        DatabaseTable::commit_transaction();
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
}

void scan_next(TombstoneScan *scan) {
    scan->next++;
    // Going through the idle queue instead of calling scan_step() directly lets the main loop run
    // between files, and keeps a long run of files known to the monitor from nesting ever deeper
    // calls.
    Glib::signal_idle().connect_once([scan] { ORV_GUARDED_VOID(scan_step(scan);); }, Glib::PRIORITY_DEFAULT_IDLE);
}

void on_queried(GObject *source, GAsyncResult *result, gpointer data) {
    auto *scan = static_cast<TombstoneScan *>(data);
    ORV_GUARDED_VOID({
        GError *error = nullptr;
        GFileInfo *info = g_file_query_info_finish(G_FILE(source), result, &error);
        if (info != nullptr) {
            // That the query succeeded is the whole answer: the file exists, so its tombstone
            // stays unmarked and the info is just released.
            g_object_unref(info);
        } else {
            // Worked out before g_error_free(), because the result is needed again after the error
            // is gone.
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (!cancelled && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) {
                gchar *path = g_file_get_path(G_FILE(source));
                LOG_WARNING("Unable to check for existance of tombstoned file %s: %s", path, error->message);
                g_free(path);
            }
            g_error_free(error);
            if (cancelled) {
                // Cancelling ends the walk but keeps its findings: if the fifth query is cancelled
                // after two marks, those two tombstones are still resurrected.
                scan_finish(scan);
                return;
            }
            // The walk is over the tombstones of its start: one resurrected since
            // (by the deletion of its file, say) is passed over.
            const std::shared_ptr<Tombstone> &tombstone = scan->tombstones[scan->next];
            if (scan->collection->contains(tombstone))
                scan->marker->mark(tombstone);
        }
        scan_next(scan);
    });
}

void scan_step(TombstoneScan *scan) {
    // Tested before any access, so an empty collection finishes at once, inside launch_scan().
    if (scan->next >= scan->tombstones.size()) {
        scan_finish(scan);
        return;
    }
    const std::shared_ptr<Tombstone> &tombstone = scan->tombstones[scan->next];
    // A file the monitor knows is present, so the disk query is spared and the tombstone stays
    // unmarked.
    if (scan->monitor && scan->monitor->get_file_info(tombstone->get_file())) {
        scan_next(scan);
        return;
    }
    // Control continues in on_queried(), which receives the scan as its data. Symbolic links are
    // not followed, so a link whose target is gone still counts as an existing file.
    g_file_query_info_async(tombstone->get_file()->gobj(), G_FILE_ATTRIBUTE_STANDARD_NAME,
                            G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, 300,
                            scan->cancellable ? scan->cancellable->gobj() : nullptr, &on_queried, scan);
}

} // namespace

void TombstoneSourceCollection::launch_scan(const std::shared_ptr<DirectoryMonitor> &monitor,
                                            const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    // A raw pointer because ownership travels with the single pending step, through idle callbacks
    // and GIO queries, until scan_finish() deletes it.
    auto *scan = new TombstoneScan();
    // Needs a collection already owned by a shared_ptr, which create() guarantees.
    scan->collection = std::static_pointer_cast<TombstoneSourceCollection>(shared_from_this());
    scan->monitor = monitor;
    scan->cancellable = cancellable;
    scan->marker = start_marking();
    for (const std::shared_ptr<DataObject> &object : get_all())
        scan->tombstones.push_back(std::static_pointer_cast<Tombstone>(object));
    scan_step(scan);
}
