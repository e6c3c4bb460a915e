// Tombstones: files taken out of the library that the library monitor and
// automatic import must not bring back. This file holds the reason a file was
// entombed and its stored form; the tombstone sources themselves join it later.
#pragma once

#include <cstdint>

enum class TombstoneReason {
    REMOVED_BY_USER = 0,
    AUTO_DETECTED_DUPLICATE = 1,
};

namespace tombstone_reason {

// The value written to the catalogue's `reason` column.
int32_t serialize(TombstoneReason reason);
// The stored value back: 1 is a detected duplicate, every other value (including
// values written by builds that knew more reasons) a removal by the user.
TombstoneReason unserialize(int32_t value);

} // namespace tombstone_reason
