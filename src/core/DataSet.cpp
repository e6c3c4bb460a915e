#include "core/DataSet.h"

#include <utility>

#include "Debug.h"

namespace {

std::vector<std::pair<DataSet::ComparatorFunction, DataSet::KeyedOrder>> &keyed_orders() {
    static auto *orders = new std::vector<std::pair<DataSet::ComparatorFunction, DataSet::KeyedOrder>>();
    return *orders;
}

DataSet::KeyedOrder find_keyed_order(const Comparator<DataObject> &comparator) {
    const DataSet::ComparatorFunction *function = comparator.target<DataSet::ComparatorFunction>();
    if (function == nullptr)
        return nullptr;
    for (const auto &[registered, order] : keyed_orders())
        if (registered == *function)
            return order;
    return nullptr;
}

int64_t order_added_comparator(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    return a->internal_get_ordinal() - b->internal_get_ordinal();
}

bool identity(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    return a.get() == b.get();
}

// Below this many, objects leave the list one by one; above it the list is rebuilt
// in one pass, so that removing many members does not shift the list once per member.
constexpr size_t REBUILD_THRESHOLD = 16;

} // namespace

DataSet::DataSet()
    : ordering_(std::make_shared<Ordering>()), list_(SortedList<DataObject>::create(order_added_comparator)),
      list_comparator_(order_added_comparator) {}

std::shared_ptr<DataSet> DataSet::create() {
    return std::shared_ptr<DataSet>(new DataSet());
}

Comparator<DataObject> DataSet::wrap(const std::shared_ptr<Ordering> &ordering) {
    return [ordering](const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) -> int64_t {
        if (a.get() == b.get())
            return 0;
        // The ordering may have been reset since a copy took this comparator over.
        if (ordering->comparator) {
            int64_t result = ordering->comparator(a, b);
            if (result != 0)
                return result;
        }
        int64_t result = a->internal_get_ordinal() - b->internal_get_ordinal();
        ORV_ASSERT_TEXT(result != 0, "result != 0");
        return result;
    };
}

void DataSet::register_keyed_order(ComparatorFunction comparator, KeyedOrder order) {
    CHECK_OR_RETURN(comparator != nullptr && order != nullptr);
    keyed_orders().emplace_back(comparator, order);
}

BulkOrder<DataObject> DataSet::wrap_keyed(const std::shared_ptr<Ordering> &ordering) {
    return [ordering](std::vector<std::shared_ptr<DataObject>> &objects) {
        // Looked up at each sort: a copy's list follows whatever the ordering is now.
        if (!ordering->comparator)
            return false;
        KeyedOrder order = find_keyed_order(ordering->comparator);
        return order != nullptr && order(objects);
    };
}

bool DataSet::contains(const std::shared_ptr<DataObject> &object) const {
    CHECK_OR_RETURN_VAL(object != nullptr, false);
    return list_->contains(object);
}

int DataSet::index_of(const std::shared_ptr<DataObject> &object) const {
    CHECK_OR_RETURN_VAL(object != nullptr, -1);
    // Only members are searched for: the search compares by the order, and an
    // outsider that compares equal to a member (the same ordinal in another
    // collection) would otherwise be found at the member's place, or stop the
    // program in the ordinal tie-break.
    if (!contains(object))
        return -1;
    return list_->locate(object, false, identity);
}

bool DataSet::add(const std::shared_ptr<DataObject> &object) {
    CHECK_OR_RETURN_VAL(object != nullptr, false);
    if (list_->contains(object))
        return false;
    list_->add(object);
    return true;
}

