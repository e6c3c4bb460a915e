// Tombstones: files taken out of the library that the library monitor and
// automatic import must not bring back. This file holds the reason a file was
// entombed and its stored form, and the entombing of removed media.
//
// The tombstone sources themselves and their collection join it later; until
// then entombing writes the catalogue rows only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class MediaSource;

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

class Tombstone {
public:
    Tombstone() = delete;

    // Start-up and shut-down of the library's tombstones. Nothing is loaded yet:
    // the tombstones come with importing, and until then these do nothing.
    static void init();
    static void terminate();

    // One tombstone row per backing file of each media, with its size and MD5, in
    // order. Throws DatabaseError at the first row that cannot be added; the rows
    // added before it stay.
    static void entomb_many_sources(const std::vector<std::shared_ptr<MediaSource>> &sources, TombstoneReason reason);
};
