// A search filter of a page whose controls are the criteria given (none by
// default, so every view stays).
#pragma once

#include <memory>

#include "SearchFilter.h"

namespace orvtest {

class TestSearchFilter : public DefaultSearchViewFilter {
public:
    static std::shared_ptr<TestSearchFilter> create(SearchFilterCriteria criteria = SearchFilterCriteria::NONE) {
        std::shared_ptr<TestSearchFilter> filter(new TestSearchFilter());
        filter->criteria = criteria;
        return filter;
    }
    SearchFilterCriteria get_criteria() override { return criteria; }

    SearchFilterCriteria criteria = SearchFilterCriteria::NONE;
};

} // namespace orvtest
