// The named, ordered, observable set of DataObjects on which every collection of the
// program is built. It gives each added object its membership and ordinal, announces
// every change through signals (handlers run synchronously, inside the operation),
// carries named properties that it passes on to its members, holds change reports
// back while its notifications are frozen, and runs bulk operations on the members
// chosen through a Marker.
#pragma once

#include <glibmm/value.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Alteration.h"
#include "core/DataObject.h"
#include "core/DataSet.h"
#include "core/Util.h"

using DataObjectList = std::vector<std::shared_ptr<DataObject>>;
// Each altered object with its (merged) alteration.
using AlterationMap = std::unordered_map<std::shared_ptr<DataObject>, std::shared_ptr<Alteration>>;
// Called for each marked member; true to go on.
using MarkedAction = std::function<bool(const std::shared_ptr<DataObject> &object)>;

class DataCollectionMarkerImpl;

class DataCollection : public std::enable_shared_from_this<DataCollection> {
public:
    static std::shared_ptr<DataCollection> create(const std::string &name);
    // Members are released with the collection; they lose their membership silently.
    virtual ~DataCollection();
    DataCollection(const DataCollection &) = delete;
    DataCollection &operator=(const DataCollection &) = delete;

    static SingletonCollection<DataObject> get_singleton(const std::shared_ptr<DataObject> &object);
    static AlterationMap get_alteration_singleton(const std::shared_ptr<DataObject> &object,
                                                  const std::shared_ptr<Alteration> &alteration);

    const std::string &get_name() const { return name_; }
    // The caller's comparator, or an empty function in the order of addition.
    Comparator<DataObject> get_comparator() const;
    std::shared_ptr<DataSet> get_dataset_copy() const;

    // Named properties, stored as copies ("show-titles", "thumbnail-size", ...).
    std::optional<Glib::ValueBase> get_property(const std::string &name) const;
    // The stored value itself, or null: valid until the property is set or cleared.
    const Glib::ValueBase *find_property(const std::string &name) const;
    // Without an equality function the value must hold a boolean or an int.
    void set_property(const std::string &name, const Glib::ValueBase &value,
                      const ValueEqualsFunc &value_equals = nullptr);
    void clear_property(const std::string &name);

    bool are_notifications_frozen() const { return notifies_frozen_ > 0; }
    void freeze_notifications();
    void thaw_notifications();
    // While frozen: room for the alterations of count members, made at once rather
    // than grown (and rehashed) one member at a time, for a caller about to alter
    // many members.
    void reserve_frozen_alterations(size_t count);

    // Called by DataObject::notify_altered for a member.
    void internal_notify_altered(const std::shared_ptr<DataObject> &object,
                                 const std::shared_ptr<Alteration> &alteration);
    // The membership test, which also requires a member's membership to name this collection.
    bool internal_contains(const std::shared_ptr<DataObject> &object) const;

    std::shared_ptr<Marker> start_marking();
    std::shared_ptr<Marker> mark(const std::shared_ptr<DataObject> &object);
    std::shared_ptr<Marker> mark_many(const DataObjectList &objects);
    void act_on_marked(const std::shared_ptr<Marker> &marker, const MarkedAction &action,
                       const ProgressMonitor &monitor = nullptr);

    virtual std::string to_string() const;

    virtual void notify_items_added(const DataObjectList &added);
    virtual void notify_items_removed(const DataObjectList &removed);
    virtual void notify_contents_altered(const DataObjectList *added, const DataObjectList *removed);
    virtual void notify_items_altered(const AlterationMap &items);
    virtual void notify_ordering_changed();
    virtual void notify_property_set(const std::string &name, const Glib::ValueBase *old_value,
                                     const Glib::ValueBase &new_value);
    virtual void notify_property_cleared(const std::string &name);

    // Whether the object may join; subclasses narrow it.
    virtual bool valid_type(const std::shared_ptr<DataObject> &object) const;
    // Re-sort the members at once and announce ordering-changed (frozen or not).
    virtual void set_comparator(Comparator<DataObject> comparator, ComparatorPredicate predicate = nullptr);
    virtual void reset_comparator();

