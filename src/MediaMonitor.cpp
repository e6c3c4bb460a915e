/*
 * Collects changes to media in pending records and writes them to the collection in batches from a
 * timer. The update_ methods fetch or create a medium's record and call its setters, which end in
 * changed() so that the holding monitor can refresh idle_ and by_pending_file_. A flush picks the
 * records with work, runs process_updates inside one transaction, then drops the records that were
 * idle when it began. Both lookups hold bare pointers that pending_ keeps valid, so release_record
 * has to run for a record that leaves the map.
 */
#include "MediaMonitor.h"

#include <glibmm/main.h>
#include <glibmm/timer.h>

#include "AppWindow.h"
#include "Debug.h"
#include "core/DataSource.h"
#include "db/DatabaseTable.h"
#include "util/File.h"

static constexpr const char LOG_PREFIX[] = "MediaMonitor";

// ---- MonitorableUpdates ----

std::shared_ptr<MonitorableUpdates> MonitorableUpdates::create(const std::shared_ptr<Monitorable> &monitorable) {
    CHECK_OR_RETURN_VAL(monitorable != nullptr, nullptr);
    // make_shared cannot reach the protected constructor, hence the plain new.
    return std::shared_ptr<MonitorableUpdates>(new MonitorableUpdates(monitorable));
}

MonitorableUpdates::MonitorableUpdates(std::shared_ptr<Monitorable> monitorable)
    : monitorable_(std::move(monitorable)) {}

MonitorableUpdates::~MonitorableUpdates() = default;

bool MonitorableUpdates::is_in_alteration() const {
    return master_in_alteration_;
}

void MonitorableUpdates::set_master_file(const Glib::RefPtr<Gio::File> &file) {
    master_file_ = file;
    // Only a present file sets the mark. process_updates clears the file before it looks at the
    // marks, and marking online there too would turn a pending offline mark into an online one.
    if (file)
        mark_online();
    changed();
}

// The online mark set here is written and reset by a flush, but the flag itself stays. It keeps
// the record from counting as all updated until null information or mark_offline clears it.
void MonitorableUpdates::set_master_file_info_altered(bool altered) {
    master_file_info_altered_ = altered;
    if (altered)
        mark_online();
    changed();
}

void MonitorableUpdates::set_master_file_info(const Glib::RefPtr<Gio::FileInfo> &info) {
    master_file_info_ = info;
    // process_updates passes null once it has taken the information, and that ends the altered
    // state.
    if (!info)
        set_master_file_info_altered(false);
    changed();
}

void MonitorableUpdates::set_master_in_alteration(bool in_alteration) {
    master_in_alteration_ = in_alteration;
    changed();
}

// The monitor is told after each step, so a record whose only work was the alteration may enter
// idle_ after the first call and leave it again with the next. That does no harm, because a report
// only refiles the record and never drops it. The medium ends up online even when info is null.
void MonitorableUpdates::set_master_alterations_complete(const Glib::RefPtr<Gio::FileInfo> &info) {
    set_master_in_alteration(false);
    set_master_file_info(info);
    mark_online();
    changed();
}

// Sets the fields directly, so the monitor hears once, about the final state. This method and
// mark_online each clear the other's mark, so a record never carries both.
void MonitorableUpdates::mark_offline() {
    master_file_info_altered_ = false;
    online_ = false;
    master_file_info_.reset();
    master_in_alteration_ = false;
    offline_ = true;
    changed();
}

void MonitorableUpdates::mark_online() {
    online_ = true;
    offline_ = false;
    changed();
}

void MonitorableUpdates::reset_online_offline() {
    online_ = false;
    offline_ = false;
    changed();
}

bool MonitorableUpdates::is_all_updated() const {
    return !master_file_ && !master_file_info_ && !master_file_info_altered_ && !master_in_alteration_ && !online_ &&
           !offline_;
}

const Glib::RefPtr<Gio::File> &MonitorableUpdates::get_pending_second_file() const {
    // A static empty pointer gives the method something to return by reference, as this class has
    // no second file.
    static const Glib::RefPtr<Gio::File> none;
    return none;
}

bool MonitorableUpdates::has_pending_file(const Glib::RefPtr<Gio::File> &file) const {
    return file_equal(master_file_, file) || file_equal(get_pending_second_file(), file);
}

void MonitorableUpdates::changed() {
    // A record without a holder, before fetch_updates has filed it or after release_record,
    // changes without telling anyone.
    if (holder_)
        holder_->note_record_changed(*this);
}