bool DataSet::add_many(const std::vector<std::shared_ptr<DataObject>> &objects) {
    if (objects.empty())
        return true;
    // Only what the set newly gains goes into the list, each object once (a
    // repeated object, or one already here, is not listed twice).
    for (const auto &object : objects)
        CHECK_OR_RETURN_VAL(object != nullptr, false);
    if (objects.size() == 1) {
        if (list_->contains(objects.front()))
            return false;
        list_->add_list(objects);
        return true;
    }
    // Marks the first appearance of each newcomer.
    sorted_list_detail::IdentityTable<bool> first;
    first.reserve(objects.size());
    size_t gained = 0;
    for (const auto &object : objects) {
        if (list_->contains(object))
            continue;
        bool &marked = first.get_or_insert(object.get());
        if (!marked) {
            marked = true;
            gained++;
        }
    }
    if (gained == 0)
        return false;
    // Every object new, as at a collection's first fill: the given list itself.
    if (gained == objects.size()) {
        list_->add_list(objects);
        return true;
    }
    std::vector<std::shared_ptr<DataObject>> newcomers;
    newcomers.reserve(gained);
    for (const auto &object : objects) {
        bool *marked = first.find(object.get());
        if (marked != nullptr && *marked) {
            *marked = false;
            newcomers.push_back(object);
        }
    }
    list_->add_list(newcomers);
    return true;
}

void DataSet::remove_from_list(const std::shared_ptr<DataObject> &object) {
    // The bisecting search finds it while the list is in order; a scan otherwise.
    int index = list_->locate(object, false, identity);
    if (index >= 0 && list_->get_at(index).get() == object.get())
        list_->remove_at(index);
    else
        ORV_ASSERT_TEXT(list_->remove(object), "removed");
}

bool DataSet::remove(const std::shared_ptr<DataObject> &object) {
    CHECK_OR_RETURN_VAL(object != nullptr, false);
    if (!list_->contains(object))
        return false;
    remove_from_list(object);
    return true;
}

bool DataSet::remove_many(const std::vector<std::shared_ptr<DataObject>> &objects) {
    std::unordered_set<const DataObject *> leaving;
    for (const auto &object : objects) {
        CHECK_OR_RETURN_VAL(object != nullptr, false);
        if (list_->contains(object))
            leaving.insert(object.get());
    }
    if (leaving.empty())
        return false;

    if (leaving.size() > REBUILD_THRESHOLD) {
        std::vector<std::shared_ptr<DataObject>> staying;
        staying.reserve(static_cast<size_t>(list_->get_count()));
        bool in_order = true;
        for (const auto &object : *list_) {
            if (leaving.count(object.get()) > 0)
                continue;
            if (in_order && !staying.empty() && list_comparator_(staying.back(), object) > 0)
                in_order = false;
            staying.push_back(object);
        }
        ORV_ASSERT_TEXT(staying.size() + leaving.size() == static_cast<size_t>(list_->get_count()), "removed");
        // Refilling through the list's stable merge sort keeps a list in order exactly
        // as it was; a list out of order (a copy whose bound order changed since) is
        // thinned out in place instead.
        if (in_order) {
            list_->clear();
            list_->add_list(staying);
            return true;
        }
    }
    for (const auto &object : objects) {
        if (leaving.erase(object.get()) > 0)
            remove_from_list(object);
    }
    return true;
}

bool DataSet::resort_object(const std::shared_ptr<DataObject> &object, const std::shared_ptr<Alteration> &alteration) {
    CHECK_OR_RETURN_VAL(object != nullptr, false);
    if (alteration) {
        // In the order of addition no alteration can move an object; with a caller's
        // comparator and no predicate every alteration may.
        if (!ordering_->comparator)
            return false;
        if (ordering_->predicate && !ordering_->predicate(object, alteration))
            return false;
    }
    return list_->resort_item(object);
}

void DataSet::set_comparator(Comparator<DataObject> comparator, ComparatorPredicate predicate) {
    CHECK_OR_RETURN(comparator != nullptr);
    ordering_->comparator = std::move(comparator);
    ordering_->predicate = std::move(predicate);
    list_comparator_ = wrap(ordering_);
    list_->resort(list_comparator_, find_keyed_order(ordering_->comparator) ? wrap_keyed(ordering_) : nullptr);
}

void DataSet::reset_comparator() {
    ordering_->comparator = nullptr;
    ordering_->predicate = nullptr;
    list_comparator_ = order_added_comparator;
    list_->resort(list_comparator_);
}

std::shared_ptr<DataSet> DataSet::copy() const {
    std::shared_ptr<DataSet> copy(new DataSet());
    copy->list_ = list_->copy();
    copy->list_comparator_ = list_comparator_;
    return copy;
}
