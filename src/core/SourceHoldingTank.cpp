#include "core/SourceHoldingTank.h"

#include <algorithm>

#include "Debug.h"
#include "core/DataSource.h"
#include "core/SourceCollection.h"
#include "util/Cast.h"

namespace {

bool all_sources(const DataObjectList &objects) {
    for (const std::shared_ptr<DataObject> &object : objects) {
        if (!object || cast_by_kind<const DataSource>(*object) == nullptr)
            return false;
    }
    return true;
}

std::shared_ptr<DataSource> as_source(const std::shared_ptr<DataObject> &object) {
    return std::static_pointer_cast<DataSource>(object);
}

} // namespace

SourceHoldingTank::SourceHoldingTank(std::shared_ptr<SourceCollection> sources,
                                     SourceHoldingTankCheckToKeep check_to_keep)
    : sources_(sources.get()), check_to_keep_(std::move(check_to_keep)), tank_(DataSet::create()) {}

std::shared_ptr<SourceHoldingTank> SourceHoldingTank::create(const std::shared_ptr<SourceCollection> &sources,
                                                             SourceHoldingTankCheckToKeep check_to_keep) {
    CHECK_OR_RETURN_VAL(sources != nullptr, nullptr);
    CHECK_OR_RETURN_VAL(check_to_keep != nullptr, nullptr);
    std::shared_ptr<SourceHoldingTank> tank(new SourceHoldingTank(sources, std::move(check_to_keep)));
    tank->connect_to_collection();
    return tank;
}

void SourceHoldingTank::connect_to_collection() {
    // Both connections are cut in the destructor, so the raw this stays valid.
    item_destroyed_connection_ = sources_->signal_item_destroyed().connect(
        [this](const std::shared_ptr<DataSource> &source) { on_source_destroyed(source); });
    thawed_connection_ = sources_->signal_thawed().connect([this]() { on_collection_thawed(); });
}

SourceHoldingTank::~SourceHoldingTank() {
    item_destroyed_connection_.disconnect();
    thawed_connection_.disconnect();
    // Sources that outlive the tank (someone else still holds them) must not keep
    // pointing at it.
    for (const std::shared_ptr<DataObject> &object : tank_->get_all())
        as_source(object)->internal_drop_holding_tank();
    for (const std::shared_ptr<DataObject> &object : relinks_)
        as_source(object)->internal_drop_holding_tank();
}

int SourceHoldingTank::get_count() const {
    purge_relinks();
    return tank_->get_count();
}

DataSet::View SourceHoldingTank::get_all() const {
    purge_relinks();
    return tank_->get_all();
}

bool SourceHoldingTank::contains(const std::shared_ptr<DataSource> &source) const {
    CHECK_OR_RETURN_VAL(source != nullptr, false);
    if (unlinking_.count(source.get()) > 0)
        return true;
    return tank_->contains(source) && relinks_set_.count(source.get()) == 0;
}

bool SourceHoldingTank::is_relinking(const DataSource &source) const {
    return relinks_set_.count(&source) != 0;
}

void SourceHoldingTank::purge_relinks() const {
    if (purged_ == relinks_.size())
        return;
    // Mostly none of them is out yet: the list itself serves, without a copy.
    bool removed;
    if (purged_ == 0) {
        removed = tank_->remove_many(relinks_);
    } else {
        DataObjectList leaving(relinks_.begin() + static_cast<std::ptrdiff_t>(purged_), relinks_.end());
        removed = tank_->remove_many(leaving);
    }
    ORV_ASSERT_TEXT(removed, "removed");
    purged_ = relinks_.size();
}

void SourceHoldingTank::give_ordinals(const DataObjectList &sources) {
    for (const std::shared_ptr<DataObject> &source : sources)
        source->internal_set_ordinal(ordinal_++);
}

void SourceHoldingTank::add_many(const DataObjectList &sources) {
    CHECK_OR_RETURN(all_sources(sources));
    if (sources.empty())
        return;

    purge_relinks();
    give_ordinals(sources);
    bool added = tank_->add_many(sources);
    ORV_ASSERT_TEXT(added, "added");

    notify_contents_altered(&sources, nullptr);
}

void SourceHoldingTank::unlink_and_hold(const DataObjectList &sources) {
    CHECK_OR_RETURN(all_sources(sources));
    if (sources.empty())
        return;

    // From here until they are in the tank, contains() answers for them, so that
    // items-unlinking handlers already see them as held.
    bool repeated = false;
    for (const std::shared_ptr<DataObject> &source : sources) {
        bool &unlinking = unlinking_[source.get()];
        repeated = repeated || unlinking;
        unlinking = true;
    }

    // A list that names each source once is unlinked as it stands; the marker
    // serves a list with repeats, which it takes once each.
    if (repeated)
        sources_->unlink_marked(sources_->mark_many(sources));
    else
        sources_->unlink_members(sources);

    purge_relinks();
    give_ordinals(sources);
    bool added = tank_->add_many(sources);
    ORV_ASSERT_TEXT(added, "added");

    for (const std::shared_ptr<DataObject> &source : sources)
        unlinking_.erase(source.get());

    notify_contents_altered(&sources, nullptr);
}