// ---- MediaMonitor ----

MediaMonitor::MediaMonitor(std::shared_ptr<MediaSourceCollection> collection,
                           Glib::RefPtr<Gio::Cancellable> cancellable)
    : collection_(std::move(collection)), cancellable_(std::move(cancellable)) {
    if (collection_) {
        // The handlers capture this as a bare pointer and do not keep the monitor alive, which is
        // why the destructor has to disconnect them.
        item_destroyed_ = collection_->signal_item_destroyed().connect(
            [this](const std::shared_ptr<DataSource> &source) { on_media_source_destroyed(source); });
        unlinked_destroyed_ = collection_->signal_unlinked_destroyed().connect(
            [this](const std::shared_ptr<DataSource> &source) { on_media_source_destroyed(source); });
    }
}

MediaMonitor::~MediaMonitor() {
    item_destroyed_.disconnect();
    unlinked_destroyed_.disconnect();
    flush_timer_.disconnect();
    // A record someone still holds no longer reports here.
    for (const auto &entry : pending_)
        entry.second->holder_ = nullptr;
}

// Brings both lookups in line with a held record after a change. The pending files are compared as
// pointers with those last indexed, so a change that leaves them alone, such as an online mark,
// costs no hashing.
void MediaMonitor::note_record_changed(MonitorableUpdates &record) {
    if (record.indexed_files_[0] != record.master_file_ || record.indexed_files_[1] != record.get_pending_second_file()) {
        unindex_pending_files(record);
        index_pending_files(record);
    }
    // Both tests are virtual, so a derived record with work of its own can stay out of idle_ while
    // the base fields are empty.
    const bool idle = !record.is_in_alteration() && record.is_all_updated();
    if (idle == record.idle_)
        return;
    // idle_ is touched only when the state flips. A new base record goes in when fetch_updates
    // first reports it, and a following mark_online takes it out again.
    record.idle_ = idle;
    if (idle)
        idle_.insert(&record);
    else
        idle_.erase(&record);
}

void MediaMonitor::index_pending_files(MonitorableUpdates &record) {
    // The indexed files are remembered in the record because, by the time it is unindexed,
    // master_file_ already holds the new value and the old key could not be found from it.
    record.indexed_files_[0] = record.master_file_;
    record.indexed_files_[1] = record.get_pending_second_file();
    for (int slot = 0; slot < 2; ++slot) {
        const Glib::RefPtr<Gio::File> &file = record.indexed_files_[slot];
        // A record carrying one file in both places is filed once.
        if (file && (slot == 0 || file != record.indexed_files_[0]))
            by_pending_file_.emplace(file_hash(file), &record);
    }
}

void MediaMonitor::unindex_pending_files(MonitorableUpdates &record) {
    for (int slot = 0; slot < 2; ++slot) {
        const Glib::RefPtr<Gio::File> &file = record.indexed_files_[slot];
        if (!file || (slot == 1 && file == record.indexed_files_[0]))
            continue;
        // The range can also hold other records, either moving to the same file or sharing its
        // hash, so the entry is chosen by its record. Should both files of one record share a
        // hash, each slot removes one of the two entries.
        auto [first, last] = by_pending_file_.equal_range(file_hash(file));
        for (auto it = first; it != last; ++it) {
            if (it->second == &record) {
                by_pending_file_.erase(it);
                // Erasing invalidates the iterator, so the loop must stop here; one slot has one
                // entry to remove.
                break;
            }
        }
    }
    record.indexed_files_[0].reset();
    record.indexed_files_[1].reset();
}

std::shared_ptr<MonitorableUpdates>
MediaMonitor::find_updates_by_pending_file(const Glib::RefPtr<Gio::File> &file) const {
    if (!file)
        return nullptr;
    auto [first, last] = by_pending_file_.equal_range(file_hash(file));
    MonitorableUpdates *found = nullptr;
    for (auto it = first; it != last; ++it) {
        // An equal hash is only a hint, so the files themselves are compared before the record
        // counts.
        if (!it->second->has_pending_file(file))
            continue;
        // One record can appear twice in the range through its two slots; only a second, different
        // record makes the answer ambiguous.
        if (found && found != it->second) {
            // Several media are moving to one file: the first in the map's
            // order answers, as a walk over the records would find it.
            for (const auto &entry : pending_) {
                if (entry.second->has_pending_file(file))
                    return entry.second;
            }
        }
        found = it->second;
    }
    if (!found)
        return nullptr;
    // The index holds bare pointers, so the owning shared_ptr is fetched from pending_ through the
    // record's medium.
    auto it = pending_.find(found->monitorable_);
    return it != pending_.end() ? it->second : nullptr;
}

