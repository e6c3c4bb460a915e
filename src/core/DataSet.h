// The ordered, indexed set of DataObjects inside every collection and holding tank:
// a sorted list for order, index and membership (the list's table of its elements
// answers which objects it holds). The order is that of
// addition (by ordinal) or a caller's comparator with the ordinal breaking ties; a
// predicate tells which alterations can move an object.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "SortedList.h"
#include "core/Alteration.h"
#include "core/DataObject.h"

// Whether an alteration can change the object's place in a sorted collection.
using ComparatorPredicate =
    std::function<bool(const std::shared_ptr<DataObject> &object, const std::shared_ptr<Alteration> &alteration)>;

class DataSet {
public:
    using View = SortedListView<DataObject>;
    // A comparator that is a plain function, as the pages' sort orders are.
    using ComparatorFunction = int64_t (*)(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b);
    // Orders objects as the comparator with the ordinals breaking ties would, by
    // keys it derives once per object (see BulkOrder); false when it cannot.
    using KeyedOrder = bool (*)(std::vector<std::shared_ptr<DataObject>> &objects);

    // Every set sorted by the comparator orders many objects at once through the
    // keyed order (main thread, before sets use the comparator).
    static void register_keyed_order(ComparatorFunction comparator, KeyedOrder order);

    static std::shared_ptr<DataSet> create();
    DataSet(const DataSet &) = delete;
    DataSet &operator=(const DataSet &) = delete;

    bool contains(const std::shared_ptr<DataObject> &object) const;
    // Starts loading what contains() reads of the set and of the object, for a
    // caller that walks many objects: it asks this of an object some steps ahead.
    void prefetch_membership(const DataObject *object) const {
        list_->prefetch_membership(object);
        if (object != nullptr)
            object->internal_prefetch_membership();
    }
    int get_count() const { return list_->get_count(); }
    // A live, read-only view of the members in order.
    View get_all() const { return list_->get_read_only_view_as_list(); }
    std::shared_ptr<DataObject> get_at(int index) const { return list_->get_at(index); }
    // -1 when absent.
    int index_of(const std::shared_ptr<DataObject> &object) const;

    // False when the object is a member already.
    bool add(const std::shared_ptr<DataObject> &object);
    // True for an empty list; false when none of the objects was new. Only the
    // objects the set newly gains go into the list.
    bool add_many(const std::vector<std::shared_ptr<DataObject>> &objects);
    // The same for objects none of which the set holds, each given once (the
    // caller made sure): no look-up of each.
    void add_many_new(const std::vector<std::shared_ptr<DataObject>> &objects);
    bool remove(const std::shared_ptr<DataObject> &object);
    // True when any given object was a member.
    bool remove_many(const std::vector<std::shared_ptr<DataObject>> &objects);

    // Empties the set, handing its members over in order.
    std::vector<std::shared_ptr<DataObject>> release_all() { return list_->release_all(); }

    // Moves the object to its place after a change; true when it moved. With an
    // alteration, the predicate decides first whether its place can have changed.
    bool resort_object(const std::shared_ptr<DataObject> &object, const std::shared_ptr<Alteration> &alteration);

    // The caller's comparator; empty in the order of addition.
    Comparator<DataObject> get_comparator() const { return ordering_->comparator; }
    // Orders by the comparator, ordinals breaking ties, and re-sorts everything. The
    // predicate may be empty (every alteration may move an object).
    void set_comparator(Comparator<DataObject> comparator, ComparatorPredicate predicate = nullptr);
    // Back to the order of addition.
    void reset_comparator();

    // The same members in the same order. The copy's own order is that of addition,
    // but its list keeps placing new members by this set's order (whatever it is at
    // the time) until the copy gets a comparator of its own or is reset.
    std::shared_ptr<DataSet> copy() const;
    // What copy() would give with every member but the given ones removed: the
    // members are this set's, each given once, in this set's order.
    std::shared_ptr<DataSet> copy_of(std::vector<std::shared_ptr<DataObject>> members) const;

private:
    // The caller's ordering of one set; shared with the lists of its copies.
    struct Ordering {
        Comparator<DataObject> comparator;
        // The comparator's plain function, when it is one: called directly.
        ComparatorFunction function = nullptr;
        ComparatorPredicate predicate;
    };

    DataSet();
    static Comparator<DataObject> wrap(const std::shared_ptr<Ordering> &ordering);
    // The registered keyed order of the ordering's comparator at the time of each
    // sort, or else, for a plain function, the list's own sort calling it directly.
    static BulkOrder<DataObject> wrap_bulk(const std::shared_ptr<Ordering> &ordering);
    // The list's walk for a merge with wrap()'s comparison, for a plain function
    // called directly (while the ordering has one).
    static BulkPlaces<DataObject> wrap_places(const std::shared_ptr<Ordering> &ordering);

    void remove_from_list(const std::shared_ptr<DataObject> &object);

    std::shared_ptr<Ordering> ordering_;
    std::shared_ptr<SortedList<DataObject>> list_;
    // The comparator installed on the list (a copy's may follow another set's order).
    Comparator<DataObject> list_comparator_;
};
