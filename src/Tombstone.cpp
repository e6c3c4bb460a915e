#include "Tombstone.h"

#include "MediaDataRepresentation.h"
#include "db/TombstoneTable.h"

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

void Tombstone::entomb_many_sources(const std::vector<std::shared_ptr<MediaSource>> &sources, TombstoneReason reason) {
    TombstoneTable *table = TombstoneTable::get_instance();
    for (const std::shared_ptr<MediaSource> &source : sources) {
        for (const std::shared_ptr<BackingFileState> &state : source->get_backing_files_state())
            table->add(state->get_file()->get_path(), state->filesize, state->md5, reason);
    }
}

void Tombstone::init() {}

void Tombstone::terminate() {}
