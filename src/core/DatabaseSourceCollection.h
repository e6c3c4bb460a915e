// Collections and holding tanks of persistent sources that find their sources by
// catalogue key (the row id, as the subclass's key function reads it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/SourceCollection.h"
#include "core/SourceHoldingTank.h"
#include "util/IdMap.h"

// The catalogue key of a source; it must not change while the source is a member
// (or held), since it is computed again when the source leaves.
using GetSourceDatabaseKey = std::function<int64_t(const DataSource &source)>;

class DatabaseSourceCollection : public SourceCollection {
public:
    ~DatabaseSourceCollection() override;

    // The member stored under the key, or nullptr.
    std::shared_ptr<DataSource> fetch_by_key(int64_t key) const;

    // The key map follows the members before the signals announce them, so that
    // handlers of items-added already find the new members and handlers of
    // items-removed no longer find the removed ones.
    void notify_items_added(const DataObjectList &added) override;
    void notify_items_removed(const DataObjectList &removed) override;

protected:
    DatabaseSourceCollection(const std::string &name, GetSourceDatabaseKey source_key_func);

private:
    GetSourceDatabaseKey source_key_func_;
    IdMap<std::shared_ptr<DataSource>> map_;
};

class DatabaseSourceHoldingTank : public SourceHoldingTank {
public:
    static std::shared_ptr<DatabaseSourceHoldingTank> create(const std::shared_ptr<SourceCollection> &sources,
                                                             SourceHoldingTankCheckToKeep check_to_keep,
                                                             GetSourceDatabaseKey get_key);
    ~DatabaseSourceHoldingTank() override;

    // The held source stored under the key, or nullptr.
    std::shared_ptr<DataSource> get_by_id(int64_t id) const;

    void notify_contents_altered(const DataObjectList *added, const DataObjectList *removed) override;

protected:
    DatabaseSourceHoldingTank(std::shared_ptr<SourceCollection> sources, SourceHoldingTankCheckToKeep check_to_keep,
                              GetSourceDatabaseKey get_key);

private:
    GetSourceDatabaseKey get_key_;
    IdMap<std::shared_ptr<DataSource>> map_;
};
