// Text that recognition found in photos, one row per line, with a trigram
// full-text index beside it where the SQLite build offers one.
#pragma once

#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// One recognised line: a plain value carrier, shared by reference.
class OcrLineRow {
public:
    static std::shared_ptr<OcrLineRow> create() { return std::make_shared<OcrLineRow>(); }
    virtual ~OcrLineRow() = default;

    int line_number = 0;
    std::string text;
    // The box and the confidence as the analysis delivered them.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double confidence = 0;
    std::optional<std::string> language;
};

class OcrLineTable : public DatabaseTable {
public:
    static OcrLineTable *get_instance();

    // The photo's stored lines become exactly `lines`, numbered by list position.
    // Written as one (DatabaseTable::write_as_one): after a failure, what was done
    // before the failing statement stays, as without a transaction. Throws
    // DatabaseError.
    void replace_for_photo(PhotoID photo_id, const std::vector<std::shared_ptr<OcrLineRow>> &lines);
    void remove(PhotoID photo_id);
    // The photo's lines in stored order, numbered from 0; a failed step ends the
    // list early (logged), never an error.
    std::vector<std::shared_ptr<OcrLineRow>> get_for_photo(PhotoID photo_id);
    void copy_for_photo(PhotoID source, PhotoID destination);
    // The photos with a line that contains `word`. Never fails.
    std::unordered_set<int64_t> search(const std::string &word);

private:
    OcrLineTable();
    bool fts_agrees_with_lines();
    void rebuild_fts();
    void delete_from_fts(int64_t photo_id);
    void delete_rows(int64_t photo_id);
    void replace_rows(PhotoID photo_id, const std::vector<std::shared_ptr<OcrLineRow>> &lines);
    void insert_into_fts(int64_t line_id, int64_t photo_id, const std::string &text);
    void search_fts(const std::string &word, std::unordered_set<int64_t> &result, bool &use_result);
    void search_like(const std::string &word, std::unordered_set<int64_t> &result);

    bool fts_available_ = true;
};
