// Still images of the library.
//
// Only the photo's identity stands here so far: the catalogue row it is made from
// and its id, read under the row lock (the row is also written from worker threads).
#pragma once

#include <cstdint>
#include <mutex>

#include "core/SourceTypes.h"
#include "db/PhotoTable.h"

class Photo : public PhotoSource {
public:
    ~Photo() override;

    // The row's id in the photo table.
    PhotoID get_photo_id() const;

protected:
    explicit Photo(const PhotoRow &row, int64_t object_id = -1);

    mutable std::recursive_mutex row_lock_;
    PhotoRow row_;
};
