// Which photo has been analysed for faces with which analysis model, so that the
// face indexer skips photos it has already scanned with its model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"

class FaceScanRow {
public:
    static std::shared_ptr<FaceScanRow> create() { return std::make_shared<FaceScanRow>(); }

    int64_t photo_id = 0;
    std::string model_id;
    int64_t scanned_at = 0;
};

class FaceScanTable : public DatabaseTable {
public:
    static FaceScanTable *get_instance();

    // Model ids are compared byte for byte.
    bool is_scanned(PhotoID photo_id, const std::string &model_id);
    // Marks the photo for the model, replacing an earlier mark and its time.
    // Raises DatabaseError.
    void mark_scanned(PhotoID photo_id, const std::string &model_id);
    // Drops the marks of every model for the photo. Raises DatabaseError.
    void remove_for_photo(PhotoID photo_id);
    // Raises DatabaseError.
    void remove_all();
    int32_t count();

private:
    FaceScanTable();
};
