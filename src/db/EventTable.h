// The catalogue rows of events: an optional name, the creation time and the key
// media that stands for the event. Which media belong to an event is stored on the
// media rows (their event_id), not here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/DatabaseTable.h"

struct EventID {
    static constexpr int64_t INVALID = -1;
    int64_t id = INVALID;

    EventID() = default;
    explicit EventID(int64_t value) : id(value) {}
    bool is_invalid() const { return id == INVALID; }
    bool is_valid() const { return id != INVALID; }
    bool operator==(const EventID &other) const = default;
};

struct EventRow {
    EventID event_id;
    // The user-given name; none when the event has none.
    std::optional<std::string> name;
    int64_t time_created = 0;
    // Source id of the key media (a photo's or a video's), if any.
    std::optional<std::string> primary_source_id;
};

class EventTable : public DatabaseTable {
public:
    static EventTable *get_instance();

    // A new event whose key media is primary_source_id (required, non-empty).
    // Raises DatabaseError when the row cannot be inserted.
    EventRow create(const std::string &primary_source_id);
    // Re-creates a removed event (undo) under a new id, which it returns.
    EventID create_from_row(const EventRow &row);

    // The stored event; none when there is no such row.
    std::optional<EventRow> get_row(EventID event_id);
    std::vector<EventRow> get_events();

    std::optional<std::string> get_name(EventID event_id);
    // A null name is written as the empty text.
    bool rename(EventID event_id, const char *name);
    // The stored text as it is, without the reading rule of get_row.
    std::optional<std::string> get_primary_source_id(EventID event_id);
    bool set_primary_source_id(EventID event_id, const std::string &primary_source_id);
    int64_t get_time_created(EventID event_id);
    // Raises DatabaseError.
    void remove(EventID event_id);

private:
    EventTable();
};
