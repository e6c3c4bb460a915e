/*
 * Holds data objects in comparator order and announces what happens to them. Adding and removing
 * follow one path: the data set and the members' back links change first, then the signals go out,
 * then the objects themselves are told, so listeners meet a settled state. Bulk work goes through
 * a marker, which comes from start_marking(), mark() or mark_many() and is used up by one
 * remove_marked() or act_on_marked() call. Between freeze_notifications() and the matching thaw,
 * item alterations and the order changes they cause are gathered and announced once; additions and
 * removals are not held back.
 */
#include "core/DataCollection.h"

#include "Debug.h"
#include "util/PointerMap.h"

static constexpr const char LOG_PREFIX[] = "DataCollection";

// The objects a marker holds, in the order they were marked: a list for the walk
// and a flat table from each object to its place in it, so that marking, unmarking
// and walking many objects touch no allocation per object. An unmarked object
// leaves a hole that later walks skip; the list closes its holes once they are
// most of it.
class MarkedObjects {
public:
    // False when the object is marked already.
    bool insert(const std::shared_ptr<DataObject> &object) {
        // A fresh table entry reads 0, which is free to mean unmarked because places count from 1:
        // the first object marked goes to list_[0] with place 1. An object erased and marked again
        // goes to the end.
        size_t &place = places_[object.get()];
        if (place != 0)
            return false;
        list_.push_back(object);
        place = list_.size();
        return true;
    }
    // False when the object was not marked.
    bool erase(const DataObject *object) {
        auto it = places_.find(object);
        if (it == places_.end())
            return false;
        list_[it->second - 1].reset();
        places_.erase(it);
        // Holes are closed once there are more than 64 and they fill over half the list. With 100
        // entries and no new marks that is at the 65th erase, leaving 35; with 200 it is at the
        // 101st.
        if (++holes_ > 64 && holes_ * 2 > list_.size())
            close_holes();
        return true;
    }
    size_t size() const { return places_.size(); }
    // Calls f(object) for each marked object in the order of marking.
    template <typename F> void for_each(F f) const {
        // f must not mark or unmark here: list_ may grow or close its holes under the loop.
        for (const auto &object : list_)
            if (object)
                f(object);
    }
    DataObjectList to_list() const {
        DataObjectList objects;
        objects.reserve(size());
        for_each([&objects](const std::shared_ptr<DataObject> &object) { objects.push_back(object); });
        return objects;
    }

private:
    // Slides the remaining objects down in place, keeping their order, and rewrites their places
    // to match. kept does not pass the slot being read, so no object still to be read is
    // overwritten.
    void close_holes() {
        size_t kept = 0;
        for (auto &object : list_) {
            if (!object)
                continue;
            places_[object.get()] = kept + 1;
            list_[kept++] = std::move(object);
        }
        list_.resize(kept);
        holes_ = 0;
    }

    DataObjectList list_;
    // Each marked object's place in list_, counted from 1.
    PointerMap<DataObject, size_t> places_;
    size_t holes_ = 0;
};

// The one kind of Marker: the members of its owner chosen for one bulk operation.
// It follows the owner's items-removed signal, so it never keeps an object that left
// the collection by another road.
class DataCollectionMarkerImpl : public Marker {
public:
    // weak_from_this() needs a collection held by a shared_ptr; without one the link is empty and
    // the first mark fails its assertion. The marker does not keep the collection alive.
    explicit DataCollectionMarkerImpl(DataCollection &owner)
        : owner_(owner.weak_from_this()), owner_ptr_(&owner), marked_(std::make_unique<MarkedObjects>()) {
        removed_connection_ = owner.signal_items_removed().connect([this](const DataObjectList &removed) {
            if (!marked_)
                return;
            for (const auto &object : removed)
                marked_->erase(object.get());
        });
    }
    // The slot captures this, so it must not outlive the marker.
    ~DataCollectionMarkerImpl() override { removed_connection_.disconnect(); }