    // A live, read-only view of the members in collection order.
    virtual DataSet::View get_all() const;
    virtual int get_count() const;
    virtual std::shared_ptr<DataObject> get_at(int index) const;
    virtual int index_of(const std::shared_ptr<DataObject> &object) const;
    virtual bool contains(const std::shared_ptr<DataObject> &object) const;

    // False (and nothing emitted) when the object is a member already.
    virtual bool add(const std::shared_ptr<DataObject> &object);
    // The objects actually added, in the given order; members already present are skipped.
    virtual DataObjectList add_many(const DataObjectList &objects, const ProgressMonitor &monitor = nullptr);
    virtual void remove_marked(const std::shared_ptr<Marker> &marker);
    virtual void clear();
    // Empties the collection with the usual signals (shut-down).
    virtual void close();

    virtual void notify_frozen();
    // Flushes what the freeze held back, then emits thawed.
    virtual void notify_thawed();

    sigc::signal<void(const DataObjectList &)> &signal_items_added() { return items_added_; }
    sigc::signal<void(const DataObjectList &)> &signal_items_removed() { return items_removed_; }
    // Added objects or nullptr, removed objects or nullptr.
    sigc::signal<void(const DataObjectList *, const DataObjectList *)> &signal_contents_altered() {
        return contents_altered_;
    }
    sigc::signal<void(const AlterationMap &)> &signal_items_altered() { return items_altered_; }
    sigc::signal<void()> &signal_ordering_changed() { return ordering_changed_; }
    // Name, old value or nullptr, new value.
    sigc::signal<void(const std::string &, const Glib::ValueBase *, const Glib::ValueBase &)> &signal_property_set() {
        return property_set_;
    }
    sigc::signal<void(const std::string &)> &signal_property_cleared() { return property_cleared_; }
    sigc::signal<void()> &signal_frozen() { return frozen_; }
    sigc::signal<void()> &signal_thawed() { return thawed_; }

protected:
    explicit DataCollection(const std::string &name);
    // A copy holding only the given members, given once each in this collection's
    // order (DataSet::copy_of).
    std::shared_ptr<DataSet> get_dataset_copy_of(std::vector<std::shared_ptr<DataObject>> members) const;
    // How many objects ahead a walk over many fetches what the membership test
    // reads: the objects and their entries lie anywhere in memory.
    static constexpr size_t MEMBERSHIP_FETCH_AHEAD = 16;
    // Starts loading what the membership test reads of the object, for a walk over
    // many objects that asks it of each: the walk calls this some steps ahead.
    void prefetch_membership(const DataObject *object) const { dataset_->prefetch_membership(object); }
    // Removes the members, each listed once, in the list's order: what
    // remove_marked(mark_many(members)) does, without making a marker of them.
    // Every one must be a member.
    void remove_members(const DataObjectList &members);
    // What act_on_marked logs of a marked object that is no member.
    void warn_unknown_marked(const DataObject &object) const;

private:
    friend class DataCollectionMarkerImpl;

    // Takes the members out of the data set and announces their leaving.
    void remove_and_announce(const DataObjectList &removed);

    // Takes the object out of the data set and clears its membership.
    void internal_remove(const std::shared_ptr<DataObject> &object);
    DataCollectionMarkerImpl *valid_marker(const std::shared_ptr<Marker> &marker) const;

    std::string name_;
    std::shared_ptr<DataSet> dataset_;
    std::map<std::string, Glib::ValueBase> properties_;
    int64_t object_ordinal_generator_ = 0;
    int notifies_frozen_ = 0;
    std::unique_ptr<AlterationMap> frozen_items_altered_;
    bool fire_ordering_changed_ = false;

    sigc::signal<void(const DataObjectList &)> items_added_;
    sigc::signal<void(const DataObjectList &)> items_removed_;
    sigc::signal<void(const DataObjectList *, const DataObjectList *)> contents_altered_;
    sigc::signal<void(const AlterationMap &)> items_altered_;
    sigc::signal<void()> ordering_changed_;
    sigc::signal<void(const std::string &, const Glib::ValueBase *, const Glib::ValueBase &)> property_set_;
    sigc::signal<void(const std::string &)> property_cleared_;
    sigc::signal<void()> frozen_;
    sigc::signal<void()> thawed_;
};