// Removes the bare pointers to the record from both lookups and cuts its way back to the monitor.
// It must run while the record is still alive; afterwards its setters no longer reach the monitor.
void MediaMonitor::release_record(MonitorableUpdates &record) {
    unindex_pending_files(record);
    if (record.idle_)
        idle_.erase(&record);
    record.idle_ = false;
    record.holder_ = nullptr;
}

void MediaMonitor::clear_pending() {
    // All records are released before the map is emptied, since emptying it may destroy records
    // the lookups would still point to.
    for (const auto &entry : pending_)
        release_record(*entry.second);
    pending_.clear();
}

void MediaMonitor::start_flush_timer() {
    // The callback's copy of self keeps the monitor alive until on_flush_pending_updates returns
    // false. shared_from_this needs a monitor already owned by a shared_ptr, so this cannot be
    // called from a constructor.
    std::shared_ptr<MediaMonitor> self = shared_from_this();
    flush_timer_ =
        Glib::signal_timeout().connect([self] { return ORV_GUARDED(false, return self->on_flush_pending_updates();); },
                                       FLUSH_PENDING_UPDATES_MSEC, 300);
}

void MediaMonitor::close() {}

std::string MediaMonitor::to_string() const {
    std::shared_ptr<MediaSourceCollection> collection = get_media_source_collection();
    return "MediaMonitor for " + (collection ? collection->to_string() : std::string("(none)"));
}

std::shared_ptr<MonitorableUpdates> MediaMonitor::create_updates(const std::shared_ptr<Monitorable> &monitorable) {
    return MonitorableUpdates::create(monitorable);
}

void MediaMonitor::on_media_source_destroyed(const std::shared_ptr<DataSource> &source) {
    if (auto monitorable = std::dynamic_pointer_cast<Monitorable>(source))
        remove_updates(monitorable);
}

void MediaMonitor::notify_discovery_started() {}

std::vector<Glib::RefPtr<Gio::File>> MediaMonitor::get_auxilliary_backing_files(const std::shared_ptr<Monitorable> &) {
    return {};
}

void MediaMonitor::update_backing_file_info(const std::shared_ptr<Monitorable> &, const Glib::RefPtr<Gio::File> &,
                                            const Glib::RefPtr<Gio::FileInfo> &) {}

void MediaMonitor::notify_discovery_completing() {}

std::vector<std::shared_ptr<Monitorable>> MediaMonitor::get_monitorables() const {
    // The result is a copy, so a caller may fetch or remove records while walking it.
    std::vector<std::shared_ptr<Monitorable>> list;
    list.reserve(pending_.size());
    for (const auto &entry : pending_)
        list.push_back(entry.first);
    return list;
}

std::shared_ptr<MonitorableUpdates> MediaMonitor::fetch_updates(const std::shared_ptr<Monitorable> &monitorable) {
    CHECK_OR_RETURN_VAL(monitorable != nullptr, nullptr);
    auto it = pending_.find(monitorable);
    if (it != pending_.end())
        return it->second;
    // create_updates is virtual, so a derived monitor can supply its own kind of record.
    std::shared_ptr<MonitorableUpdates> updates = create_updates(monitorable);
    CHECK_OR_RETURN_VAL(updates != nullptr, nullptr);
    pending_.emplace(monitorable, updates);
    // The holder is set before the first report, so that later setters reach this monitor. A
    // record that still has no work when the next flush starts is dropped by it.
    updates->holder_ = this;
    note_record_changed(*updates);
    return updates;
}

std::shared_ptr<MonitorableUpdates>
MediaMonitor::get_existing_updates(const std::shared_ptr<Monitorable> &monitorable) const {
    auto it = pending_.find(monitorable);
    return it != pending_.end() ? it->second : nullptr;
}

void MediaMonitor::remove_updates(const std::shared_ptr<Monitorable> &monitorable) {
    auto it = pending_.find(monitorable);
    if (it == pending_.end())
        return;
    // The record may be the last hold on the medium: the map entry goes first.
    std::shared_ptr<MonitorableUpdates> updates = std::move(it->second);
    pending_.erase(it);
    // The local pointer keeps the record alive until the lookups no longer refer to it.
    release_record(*updates);
}

