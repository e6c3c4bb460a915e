#include "Photo.h"

Photo::Photo(const PhotoRow &row, int64_t object_id) : PhotoSource(object_id), row_(row) {}

Photo::~Photo() = default;

PhotoID Photo::get_photo_id() const {
    std::lock_guard<std::recursive_mutex> lock(row_lock_);
    return row_.photo_id;
}
