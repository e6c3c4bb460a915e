// Persistent model items (photos, videos, events, tags, ...): the views that show a
// source, its life outside its collection (unlinked into a holding tank with the
// backlinks of the containers that held it), its destruction, and its identity texts.
#pragma once

#include <glib.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/DataObject.h"
#include "util/Cast.h"

class Alteration;
class DataSource;
class DataView;
class SourceCollection;
class SourceHoldingTank;
class SourceSnapshot;

// One backlink: the type name of a container that held a source and the
// container's instance id in decimal. Immutable.
class SourceBacklink {
public:
    // The name must contain neither "=" nor "|", the value no "|" (a programming
    // error otherwise); both are stored trimmed of surrounding white space.
    static std::shared_ptr<SourceBacklink> create(const std::string &name, const std::string &value);
    // The backlink naming the source itself: its type name and instance id.
    static std::shared_ptr<SourceBacklink> create_from_source(const DataSource &source);

    const std::string &get_name() const { return name_; }
    const std::string &get_typename() const { return name_; }
    const std::string &get_value() const { return value_; }
    // The value parsed with automatic base (decimal, 0x hexadecimal, 0 octal).
    int64_t get_instance_id() const;
    std::string to_string() const;

    guint hash() const;
    bool equals(const SourceBacklink &other) const { return name_ == other.name_ && value_ == other.value_; }

    // Hash and equality for containers keyed by backlink.
    struct Hash {
        size_t operator()(const std::shared_ptr<SourceBacklink> &b) const { return b->hash(); }
    };
    struct Equal {
        bool operator()(const std::shared_ptr<SourceBacklink> &a, const std::shared_ptr<SourceBacklink> &b) const {
            return a->equals(*b);
        }
    };

private:
    SourceBacklink(std::string name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}
    std::string name_;
    std::string value_;
};

class DataSource : public DataObject {
public:
    ~DataSource() override;

    // A held source reports to its tank only; otherwise the views hear of the
    // change first, then the collection.
    void notify_altered(const std::shared_ptr<Alteration> &alteration) override;
    void notify_membership_changed(DataCollection *collection) override;

    // The unlink life cycle, driven by the source collections and holding tanks.
    // The tank is not owned: it owns the sources it holds and clears this link.
    virtual void notify_held_in_tank(SourceHoldingTank *tank);
    virtual void notify_unlinking(SourceCollection &collection);
    virtual void notify_unlinked();
    virtual void notify_relinking(SourceCollection &collection);
    virtual void notify_relinked();

    virtual std::string get_typename() const = 0;
    virtual int64_t get_instance_id() const = 0;
    // "%s-%016lx" of type name and instance id.
    virtual std::string get_source_id() const;

    // Stores the backlinks text (nullopt clears it). Kinds that can be unlinked
    // override this; the default only warns when there is something to store.
    virtual void commit_backlinks(SourceCollection *collection, const std::optional<std::string> &text);
    // What a proxy needs to rebuild the source after it was destroyed; none by default.
    virtual std::shared_ptr<SourceSnapshot> save_snapshot();
    // Deletes the backing data (files). May throw a Glib::Error of the kind's domain.
    virtual bool internal_delete_backing();
    virtual bool equals(const std::shared_ptr<DataSource> &other) const;
    // Drops every view (each hears notify_unsubscribed) and emits destroyed.
    virtual void destroy();

    void internal_mark_for_destroy() { marked_for_destroy_ = true; }
    // Destroys a source that is in no collection, deleting its backing first when
    // asked; false when that deletion failed (the source is destroyed all the same).
    bool destroy_orphan(bool delete_backing);

    // Starts loading what a walk over many sources reads of each (a collection's
    // indexes, the views made of it) some steps before it comes to it: the sources
    // of a large collection lie anywhere in memory. It reads no field of the
    // source, so it takes no lock; nothing by default but the source's links to
    // its views.
    virtual void prefetch_state() const;

    // For DataView: the source's links to its views do not own them.
    void internal_subscribe(DataView &view);
    void internal_unsubscribe(DataView &view);
    // For a walk that unsubscribes many views: starts loading where the source
    // keeps its links to its views, or (with `links`, once that is in) the links.
    void internal_prefetch_subscribers(bool links) const {
        if (!links) {
            __builtin_prefetch(&subscribers_);
            __builtin_prefetch(&in_contact_);
        } else if (!subscribers_.empty())
            __builtin_prefetch(subscribers_.data());
    }
    void contact_subscribers(const std::function<void(DataView &)> &contactor);
    void contact_subscribers_alteration(const std::shared_ptr<Alteration> &alteration);

