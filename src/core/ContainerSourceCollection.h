// The collection of containers (events, tags): sources that hold sources of other
// ("attached") collections. When held sources are unlinked (trashed, gone
// offline) each container lets go of them and the sources keep a backlink to it;
// when they come back the backlinks become containers again. A container emptied
// while unlinked sources still point to it waits in the collection's holding tank.
#pragma once

#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/DatabaseSourceCollection.h"

class ContainerSource;

using ContainerList = std::vector<std::shared_ptr<DataSource>>;

class ContainerSourceCollection : public DatabaseSourceCollection {
public:
    using ContainerSet = std::unordered_set<std::shared_ptr<DataSource>>;
    // Container, sources, relinked (or unlinked).
    using ContentsSignal = sigc::signal<void(const std::shared_ptr<DataSource> &, const DataObjectList &, bool)>;
    // Container, added or nullptr, relinked, removed or nullptr, unlinked.
    using ContentsAlteredSignal = sigc::signal<void(const std::shared_ptr<DataSource> &, const DataObjectList *, bool,
                                                    const DataObjectList *, bool)>;
    using BacklinkRemovedSignal = sigc::signal<void(const std::shared_ptr<DataSource> &, const DataObjectList &)>;

    ~ContainerSourceCollection() override;

    // The container (a DataSource that is a ContainerSource), or nullptr.
    static ContainerSource *as_container(const std::shared_ptr<DataSource> &source);

    // Follows a collection whose sources the containers hold; twice is refused with a warning.
    void attach_collection(const std::shared_ptr<SourceCollection> &collection);
    void detach_all_collections();
    // Whether an attached collection, in attach order, has the backlink.
    bool attached_have_backlink(const SourceBacklink &backlink) const;
    void freeze_attached_notifications();
    void thaw_attached_notifications();

    const ContainerSet &get_holding_tank() const { return holding_tank_; }
    // At load: containers whose sources are all unlinked wait in the tank.
    void init_add_unlinked(const std::shared_ptr<DataSource> &container);
    void init_add_many_unlinked(const ContainerList &containers);
    // Takes the container out of the tank and relinks it; false when it was not there.
    bool relink_from_holding_tank(const std::shared_ptr<DataSource> &container);
    // An emptied container waits in the tank while an unlinked source points to it,
    // and is destroyed (with its catalogue row) otherwise.
    void evaporate(const std::shared_ptr<DataSource> &container);

    virtual void notify_container_contents_added(const std::shared_ptr<DataSource> &container,
                                                 const DataObjectList &added, bool relinked);
    virtual void notify_container_contents_removed(const std::shared_ptr<DataSource> &container,
                                                   const DataObjectList &removed, bool unlinked);
    virtual void notify_container_contents_altered(const std::shared_ptr<DataSource> &container,
                                                   const DataObjectList *added, bool relinked,
                                                   const DataObjectList *removed, bool unlinked);
    virtual void notify_backlink_to_container_removed(const std::shared_ptr<DataSource> &container,
                                                      const DataObjectList &sources);
    // The containers holding the source, or none.
    virtual std::optional<ContainerList> get_containers_holding_source(const std::shared_ptr<DataSource> &source) = 0;
    // The container the backlink names, in the collection or in its tank, or nullptr.
    virtual std::shared_ptr<DataSource> convert_backlink_to_container(const SourceBacklink &backlink) = 0;

    void notify_item_destroyed(const std::shared_ptr<DataSource> &source) override;
    void notify_backlink_removed(const std::shared_ptr<SourceBacklink> &backlink,
                                 const DataObjectList &sources) override;

    ContentsSignal &signal_container_contents_added() { return container_contents_added_; }
    ContentsSignal &signal_container_contents_removed() { return container_contents_removed_; }
    ContentsAlteredSignal &signal_container_contents_altered() { return container_contents_altered_; }
    BacklinkRemovedSignal &signal_backlink_to_container_removed() { return backlink_to_container_removed_; }

protected:
    ContainerSourceCollection(const std::string &backlink_name, const std::string &name, GetSourceDatabaseKey get_key);

    const std::string &get_backlink_name() const { return backlink_name_; }
    const std::vector<std::shared_ptr<SourceCollection>> &get_attached() const { return attached_; }

private:
    struct Attached {
        std::shared_ptr<SourceCollection> collection;
        std::vector<sigc::connection> connections;
    };

    void on_contained_sources_unlinking(const DataObjectList &unlinking);
    void on_contained_sources_relinked(const DataObjectList &relinked);
    void on_contained_source_destroyed();

    std::vector<std::shared_ptr<SourceCollection>> attached_;
    std::vector<Attached> attachments_;
    std::string backlink_name_;
    ContainerSet holding_tank_;

    ContentsSignal container_contents_added_;
    ContentsSignal container_contents_removed_;
    ContentsAlteredSignal container_contents_altered_;
    BacklinkRemovedSignal backlink_to_container_removed_;
};