    void mark(const std::shared_ptr<DataObject> &object) override {
        CHECK_OR_RETURN(marked_ != nullptr);
        require_member(object);
        marked_->insert(object);
    }
    void unmark(const std::shared_ptr<DataObject> &object) override {
        CHECK_OR_RETURN(marked_ != nullptr);
        require_member(object);
        marked_->erase(object.get());
    }
    bool toggle(const std::shared_ptr<DataObject> &object) override {
        CHECK_OR_RETURN_VAL(marked_ != nullptr, false);
        require_member(object);
        if (marked_->erase(object.get()))
            return false;
        marked_->insert(object);
        return true;
    }
    void mark_many(const DataObjectList &objects) override {
        CHECK_OR_RETURN(marked_ != nullptr);
        // The owner is held for the whole batch, and each object's membership is
        // fetched some steps ahead of its check.
        auto owner = owner_.lock();
        for (size_t i = 0; i < objects.size(); i++) {
            if (owner && i + DataCollection::MEMBERSHIP_FETCH_AHEAD < objects.size())
                owner->dataset_->prefetch_membership(objects[i + DataCollection::MEMBERSHIP_FETCH_AHEAD].get());
            const auto &object = objects[i];
            ORV_ASSERT_TEXT(owner && object && owner->internal_contains(object), "owner.internal_contains(object)");
            marked_->insert(object);
        }
    }
    void unmark_many(const DataObjectList &objects) override {
        CHECK_OR_RETURN(marked_ != nullptr);
        for (const auto &object : objects) {
            require_member(object);
            marked_->erase(object.get());
        }
    }
    void mark_all() override {
        CHECK_OR_RETURN(marked_ != nullptr);
        auto owner = owner_.lock();
        CHECK_OR_RETURN(owner != nullptr);
        // Objects already marked keep their place; the others follow in collection order.
        for (const auto &object : owner->get_all())
            marked_->insert(object);
    }
    int get_count() const override { return marked_ ? static_cast<int>(marked_->size()) : count_at_finish_; }
    DataObjectList get_all() const override { return marked_ ? marked_->to_list() : DataObjectList(); }

    // True while the collection owns this marker and the marker is not finished.
    bool is_valid(const DataCollection *collection) const {
        // The address alone could match a later collection built where the owner stood; the weak
        // link tells that the owner is gone.
        return marked_ != nullptr && collection == owner_ptr_ && !owner_.expired();
    }
    // Stops following items-removed for the bulk operation that uses the marker.
    void freeze() { removed_connection_.block(); }
    // Keeps only the count; the marker serves nothing else afterwards.
    void finish() {
        // The count is taken before the objects are released, so get_count() still answers after
        // the operation while get_all() gives an empty list. A second call keeps the first count.
        count_at_finish_ = marked_ ? static_cast<int>(marked_->size()) : count_at_finish_;
        marked_.reset();
        removed_connection_.disconnect();
    }
    MarkedObjects &marked() { return *marked_; }

private:
    void require_member(const std::shared_ptr<DataObject> &object) const {
        auto owner = owner_.lock();
        ORV_ASSERT_TEXT(owner && object && owner->internal_contains(object), "owner.internal_contains(object)");
    }

    // Not owned: the marker's link back to its collection.
    std::weak_ptr<DataCollection> owner_;
    const DataCollection *owner_ptr_;
    std::unique_ptr<MarkedObjects> marked_;
    int count_at_finish_ = 0;
    sigc::connection removed_connection_;
};

namespace {

bool bool_equals(const Glib::ValueBase &a, const Glib::ValueBase &b) {
    // gboolean is an int, so both sides are reduced to zero or non-zero: 1 and 2 count as equal.
    return (g_value_get_boolean(a.gobj()) != FALSE) == (g_value_get_boolean(b.gobj()) != FALSE);
}

bool int_equals(const Glib::ValueBase &a, const Glib::ValueBase &b) {
    return g_value_get_int(a.gobj()) == g_value_get_int(b.gobj());
}

} // namespace

DataCollection::DataCollection(const std::string &name) : name_(name), dataset_(DataSet::create()) {}

std::shared_ptr<DataCollection> DataCollection::create(const std::string &name) {
    return std::shared_ptr<DataCollection>(new DataCollection(name));
}

// Nothing is announced here, unlike in clear(): the members just lose their back link.
DataCollection::~DataCollection() {
    // The members may live on elsewhere; they must not keep pointing here.
    for (const auto &object : dataset_->get_all())
        object->internal_clear_membership();
}

SingletonCollection<DataObject> DataCollection::get_singleton(const std::shared_ptr<DataObject> &object) {
    return SingletonCollection<DataObject>(object);
}

AlterationMap DataCollection::get_alteration_singleton(const std::shared_ptr<DataObject> &object,
                                                       const std::shared_ptr<Alteration> &alteration) {
    AlterationMap map;
    map.emplace(object, alteration);
    return map;
}