bool SourceHoldingTank::has_backlink(const SourceBacklink &backlink) const {
    purge_relinks();
    for (const std::shared_ptr<DataObject> &object : tank_->get_all()) {
        if (as_source(object)->has_backlink(backlink))
            return true;
    }
    return false;
}

void SourceHoldingTank::remove_backlink(const std::shared_ptr<SourceBacklink> &backlink) {
    CHECK_OR_RETURN(backlink != nullptr);
    // A copy, so that whatever the commits set off cannot disturb the walk.
    purge_relinks();
    std::vector<std::shared_ptr<DataObject>> held = tank_->get_all().to_array();
    for (const std::shared_ptr<DataObject> &object : held)
        as_source(object)->remove_backlink(backlink);
}

void SourceHoldingTank::destroy_orphans(const DataObjectList &sources, bool delete_backing,
                                        const ProgressMonitor &monitor, DataObjectList *not_removed) {
    CHECK_OR_RETURN(all_sources(sources));
    if (sources.empty())
        return;

    // Keeps the sources alive through their destruction even when the caller's
    // list is the tank's own contents.
    DataObjectList list = sources;
    purge_relinks();
    for (const std::shared_ptr<DataObject> &source : list) {
        // One waiting to rejoin the collection at its thaw is out of the data set
        // already; it must not rejoin once destroyed.
        if (relinks_set_.erase(source.get()) > 0) {
            relinks_.erase(std::find(relinks_.begin(), relinks_.end(), source));
            purged_ = relinks_.size();
            continue;
        }
        bool removed = tank_->remove(source);
        ORV_ASSERT_TEXT(removed, "removed");
    }
    notify_contents_altered(nullptr, &list);

    uint64_t count = list.size();
    for (uint64_t i = 0; i < count; ++i) {
        std::shared_ptr<DataSource> source = as_source(list[i]);
        if (!source->destroy_orphan(delete_backing) && not_removed != nullptr)
            not_removed->push_back(source);
        // Every listed source is destroyed: the answer cannot stop the walk.
        if (monitor)
            monitor(i + 1, count);
    }
}

void SourceHoldingTank::internal_notify_altered(DataSource &source, const std::shared_ptr<Alteration> &alteration) {
    std::shared_ptr<DataSource> held = std::static_pointer_cast<DataSource>(source.shared_from_this());

    // Already out of the tank and waiting for the collection's thaw: it rejoins the
    // collection then, whatever changes meanwhile.
    if (relinks_set_.count(held.get()) > 0)
        return;

    ORV_ASSERT_TEXT(tank_->contains(held), "tank.contains(source)");

    if (check_to_keep_(held, alteration))
        return;

    // A frozen collection is in the middle of a batch; it takes the source at its
    // thaw. From now on the source counts as gone from the tank.
    if (sources_->are_notifications_frozen()) {
        relinks_.push_back(held);
        relinks_set_[held.get()] = true;
        return;
    }

    purge_relinks();
    bool removed = tank_->remove(held);
    ORV_ASSERT_TEXT(removed, "removed");

    DataObjectList leaving{held};
    notify_contents_altered(nullptr, &leaving);
    sources_->relink(held);
}

void SourceHoldingTank::on_collection_thawed() {
    if (relinks_.empty())
        return;
    // Out of the data set while they still carry the tank's ordinals.
    purge_relinks();
    DataObjectList taken;
    taken.swap(relinks_);
    relinks_set_.clear();
    purged_ = 0;

    notify_contents_altered(nullptr, &taken);
    sources_->relink_many(taken);
}

void SourceHoldingTank::on_source_destroyed(const std::shared_ptr<DataSource> &source) {
    purge_relinks();
    if (!tank_->contains(source))
        return;
    bool removed = tank_->remove(source);
    ORV_ASSERT_TEXT(removed, "removed");
    DataObjectList leaving{source};
    notify_contents_altered(nullptr, &leaving);
}

void SourceHoldingTank::notify_contents_altered(const DataObjectList *added, const DataObjectList *removed) {
    // The lists hold the sources: each is told without a reference of its own.
    if (added != nullptr) {
        for (const std::shared_ptr<DataObject> &object : *added)
            static_cast<DataSource &>(*object).notify_held_in_tank(this);
    }
    if (removed != nullptr) {
        for (const std::shared_ptr<DataObject> &object : *removed)
            static_cast<DataSource &>(*object).notify_held_in_tank(nullptr);
    }
    contents_altered_.emit(added, removed);
}
