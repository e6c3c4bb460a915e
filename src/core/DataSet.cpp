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

// wrap()'s comparison for an ordering whose comparator is the plain function, with
// the function called directly.
class FunctionComparison {
public:
    explicit FunctionComparison(DataSet::ComparatorFunction function) : function_(function) {}
    int64_t operator()(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) const {
        if (a.get() == b.get())
            return 0;
        if (int64_t result = function_(a, b); result != 0)
            return result;
        int64_t result = a->internal_get_ordinal() - b->internal_get_ordinal();
        ORV_ASSERT_TEXT(result != 0, "result != 0");
        return result;
    }

private:
    DataSet::ComparatorFunction function_;
};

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
        if (ordering->function) {
            int64_t result = ordering->function(a, b);
            if (result != 0)
                return result;
        } else if (ordering->comparator) {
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

BulkOrder<DataObject> DataSet::wrap_bulk(const std::shared_ptr<Ordering> &ordering) {
    return [ordering](std::vector<std::shared_ptr<DataObject>> &objects) {
        // Looked up at each sort: a copy's list follows whatever the ordering is now.
        if (!ordering->comparator)
            return false;
        if (KeyedOrder order = find_keyed_order(ordering->comparator))
            return order(objects);
        const ComparatorFunction function = ordering->function;
        if (function == nullptr)
            return false;
        // The list's own sort with wrap()'s comparison, the function called directly.
        FunctionComparison compare(function);
        sorted_list_detail::merge_sort(objects, compare);
        return true;
    };
}

BulkPlaces<DataObject> DataSet::wrap_places(const std::shared_ptr<Ordering> &ordering) {
    return [ordering](const SortedList<DataObject> &list, const std::vector<std::shared_ptr<DataObject>> &sorted,
                      std::vector<int> &before) -> std::optional<bool> {
        // Looked up at each walk, as wrap() does at each comparison.
        const ComparatorFunction function = ordering->function;
        if (function == nullptr)
            return std::nullopt;
        // The list's own walk with wrap()'s comparison, the function called directly.
        const FunctionComparison compare(function);
        return list.find_places(sorted, before, compare);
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

void DataSet::add_many_new(const std::vector<std::shared_ptr<DataObject>> &objects) {
    if (!objects.empty())
        list_->add_list(objects);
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
    for (const auto &object : objects)
        CHECK_OR_RETURN_VAL(object != nullptr, false);
    // One pass over the blocks that hold members that leave; the others keep their
    // order, whatever order the list is in.
    return list_->remove_every(objects);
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
    const ComparatorFunction *function = ordering_->comparator.target<ComparatorFunction>();
    ordering_->function = function ? *function : nullptr;
    ordering_->predicate = std::move(predicate);
    list_comparator_ = wrap(ordering_);
    const bool bulk = ordering_->function != nullptr || find_keyed_order(ordering_->comparator) != nullptr;
    list_->resort(list_comparator_, bulk ? wrap_bulk(ordering_) : nullptr, wrap_places(ordering_));
}

void DataSet::reset_comparator() {
    ordering_->comparator = nullptr;
    ordering_->function = nullptr;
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

std::shared_ptr<DataSet> DataSet::copy_of(std::vector<std::shared_ptr<DataObject>> members) const {
    std::shared_ptr<DataSet> copy(new DataSet());
    copy->list_ = list_->copy_of(std::move(members));
    copy->list_comparator_ = list_comparator_;
    return copy;
}
