// The catalogue's version stamp: the schema version and the application version
// that wrote it. One row in practice; readers take the highest schema version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/DatabaseTable.h"

class VersionTable : public DatabaseTable {
public:
    static VersionTable *get_instance();

    // The stored schema version and a copy of its application version (none when
    // NULL); -1 and none when nothing is stored.
    int32_t get_version(std::optional<std::string> *app_version = nullptr);
    // Inserts the stamp into an empty table, else rewrites every row.
    void set_version(int32_t version, const std::string &app_version, const std::optional<std::string> &user_data);
    // Rewrites the versions of every row, leaving user_data as it is.
    void update_version(int32_t version, const std::string &app_version);

private:
    VersionTable();
};
