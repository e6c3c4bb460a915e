// The editor of saved searches: defines a new search, or changes an existing one.
// Its window is not built yet: showing it only says so in the log; what its
// confirmation stores is here.
#pragma once

#include <memory>
#include <string>

#include "searches/SearchCondition.h"

class SavedSearch;

class SavedSearchDialog {
public:
    static std::shared_ptr<SavedSearchDialog> create();
    // The editor over an existing search.
    static std::shared_ptr<SavedSearchDialog> create_edit_existing(const std::shared_ptr<SavedSearch> &search);
    void show();

    // What confirming stores: a name another search has (not the edited one's
    // own) is refused with a message; otherwise an edited search is removed and
    // replaced by a new one, both in one transaction, and the old object is
    // destroyed so that no command goes on holding it. Not undoable.
    void confirm(const std::string &name, SearchOperator search_operator,
                 const std::shared_ptr<const SearchConditionList> &conditions);

private:
    SavedSearchDialog() = default;
    std::shared_ptr<SavedSearch> search_;
};
