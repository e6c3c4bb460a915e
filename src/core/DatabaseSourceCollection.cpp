/*
 * Keeps a map from key to source in step with the members of a collection or the contents of a
 * holding tank, so that a lookup needs no walk. Changes arrive as batches through the notify
 * methods, which update the map first and then hand the same lists to the base class. Both classes
 * go through for_each_keyed(), which works out each key again from the source instead of storing
 * it beside the object.
 */
#include "core/DatabaseSourceCollection.h"

#include <algorithm>

#include "Debug.h"

namespace {

// Calls each(key, object) for the objects in order, each one's key worked out and
// the slot of the key in the map fetched some steps ahead: a batch's sources and
// their slots lie anywhere in memory. Each key is asked once, of a source whose
// state (where a key is read from) was fetched as many steps before that.
template <typename Map, typename Each>
void for_each_keyed(const GetSourceDatabaseKey &key_of, const DataObjectList &objects, const Map &map, Each each) {
    // keys is a ring of AHEAD entries. With 20 objects, step 0 takes the key of object 0 from
    // keys[0], prefetches the state of object 16, and puts the key of object 8 into keys[0], where
    // step 8 finds it.
    constexpr size_t AHEAD = 8;
    int64_t keys[AHEAD];
    const size_t count = objects.size();
    auto source_at = [&](size_t i) -> const DataSource & { return static_cast<const DataSource &>(*objects[i]); };
    auto key_at = [&](size_t i) { return key_of(source_at(i)); };
    // Primes the first 16 states and then the first 8 keys; std::min keeps a short batch within
    // its bounds.
    for (size_t i = 0; i < std::min(count, 2 * AHEAD); i++)
        source_at(i).prefetch_state();
    for (size_t i = 0; i < std::min(count, AHEAD); i++) {
        keys[i] = key_at(i);
        map.prefetch(keys[i]);
    }
    for (size_t i = 0; i < count; i++) {
        // Copied out before the same ring entry is overwritten below with the key for eight steps
        // later.
        const int64_t key = keys[i % AHEAD];
        if (i + 2 * AHEAD < count)
            source_at(i + 2 * AHEAD).prefetch_state();
        if (i + AHEAD < count) {
            keys[i % AHEAD] = key_at(i + AHEAD);
            map.prefetch(keys[i % AHEAD]);
        }
        each(key, objects[i]);
    }
}

} // namespace

DatabaseSourceCollection::DatabaseSourceCollection(const std::string &name, GetSourceDatabaseKey source_key_func)
    : SourceCollection(name), source_key_func_(std::move(source_key_func)) {}

DatabaseSourceCollection::~DatabaseSourceCollection() = default;

std::shared_ptr<DataSource> DatabaseSourceCollection::fetch_by_key(int64_t key) const {
    // find() gives a pointer to the stored entry; returning a copy gives the caller a reference of
    // its own.
    const std::shared_ptr<DataSource> *source = map_.find(key);
    return source == nullptr ? nullptr : *source;
}

void DatabaseSourceCollection::notify_items_added(const DataObjectList &added) {
    for_each_keyed(source_key_func_, added, map_, [this](int64_t key, const std::shared_ptr<DataObject> &object) {
        // Two members may not share a key: a refused insert trips the assertion.
        bool is_new = map_.insert(key, std::static_pointer_cast<DataSource>(object));
        ORV_ASSERT_TEXT(is_new, "!map.has_key(key)");
    });
    SourceCollection::notify_items_added(added);
}

void DatabaseSourceCollection::notify_items_removed(const DataObjectList &removed) {
    for_each_keyed(source_key_func_, removed, map_, [this](int64_t key, const std::shared_ptr<DataObject> &) {
        bool is_removed = map_.erase(key) > 0;
        ORV_ASSERT_TEXT(is_removed, "is_removed");
    });
    SourceCollection::notify_items_removed(removed);
}

DatabaseSourceHoldingTank::DatabaseSourceHoldingTank(std::shared_ptr<SourceCollection> sources,
                                                     SourceHoldingTankCheckToKeep check_to_keep,
                                                     GetSourceDatabaseKey get_key)
    : SourceHoldingTank(std::move(sources), std::move(check_to_keep)), get_key_(std::move(get_key)) {}

std::shared_ptr<DatabaseSourceHoldingTank>
DatabaseSourceHoldingTank::create(const std::shared_ptr<SourceCollection> &sources,
                                  SourceHoldingTankCheckToKeep check_to_keep, GetSourceDatabaseKey get_key) {
    CHECK_OR_RETURN_VAL(sources != nullptr, nullptr);
    CHECK_OR_RETURN_VAL(check_to_keep != nullptr, nullptr);
    // An empty std::function compares equal to nullptr, and calling it would throw.
    CHECK_OR_RETURN_VAL(get_key != nullptr, nullptr);
    std::shared_ptr<DatabaseSourceHoldingTank> tank(
        new DatabaseSourceHoldingTank(sources, std::move(check_to_keep), std::move(get_key)));
    tank->connect_to_collection();
    return tank;
}

DatabaseSourceHoldingTank::~DatabaseSourceHoldingTank() = default;

std::shared_ptr<DataSource> DatabaseSourceHoldingTank::get_by_id(int64_t id) const {
    const std::shared_ptr<DataSource> *source = map_.find(id);
    return source == nullptr ? nullptr : *source;
}

void DatabaseSourceHoldingTank::notify_contents_altered(const DataObjectList *added, const DataObjectList *removed) {
    if (added != nullptr) {
        for_each_keyed(get_key_, *added, map_, [this](int64_t key, const std::shared_ptr<DataObject> &object) {
            // Assignment replaces an entry already under the key, where the collection above
            // asserts instead.
            map_[key] = std::static_pointer_cast<DataSource>(object);
        });
    }
    // Removals come after additions, so a key in both lists ends up absent. Erasing a key that is
    // not there is accepted.
    if (removed != nullptr) {
        for_each_keyed(get_key_, *removed, map_,
                       [this](int64_t key, const std::shared_ptr<DataObject> &) { map_.erase(key); });
    }
    SourceHoldingTank::notify_contents_altered(added, removed);
}
