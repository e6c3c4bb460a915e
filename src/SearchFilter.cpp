#include "SearchFilter.h"
#include <glib.h>

namespace rating_filter {

const char *get_nick(RatingFilter value) {
    static const char *const nicks[] = {
        "no-filter",       "rejected-or-higher", "unrated-or-higher", "one-or-higher", "two-or-higher",
        "three-or-higher", "four-or-higher",     "five-or-higher",    "rejected-only", "unrated-only",
        "one-only",        "two-only",           "three-only",        "four-only",     "five-only",
    };
    const int index = static_cast<int>(value);
    if (index < 0 || index >= static_cast<int>(G_N_ELEMENTS(nicks)))
        return nullptr;
    return nicks[index];
}

void get_rating_range(RatingFilter value, Rating &rating, bool &allow_higher) {
    const int v = static_cast<int>(value);
    if (v == static_cast<int>(RatingFilter::REJECTED_OR_HIGHER)) {
        rating = Rating::REJECTED;
        allow_higher = true;
    } else if (v >= static_cast<int>(RatingFilter::ONE_OR_HIGHER) &&
               v <= static_cast<int>(RatingFilter::FIVE_OR_HIGHER)) {
        rating = static_cast<Rating>(v - static_cast<int>(RatingFilter::ONE_OR_HIGHER) + 1);
        allow_higher = true;
    } else if (v == static_cast<int>(RatingFilter::REJECTED_ONLY)) {
        rating = Rating::REJECTED;
        allow_higher = false;
    } else if (v >= static_cast<int>(RatingFilter::ONE_ONLY) && v <= static_cast<int>(RatingFilter::FIVE_ONLY)) {
        rating = static_cast<Rating>(v - static_cast<int>(RatingFilter::ONE_ONLY) + 1);
        allow_higher = false;
    } else {
        // No filter, unrated or higher, unrated only and anything unknown.
        rating = Rating::UNRATED;
        allow_higher = true;
    }
}

} // namespace rating_filter

bool SearchViewFilter::predicate(const DataView &) {
    return true;
}