// A pending record answers from its own marks, and the medium is asked only when there is no
// record. With a record that carries neither mark, for example one that is only in alteration,
// both this method and is_offline return false.
bool MediaMonitor::is_online(const std::shared_ptr<Monitorable> &monitorable) const {
    CHECK_OR_RETURN_VAL(monitorable != nullptr, false);
    if (std::shared_ptr<MonitorableUpdates> updates = get_existing_updates(monitorable))
        return updates->is_set_online();
    return !monitorable->is_offline();
}

bool MediaMonitor::is_offline(const std::shared_ptr<Monitorable> &monitorable) const {
    CHECK_OR_RETURN_VAL(monitorable != nullptr, false);
    if (std::shared_ptr<MonitorableUpdates> updates = get_existing_updates(monitorable))
        return updates->is_set_offline();
    return monitorable->is_offline();
}

// A pending move answers first, so callers see the new location before a flush has written it.
// Without one, the medium is asked, which requires it to be a MediaSource as well.
Glib::RefPtr<Gio::File> MediaMonitor::get_master_file(const std::shared_ptr<Monitorable> &monitorable) const {
    CHECK_OR_RETURN_VAL(monitorable != nullptr, Glib::RefPtr<Gio::File>());
    std::shared_ptr<MonitorableUpdates> updates = get_existing_updates(monitorable);
    if (updates && updates->get_master_file())
        return updates->get_master_file();
    auto media = std::dynamic_pointer_cast<MediaSource>(monitorable);
    CHECK_OR_RETURN_VAL(media != nullptr, Glib::RefPtr<Gio::File>());
    return media->get_master_file();
}

// fetch_updates returns null for a null medium, so this and the following update methods then do
// nothing.
void MediaMonitor::update_master_file(const std::shared_ptr<Monitorable> &monitorable,
                                      const Glib::RefPtr<Gio::File> &file) {
    if (auto updates = fetch_updates(monitorable))
        updates->set_master_file(file);
}

void MediaMonitor::update_master_file_info_altered(const std::shared_ptr<Monitorable> &monitorable) {
    if (auto updates = fetch_updates(monitorable))
        updates->set_master_file_info_altered(true);
}

void MediaMonitor::update_master_file_in_alteration(const std::shared_ptr<Monitorable> &monitorable,
                                                    bool in_alteration) {
    if (auto updates = fetch_updates(monitorable))
        updates->set_master_in_alteration(in_alteration);
}

void MediaMonitor::update_master_file_alterations_completed(const std::shared_ptr<Monitorable> &monitorable,
                                                            const Glib::RefPtr<Gio::FileInfo> &info) {
    if (auto updates = fetch_updates(monitorable))
        updates->set_master_alterations_complete(info);
}

void MediaMonitor::update_online(const std::shared_ptr<Monitorable> &monitorable) {
    if (auto updates = fetch_updates(monitorable))
        updates->mark_online();
}

// The later mark wins: update_online followed by update_offline before a flush leaves a single
// offline mark, which counts as one operation.
void MediaMonitor::update_offline(const std::shared_ptr<Monitorable> &monitorable) {
    if (auto updates = fetch_updates(monitorable))
        updates->mark_offline();
}

