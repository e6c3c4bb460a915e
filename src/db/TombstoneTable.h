// Tombstones of files taken out of the library, so that the library monitor and
// automatic import do not bring them back.
#pragma once

#include "Tombstone.h"
#include "db/DatabaseTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TombstoneID {
    int64_t id = -1;

    TombstoneID() = default;
    explicit TombstoneID(int64_t value) : id(value) {}
    bool is_invalid() const { return id == -1; }
    bool is_valid() const { return id != -1; }
    bool operator==(const TombstoneID &other) const = default;
};

struct TombstoneRow {
    TombstoneID id;
    std::string filepath;
    int64_t filesize = 0;
    std::optional<std::string> md5;
    int64_t time_created = 0;
    TombstoneReason reason = TombstoneReason::REMOVED_BY_USER;
};

class TombstoneTable : public DatabaseTable {
public:
    static TombstoneTable *get_instance();

    // Stamps the tombstone now. Throws DatabaseError.
    TombstoneRow add(const std::string &filepath, int64_t filesize, const std::optional<std::string> &md5,
                     TombstoneReason reason);
    // Every tombstone; empty when there are none. A failed count or read throws
    // DatabaseError, so that a failure is never taken for "no tombstones".
    std::vector<TombstoneRow> fetch_all();
    // The file moved.
    void update_file(TombstoneID id, const std::string &filepath);
    void remove(TombstoneID id);

private:
    TombstoneTable();
};
