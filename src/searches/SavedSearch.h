// One saved search of the library, as the model object the dialogs and commands
// name, and SavedSearchTable, the process-wide registry of the searches by name.
// So far a search carries only its id and name, and the registry holds the
// searches entered into it in memory: nothing is stored in the catalogue yet, so
// a removed search cannot be stored again. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/DataSource.h"

class SavedSearch : public DataSource {
public:
    static std::shared_ptr<SavedSearch> create(int64_t search_id, const std::string &name);

    std::string get_name() const override { return name_; }
    // "SavedSearch " and the name.
    std::string to_string() const override { return "SavedSearch " + name_; }
    std::string get_typename() const override { return "saved_search"; }
    int64_t get_instance_id() const override { return search_id_; }

    // False for an empty name and for a name a registered search has (its own
    // included); otherwise the search takes the name in the registry.
    bool rename(const std::string &new_name);
    // Stores a removed search again; whether it did. Nothing can be stored yet:
    // always false.
    bool reconstitute();

private:
    friend class SavedSearchTable;
    SavedSearch(int64_t search_id, const std::string &name) : search_id_(search_id), name_(name) {}
    int64_t search_id_;
    std::string name_;
};

class SavedSearchTable {
public:
    // The one registry, never destroyed.
    static SavedSearchTable *get_instance();

    // Enters a search under its name (replacing one of the same name).
    void add(const std::shared_ptr<SavedSearch> &search);
    // Takes the search out of the registry (by its name).
    void remove(const std::shared_ptr<SavedSearch> &search);
    // Whether a search of exactly this name is registered.
    bool exists(const std::string &name) const;
    int get_count() const { return static_cast<int>(searches_.size()); }

private:
    friend class SavedSearch;
    SavedSearchTable() = default;
    std::unordered_map<std::string, std::shared_ptr<SavedSearch>> searches_;
};
