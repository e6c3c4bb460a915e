// What the saved-search suites share: a real catalogue with the library started
// and the main window of the command suites, searches made through the registry
// and found by name.
#pragma once

#include <memory>
#include <string>

#include "commands/CommandTestSupport.h"
#include "searches/SavedSearch.h"

namespace searchtest {

inline std::shared_ptr<const SearchConditionList> list_of(SearchConditionList conditions) {
    return std::make_shared<const SearchConditionList>(std::move(conditions));
}

class SavedSearchTest : public commandtest::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        start();
        table = SavedSearchTable::get_instance();
    }
    std::shared_ptr<SavedSearch> make(const std::string &name, SearchOperator op = SearchOperator::ANY,
                                      SearchConditionList conditions = {}) {
        return table->create(name, op, list_of(std::move(conditions)));
    }
    // The registered search of that name, or null.
    std::shared_ptr<SavedSearch> find(const std::string &name) const {
        for (const auto &search : table->get_all())
            if (search->get_name() == name)
                return search;
        return nullptr;
    }
    SavedSearchTable *table = nullptr;
};

} // namespace searchtest
