// The catalogue rows of still photos, with the value types that name photos,
// import runs and backing files, and the photo source id that other tables store.
#pragma once

#include <gio/gio.h>
#include <giomm/file.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Dimensions.h"
#include "db/DatabaseTable.h"
#include "db/EventTable.h"
#include "util/KeyValueMap.h"

// Values that the rows carry and that the media model (Rating.h, Orientation.h)
// and the format registry (photos/PhotoFileFormat.h) define; the catalogue stores
// them without needing their definitions in its headers.
enum class Rating : int32_t;
enum class Orientation : int32_t;
enum class PhotoFileFormat : int32_t;

struct PhotoID {
    static constexpr int64_t INVALID = -1;
    int64_t id = INVALID;

    PhotoID() = default;
    explicit PhotoID(int64_t value) : id(value) {}
    bool is_invalid() const { return id == INVALID; }
    bool is_valid() const { return id != INVALID; }
    uint32_t hash() const;
    bool operator==(const PhotoID &other) const = default;

    // "thumb" and the id as 16 lower-case hexadecimal digits of its 64-bit two's
    // complement: the source id of every photo.
    static std::string upgrade_photo_id_to_source_id(PhotoID photo_id);
};

template <> struct std::hash<PhotoID> {
    size_t operator()(const PhotoID &id) const noexcept { return id.hash(); }
};

// The time an import run started, in whole seconds; 0 is invalid.
struct ImportID {
    static constexpr int64_t INVALID = 0;
    int64_t id = INVALID;

    ImportID() = default;
    explicit ImportID(int64_t value) : id(value) {}
    static ImportID generate();
    bool is_invalid() const { return id == INVALID; }
    bool is_valid() const { return id != INVALID; }
    bool operator==(const ImportID &other) const = default;

    // -1, 0 or 1 by the sign of a - b.
    static int compare_func(const ImportID &a, const ImportID &b);
    // The difference a - b.
    static int64_t comparator(const ImportID &a, const ImportID &b);
};

struct BackingPhotoID {
    static constexpr int64_t INVALID = -1;
    int64_t id = INVALID;

    BackingPhotoID() = default;
    explicit BackingPhotoID(int64_t value) : id(value) {}
    bool is_invalid() const { return id == INVALID; }
    bool is_valid() const { return id != INVALID; }
    bool operator==(const BackingPhotoID &other) const = default;
};

// The state of one file of a photo: its master, or its editable copy.
struct BackingPhotoState {
    std::string filepath;
    int64_t filesize = 0;
    // Modification time in whole seconds.
    int64_t timestamp = 0;
    PhotoFileFormat file_format{};
    Dimensions dim;
    Orientation original_orientation{};

    // The file's size and modification seconds equal the stored ones.
    bool matches_file_info(GFileInfo *info) const;
    // Same size, other modification seconds: the file was touched, not rewritten.
    bool is_touched(GFileInfo *info) const;
};

struct PhotoRow {
    PhotoID photo_id;
    BackingPhotoState master;
    int64_t exposure_time = 0;
    ImportID import_id;
    EventID event_id;
    Orientation orientation{};
    Rating rating{}; // unrated; beside the orientation, so that neither is padded
    // The photo's edits by name, or none. Copies of a row share the collection.
    std::shared_ptr<KeyValueMap::Collection> transformations;
    std::optional<std::string> md5;
    std::optional<std::string> thumbnail_md5;
    std::optional<std::string> exif_md5;
    int64_t time_created = 0;
    uint64_t flags = 0;
    std::optional<std::string> title;
    std::optional<std::string> backlinks;
    int64_t time_reimported = 0;
    BackingPhotoID editable_id;
    bool metadata_dirty = false;
    std::optional<std::string> ocr_text;
};

class PhotoTable : public DatabaseTable {
public:
    static PhotoTable *get_instance();

    // Adds the photo and completes the row; the invalid id when a photo with that
    // file name is stored already (the row is left alone).
    PhotoID add(PhotoRow &row);

    std::optional<PhotoRow> get_row(PhotoID photo_id);
    // Whether a row names the file as its master; a failed look-up ends the program.
    bool is_photo_stored(const Glib::RefPtr<Gio::File> &file);
    // Every row, or every undated row. A step that fails ends the program rather
    // than giving a short list, which callers would write back as the whole library.
    std::vector<PhotoRow> get_all();
    std::vector<PhotoRow> get_undated();
    std::vector<PhotoID> get_photos();

