// The root of every model and view object: a process-unique id, membership in at
// most one DataCollection at a position recorded by an ordinal, change reports
// routed to that collection, and access to the collection's named properties.
#pragma once

#include <glibmm/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Alteration;
class DataCollection;

// Tells whether two property values are equal.
using ValueEqualsFunc = std::function<bool(const Glib::ValueBase &, const Glib::ValueBase &)>;

class DataObject : public std::enable_shared_from_this<DataObject> {
public:
    virtual ~DataObject();
    DataObject(const DataObject &) = delete;
    DataObject &operator=(const DataObject &) = delete;

    int64_t get_object_id() const { return object_id_; }
    // The collection that holds the object, or nullptr.
    std::shared_ptr<DataCollection> get_membership() const;
    bool has_membership() const { return member_of_ != nullptr; }
    // Whether the collection holds the object (also while it is being destroyed).
    bool is_member_of(const DataCollection *collection) const { return member_of_ == collection; }

    // For the collections and holding tanks of the data model only.
    void internal_set_membership(DataCollection *collection, int64_t ordinal);
    void internal_set_ordinal(int64_t ordinal);
    void internal_clear_membership();
    int64_t internal_get_ordinal() const { return ordinal_; }
    // Starts loading the membership, for a walk over many objects that reads it.
    void internal_prefetch_membership() const { __builtin_prefetch(&member_of_); }

    // A copy of the collection's property of that name while the object is a member
    // and the property exists; otherwise a copy of the default (none without one).
    std::optional<Glib::ValueBase> get_collection_property(const std::string &name,
                                                           const Glib::ValueBase *default_value = nullptr) const;
    // The collection's own value of that property, read in place, while the object
    // is a member and the property exists; null otherwise. Valid until the
    // property is set or cleared.
    const Glib::ValueBase *find_collection_property(const std::string &name) const;
    // Pass on to the collection while the object is a member; nothing otherwise.
    void set_collection_property(const std::string &name, const Glib::ValueBase &value,
                                 const ValueEqualsFunc &value_equals = nullptr);
    void clear_collection_property(const std::string &name);

    // Objects made on a thread while one of these lives there take no id from the
    // counter (their id stays -1): for objects a worker makes for the main thread,
    // which then gives each its id with internal_take_object_id, in the order it
    // would have made them itself.
    class DeferredIds {
    public:
        DeferredIds();
        ~DeferredIds();
        DeferredIds(const DeferredIds &) = delete;
        DeferredIds &operator=(const DeferredIds &) = delete;
    };
    // The next value of the counter, for an object made under DeferredIds. Main
    // thread only.
    void internal_take_object_id();

    // The object reports a change; a member passes it to its collection.
    virtual void notify_altered(const std::shared_ptr<Alteration> &alteration);
    // After the object joined (the collection) or left (nullptr) a collection.
    virtual void notify_membership_changed(DataCollection *collection);
    // After a property of the object's collection changed or was removed.
    virtual void notify_collection_property_set(const std::string &name, const Glib::ValueBase *old_value,
                                                const Glib::ValueBase &new_value);
    virtual void notify_collection_property_cleared(const std::string &name);

    virtual std::string get_name() const = 0;
    // A text for log messages.
    virtual std::string to_string() const = 0;

protected:
    // An id of -1 takes the next value of the process-wide counter; any other id is
    // kept as given (a catalogue row id, for example) and leaves the counter alone.
    explicit DataObject(int64_t object_id = -1);

private:
    int64_t object_id_;
    // Not owned: the collection owns its members and clears this when one leaves
    // (or when the collection itself goes).
    DataCollection *member_of_ = nullptr;
    int64_t ordinal_ = -1;
};
