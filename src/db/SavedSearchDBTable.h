// The saved searches in the catalogue: one row per search in SavedSearchDBTable
// and one row per condition in the table of its kind (_Text, _MediaType, _Flagged,
// _Rating). The tables are made on first use and stand outside the schema
// version. A write or a deletion happens whole or not at all: each runs in one
// counted transaction, so a failure leaves nothing of itself behind.
#pragma once

#include "db/DatabaseTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "searches/SearchCondition.h"

struct SavedSearchID {
    int64_t id = -1;

    SavedSearchID() = default;
    explicit SavedSearchID(int64_t value) : id(value) {}
    bool is_invalid() const { return id == -1; }
    bool is_valid() const { return id != -1; }
    bool operator==(const SavedSearchID &other) const = default;
};

struct SavedSearchRow {
    SavedSearchID search_id;
    std::string name;
    SearchOperator search_operator = SearchOperator::ANY;
    // Shared between copies of the row: conditions never change.
    std::shared_ptr<const SearchConditionList> conditions;
};

class SavedSearchDBTable : public DatabaseTable {
public:
    // The one table, its five tables created on the first call for a connection.
    static SavedSearchDBTable *get_instance();

    // Stores a new search with its conditions; the row holds the new id and the
    // given list itself. Throws DatabaseError.
    SavedSearchRow add(const std::string &name, SearchOperator search_operator,
                       const std::shared_ptr<const SearchConditionList> &conditions);
    // Stores the row's name, operator and conditions under a new id, returned; the
    // row's own id is neither written nor changed. Throws DatabaseError.
    SavedSearchID create_from_row(const SavedSearchRow &row);
    // Every stored search in row order, its conditions grouped by kind (text,
    // media type, favourite state, rating), each group in stored order.
    std::vector<SavedSearchRow> get_all_rows();
    // The name and operator of one search (no conditions), or none.
    std::optional<SavedSearchRow> get_row(SavedSearchID search_id);
    void rename(SavedSearchID search_id, const std::string &new_name);
    // Deletes the search's conditions and its row.
    void remove(SavedSearchID search_id);

private:
    SavedSearchDBTable();
    SavedSearchID write(const std::string &name, SearchOperator search_operator, const SearchConditionList *conditions,
                        const char *operation);
    void add_condition(SavedSearchID search_id, const SearchCondition &condition);
    std::shared_ptr<const SearchConditionList> get_conditions_for_id(SavedSearchID search_id);
};
