// Tags with their member lists. A tag keeps the source ids of all its members in
// one text of its own row, which the tag model rewrites whole after every change.
#pragma once

#include "db/DatabaseTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

struct TagID {
    int64_t id = -1;

    TagID() = default;
    explicit TagID(int64_t value) : id(value) {}
    bool is_invalid() const { return id == -1; }
    bool is_valid() const { return id != -1; }
    bool operator==(const TagID &other) const = default;
};

struct TagRow {
    TagID tag_id;
    std::string name;
    // Shared between copies of the row; null when the row names no members.
    std::shared_ptr<std::unordered_set<std::string>> source_id_list;
    int64_t time_created = 0;
};

class TagTable : public DatabaseTable {
public:
    static TagTable *get_instance();

    // A new tag without members, stamped now. Throws DatabaseError (a name in use
    // fails on its unique constraint).
    TagRow add(const std::string &name);
    // Re-creates a removed tag (undo) under a new id, which is returned.
    TagID create_from_row(const TagRow &row);
    // The tag's row, or nothing when there is none. Throws DatabaseError.
    std::optional<TagRow> get_row(TagID tag_id);
    std::vector<TagRow> get_all_rows();
    std::optional<std::string> get_name(TagID tag_id);
    void rename(TagID tag_id, const std::string &new_name);
    // Replaces the stored member list with `source_ids`, in their order.
    template <typename SourceIds> void set_tagged_sources(TagID tag_id, const SourceIds &source_ids) {
        write_member_list(tag_id, serialize_source_ids(source_ids));
    }
    void remove(TagID tag_id);

    // The stored member text: every id followed by one comma.
    template <typename SourceIds> static std::string serialize_source_ids(const SourceIds &source_ids) {
        std::string text;
        for (const auto &source_id : source_ids) {
            text += source_id;
            text += ',';
        }
        return text;
    }
    // Reads a stored member text (none for SQL NULL) into a new set; decimal
    // pieces are photo ids of older catalogues and become photo source ids.
    static std::shared_ptr<std::unordered_set<std::string>>
    unserialize_source_ids(const std::optional<std::string> &text);

private:
    TagTable();
    void write_member_list(TagID tag_id, const std::string &text);
};
