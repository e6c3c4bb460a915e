#include "Tombstone.h"

namespace tombstone_reason {

int32_t serialize(TombstoneReason reason) {
    return static_cast<int32_t>(reason);
}

TombstoneReason unserialize(int32_t value) {
    return value == static_cast<int32_t>(TombstoneReason::AUTO_DETECTED_DUPLICATE)
               ? TombstoneReason::AUTO_DETECTED_DUPLICATE
               : TombstoneReason::REMOVED_BY_USER;
}

} // namespace tombstone_reason
