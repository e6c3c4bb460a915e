#include "Tombstone.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(TombstoneReasonTest, StoredValuesDecodeToTwoReasons) {
    EXPECT_EQ(tombstone_reason::serialize(TombstoneReason::REMOVED_BY_USER), 0);
    EXPECT_EQ(tombstone_reason::serialize(TombstoneReason::AUTO_DETECTED_DUPLICATE), 1);
    // Only 1 is a duplicate; values of other builds read as a removal by the user.
    const std::vector<std::pair<int32_t, TombstoneReason>> cases = {
        {0, TombstoneReason::REMOVED_BY_USER},  {1, TombstoneReason::AUTO_DETECTED_DUPLICATE},
        {2, TombstoneReason::REMOVED_BY_USER},  {-1, TombstoneReason::REMOVED_BY_USER},
        {99, TombstoneReason::REMOVED_BY_USER},
    };
    for (const auto &[stored, reason] : cases)
        EXPECT_EQ(tombstone_reason::unserialize(stored), reason) << stored;
}

} // namespace
