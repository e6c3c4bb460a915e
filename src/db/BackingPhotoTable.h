// The catalogue rows of the extra files that back a photo besides its master: the
// editable copy that an outside editor works on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"

struct BackingPhotoRow {
    BackingPhotoID id;
    int64_t time_created = 0;
    BackingPhotoState state;
};

// Every operation raises DatabaseError on failure, so that the photo model can
// log it and go on.
class BackingPhotoTable : public DatabaseTable {
public:
    static BackingPhotoTable *get_instance();

    BackingPhotoRow add(const BackingPhotoState &state);
    // The row, or none when there is no such row.
    std::optional<BackingPhotoRow> fetch(BackingPhotoID id);
    // Everything but the path, which only set_filepath changes.
    void update(BackingPhotoID id, const BackingPhotoState &state);
    void update_attributes(BackingPhotoID id, int64_t timestamp, int64_t filesize);
    void remove(BackingPhotoID backing_id);
    void set_filepath(BackingPhotoID id, const std::string &filepath);
    void update_timestamp(BackingPhotoID id, int64_t timestamp);

private:
    BackingPhotoTable();
};
