// A user's rating of one photo or video: rejected, unrated, or one to five stars.
// Ratings are ordered by their integer value, so REJECTED lies below UNRATED.
#pragma once

#include <cstdint>

enum class Rating : int32_t {
    REJECTED = -1,
    UNRATED = 0,
    ONE = 1,
    TWO = 2,
    THREE = 3,
    FOUR = 4,
    FIVE = 5,
};

namespace rating {

bool can_increase(Rating r);
bool can_decrease(Rating r);
bool is_valid(Rating r);
Rating increase(Rating r);
Rating decrease(Rating r);
// The integer stored in the catalogue and in metadata: the rating when valid,
// otherwise UNRATED.
int32_t serialize(Rating r);
// Any stored or read integer clamped to a valid rating.
Rating unserialize(int32_t value);
// "RATING_REJECTED" ... "RATING_FIVE", for messages.
const char *get_name(Rating r);

} // namespace rating
