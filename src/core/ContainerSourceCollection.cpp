/*
 * Keeps containers and the sources they hold in step while those sources leave and re-enter the
 * attached collections. attach_collection() subscribes to a collection's signals: unlinking turns
 * links into backlinks, and relinking turns backlinks into links again, through two look-ups that
 * a subclass supplies. evaporate() parks an emptied container in holding_tank_ while an attached
 * collection still has its backlink. It leaves the tank by being relinked, or by being destroyed
 * once a source is destroyed and the container has no links left. attached_ and attachments_ list
 * the same collections and change together.
 */
#include "core/ContainerSourceCollection.h"

#include <algorithm>
#include <unordered_map>

#include "Debug.h"
#include "core/SourceTypes.h"

static constexpr const char LOG_PREFIX[] = "ContainerSourceCollection";

ContainerSourceCollection::ContainerSourceCollection(const std::string &backlink_name, const std::string &name,
                                                     GetSourceDatabaseKey get_key)
    : DatabaseSourceCollection(name, std::move(get_key)), backlink_name_(backlink_name) {}

// The slots capture a raw this, so they are disconnected before the members go; an attached
// collection that lives longer would otherwise call into a destroyed object.
ContainerSourceCollection::~ContainerSourceCollection() {
    detach_all_collections();
}

ContainerSource *ContainerSourceCollection::as_container(const std::shared_ptr<DataSource> &source) {
    return dynamic_cast<ContainerSource *>(source.get());
}

void ContainerSourceCollection::attach_collection(const std::shared_ptr<SourceCollection> &collection) {
    CHECK_OR_RETURN(collection != nullptr);
    // A second attachment would run the handlers twice for one signal, breaking or making the same
    // links again.
    if (std::find(attached_.begin(), attached_.end(), collection) != attached_.end()) {
        LOG_WARNING("attempted to multiple-attach '%s' to '%s'", collection->to_string().c_str(), to_string().c_str());
        return;
    }

    Attached attached{collection, {}};
    attached.connections.push_back(collection->signal_items_unlinking().connect(
        [this](const DataObjectList &unlinking) { on_contained_sources_unlinking(unlinking); }));
    attached.connections.push_back(collection->signal_items_relinked().connect(
        [this](const DataObjectList &relinked) { on_contained_sources_relinked(relinked); }));
    // Either kind of destruction may take away the last thing a waiting container depended on, so
    // both signals lead to the same sweep of the tank, and the source itself is not needed.
    attached.connections.push_back(collection->signal_item_destroyed().connect(
        [this](const std::shared_ptr<DataSource> &) { on_contained_source_destroyed(); }));
    attached.connections.push_back(collection->signal_unlinked_destroyed().connect(
        [this](const std::shared_ptr<DataSource> &) { on_contained_source_destroyed(); }));
    attachments_.push_back(std::move(attached));
    attached_.push_back(collection);
}

void ContainerSourceCollection::detach_all_collections() {
    for (Attached &attached : attachments_) {
        // Dropping a sigc::connection does not disconnect its slot, so this has to come before the
        // lists are cleared.
        for (sigc::connection &connection : attached.connections)
            connection.disconnect();
    }
    attachments_.clear();
    attached_.clear();
}

bool ContainerSourceCollection::attached_have_backlink(const SourceBacklink &backlink) const {
    return std::any_of(attached_.begin(), attached_.end(), [&](const std::shared_ptr<SourceCollection> &collection) {
        return collection->has_backlink(backlink);
    });
}

// Pairs with thaw_attached_notifications(): attached_ has to name the same collections at both
// calls, or one is left frozen.
void ContainerSourceCollection::freeze_attached_notifications() {
    for (const std::shared_ptr<SourceCollection> &collection : attached_)
        collection->freeze_notifications();
}

void ContainerSourceCollection::thaw_attached_notifications() {
    for (const std::shared_ptr<SourceCollection> &collection : attached_)
        collection->thaw_notifications();
}

void ContainerSourceCollection::init_add_unlinked(const std::shared_ptr<DataSource> &container) {
    CHECK_OR_RETURN(as_container(container) != nullptr);
    holding_tank_.insert(container);
}

void ContainerSourceCollection::init_add_many_unlinked(const ContainerList &containers) {
    for (const std::shared_ptr<DataSource> &container : containers)
        init_add_unlinked(container);
}

bool ContainerSourceCollection::relink_from_holding_tank(const std::shared_ptr<DataSource> &container) {
    CHECK_OR_RETURN_VAL(as_container(container) != nullptr, false);
    // The erase is both the test and the removal, so the container has left the tank before
    // relink() runs.
    if (holding_tank_.erase(container) == 0)
        return false;
    relink(container);
    return true;
}

void ContainerSourceCollection::evaporate(const std::shared_ptr<DataSource> &container) {
    ContainerSource *as = as_container(container);
    CHECK_OR_RETURN(as != nullptr);
    std::shared_ptr<SourceBacklink> backlink = as->get_backlink();
    // Example: a tag's last photo goes to the trash and keeps a backlink, so the tag is unlinked
    // and waits; with no such backlink it goes on to destroy_marked().
    if (attached_have_backlink(*backlink)) {
        // mark() accepts members of this collection alone, so the container must still be one
        // here. It enters the tank after it is unlinked, and the insert must find it absent.
        unlink_marked(mark(container));
        const bool added = holding_tank_.insert(container).second;
        ORV_ASSERT_TEXT(added, "added");
        return;
    }

    destroy_marked(mark(container), true);
}

