// The editor of saved searches: defines a new search, or changes an existing one.
// Not built yet: showing it only says so in the log.
#pragma once

#include <memory>

class SavedSearch;

class SavedSearchDialog {
public:
    static std::shared_ptr<SavedSearchDialog> create();
    // The editor over an existing search.
    static std::shared_ptr<SavedSearchDialog> create_edit_existing(const std::shared_ptr<SavedSearch> &search);
    void show();

private:
    SavedSearchDialog() = default;
    std::shared_ptr<SavedSearch> search_;
};