Comparator<DataObject> DataCollection::get_comparator() const {
    return dataset_->get_comparator();
}

std::shared_ptr<DataSet> DataCollection::get_dataset_copy() const {
    return dataset_->copy();
}

std::shared_ptr<DataSet> DataCollection::get_dataset_copy_of(std::vector<std::shared_ptr<DataObject>> members) const {
    return dataset_->copy_of(std::move(members));
}

std::string DataCollection::to_string() const {
    return name_ + " (" + std::to_string(get_count()) + ")";
}

void DataCollection::notify_items_added(const DataObjectList &added) {
    items_added_.emit(added);
}

void DataCollection::notify_items_removed(const DataObjectList &removed) {
    items_removed_.emit(removed);
}

// The callers in this class pass one list and nullptr for the other. The lists are the caller's
// own, so a listener that needs them after the emission has to copy them.
void DataCollection::notify_contents_altered(const DataObjectList *added, const DataObjectList *removed) {
    contents_altered_.emit(added, removed);
}

void DataCollection::notify_items_altered(const AlterationMap &items) {
    items_altered_.emit(items);
}

void DataCollection::notify_ordering_changed() {
    ordering_changed_.emit();
}

void DataCollection::notify_property_set(const std::string &name, const Glib::ValueBase *old_value,
                                         const Glib::ValueBase &new_value) {
    property_set_.emit(name, old_value, new_value);
}

void DataCollection::notify_property_cleared(const std::string &name) {
    property_cleared_.emit(name);
}

bool DataCollection::valid_type(const std::shared_ptr<DataObject> &) const {
    return true;
}

void DataCollection::set_comparator(Comparator<DataObject> comparator, ComparatorPredicate predicate) {
    CHECK_OR_RETURN(comparator != nullptr);
    dataset_->set_comparator(std::move(comparator), std::move(predicate));
    // Announced without asking whether any member moved, and a freeze does not hold it back.
    notify_ordering_changed();
}

void DataCollection::reset_comparator() {
    dataset_->reset_comparator();
    notify_ordering_changed();
}

DataSet::View DataCollection::get_all() const {
    return dataset_->get_all();
}

int DataCollection::get_count() const {
    return dataset_->get_count();
}

std::shared_ptr<DataObject> DataCollection::get_at(int index) const {
    return dataset_->get_at(index);
}

int DataCollection::index_of(const std::shared_ptr<DataObject> &object) const {
    return dataset_->index_of(object);
}

bool DataCollection::internal_contains(const std::shared_ptr<DataObject> &object) const {
    if (!dataset_->contains(object))
        return false;
    // Membership is recorded on both sides, in the data set and in the object's back link; this
    // check catches the two drifting apart.
    ORV_ASSERT_TEXT(object->is_member_of(this), "object.get_membership() == this");
    return true;
}

bool DataCollection::contains(const std::shared_ptr<DataObject> &object) const {
    CHECK_OR_RETURN_VAL(object != nullptr, false);
    return internal_contains(object);
}

bool DataCollection::add(const std::shared_ptr<DataObject> &object) {
    CHECK_OR_RETURN_VAL(object != nullptr, false);
    if (internal_contains(object)) {
        LOG_DEBUG("%s cannot add %s: already present", to_string().c_str(), object->to_string().c_str());
        return false;
    }
    ORV_ASSERT_TEXT(valid_type(object), "valid_type(object)");

    // The back link and the ordinal are set before the data set takes the object, so they are
    // there for a comparison made while it is placed.
    object->internal_set_membership(this, object_ordinal_generator_++);
    ORV_ASSERT_TEXT(dataset_->add(object), "added");

    DataObjectList added{object};
    notify_items_added(added);
    notify_contents_altered(&added, nullptr);
    object->notify_membership_changed(this);
    return true;
}

