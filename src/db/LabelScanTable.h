// Which photo the label (embedding) analysis has scanned with which model, and
// when; the mark written last names the model whose embeddings content search loads.
#pragma once

#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class LabelScanRow {
public:
    static std::shared_ptr<LabelScanRow> create() { return std::make_shared<LabelScanRow>(); }
    virtual ~LabelScanRow() = default;

    int64_t photo_id = 0;
    std::string model_id;
    int64_t scanned_at = 0;
};

class LabelScanTable : public DatabaseTable {
public:
    static LabelScanTable *get_instance();

    // Readers never fail: a failed step reads as not scanned, none or 0.
    bool is_scanned(PhotoID photo_id, const std::string &model_id);
    // Marks the photo as scanned now (again). Throws DatabaseError.
    void mark_scanned(PhotoID photo_id, const std::string &model_id);
    std::optional<std::string> get_latest_model_id();
    void remove_for_photo(PhotoID photo_id);
    void remove_all();
    int count();

private:
    LabelScanTable();
};
