/*
 * Steps, checks and converts ratings by their integer value, and the steps stop at both ends: FIVE
 * stays FIVE and REJECTED stays REJECTED.
 */
#include "Rating.h"

namespace rating {

namespace {
int32_t value_of(Rating r) {
    return static_cast<int32_t>(r);
}
} // namespace

bool can_increase(Rating r) {
    return value_of(r) < value_of(Rating::FIVE);
}

// The test includes UNRATED itself, so an unrated item can still go one step down, from 0 to -1,
// which is REJECTED.
bool can_decrease(Rating r) {
    return value_of(r) >= value_of(Rating::UNRATED);
}

bool is_valid(Rating r) {
    return value_of(r) >= -1 && value_of(r) <= 5;
}

Rating increase(Rating r) {
    return can_increase(r) ? static_cast<Rating>(value_of(r) + 1) : r;
}

Rating decrease(Rating r) {
    return can_decrease(r) ? static_cast<Rating>(value_of(r) - 1) : r;
}

int32_t serialize(Rating r) {
    return is_valid(r) ? value_of(r) : value_of(Rating::UNRATED);
}

// Each side stops at its own end: 7 gives FIVE and -4 gives REJECTED, whereas serialize turns such
// values into UNRATED.
Rating unserialize(int32_t value) {
    if (value > 5)
        return Rating::FIVE;
    if (value < 0)
        return Rating::REJECTED;
    return static_cast<Rating>(value);
}

const char *get_name(Rating r) {
    switch (r) {
    case Rating::REJECTED:
        return "RATING_REJECTED";
    case Rating::UNRATED:
        return "RATING_UNRATED";
    case Rating::ONE:
        return "RATING_ONE";
    case Rating::TWO:
        return "RATING_TWO";
    case Rating::THREE:
        return "RATING_THREE";
    case Rating::FOUR:
        return "RATING_FOUR";
    case Rating::FIVE:
        return "RATING_FIVE";
    }
    return "(invalid rating)";
}

} // namespace rating
