#include "core/DatabaseSourceCollection.h"

#include "Debug.h"

DatabaseSourceCollection::DatabaseSourceCollection(const std::string &name, GetSourceDatabaseKey source_key_func)
    : SourceCollection(name), source_key_func_(std::move(source_key_func)) {}

DatabaseSourceCollection::~DatabaseSourceCollection() = default;

std::shared_ptr<DataSource> DatabaseSourceCollection::fetch_by_key(int64_t key) const {
    const std::shared_ptr<DataSource> *source = map_.find(key);
    return source == nullptr ? nullptr : *source;
}

void DatabaseSourceCollection::notify_items_added(const DataObjectList &added) {
    for (const std::shared_ptr<DataObject> &object : added) {
        std::shared_ptr<DataSource> source = std::static_pointer_cast<DataSource>(object);
        int64_t key = source_key_func_(*source);
        bool is_new = map_.insert(key, std::move(source));
        ORV_ASSERT_TEXT(is_new, "!map.has_key(key)");
    }
    SourceCollection::notify_items_added(added);
}

void DatabaseSourceCollection::notify_items_removed(const DataObjectList &removed) {
    for (const std::shared_ptr<DataObject> &object : removed) {
        int64_t key = source_key_func_(static_cast<const DataSource &>(*object));
        bool is_removed = map_.erase(key) > 0;
        ORV_ASSERT_TEXT(is_removed, "is_removed");
    }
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
        for (const std::shared_ptr<DataObject> &object : *added) {
            std::shared_ptr<DataSource> source = std::static_pointer_cast<DataSource>(object);
            map_[get_key_(*source)] = std::move(source);
        }
    }
    if (removed != nullptr) {
        for (const std::shared_ptr<DataObject> &object : *removed)
            map_.erase(get_key_(static_cast<const DataSource &>(*object)));
    }
    SourceHoldingTank::notify_contents_altered(added, removed);
}
