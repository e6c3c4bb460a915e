// The metadata of a video file, read straight from its container: the moment the
// clip was made. QuickTime and ISO media files (.mov, .mp4 and their relatives)
// carry it in the movie header atom; RIFF AVI files in one of the chunks where
// cameras write a date (IDIT, a Nikon nctg tag list, a Fuji strd block). No
// container reader finds a title.
//
// The readers walk the file through cursors: a cursor stands on one level of the
// container (the atoms or chunks side by side), and a child cursor on the level
// inside the current atom or chunk, over the same stream. A malformed container
// ends the walk with a reading error; the loaders log it and report the file as
// unsupported or undated.
#pragma once

#include <giomm/datainputstream.h>
#include <giomm/file.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "MediaMetadata.h"

class VideoMetadata : public MediaMetadata {
public:
    static std::shared_ptr<VideoMetadata> create();
    ~VideoMetadata() override;

    // Tries QuickTime, then AVI. Throws Gio::Error NOT_SUPPORTED ("File %s is not a
    // supported video format") when neither reads the file.
    void read_from_file(const Glib::RefPtr<Gio::File> &file) override;
    // Null until a file was read, and for a file that names no date.
    std::shared_ptr<MetadataDateTime> get_creation_date_time() override;
    // Always none.
    std::optional<std::string> get_title() override;

private:
    VideoMetadata() = default;

    std::shared_ptr<MetadataDateTime> timestamp_;
    std::optional<std::string> title_;
};

// What both container cursors keep: the file (at the top level), the name,
// declared size and bytes read of the current atom or chunk, the stream that a
// cursor shares with the cursors below it, and the cursor one level up.
class ContainerCursor {
public:
    virtual ~ContainerCursor();
    ContainerCursor(const ContainerCursor &) = delete;
    ContainerCursor &operator=(const ContainerCursor &) = delete;

    // Opens the file afresh; the cursor stands before its first atom or chunk.
    void open_file();
    // Throws the stream's close error.
    void close_file();
    // What the declared size leaves after what was read (never below 0).
    uint64_t section_size_remaining() const;
    // How many cursors stand above this one.
    int get_depth() const { return depth_; }

protected:
    // The top level of a file read in the byte order.
    ContainerCursor(Glib::RefPtr<Gio::File> file, Gio::DataStreamByteOrder order);
    // The level inside the parent's current atom or chunk, on its stream.
    explicit ContainerCursor(const std::shared_ptr<ContainerCursor> &parent);

    // Throws Gio::Error CLOSED before the file is open.
    const Glib::RefPtr<Gio::DataInputStream> &stream() const;
    // The path of the file the top level reads.
    std::string get_path() const;
    // Counts bytes read towards this cursor's section and every one around it.
    // Bounded, each level counts no more than its section holds and hands up only
    // what it counted.
    void count_read(uint64_t amount, bool bounded);

    std::string current_name_;
    uint64_t section_size_ = 0;
    uint64_t section_offset_ = 0;

private:
    Glib::RefPtr<Gio::File> file_;
    Gio::DataStreamByteOrder byte_order_;
    Glib::RefPtr<Gio::DataInputStream> input_;
    std::shared_ptr<ContainerCursor> parent_;
    int depth_ = 0;
};

// A cursor over one level of big-endian QuickTime atoms. Reads through it count
// towards the current atom and every atom around it.
class QuickTimeAtom : public ContainerCursor, public std::enable_shared_from_this<QuickTimeAtom> {
public:
    static std::shared_ptr<QuickTimeAtom> create(const Glib::RefPtr<Gio::File> &file);

    uint8_t read_byte();
    uint32_t read_uint32();
    uint64_t read_uint64();
    // Reads the next atom's header. A name that is not four printable characters
    // throws Gio::Error NOT_SUPPORTED, a size that cannot hold the header throws
    // INVALID_DATA, and a header cut short the stream's error.
    void read_atom();
    // Skips what is left of the current atom (everything, for an atom that runs to
    // the end of the file).
    void next_atom();
    const std::string &get_current_atom_name() const { return current_name_; }
    // The atom that runs to the end of the file (size 0).
    bool is_last_atom() const { return section_size_ == 0; }
    // A cursor on the atoms inside the current one.
    std::shared_ptr<QuickTimeAtom> get_first_child_atom();

private:
    using ContainerCursor::ContainerCursor;
};