// Checks and collects first, changes second: a null anywhere in the list returns an empty list
// with nothing added. Objects that are members already are left out of the result, so a caller
// learns which ones were new.
DataObjectList DataCollection::add_many(const DataObjectList &objects, const ProgressMonitor &monitor) {
    DataObjectList added;
    added.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); i++) {
        if (i + MEMBERSHIP_FETCH_AHEAD < objects.size())
            dataset_->prefetch_membership(objects[i + MEMBERSHIP_FETCH_AHEAD].get());
        const auto &object = objects[i];
        CHECK_OR_RETURN_VAL(object != nullptr, DataObjectList());
        // Only this collection sets and clears a member's membership: an object
        // without one is in no collection's data set, and needs no look-up there.
        if (object->has_membership() && internal_contains(object))
            LOG_DEBUG("%s cannot add %s: already present", to_string().c_str(), object->to_string().c_str());
        else
            added.push_back(object);
    }
    if (added.empty())
        return added;

    const uint64_t count = added.size();
    for (uint64_t i = 0; i < count; i++) {
        const auto &object = added[i];
        ORV_ASSERT_TEXT(valid_type(object), "valid_type(object)");
        // A repeated object stops here: it is a member already.
        object->internal_set_membership(this, object_ordinal_generator_++);
        // Reports from 0 and ignores the answer, so an add cannot be cancelled: three objects give
        // (0, 3), (1, 3), (2, 3). The data set takes the batch after the last report.
        if (monitor)
            monitor(i, count);
    }
    // Each object is new and given once: a repeated one stopped above.
    dataset_->add_many_new(added);

    notify_items_added(added);
    notify_contents_altered(&added, nullptr);
    // A member told of its membership may report to the collection, which then
    // asks whether it holds it: the walk fetches both ahead.
    for (size_t i = 0; i < count; i++) {
        if (i + MEMBERSHIP_FETCH_AHEAD < count)
            dataset_->prefetch_membership(added[i + MEMBERSHIP_FETCH_AHEAD].get());
        added[i]->notify_membership_changed(this);
    }
    return added;
}

// Changes both sides and announces nothing, which leaves the signals to the caller.
void DataCollection::internal_remove(const std::shared_ptr<DataObject> &object) {
    ORV_ASSERT_TEXT(dataset_->remove(object), "removed");
    object->internal_clear_membership();
}

DataCollectionMarkerImpl *DataCollection::valid_marker(const std::shared_ptr<Marker> &marker) const {
    // Another kind of Marker gives nullptr from the cast and fails the assertion, as does a
    // finished marker or one from another collection.
    auto *impl = dynamic_cast<DataCollectionMarkerImpl *>(marker.get());
    ORV_ASSERT_TEXT(impl != nullptr && impl->is_valid(this), "marker.is_valid(this)");
    return impl;
}

void DataCollection::remove_marked(const std::shared_ptr<Marker> &marker) {
    CHECK_OR_RETURN(marker != nullptr);
    DataCollectionMarkerImpl *impl = valid_marker(marker);
    // Without the freeze, the items-removed signal sent below would empty this marker through its
    // own slot, and finish() would record 0 instead of the number removed.
    impl->freeze();

    auto &marked = impl->marked();
    // The marked objects in the marker's order, the members among them kept.
    DataObjectList removed = marked.to_list();
    DataObjectList skipped;
    size_t kept = 0;
    for (size_t i = 0; i < removed.size(); i++) {
        if (i + MEMBERSHIP_FETCH_AHEAD < removed.size())
            dataset_->prefetch_membership(removed[i + MEMBERSHIP_FETCH_AHEAD].get());
        // Members slide down over the gaps left by unknown objects: from A, B, C with B unknown, A
        // stays, C moves to index 1 and kept ends at 2. B is then erased from the marker, so that
        // its final count is 2 as well.
        if (internal_contains(removed[i])) {
            if (kept != i)
                removed[kept] = std::move(removed[i]);
            kept++;
        } else {
            LOG_WARNING("remove_marked: marker holding ref to unknown %s", removed[i]->to_string().c_str());
            skipped.push_back(std::move(removed[i]));
        }
    }
    removed.resize(kept);
    for (const auto &object : skipped)
        marked.erase(object.get());

    if (!removed.empty())
        remove_and_announce(removed);
    impl->finish();
}

void DataCollection::remove_members(const DataObjectList &members) {
    // The whole list is checked before the first removal, so a stranger in it stops the call with
    // the collection unchanged.
    for (size_t i = 0; i < members.size(); i++) {
        if (i + MEMBERSHIP_FETCH_AHEAD < members.size())
            dataset_->prefetch_membership(members[i + MEMBERSHIP_FETCH_AHEAD].get());
        ORV_ASSERT_TEXT(members[i] && internal_contains(members[i]), "owner.internal_contains(object)");
    }
    if (!members.empty())
        remove_and_announce(members);
}

