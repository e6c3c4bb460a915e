// Handles that undoable commands keep instead of a source: a proxy follows the live
// source, lets go of it when it is destroyed, and has its subclass rebuild it from a
// snapshot (under the same object id) the next time the source is asked for.
#pragma once

#include <sigc++/sigc++.h>

#include <cstdint>
#include <memory>

#include "core/DataCollection.h"

class DataSource;

// What is needed to rebuild one source. Broken once it can no longer be used (for
// example when something it refers to was destroyed); it never recovers.
class SourceSnapshot {
public:
    virtual ~SourceSnapshot();
    SourceSnapshot(const SourceSnapshot &) = delete;
    SourceSnapshot &operator=(const SourceSnapshot &) = delete;

    bool is_broken() const { return broken_; }
    // Marks the snapshot broken and announces it.
    virtual void notify_broken();

    sigc::signal<void()> &signal_broken() { return broken_signal_; }

protected:
    SourceSnapshot() = default;

private:
    bool broken_ = false;
    sigc::signal<void()> broken_signal_;
};

class SourceProxy : public std::enable_shared_from_this<SourceProxy> {
public:
    // Stops following the source, its collection and the snapshot.
    virtual ~SourceProxy();
    SourceProxy(const SourceProxy &) = delete;
    SourceProxy &operator=(const SourceProxy &) = delete;

    // The live source, rebuilt first when it was destroyed; nullptr for good once
    // the snapshot is broken.
    std::shared_ptr<DataSource> get_source();

    int64_t get_object_id() const { return object_id_; }

    // Builds a new source with this object id from the snapshot and adds it to the
    // collection that held the old one.
    virtual std::shared_ptr<DataSource> reconstitute(int64_t object_id,
                                                     const std::shared_ptr<SourceSnapshot> &snapshot) = 0;
    virtual void notify_reconstituted(const std::shared_ptr<DataSource> &source);
    virtual void notify_dehydrated();
    virtual void notify_broken();

    sigc::signal<void(const std::shared_ptr<DataSource> &)> &signal_reconstituted() { return reconstituted_; }
    sigc::signal<void()> &signal_dehydrated() { return dehydrated_; }
    sigc::signal<void()> &signal_broken() { return broken_; }

protected:
    // The source must make snapshots and be a member of a collection.
    explicit SourceProxy(const std::shared_ptr<DataSource> &source);

private:
    void follow(const std::shared_ptr<DataSource> &source);
    void unfollow();
    void on_source_destroyed();
    void on_snapshot_broken();
    void on_collection_items_added(const DataObjectList &added);

    int64_t object_id_;
    std::shared_ptr<DataSource> source_;
    std::shared_ptr<SourceSnapshot> snapshot_;
    std::shared_ptr<DataCollection> membership_;

    sigc::connection source_destroyed_connection_;
    sigc::connection snapshot_broken_connection_;
    sigc::connection items_added_connection_;

    sigc::signal<void(const std::shared_ptr<DataSource> &)> reconstituted_;
    sigc::signal<void()> dehydrated_;
    sigc::signal<void()> broken_;
};

// Sources that can hand out proxies (tags, events).
class Proxyable {
public:
    virtual ~Proxyable();
    virtual std::shared_ptr<SourceProxy> get_proxy() = 0;
};