    bool has_backlink(const SourceBacklink &backlink) const;
    // Only while unlinking or unlinked.
    void set_backlink(const std::shared_ptr<SourceBacklink> &backlink);
    bool remove_backlink(const std::shared_ptr<SourceBacklink> &backlink);
    // The backlinks under the name in stored order; none when there are none.
    std::optional<std::vector<std::shared_ptr<SourceBacklink>>> get_backlinks(const std::string &name) const;
    // Restores the backlinks of a source that was unlinked in an earlier run.
    void rehydrate_backlinks(SourceCollection *collection, const std::optional<std::string> &text);

    sigc::signal<void(SourceCollection &)> &signal_unlinked() { return signals().unlinked; }
    sigc::signal<void(SourceCollection &)> &signal_relinked() { return signals().relinked; }
    sigc::signal<void()> &signal_destroyed() { return signals().destroyed; }

protected:
    explicit DataSource(int64_t object_id = -1);

    SourceHoldingTank *get_holding_tank() const { return holding_tank_; }
    bool is_marked_for_destroy() const { return marked_for_destroy_; }
    bool is_destroyed() const { return is_destroyed_; }
    // True while the source is unlinking or unlinked (it has a backlinks map).
    bool has_backlinks_map() const { return backlinks_ != nullptr; }

private:
    friend class SourceHoldingTank;

    // Name -> values in stored order; ordered by name so the stored text is stable.
    using BacklinkMap = std::map<std::string, std::vector<std::string>>;

    struct Subscriber {
        DataView *view = nullptr;
        std::weak_ptr<DataObject> ref;
    };

    // nullopt when no name has a non-empty value.
    std::optional<std::string> serialize_backlinks() const;
    // Tells the collection the source was unlinked from that its backlinks (all, or
    // the one given) no longer count there.
    void forget_recorded_backlinks(const std::shared_ptr<SourceBacklink> &only = nullptr);
    std::shared_ptr<SourceCollection> member_source_collection() const;
    // The tank is going away while still holding the source.
    void internal_drop_holding_tank() { holding_tank_ = nullptr; }

    std::vector<Subscriber> subscribers_;
    SourceHoldingTank *holding_tank_ = nullptr;
    // The collection keeps no reference from here; a tank holding the source does.
    std::weak_ptr<SourceCollection> unlinked_from_collection_;
    bool has_unlinked_from_ = false;
    // Only while unlinking or unlinked.
    std::unique_ptr<BacklinkMap> backlinks_;
    bool in_contact_ = false;
    bool marked_for_destroy_ = false;
    bool is_destroyed_ = false;

    // Made when something first connects: most sources are never listened to.
    struct Signals {
        sigc::signal<void(SourceCollection &)> unlinked;
        sigc::signal<void(SourceCollection &)> relinked;
        sigc::signal<void()> destroyed;
    };
    Signals &signals();
    std::unique_ptr<Signals> signals_;
};

// A walk's look-out over objects in a list, some of them sources: each step
// starts loading the first line of the object twice the distance ahead, and the
// state (DataSource::prefetch_state) of the source at the distance, as the
// objects of a large collection lie anywhere in memory. Over the entries of a
// map of altered objects it also starts loading each one's alteration (what
// Alteration::prefetch names) with the object, for walks that read both.
template <typename Iterator> class SourceFetchAhead {
public:
    static constexpr int DISTANCE = 8;

    SourceFetchAhead(Iterator begin, Iterator end) : far_(begin), near_(begin), end_(end) {
        for (int i = 0; i < 2 * DISTANCE; i++)
            step_far();
        for (int i = 0; i < DISTANCE; i++)
            step_near();
    }
    // Once for each object the walk comes to.
    void step() {
        step_far();
        step_near();
    }

private:
    static const std::shared_ptr<DataObject> &object_of(const std::shared_ptr<DataObject> &object) { return object; }
    template <typename Value>
    static const std::shared_ptr<DataObject> &object_of(const std::pair<const std::shared_ptr<DataObject>, Value> &entry) {
        return entry.first;
    }
    static void fetch_alteration(const std::shared_ptr<DataObject> &) {}
    template <typename Value>
    static void fetch_alteration(const std::pair<const std::shared_ptr<DataObject>, Value> &entry) {
        if (entry.second)
            entry.second->prefetch();
    }

    void step_far() {
        if (far_ == end_)
            return;
        if (const auto &object = object_of(*far_))
            __builtin_prefetch(object.get());
        fetch_alteration(*far_);
        ++far_;
    }
    void step_near() {
        if (near_ == end_)
            return;
        if (const auto &object = object_of(*near_))
            if (const DataSource *source = cast_by_kind<const DataSource>(*object))
                source->prefetch_state();
        ++near_;
    }

    Iterator far_, near_, end_;
};