void ContainerSourceCollection::notify_container_contents_added(const std::shared_ptr<DataSource> &container,
                                                                const DataObjectList &added, bool relinked) {
    // Contents arriving for a waiting container end its wait. It is relinked before the signal
    // goes out, so listeners hear of contents in a container that is back in the collection.
    if (holding_tank_.count(container) > 0) {
        const bool removed = holding_tank_.erase(container) > 0;
        ORV_ASSERT_TEXT(removed, "removed");
        relink(container);
    }
    container_contents_added_.emit(container, added, relinked);
}

void ContainerSourceCollection::notify_container_contents_removed(const std::shared_ptr<DataSource> &container,
                                                                  const DataObjectList &removed, bool unlinked) {
    container_contents_removed_.emit(container, removed, unlinked);
}

void ContainerSourceCollection::notify_container_contents_altered(const std::shared_ptr<DataSource> &container,
                                                                  const DataObjectList *added, bool relinked,
                                                                  const DataObjectList *removed, bool unlinked) {
    container_contents_altered_.emit(container, added, relinked, removed, unlinked);
}

void ContainerSourceCollection::notify_backlink_to_container_removed(const std::shared_ptr<DataSource> &container,
                                                                     const DataObjectList &sources) {
    backlink_to_container_removed_.emit(container, sources);
}

void ContainerSourceCollection::on_contained_sources_unlinking(const DataObjectList &unlinking) {
    freeze_attached_notifications();

    // The containers in the order first met, each with its sources in order.
    std::vector<std::pair<std::shared_ptr<DataSource>, DataObjectList>> noted;
    // Maps a container to its place in noted, whose shared_ptr keeps the raw key valid. With p1
    // held by A and p2 held by A and B, noted becomes A: p1, p2 and B: p2, and the index gives 0
    // for A and 1 for B.
    std::unordered_map<const DataSource *, size_t> index;
    SourceFetchAhead ahead(unlinking.begin(), unlinking.end());
    for (const std::shared_ptr<DataObject> &object : unlinking) {
        ahead.step();
        std::shared_ptr<DataSource> source = std::static_pointer_cast<DataSource>(object);
        std::optional<ContainerList> containers = get_containers_holding_source(source);
        if (!containers)
            continue;
        for (const std::shared_ptr<DataSource> &container : *containers) {
            auto [it, fresh] = index.emplace(container.get(), noted.size());
            if (fresh)
                noted.emplace_back(container, DataObjectList{});
            noted[it->second].second.push_back(source);
            // Backlinks are set for the whole batch before the first link is broken: evaporate()
            // looks for them to choose between the tank and destruction, and the walk needs the
            // links to find the holders.
            source->set_backlink(as_container(container)->get_backlink());
        }
    }

    for (const auto &[container, sources] : noted)
        as_container(container)->break_link_many(sources);

    thaw_attached_notifications();
}

void ContainerSourceCollection::on_contained_sources_relinked(const DataObjectList &relinked) {
    freeze_attached_notifications();

    std::vector<std::pair<std::shared_ptr<DataSource>, DataObjectList>> noted;
    std::unordered_map<const DataSource *, size_t> index;
    SourceFetchAhead ahead(relinked.begin(), relinked.end());
    for (const std::shared_ptr<DataObject> &object : relinked) {
        ahead.step();
        std::shared_ptr<DataSource> source = std::static_pointer_cast<DataSource>(object);
        std::optional<std::vector<std::shared_ptr<SourceBacklink>>> backlinks = source->get_backlinks(backlink_name_);
        if (!backlinks)
            continue;
        for (const std::shared_ptr<SourceBacklink> &backlink : *backlinks) {
            std::shared_ptr<DataSource> container = convert_backlink_to_container(*backlink);
            // A backlink whose container is in neither the collection nor the tank is skipped with
            // a warning; the source's other backlinks are still followed.
            if (container == nullptr) {
                LOG_WARNING("Unable to relink %s to container backlink %s", source->to_string().c_str(),
                            backlink->to_string().c_str());
                continue;
            }
            auto [it, fresh] = index.emplace(container.get(), noted.size());
            if (fresh)
                noted.emplace_back(container, DataObjectList{});
            noted[it->second].second.push_back(source);
        }
    }

    for (const auto &[container, sources] : noted)
        as_container(container)->establish_link_many(sources);

    thaw_attached_notifications();
}

void ContainerSourceCollection::on_contained_source_destroyed() {
    // A copy: destroying a container changes the tank.
    ContainerList orphans;
    for (const std::shared_ptr<DataSource> &container : holding_tank_) {
        if (!as_container(container)->has_links())
            orphans.push_back(container);
    }
    for (const std::shared_ptr<DataSource> &container : orphans) {
        // Out of the tank first, so that nothing run by the destruction finds the container still
        // waiting there; orphans keeps it alive meanwhile.
        holding_tank_.erase(container);
        container->destroy_orphan(true);
    }
}

void ContainerSourceCollection::notify_item_destroyed(const std::shared_ptr<DataSource> &source) {
    if (ContainerSource *container = as_container(source)) {
        std::shared_ptr<SourceBacklink> backlink = container->get_backlink();
        // The backlinks go before the base class handles the destruction: a source relinked later
        // would otherwise look for a container that no longer exists.
        for (const std::shared_ptr<SourceCollection> &collection : attached_)
            collection->remove_backlink(backlink);
    }
    DatabaseSourceCollection::notify_item_destroyed(source);
}

void ContainerSourceCollection::notify_backlink_removed(const std::shared_ptr<SourceBacklink> &backlink,
                                                        const DataObjectList &sources) {
    DatabaseSourceCollection::notify_backlink_removed(backlink, sources);
    // A backlink that names no container of this collection gives nullptr, and then nothing more
    // is announced.
    if (std::shared_ptr<DataSource> container = convert_backlink_to_container(*backlink))
        notify_backlink_to_container_removed(container, sources);
}
