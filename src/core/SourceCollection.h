// The collection of DataSources behind every global collection of the library:
// destroying marked sources (optionally with their backing files), unlinking them so
// that a holding tank can keep them outside the collection, relinking them, and the
// record of which sources carry which backlinks.
#pragma once

#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/DataCollection.h"
#include "core/DataSource.h"

class SourceCollection : public DataCollection {
public:
    ~SourceCollection() override;

    // Only DataSources may join.
    bool valid_type(const std::shared_ptr<DataObject> &object) const override;

    // Whether this is the collection for sources of that kind.
    virtual bool holds_type_of_source(const DataSource &source) const = 0;

    virtual void notify_items_unlinking(const DataObjectList &sources);
    virtual void notify_items_relinked(const DataObjectList &sources);
    virtual void notify_item_destroyed(const std::shared_ptr<DataSource> &source);
    virtual void notify_items_destroyed(const DataObjectList &sources);
    virtual void notify_unlinked_destroyed(const std::shared_ptr<DataSource> &source);
    virtual void notify_backlink_removed(const std::shared_ptr<SourceBacklink> &backlink,
                                         const DataObjectList &sources);

    virtual bool has_backlink(const SourceBacklink &backlink) const;
    // Removes the backlink from every source recorded with it, then announces it.
    virtual void remove_backlink(const std::shared_ptr<SourceBacklink> &backlink);

    // Destroys the marked members in marked order (deleting their backing first when
    // asked) and removes them afterwards. The first source whose backing cannot be
    // deleted is still destroyed but ends the walk. Returns how many media sources
    // kept their backing; those are appended to not_removed when it is given.
    int destroy_marked(const std::shared_ptr<Marker> &marker, bool delete_backing,
                       const ProgressMonitor &monitor = nullptr, DataObjectList *not_removed = nullptr);
    // Takes the marked members out as unlinked sources (their backlinks recorded
    // during items-unlinking); nullopt when none was unlinked. The caller keeps them.
    std::optional<DataObjectList> unlink_marked(const std::shared_ptr<Marker> &marker,
                                                const ProgressMonitor &monitor = nullptr);
    // What unlink_marked(mark_many(sources)) does, for sources that are all
    // members, each listed once, without a marker of them.
    std::optional<DataObjectList> unlink_members(const DataObjectList &sources);
    void relink(const std::shared_ptr<DataSource> &source);
    void relink_many(const DataObjectList &sources);

    // Called by DataSource while it is a member of this collection.
    void internal_backlink_set(DataSource &source, const std::shared_ptr<SourceBacklink> &backlink);
    void internal_backlink_removed(DataSource &source, const std::shared_ptr<SourceBacklink> &backlink);
    // A source that left the collection lost these backlinks (or all of them, when
    // it was relinked or destroyed): its records go, so that has_backlink no longer
    // counts it. Backlinks without a record of the source are passed over.
    void internal_backlinks_forgotten(DataSource &source, const std::vector<std::shared_ptr<SourceBacklink>> &lost);

    sigc::signal<void(const DataObjectList &)> &signal_items_unlinking() { return items_unlinking_; }
    sigc::signal<void(const DataObjectList &)> &signal_items_relinked() { return items_relinked_; }
    sigc::signal<void(const std::shared_ptr<DataSource> &)> &signal_item_destroyed() { return item_destroyed_; }
    sigc::signal<void(const DataObjectList &)> &signal_items_destroyed() { return items_destroyed_; }
    sigc::signal<void(const std::shared_ptr<DataSource> &)> &signal_unlinked_destroyed() { return unlinked_destroyed_; }
    sigc::signal<void(const std::shared_ptr<SourceBacklink> &, const DataObjectList &)> &signal_backlink_removed() {
        return backlink_removed_;
    }

protected:
    explicit SourceCollection(const std::string &name);

private:
    // Tells the collection's handlers of the sources being unlinked and takes them
    // out; nullopt for none.
    std::optional<DataObjectList> finish_unlinking(DataObjectList &unlinking);

    // Backlink -> the sources recorded with it (a set by identity).
    using SourceSet = std::unordered_set<std::shared_ptr<DataObject>>;
    using BacklinkRecords =
        std::unordered_map<std::shared_ptr<SourceBacklink>, SourceSet, SourceBacklink::Hash, SourceBacklink::Equal>;

    std::unique_ptr<BacklinkRecords> backlinks_;

    sigc::signal<void(const DataObjectList &)> items_unlinking_;
    sigc::signal<void(const DataObjectList &)> items_relinked_;
    sigc::signal<void(const std::shared_ptr<DataSource> &)> item_destroyed_;
    sigc::signal<void(const DataObjectList &)> items_destroyed_;
    sigc::signal<void(const std::shared_ptr<DataSource> &)> unlinked_destroyed_;
    sigc::signal<void(const std::shared_ptr<SourceBacklink> &, const DataObjectList &)> backlink_removed_;
};
