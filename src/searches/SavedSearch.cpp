#include "searches/SavedSearch.h"

#include "Debug.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "SavedSearch";

std::shared_ptr<SavedSearch> SavedSearch::create(int64_t search_id, const std::string &name) {
    return std::shared_ptr<SavedSearch>(new SavedSearch(search_id, name));
}

bool SavedSearch::rename(const std::string &new_name) {
    SavedSearchTable *table = SavedSearchTable::get_instance();
    if (is_string_empty(new_name) || table->exists(new_name))
        return false;
    auto found = table->searches_.find(name_);
    std::shared_ptr<SavedSearch> self;
    if (found != table->searches_.end() && found->second.get() == this) {
        self = found->second;
        table->searches_.erase(found);
    }
    name_ = new_name;
    if (self)
        table->searches_[name_] = self;
    return true;
}

bool SavedSearch::reconstitute() {
    LOG_DEBUG("Unable to reconstitute %s: saved searches are not stored yet", to_string().c_str());
    return false;
}

SavedSearchTable *SavedSearchTable::get_instance() {
    static SavedSearchTable *instance = new SavedSearchTable;
    return instance;
}

void SavedSearchTable::add(const std::shared_ptr<SavedSearch> &search) {
    CHECK_OR_RETURN(search != nullptr);
    searches_[search->get_name()] = search;
}

void SavedSearchTable::remove(const std::shared_ptr<SavedSearch> &search) {
    CHECK_OR_RETURN(search != nullptr);
    auto found = searches_.find(search->get_name());
    if (found != searches_.end() && found->second == search)
        searches_.erase(found);
}

bool SavedSearchTable::exists(const std::string &name) const {
    return searches_.count(name) > 0;
}