bool MediaMonitor::on_flush_pending_updates() {
    if (cancellable_ && cancellable_->is_cancelled()) {
        // Returning false already ends the timer, so the connection is only forgotten here.
        flush_timer_ = sigc::connection();
        background_checkpoints_.reset();
        return false;
    }
    // The library closed before this monitor: there is nothing left to write its
    // records to, and the timer lets the monitor go.
    if (!get_media_source_collection()) {
        clear_pending();
        background_checkpoints_.reset();
        flush_timer_ = sigc::connection();
        return false;
    }
    if (pending_.empty())
        return true;

    Glib::Timer timer;
    // The records with nothing left to do are dropped once the writes are done,
    // whatever the writes do to them meanwhile.
    std::vector<std::shared_ptr<Monitorable>> remove;
    remove.reserve(idle_.size());
    // The media are copied out because remove_updates erases from idle_, which would upset a walk
    // over the set itself.
    for (MonitorableUpdates *updates : idle_)
        remove.push_back(updates->get_monitorable());
    // The records to write, in map order, as far as the walks of process_updates
    // can go: each record with a master change counts at least one operation, so
    // the walks stop at the latest after the hundredth of them.
    UpdatesList process;
    int master_changes = 0;
    for (auto it = pending_.begin(); it != pending_.end() && master_changes < MAX_OPERATIONS_PER_CYCLE; ++it) {
        const std::shared_ptr<MonitorableUpdates> &updates = it->second;
        if (updates->is_in_alteration() || updates->is_all_updated())
            continue;
        process.push_back(updates);
        // A record without a master change, such as one with only the altered flag left, is handed
        // over too but does not count towards the limit, as the base walk adds no operation for
        // it.
        if (updates->has_master_changes())
            master_changes++;
    }

    int op_count = 0;
    if (!process.empty()) {
        // Taken by the first flush that has something to write and kept over the following ones
        // until no record is pending.
        if (!background_checkpoints_)
            background_checkpoints_ = DatabaseTable::checkpoint_in_background();
        std::shared_ptr<TransactionController> controller = get_media_source_collection()->get_transaction_controller();
        try {
            // This outer level makes the levels opened by the batch calls of Monitorable nest
            // inside it, so one flush is one transaction.
            controller->begin();
            process_updates(process, controller, op_count);
            // Reached only when process_updates has not thrown, so a batch that failed halfway is
            // not committed here.
            controller->commit();
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        } catch (const Glib::Error &err) {
            AppWindow::panic(Glib::ustring::compose("Unable to process monitoring updates: %1", err.what()));
        }
    }

    // A record finished in this flush is dropped by the next. For a moved file, the first flush
    // writes the new file and the online mark, two operations, and leaves the record idle; the
    // next finds it in idle_ and removes it.
    for (const std::shared_ptr<Monitorable> &monitorable : remove)
        remove_updates(monitorable);
    if (pending_.empty())
        background_checkpoints_.reset();

    double elapsed = timer.elapsed();
    if (elapsed > 0.01 || op_count > 0)
        mdbg(to_string() + ": " + std::to_string(op_count) + " operations in " + std::to_string(elapsed) + "s");
    return true;
}

// Gathers the changes into batches, clearing them from the records as it goes, and then writes the
// batches. The limit is tested between records, never within one: a count of 99 lets one more
// record in, and with a file, information and a mark it ends at 102. Records after that keep their
// changes for a later flush.
void MediaMonitor::process_updates(const UpdatesList &updates, const std::shared_ptr<TransactionController> &controller,
                                   int &op_count) {
    std::unique_ptr<Monitorable::FileMap> files;
    std::unique_ptr<Monitorable::FileInfoMap> infos;
    std::unique_ptr<std::vector<std::shared_ptr<Monitorable>>> online;
    std::unique_ptr<std::vector<std::shared_ptr<Monitorable>>> offline;
    for (const std::shared_ptr<MonitorableUpdates> &record : updates) {
        if (op_count >= MAX_OPERATIONS_PER_CYCLE)
            break;
        const std::shared_ptr<Monitorable> &monitorable = record->get_monitorable();
        if (record->get_master_file()) {
            // A batch is created on first use, so a null pointer means there is nothing of that
            // kind to write.
            if (!files)
                files = std::make_unique<Monitorable::FileMap>();
            (*files)[monitorable] = record->get_master_file();
            // Clearing through the setter also takes the file out of by_pending_file_, so a search
            // no longer finds this record by it.
            record->set_master_file({});
            op_count++;
        }
        if (record->get_master_file_info()) {
            if (!infos)
                infos = std::make_unique<Monitorable::FileInfoMap>();
            (*infos)[monitorable] = record->get_master_file_info();
            record->set_master_file_info({});
            op_count++;
        }
        if (record->is_set_offline()) {
            if (!offline)
                offline = std::make_unique<std::vector<std::shared_ptr<Monitorable>>>();
            offline->push_back(monitorable);
            // Clears both marks, so at most one of the two mark blocks runs for a record.
            record->reset_online_offline();
            op_count++;
        }
        if (record->is_set_online()) {
            if (!online)
                online = std::make_unique<std::vector<std::shared_ptr<Monitorable>>>();
            online->push_back(monitorable);
            record->reset_online_offline();
            op_count++;
        }
    }
    // The records have been emptied by now, so a change reported to one of them while these calls
    // run counts as new work and stays pending for a later flush.
    if (files)
        Monitorable::set_many_master_file(*files, controller);
    if (infos)
        Monitorable::set_many_master_timestamp(*infos, controller);
    if (online || offline)
        Monitorable::mark_many_online_offline(online.get(), offline.get(), controller);
}