void DataCollection::remove_and_announce(const DataObjectList &removed) {
    // One pass over the members for the lot rather than one per member.
    ORV_ASSERT_TEXT(dataset_->remove_many(removed), "removed");
    const size_t count = removed.size();
    // Back links are cleared for the whole batch before the first signal, so a listener that asks
    // about a removed object finds it outside the collection. The list keeps the objects alive
    // until they have been told.
    for (size_t i = 0; i < count; i++) {
        if (i + MEMBERSHIP_FETCH_AHEAD < count)
            removed[i + MEMBERSHIP_FETCH_AHEAD]->internal_prefetch_membership();
        removed[i]->internal_clear_membership();
    }

    notify_items_removed(removed);
    notify_contents_altered(nullptr, &removed);
    for (size_t i = 0; i < count; i++) {
        if (i + MEMBERSHIP_FETCH_AHEAD < count)
            __builtin_prefetch(removed[i + MEMBERSHIP_FETCH_AHEAD].get());
        removed[i]->notify_membership_changed(nullptr);
    }
}

void DataCollection::clear() {
    if (dataset_->get_count() == 0)
        return;
    // In collection order.
    DataObjectList removed = dataset_->get_all().to_array();
    ORV_ASSERT_TEXT(dataset_->remove_many(removed), "removed");
    for (const auto &object : removed)
        object->internal_clear_membership();

    // Unfinished markers hear this too and drop their objects, so a marker filled before clear()
    // ends up empty.
    notify_items_removed(removed);
    notify_contents_altered(nullptr, &removed);
    for (const auto &object : removed)
        object->notify_membership_changed(nullptr);
}

void DataCollection::close() {
    clear();
}

std::shared_ptr<Marker> DataCollection::start_marking() {
    return std::make_shared<DataCollectionMarkerImpl>(*this);
}

std::shared_ptr<Marker> DataCollection::mark(const std::shared_ptr<DataObject> &object) {
    auto marker = start_marking();
    marker->mark(object);
    return marker;
}

std::shared_ptr<Marker> DataCollection::mark_many(const DataObjectList &objects) {
    auto marker = start_marking();
    marker->mark_many(objects);
    return marker;
}

void DataCollection::act_on_marked(const std::shared_ptr<Marker> &marker, const MarkedAction &action,
                                   const ProgressMonitor &monitor) {
    CHECK_OR_RETURN(marker != nullptr);
    CHECK_OR_RETURN(action != nullptr);
    DataCollectionMarkerImpl *impl = valid_marker(marker);
    // Frozen so that an action that removes its object from the collection does not shrink the
    // marker and with it the final count.
    impl->freeze();

    // A snapshot: the action may mark or unmark while it runs.
    DataObjectList marked = impl->marked().to_list();
    const uint64_t count = marked.size();
    uint64_t i = 0;
    for (size_t at = 0; at < marked.size(); at++) {
        if (at + MEMBERSHIP_FETCH_AHEAD < marked.size())
            dataset_->prefetch_membership(marked[at + MEMBERSHIP_FETCH_AHEAD].get());
        const auto &object = marked[at];
        // An earlier action may have removed this object too; it is skipped with a warning and not
        // counted in the progress.
        if (!internal_contains(object)) {
            warn_unknown_marked(*object);
            continue;
        }
        // A false from the action or the monitor ends the walk early, and what was done stays
        // done. The monitor counts from 1, after the action: (1, 3), (2, 3), (3, 3) for three
        // objects, with a lower last number when some were skipped.
        if (!action(object))
            break;
        if (monitor && !monitor(++i, count))
            break;
    }
    impl->finish();
}

void DataCollection::warn_unknown_marked(const DataObject &object) const {
    LOG_WARNING("act_on_marked: marker holding ref to unknown %s", object.to_string().c_str());
}

void DataCollection::internal_notify_altered(const std::shared_ptr<DataObject> &object,
                                             const std::shared_ptr<Alteration> &alteration) {
    CHECK_OR_RETURN(object != nullptr);
    CHECK_OR_RETURN(alteration != nullptr);
    ORV_ASSERT_TEXT(internal_contains(object), "internal_contains(object)");

    // Resorted at once even in a freeze, so reads by position follow the new order throughout; it
    // is the announcement that waits.
    bool moved = dataset_->resort_object(object, alteration);

    if (notifies_frozen_ == 0) {
        if (moved)
            notify_ordering_changed();
        notify_items_altered(get_alteration_singleton(object, alteration));
        return;
    }
    if (!frozen_items_altered_)
        frozen_items_altered_ = std::make_unique<AlterationMap>();
    // One entry per object: "image:orientation" followed by "metadata:rating" becomes a single
    // alteration with both pairs. compress() leaves its inputs alone, so the alteration given by
    // the first caller is unchanged.
    auto [it, inserted] = frozen_items_altered_->emplace(object, alteration);
    if (!inserted)
        it->second = it->second->compress(alteration);
    // A single move during the freeze is enough; later alterations that move nothing must not
    // reset the flag.
    fire_ordering_changed_ = fire_ordering_changed_ || moved;
}

