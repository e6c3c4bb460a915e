// One saved search of the library as a data source over its catalogue row, and
// SavedSearchTable, the process-wide registry that loads, creates, removes and
// renames the searches and announces each change. Main thread only.
#pragma once

#include <sigc++/signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DataSource.h"
#include "db/SavedSearchDBTable.h"
#include "searches/SearchCondition.h"

class MediaSource;

class SavedSearch : public DataSource {
public:
    // A search over a copy of the row (sharing its conditions).
    static std::shared_ptr<SavedSearch> create(const SavedSearchRow &row);

    std::string get_name() const override { return row_.name; }
    // "SavedSearch " and the name.
    std::string to_string() const override { return "SavedSearch " + row_.name; }
    std::string get_typename() const override { return "saved_search"; }
    int64_t get_instance_id() const override { return row_.search_id.id; }

    SavedSearchID get_saved_search_id() const { return row_.search_id; }
    SearchOperator get_operator() const { return row_.search_operator; }
    const SearchConditionList &get_conditions() const;

    // Whether the search selects the photo or video.
    bool predicate(const std::shared_ptr<MediaSource> &source) const;
    // Collation order of the names.
    static int compare_names(const SavedSearch &a, const SavedSearch &b);

    // False for an empty name and for a name a registered search has (its own
    // included); otherwise stores the name and enters the search again under it
    // ("search-removed", then "search-added").
    bool rename(const std::string &new_name);
    // Stores a deleted search again under a new id and registers it. When its
    // name has been taken meanwhile, says so, stores nothing and answers false.
    bool reconstitute();

private:
    friend class SavedSearchTable;
    explicit SavedSearch(const SavedSearchRow &row) : row_(row) {}
    SavedSearchRow row_;
};

class SavedSearchTable {
public:
    using SearchSignal = sigc::signal<void(const std::shared_ptr<SavedSearch> &)>;

    // The one registry, never destroyed; the first call on a catalogue connection
    // loads every stored search (again, when the catalogue has been reopened).
    static SavedSearchTable *get_instance();

    // Stores and registers a new search. The name is not tested here: the editor
    // has made sure it is free.
    std::shared_ptr<SavedSearch> create(const std::string &name, SearchOperator search_operator,
                                        const std::shared_ptr<const SearchConditionList> &conditions);
    // Deletes the search from the catalogue and the registry.
    void remove(const std::shared_ptr<SavedSearch> &search);
    // Whether a search of exactly this name is registered.
    bool exists(const std::string &name) const;
    // "Saved Search 1", "Saved Search 2", ...: the first name no search has.
    std::string generate_unique_name() const;
    // The registered searches, in no particular order.
    std::vector<std::shared_ptr<SavedSearch>> get_all() const;
    int get_count() const { return static_cast<int>(searches_.size()); }

    SearchSignal &signal_search_added() { return search_added_; }
    SearchSignal &signal_search_removed() { return search_removed_; }

private:
    friend class SavedSearch;
    SavedSearchTable() = default;
    void load();
    void enter(const std::shared_ptr<SavedSearch> &search);
    void take_out(const std::shared_ptr<SavedSearch> &search);

    std::unordered_map<std::string, std::shared_ptr<SavedSearch>> searches_;
    uint64_t loaded_for_ = 0;
    SearchSignal search_added_;
    SearchSignal search_removed_;
};
