// Test members and signal recording for the data model suites.
#pragma once

#include <glibmm/value.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/DataCollection.h"
#include "core/DataObject.h"
#include "support/TestSupport.h"

namespace coretest {

// A member with a name, a sort key, and a record of what its collection told it.
class TestObject : public DataObject {
public:
    // The recorder is optional; without one the object keeps silent. The default id of -1 is
    // handed to the base class as it is.
    static std::shared_ptr<TestObject> create(const std::string &name, int key = 0,
                                              orvtest::SignalRecorder *recorder = nullptr, int64_t id = -1) {
        // The constructor is private, which rules out std::make_shared; the object is created here
        // so that it is always held by a shared pointer.
        return std::shared_ptr<TestObject>(new TestObject(name, key, recorder, id));
    }

    std::string get_name() const override { return name_; }
    std::string to_string() const override { return "TestObject " + name_; }

    // A null collection means the object has left, and is recorded as "none".
    void notify_membership_changed(DataCollection *collection) override {
        record("membership(" + name_ + "," + (collection ? collection->get_name() : std::string("none")) + ")");
    }
    // Records the name alone, since the values are already in the collection's own property-set
    // event.
    void notify_collection_property_set(const std::string &name, const Glib::ValueBase *,
                                        const Glib::ValueBase &) override {
        record("member-property-set(" + name_ + "," + name + ")");
    }
    void notify_collection_property_cleared(const std::string &name) override {
        record("member-property-cleared(" + name_ + "," + name + ")");
    }

    // Public and changeable, so a test can alter the sort key first and then report the
    // alteration, as real members do when a sorted property changes.
    int key;

private:
    TestObject(const std::string &name, int k, orvtest::SignalRecorder *recorder, int64_t id)
        : DataObject(id), key(k), name_(name), recorder_(recorder) {}
    void record(const std::string &event) {
        if (recorder_)
            recorder_->record(event);
    }

    std::string name_;
    // Not owned. The recorder has to outlive every object that was given it.
    orvtest::SignalRecorder *recorder_;
};

// Comparator for set_comparator(): negative puts a first, zero calls the two equal. The casts are
// unchecked, so it may be used only on collections whose members are all TestObject.
inline int64_t by_key(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    return std::static_pointer_cast<TestObject>(a)->key - std::static_pointer_cast<TestObject>(b)->key;
}

// Names of a list of objects; sorted when the list comes from a hash set.
inline std::string names(const DataObjectList &objects, bool sorted = false) {
    std::vector<std::string> list;
    for (const auto &object : objects)
        list.push_back(object->get_name());
    if (sorted)
        std::sort(list.begin(), list.end());
    std::string text;
    for (const auto &name : list)
        text += (text.empty() ? "" : ",") + name;
    return text;
}

// Joins the names in the order the range yields them and never sorts, so the text shows the
// collection's actual order. An empty range gives an empty string.
template <typename Range> std::string order_of(const Range &range) {
    std::string text;
    for (const auto &object : range)
        text += (text.empty() ? "" : ",") + object->get_name();
    return text;
}

// A null value, such as the old value of a property set for the first time, becomes "none".
inline std::string value_text(const Glib::ValueBase *value) {
    if (!value)
        return "none";
    // GLib returns a newly allocated string, so it is copied and then released with g_free().
    gchar *contents = g_strdup_value_contents(value->gobj());
    std::string text(contents);
    g_free(contents);
    return text;
}

// Records every signal of a collection with its arguments. Lists that come from
// hash sets (removals through a marker) are recorded sorted.
inline void record_collection(DataCollection &collection, orvtest::SignalRecorder &recorder) {
    // The handlers hold the recorder by reference, so it has to stay alive for as long as the
    // collection can emit.
    collection.signal_items_added().connect(
        [&recorder](const DataObjectList &added) { recorder.record("items-added[" + names(added) + "]"); });
    // Sorting hides the order of removal. A test that cares about it must look at the membership
    // events that follow.
    collection.signal_items_removed().connect(
        [&recorder](const DataObjectList &removed) { recorder.record("items-removed[" + names(removed, true) + "]"); });
    // The side that did not change arrives as a null pointer, which is written as "none" to tell
    // it from an empty list.
    collection.signal_contents_altered().connect(
        [&recorder](const DataObjectList *added, const DataObjectList *removed) {
            recorder.record("contents-altered[+" + (added ? names(*added) : "none") + "|-" +
                            (removed ? names(*removed, true) : "none") + "]");
        });
    collection.signal_items_altered().connect([&recorder](const AlterationMap &items) {
        // The entries are gathered and sorted before joining, because the order of the map is not
        // meant to show. The pairs inside one alteration are left as to_string() writes them.
        std::vector<std::string> entries;
        for (const auto &[object, alteration] : items) {
            auto pairs = alteration->to_string();
            entries.push_back(object->get_name() + "=" + pairs);
        }
        std::sort(entries.begin(), entries.end());
        std::string text;
        for (const auto &entry : entries)
            text += (text.empty() ? "" : ";") + entry;
        recorder.record("items-altered{" + text + "}");
    });
    collection.signal_ordering_changed().connect([&recorder]() { recorder.record("ordering-changed"); });
    collection.signal_property_set().connect(
        [&recorder](const std::string &name, const Glib::ValueBase *old_value, const Glib::ValueBase &new_value) {
            recorder.record("property-set(" + name + "," + value_text(old_value) + "," + value_text(&new_value) + ")");
        });
    collection.signal_property_cleared().connect(
        [&recorder](const std::string &name) { recorder.record("property-cleared(" + name + ")"); });
    collection.signal_frozen().connect([&recorder]() { recorder.record("frozen"); });
    collection.signal_thawed().connect([&recorder]() { recorder.record("thawed"); });
}

// A Glib::Value has no type until init() is called, so init() must come before set(). The two
// helpers below do the same for their own types.
inline Glib::Value<bool> bool_value(bool b) {
    Glib::Value<bool> value;
    value.init(Glib::Value<bool>::value_type());
    value.set(b);
    return value;
}

inline Glib::Value<int> int_value(int i) {
    Glib::Value<int> value;
    value.init(Glib::Value<int>::value_type());
    value.set(i);
    return value;
}

inline Glib::Value<Glib::ustring> string_value(const char *s) {
    Glib::Value<Glib::ustring> value;
    value.init(Glib::Value<Glib::ustring>::value_type());
    value.set(s);
    return value;
}

using Events = std::vector<std::string>;

} // namespace coretest