void DataCollection::reserve_frozen_alterations(size_t count) {
    // Outside a freeze alterations are announced one by one: nothing to make room in.
    if (notifies_frozen_ == 0)
        return;
    if (!frozen_items_altered_)
        frozen_items_altered_ = std::make_unique<AlterationMap>();
    frozen_items_altered_->reserve(count);
}

void DataCollection::freeze_notifications() {
    // Freezes nest: after two freezes the first thaw takes the count from 2 to 1 and announces
    // nothing, and the second reaches 0 and releases what was gathered.
    if (notifies_frozen_++ == 0)
        notify_frozen();
}

void DataCollection::thaw_notifications() {
    // A thaw without a freeze is ignored, which keeps the count from going below zero.
    if (notifies_frozen_ == 0)
        return;
    if (--notifies_frozen_ == 0)
        notify_thawed();
}

void DataCollection::notify_frozen() {
    frozen_.emit();
}

void DataCollection::notify_thawed() {
    // The map is moved out before listeners run, so one that freezes and alters objects again
    // fills a new map and not the one being announced.
    if (frozen_items_altered_) {
        // Reserved room alone announces nothing.
        std::unique_ptr<AlterationMap> items = std::move(frozen_items_altered_);
        if (!items->empty())
            notify_items_altered(*items);
    }
    if (fire_ordering_changed_) {
        // Cleared first, so a move noted by a listener that freezes again during the announcement
        // is kept for the next thaw.
        fire_ordering_changed_ = false;
        notify_ordering_changed();
    }
    thawed_.emit();
}

std::optional<Glib::ValueBase> DataCollection::get_property(const std::string &name) const {
    if (const Glib::ValueBase *value = find_property(name))
        return *value;
    return std::nullopt;
}

const Glib::ValueBase *DataCollection::find_property(const std::string &name) const {
    auto it = properties_.find(name);
    return it != properties_.end() ? &it->second : nullptr;
}

void DataCollection::set_property(const std::string &name, const Glib::ValueBase &value,
                                  const ValueEqualsFunc &value_equals) {
    CHECK_OR_RETURN(G_IS_VALUE(value.gobj()));
    ValueEqualsFunc equals = value_equals;
    // The built-in comparison is picked by the type of the new value. A function given by the
    // caller is also asked when the stored value has another type, so it has to cope with that.
    if (!equals) {
        if (G_VALUE_HOLDS_BOOLEAN(value.gobj()))
            equals = bool_equals;
        else if (G_VALUE_HOLDS_INT(value.gobj()))
            equals = int_equals;
        else
            LOG_ERROR("value_equals must be specified for this type");
    }

    std::optional<Glib::ValueBase> old_value;
    auto it = properties_.find(name);
    if (it != properties_.end()) {
        // The built-in comparisons read one type only; a stored value of another
        // type is simply different.
        bool comparable = value_equals || G_VALUE_TYPE(it->second.gobj()) == G_VALUE_TYPE(value.gobj());
        // Setting an equal value is silent: an int 3 set again to 3 returns here, while a boolean
        // set over that 3 counts as a change.
        if (comparable && equals(it->second, value))
            return;
        old_value = it->second;
        it->second = value;
    } else {
        properties_.emplace(name, value);
    }

    // Handlers may change the properties again; they get values of their own.
    const Glib::ValueBase new_value = value;
    // A null old value tells listeners that the property is new.
    const Glib::ValueBase *old_ptr = old_value ? &*old_value : nullptr;
    notify_property_set(name, old_ptr, new_value);
    // Walks a copy, so a member that reacts by changing the collection does not disturb the loop.
    for (const auto &object : dataset_->get_all().to_array())
        object->notify_collection_property_set(name, old_ptr, new_value);
}

void DataCollection::clear_property(const std::string &name) {
    if (properties_.erase(name) == 0)
        return;
    notify_property_cleared(name);
    for (const auto &object : dataset_->get_all().to_array())
        object->notify_collection_property_cleared(name);
}