class QuickTimeMetadataLoader {
public:
    // A null file is refused (a critical message, nullptr).
    static std::shared_ptr<QuickTimeMetadataLoader> create(const Glib::RefPtr<Gio::File> &file);

    // A file whose first atom is "ftyp", or that has a "moov" atom before one that
    // runs to its end.
    bool is_supported();
    // The creation time of the first movie header; timestamp 0 when none was found
    // or the header's time is unset (0).
    std::shared_ptr<MetadataDateTime> get_creation_date_time();
    // Always none.
    std::optional<std::string> get_title();

    // The seconds from 1904-01-01, where QuickTime counts from, to 1970-01-01.
    static constexpr int64_t QUICKTIME_EPOCH_ADJUSTMENT = 2082844800;
    // The last moment of the year 9999 (UTC): no container date lies later.
    static constexpr int64_t MAX_TIMESTAMP = 253402300799;
    // A movie header's creation time (seconds since 1904) as a timestamp; 0 for
    // an unset time and for one past MAX_TIMESTAMP.
    static int64_t creation_timestamp(uint64_t creation);

private:
    explicit QuickTimeMetadataLoader(Glib::RefPtr<Gio::File> file) : file_(std::move(file)) {}

    Glib::RefPtr<Gio::File> file_;
};

// A cursor over one level of little-endian RIFF chunks. A read counts towards the
// current chunk and those around it, at each level no more than that chunk holds.
class AVIChunk : public ContainerCursor, public std::enable_shared_from_this<AVIChunk> {
public:
    static std::shared_ptr<AVIChunk> create(const Glib::RefPtr<Gio::File> &file);

    // Skips bytes without counting them.
    void nonsection_skip(uint64_t count);
    void skip(uint64_t count);
    uint8_t read_byte();
    uint16_t read_uint16();
    // Reads the next chunk's name and content size; the header counts nowhere.
    void read_chunk();
    // Four bytes (a list or form type) as text.
    std::string read_name();
    // Skips what is left of the current chunk's declared size.
    void next_chunk();
    // The rest of the chunk as text, at most 1025 bytes read, up to its first zero
    // byte.
    std::string section_to_string();
    const std::string &get_current_chunk_name() const { return current_name_; }
    bool is_last_chunk() const { return section_size_ == 0; }
    std::shared_ptr<AVIChunk> get_first_child_chunk();

private:
    using ContainerCursor::ContainerCursor;
};

class AVIMetadataLoader {
public:
    // A null file is refused (a critical message, nullptr).
    static std::shared_ptr<AVIMetadataLoader> create(const Glib::RefPtr<Gio::File> &file);

    // A file that begins with "RIFF", its size and the form "AVI ".
    bool is_supported();
    // The first camera date found; timestamp 0 when there is none or it does not
    // read as a date.
    std::shared_ptr<MetadataDateTime> get_creation_date_time();
    // Always none.
    std::optional<std::string> get_title();

    // A camera's date text as local time: "2011:03:12 14:05:30", "2011/03/12/
    // 14:05" or "SAT MAR 12 14:05:30 2011". 0 for the empty text, a text of none
    // of these forms, and one whose year (1 to 9999), month, day, hour, minute or
    // second lies outside its range.
    static time_t parse_date(const std::string &text);

    // How deep lists may nest before the search gives up with a reading error.
    static constexpr int MAX_LIST_DEPTH = 64;

private:
    explicit AVIMetadataLoader(Glib::RefPtr<Gio::File> file) : file_(std::move(file)) {}
    // The date text of the first IDIT, nctg or strd chunk from the cursor on, in
    // lists too; none when a chunk that runs to the end comes first.
    std::optional<std::string> read_section(const std::shared_ptr<AVIChunk> &chunk);

    Glib::RefPtr<Gio::File> file_;
};