    // For a read shared among threads: the lowest and the highest id, none when
    // the table is empty.
    std::optional<std::pair<int64_t, int64_t>> get_id_span();
    // The rows with ids from first to last, in the order get_all gives them, read
    // through connection, a read-only connection of the calling thread's own, and
    // handed one by one to on_row. A row whose stored edits do not parse comes
    // without them, with edits_unreadable set, and nothing is logged: the caller
    // reads it again with get_row, which warns. False when a step failed.
    static bool read_range(sqlite3 *connection, int64_t first, int64_t last,
                           const std::function<void(PhotoRow &&row, bool edits_unreadable)> &on_row);

    int get_event_photo_count(EventID event_id);
    std::vector<std::string> get_event_source_ids(EventID event_id);
    bool event_has_photos(EventID event_id);
    bool drop_event(EventID event_id);
    bool set_event(PhotoID photo_id, EventID event_id);

    // Single-column setters that end the program on failure; null texts are
    // written as the empty text.
    bool set_title(PhotoID photo_id, const char *title);
    bool set_ocr_text(PhotoID photo_id, const char *text);
    bool set_exposure_time(PhotoID photo_id, int64_t time);
    bool set_orientation(PhotoID photo_id, Orientation orientation);
    bool replace_flags(PhotoID photo_id, uint64_t flags);
    bool set_rating(PhotoID photo_id, Rating rating);

    // Single-column setters that raise DatabaseError.
    void set_filepath(PhotoID photo_id, const std::string &filepath);
    void update_timestamp(PhotoID photo_id, int64_t timestamp);
    // The master's time and size together; the checksums stay.
    void update_attributes(PhotoID photo_id, int64_t timestamp, int64_t filesize);
    void set_import_id(PhotoID photo_id, ImportID import_id);
    void update_backlinks(PhotoID photo_id, const char *backlinks);
    void set_metadata_dirty(PhotoID photo_id, bool dirty);
    void attach_editable(PhotoRow &row, BackingPhotoID editable_id);
    void detach_editable(PhotoRow &row);

    // After metadata was written into the master: stores its new size, time and
    // checksums (md5 required; the other two may be null) and copies them into row.
    // False on a constraint failure.
    bool master_exif_updated(PhotoID photo_id, int64_t filesize, int64_t timestamp, const char *md5,
                             const char *exif_md5, const char *thumbnail_md5, PhotoRow &row);

    // The stored edits. A stored text that does not parse is kept as it is (with a
    // warning when it is read) until the photo's edits are changed.
    std::optional<std::string> get_raw_transformations(PhotoID photo_id);
    bool set_raw_transformations(PhotoID photo_id, const std::string &text);
    bool set_transformation_state(PhotoID photo_id, Orientation orientation,
                                  const KeyValueMap::Collection *transformations);
    bool set_transformation(PhotoID photo_id, const KeyValueMap &map);
    bool remove_transformation(PhotoID photo_id, const std::string &object);
    bool remove_all_transformations(PhotoID photo_id);

    // Text to edits (none for a null or empty text; throws Glib::KeyFileError for a
    // text that does not parse) and edits to text (none for no edits).
    static std::shared_ptr<KeyValueMap::Collection> marshall_all_transformations(const char *text);
    static std::optional<std::string> unmarshall_all_transformations(const KeyValueMap::Collection *transformations);

    // A copy of the photo's row under a new file name and editable copy, with
    // copies of its text lines and faces (the faces' persons taking the copies in);
    // backlinks and the re-import time are not copied. The invalid id when the
    // photo has no row or the new row breaks a constraint (a file name taken).
    PhotoID duplicate(PhotoID photo_id, const std::string &new_filename, BackingPhotoID editable_id);
    // Stores the master's state after its file was imported again, resets the
    // applied orientation to the file's own, and clears the photo's analysis data
    // so that it is analysed again; a failed clean-up is logged and the next one
    // still runs. Raises DatabaseError when the row cannot be rewritten.
    void reimport(PhotoRow &row);
    // Clears the photo's analysis data and then its row; raises the first
    // DatabaseError, which leaves the row and the data not yet cleared.
    void remove(PhotoID photo_id);
    // The same for every row of the file, whose clean-ups never stop the removal;
    // false (with a warning) when the rows cannot be deleted.
    bool remove_by_file(const Glib::RefPtr<Gio::File> &file);

    // Duplicates by either checksum (at least one given) and, unless it is
    // UNKNOWN, the file format.
    bool has_duplicate(const char *thumbnail_md5, const char *md5, PhotoFileFormat file_format);
    std::vector<PhotoID> get_duplicate_ids(const char *thumbnail_md5, const char *md5, PhotoFileFormat file_format);

private:
    PhotoTable();
    std::vector<PhotoRow> get_all_with_clause(const char *clause);
    SqliteStatement get_duplicate_stmt(const char *thumbnail_md5, const char *md5, PhotoFileFormat file_format);
};
