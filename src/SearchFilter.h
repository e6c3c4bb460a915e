// The choices of the rating control of the filter bar and the rating range each
// one stands for; the view filter of a page's search bar.
#pragma once

#include <memory>

#include "Rating.h"
#include "core/ViewFilter.h"

enum class RatingFilter : int {
    NO_FILTER = 0,
    REJECTED_OR_HIGHER = 1,
    UNRATED_OR_HIGHER = 2,
    ONE_OR_HIGHER = 3,
    TWO_OR_HIGHER = 4,
    THREE_OR_HIGHER = 5,
    FOUR_OR_HIGHER = 6,
    FIVE_OR_HIGHER = 7,
    REJECTED_ONLY = 8,
    UNRATED_ONLY = 9,
    ONE_ONLY = 10,
    TWO_ONLY = 11,
    THREE_ONLY = 12,
    FOUR_ONLY = 13,
    FIVE_ONLY = 14,
};

namespace rating_filter {
// "no-filter", "rejected-or-higher", ... "five-only"; null outside the range.
const char *get_nick(RatingFilter value);
// The lowest rating shown and whether higher ratings are shown too. Unrated-only
// gives the same pair as unrated-or-higher: unrated media are not singled out.
// Values outside the range give no filter.
void get_rating_range(RatingFilter value, Rating &rating, bool &allow_higher);
} // namespace rating_filter

// The filter that a page's search bar installs on its view. It keeps every view
// for now; its refresh tells the page to check its empty-view message.
class SearchViewFilter : public ViewFilter {
public:
    static std::shared_ptr<SearchViewFilter> create() {
        return std::shared_ptr<SearchViewFilter>(new SearchViewFilter());
    }
    bool predicate(const DataView &view) override;

protected:
    SearchViewFilter() = default;
};
