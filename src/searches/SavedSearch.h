// One saved search of the library, as the model object the dialogs and commands
// name. So far it carries only its id and name; its conditions and the registry
// that stores it are not here yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/DataSource.h"

class SavedSearch : public DataSource {
public:
    static std::shared_ptr<SavedSearch> create(int64_t search_id, const std::string &name);

    std::string get_name() const override { return name_; }
    // "SavedSearch " and the name.
    std::string to_string() const override { return "SavedSearch " + name_; }
    std::string get_typename() const override { return "saved_search"; }
    int64_t get_instance_id() const override { return search_id_; }

private:
    SavedSearch(int64_t search_id, const std::string &name) : search_id_(search_id), name_(name) {}
    int64_t search_id_;
    std::string name_;
};
