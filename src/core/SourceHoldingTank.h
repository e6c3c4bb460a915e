// Sources that belong to a SourceCollection but must not be seen in it for now (the
// trash can, the offline bin, unlinked containers). A held source reports its
// changes to the tank, which asks its owner's check whether the source stays and
// relinks it into the collection when it does not.
#pragma once

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/DataCollection.h"
#include "core/DataSet.h"
#include "core/Util.h"
#include "util/PointerMap.h"

class Alteration;
class DataSource;
class SourceBacklink;
class SourceCollection;

// True keeps the source in the tank.
using SourceHoldingTankCheckToKeep =
    std::function<bool(const std::shared_ptr<DataSource> &source, const std::shared_ptr<Alteration> &alteration)>;

class SourceHoldingTank : public std::enable_shared_from_this<SourceHoldingTank> {
public:
    // The collection must outlive the tank (it usually owns it).
    static std::shared_ptr<SourceHoldingTank> create(const std::shared_ptr<SourceCollection> &sources,
                                                     SourceHoldingTankCheckToKeep check_to_keep);
    // Stops following the collection; the held sources lose their link to the tank.
    virtual ~SourceHoldingTank();
    SourceHoldingTank(const SourceHoldingTank &) = delete;
    SourceHoldingTank &operator=(const SourceHoldingTank &) = delete;

    int get_count() const;
    // The held sources in order of arrival.
    DataSet::View get_all() const;
    // Held, or being moved in right now.
    bool contains(const std::shared_ptr<DataSource> &source) const;
    // Out of the tank already and waiting for the collection's thaw to rejoin it.
    bool is_relinking(const DataSource &source) const;

    // Sources that are in no collection enter directly (at load).
    void add_many(const DataObjectList &sources);
    // Unlinks the members from the collection and holds them.
    void unlink_and_hold(const DataObjectList &sources);

    bool has_backlink(const SourceBacklink &backlink) const;
    void remove_backlink(const std::shared_ptr<SourceBacklink> &backlink);

    // Takes the listed held sources (or those waiting to rejoin the collection)
    // out and destroys each (deleting its backing first when asked); those whose
    // backing could not be deleted are appended to not_removed. The monitor hears
    // every step but cannot stop the walk.
    void destroy_orphans(const DataObjectList &sources, bool delete_backing, const ProgressMonitor &monitor = nullptr,
                         DataObjectList *not_removed = nullptr);

    // Every change of a held source comes here (from DataSource::notify_altered).
    void internal_notify_altered(DataSource &source, const std::shared_ptr<Alteration> &alteration);

    // Tells the sources of the tank and announces the change.
    virtual void notify_contents_altered(const DataObjectList *added, const DataObjectList *removed);

    // Added sources or nullptr, removed sources or nullptr.
    sigc::signal<void(const DataObjectList *, const DataObjectList *)> &signal_contents_altered() {
        return contents_altered_;
    }

protected:
    SourceHoldingTank(std::shared_ptr<SourceCollection> sources, SourceHoldingTankCheckToKeep check_to_keep);
    // Second phase of construction: follow the collection once the tank exists.
    void connect_to_collection();

    SourceCollection *get_sources() const { return sources_; }

private:
    void on_source_destroyed(const std::shared_ptr<DataSource> &source);
    void on_collection_thawed();
    void give_ordinals(const DataObjectList &sources);
    // Takes the sources that left while the collection was frozen out of the data
    // set, all in one pass.
    void purge_relinks() const;

    // Not owned: a collection that keeps tanks of its own (a trash can, an offline
    // bin) owns them, and every tank goes before its collection.
    SourceCollection *sources_;
    SourceHoldingTankCheckToKeep check_to_keep_;
    std::shared_ptr<DataSet> tank_;
    // Left the tank while the collection was frozen; relinked at its thaw, in order.
    // They count as gone at once, but leave the data set together, when the tank is
    // next looked at or at the thaw, so that a batch of n costs one pass rather than
    // n shifts of the whole set. relinks_[0, purged_) are out of the set already.
    DataObjectList relinks_;
    PointerMap<DataObject, bool> relinks_set_;
    mutable size_t purged_ = 0;
    // Being moved in by unlink_and_hold.
    PointerMap<DataObject, bool> unlinking_;
    int64_t ordinal_ = 0;

    sigc::connection item_destroyed_connection_;
    sigc::connection thawed_connection_;
    sigc::signal<void(const DataObjectList *, const DataObjectList *)> contents_altered_;
};
