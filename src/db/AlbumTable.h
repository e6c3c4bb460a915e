// Albums and their memberships. Unlike a tag, an album keeps one AlbumPhotoTable
// row per member, so single members come and go without rewriting the album.
#pragma once

#include "db/DatabaseTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct AlbumID {
    int64_t id = -1;

    AlbumID() = default;
    explicit AlbumID(int64_t value) : id(value) {}
    bool is_invalid() const { return id == -1; }
    bool is_valid() const { return id != -1; }
    bool operator==(const AlbumID &other) const = default;
};

struct AlbumRow {
    AlbumID album_id;
    std::string name;
    // Kept by the album model and shared between copies; the table neither writes
    // nor reads it, so every row it returns has none.
    std::shared_ptr<std::unordered_set<std::string>> source_ids;
    int64_t time_created = 0;
};

class AlbumTable : public DatabaseTable {
public:
    static AlbumTable *get_instance();

    // A new album; a creation time of 0 stands for now. Throws DatabaseError.
    AlbumRow add(const std::string &name, int64_t time_created = 0);
    // Restores a removed album under its former id (undo); a taken id fails on the
    // primary key. Returns a copy of the row.
    AlbumRow create_from_row(const AlbumRow &row);
    // Removes the album's memberships, then the album.
    void remove(AlbumID album_id);
    // Every album by ascending id.
    std::vector<AlbumRow> get_all_rows();
    // Album id in decimal -> the source ids of its members; albums without members
    // have no key.
    std::unordered_map<std::string, std::unordered_set<std::string>> get_all_memberships();
    void rename(AlbumID album_id, const std::string &new_name);
    // Adding a membership that exists already changes nothing.
    void add_source(AlbumID album_id, const std::string &source_id);
    void remove_source(AlbumID album_id, const std::string &source_id);
    // Replaces the album's members with `source_ids`, added in their order; the
    // first failure ends the operation and leaves the members added so far.
    template <typename SourceIds> void set_sources(AlbumID album_id, const SourceIds &source_ids) {
        remove_memberships(album_id, "AlbumTable.set_sources");
        for (const auto &source_id : source_ids)
            add_source(album_id, source_id);
    }

private:
    AlbumTable();
    void remove_memberships(AlbumID album_id, const char *operation);
};
