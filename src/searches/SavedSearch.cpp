#include "searches/SavedSearch.h"

std::shared_ptr<SavedSearch> SavedSearch::create(int64_t search_id, const std::string &name) {
    return std::shared_ptr<SavedSearch>(new SavedSearch(search_id, name));
}
