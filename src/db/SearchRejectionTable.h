// The user's corrections of content search: photos marked as not matching the
// search with a given query key.
#pragma once

#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

class SearchRejectionRow {
public:
    static std::shared_ptr<SearchRejectionRow> create() { return std::make_shared<SearchRejectionRow>(); }
    virtual ~SearchRejectionRow() = default;

    int64_t photo_id = 0;
    std::string query_key;
    int64_t created_at = 0;
};

class SearchRejectionTable : public DatabaseTable {
public:
    static SearchRejectionTable *get_instance();

    // Readers never fail: a failed step reads as not rejected, a shorter set or 0.
    bool is_rejected(PhotoID photo_id, const std::string &query_key);
    std::unordered_set<int64_t> get_rejected_photo_ids(const std::string &query_key);
    int count_for_query(const std::string &query_key);
    int count();

    // Writers throw DatabaseError; a blank query key cannot be rejected.
    void reject(PhotoID photo_id, const std::string &query_key);
    void restore(PhotoID photo_id, const std::string &query_key);
    void remove_all_for_query(const std::string &query_key);
    void remove_for_photo(PhotoID photo_id);
    void remove_all();

private:
    SearchRejectionTable();
};
