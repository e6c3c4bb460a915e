// The catalogue rows of videos: the file, its size and time, picture size, clip
// length, whether it could be read, dates, import run, event, checksum, rating,
// title, backlinks and flags.
#pragma once

#include <giomm/file.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/DatabaseTable.h"
#include "db/EventTable.h"
#include "db/PhotoTable.h"

struct VideoID {
    static constexpr int64_t INVALID = -1;
    int64_t id = INVALID;

    VideoID() = default;
    explicit VideoID(int64_t value) : id(value) {}
    bool is_invalid() const { return id == INVALID; }
    bool is_valid() const { return id != INVALID; }
    uint32_t hash() const;
    bool operator==(const VideoID &other) const = default;

    // "video-" and the id as 16 lower-case hexadecimal digits: the source id by
    // which tags, albums and events name a video.
    static std::string upgrade_video_id_to_source_id(VideoID video_id);
};

template <> struct std::hash<VideoID> {
    size_t operator()(const VideoID &id) const noexcept { return id.hash(); }
};

struct VideoRow {
    VideoID video_id;
    std::string filepath;
    int64_t filesize = 0;
    int64_t timestamp = 0;
    int32_t width = 0;
    int32_t height = 0;
    double clip_duration = 0.0;
    bool is_interpretable = false;
    int64_t exposure_time = 0;
    ImportID import_id;
    EventID event_id;
    std::optional<std::string> md5;
    int64_t time_created = 0;
    Rating rating{}; // unrated
    std::optional<std::string> title;
    std::optional<std::string> backlinks;
    int64_t time_reimported = 0;
    uint64_t flags = 0;
};

class VideoTable : public DatabaseTable {
public:
    static VideoTable *get_instance();

    // Adds the video and completes the row (id, event -1, creation time, flags 0).
    // A file that is stored already gives the invalid id and leaves the row alone;
    // any other failure raises DatabaseError.
    VideoID add(VideoRow &row);
    std::optional<VideoRow> get_row(VideoID video_id);
    // Every row; a step that fails ends the program rather than giving a short list.
    std::vector<VideoRow> get_all();
    // Raises DatabaseError.
    std::vector<VideoID> get_videos();
    VideoID get_id(const Glib::RefPtr<Gio::File> &file);
    // A failed look-up ends the program: it never passes for a file without a row.
    bool is_video_stored(const Glib::RefPtr<Gio::File> &file);
    bool has_duplicate(const char *md5);
    std::vector<VideoID> get_duplicate_ids(const char *md5);
    std::vector<std::string> get_event_source_ids(EventID event_id);
    bool drop_event(EventID event_id);
    bool set_event(VideoID video_id, EventID event_id);

    // These raise DatabaseError.
    void set_filepath(VideoID video_id, const std::string &filepath);
    void set_title(VideoID video_id, const char *title);
    void update_backlinks(VideoID video_id, const char *backlinks);
    void set_exposure_time(VideoID video_id, int64_t time);
    void set_timestamp(VideoID video_id, int64_t timestamp);
    void set_rating(VideoID video_id, Rating rating);
    void set_flags(VideoID video_id, uint64_t flags);
    void update_is_interpretable(VideoID video_id, bool is_interpretable);
    void set_clip_duration(VideoID video_id, double clip_duration);
    void set_frame_dimensions(VideoID video_id, int32_t width, int32_t height);
    void remove(VideoID video_id);
    void remove_by_file(const Glib::RefPtr<Gio::File> &file);

private:
    VideoTable();
    SqliteStatement get_duplicate_stmt(const char *md5);
};
