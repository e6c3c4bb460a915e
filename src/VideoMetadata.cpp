/*
 * Finds out when a video was made by walking its container from header to header and turning the
 * date found there into a timestamp. VideoMetadata asks the QuickTime loader first and the AVI
 * loader second, and keeps what the one that recognises the file returns. A loader opens a fresh
 * cursor for its format test and another for the date, so neither call relies on the other. A walk
 * goes open_file, a header read, then reads, a child cursor or a skip, and close_file last. Parent
 * and child cursors move one shared stream, so bytes read below are counted above as well.
 */
#include "VideoMetadata.h"

#include <giomm/error.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Debug.h"
#include "util/File.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "VideoMetadata";

namespace {

// The range is 0x20 to 0x7e: a tab, a zero byte and bytes from 0x7f up fail.
bool is_printable_ascii(uint8_t c) {
    return c >= ' ' && c <= '~';
}

// The bytes up to the first zero byte, as a C string would end.
std::string up_to_zero(const std::string &bytes) {
    // A four-byte name with a zero inside comes out shorter, which read_atom refuses by its length
    // and which matches no AVI chunk name.
    const size_t zero = bytes.find('\0');
    return zero == std::string::npos ? bytes : bytes.substr(0, zero);
}

} // namespace

// ---- VideoMetadata ----

std::shared_ptr<VideoMetadata> VideoMetadata::create() {
    // The constructor is private and out of reach for std::make_shared, hence the plain new.
    return std::shared_ptr<VideoMetadata>(new VideoMetadata());
}

VideoMetadata::~VideoMetadata() = default;

// The fields are set once a loader has recognised the file; when both refuse it, the throw leaves
// what an earlier call stored. A null file gives null loaders and ends in the same error, with an
// empty path in its text.
void VideoMetadata::read_from_file(const Glib::RefPtr<Gio::File> &file) {
    // The loaders give timestamp 0 for a file without a date; such a file has no
    // creation date, so that every caller falls back as it does for an undated
    // file of any other kind (and never files it under 1970-01-01).
    auto dated = [](const std::shared_ptr<MetadataDateTime> &date) {
        return date && date->get_timestamp() != 0 ? date : nullptr;
    };
    std::shared_ptr<QuickTimeMetadataLoader> quicktime = QuickTimeMetadataLoader::create(file);
    if (quicktime && quicktime->is_supported()) {
        // A supported file without a date still ends the search: timestamp_ becomes null and AVI
        // is not tried.
        timestamp_ = dated(quicktime->get_creation_date_time());
        title_ = quicktime->get_title();
        return;
    }
    std::shared_ptr<AVIMetadataLoader> avi = AVIMetadataLoader::create(file);
    if (avi && avi->is_supported()) {
        timestamp_ = dated(avi->get_creation_date_time());
        title_ = avi->get_title();
        return;
    }
    throw Gio::Error(Gio::Error::NOT_SUPPORTED,
                     printf_text("File %s is not a supported video format", file ? file->get_path().c_str() : ""));
}

std::shared_ptr<MetadataDateTime> VideoMetadata::get_creation_date_time() {
    return timestamp_;
}

std::optional<std::string> VideoMetadata::get_title() {
    return title_;
}

// ---- ContainerCursor ----

ContainerCursor::ContainerCursor(Glib::RefPtr<Gio::File> file, Gio::DataStreamByteOrder order)
    : file_(std::move(file)), byte_order_(order) {}

// A child has no file_ and takes the stream as it is now, so the parent must be open first. Its
// counts start at 0, before the first inner header. Holding parent_ keeps the cursors above alive
// for count_read and get_path.
ContainerCursor::ContainerCursor(const std::shared_ptr<ContainerCursor> &parent)
    : byte_order_(parent->byte_order_), input_(parent->input_), parent_(parent), depth_(parent->depth_ + 1) {}

ContainerCursor::~ContainerCursor() = default;

void ContainerCursor::open_file() {
    // Closing first lets a cursor be used again. If read() then fails, input_ is still null and a
    // later close_file does nothing.
    close_file();
    input_ = Gio::DataInputStream::create(file_->read());
    input_->set_byte_order(byte_order_);
    section_size_ = 0;
    section_offset_ = 0;
    current_name_.clear();
}

void ContainerCursor::close_file() {
    if (!input_)
        return;
    // The member is cleared before close() runs, so that if it throws the cursor already counts as
    // closed and a second call returns at once.
    Glib::RefPtr<Gio::DataInputStream> closing = input_;
    input_.reset();
    closing->close();
}

const Glib::RefPtr<Gio::DataInputStream> &ContainerCursor::stream() const {
    if (!input_)
        throw Gio::Error(Gio::Error::CLOSED, "video file is not open");
    return input_;
}

std::string ContainerCursor::get_path() const {
    const ContainerCursor *top = this;
    while (top->parent_)
        top = top->parent_.get();
    return top->file_ ? top->file_->get_path() : std::string();
}

uint64_t ContainerCursor::section_size_remaining() const {
    // Both values are unsigned, so a plain difference could wrap. An atom of declared size 0 has
    // offset 8 after its header and gives 0 here, not a huge count.
    return section_size_ > section_offset_ ? section_size_ - section_offset_ : 0;
}

// Walks from this cursor up to the top. Unbounded, a child's 8-byte header adds 8 at every level.
// Bounded, a 4-byte read in a chunk with 3 bytes left adds 3 there and at most 3 above, and the
// walk ends once nothing is left to hand up.
void ContainerCursor::count_read(uint64_t amount, bool bounded) {
    for (ContainerCursor *cursor = this; cursor != nullptr && amount > 0; cursor = cursor->parent_.get()) {
        if (bounded)
            amount = std::min(amount, cursor->section_size_remaining());
        cursor->section_offset_ += amount;
    }
}

// ---- QuickTimeAtom ----

std::shared_ptr<QuickTimeAtom> QuickTimeAtom::create(const Glib::RefPtr<Gio::File> &file) {
    return std::shared_ptr<QuickTimeAtom>(new QuickTimeAtom(file, Gio::DATA_STREAM_BYTE_ORDER_BIG_ENDIAN));
}

uint8_t QuickTimeAtom::read_byte() {
    count_read(1, false);
    return stream()->read_byte();
}

uint32_t QuickTimeAtom::read_uint32() {
    // Unbounded, since read_atom reads the size field through here while section_size_ is still 0;
    // a bounded count would add nothing and the offset would miss those bytes.
    count_read(4, false);
    return stream()->read_uint32();
}

uint64_t QuickTimeAtom::read_uint64() {
    count_read(8, false);
    return stream()->read_uint64();
}

// Needs section_offset_ at 0, as open_file, next_atom and a new child cursor leave it: an atom's
// size includes its header, so the header is counted too. An atom of size 108 has offset 8
// afterwards and 100 bytes remaining.
void QuickTimeAtom::read_atom() {
    section_size_ = read_uint32();
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(read_byte());
    current_name_ = up_to_zero(bytes);
    if (current_name_.size() != 4)
        throw Gio::Error(Gio::Error::NOT_SUPPORTED,
                         printf_text("QuickTime atom name length is invalid for %s", get_path().c_str()));
    for (char c : current_name_) {
        if (!is_printable_ascii(static_cast<uint8_t>(c)))
            throw Gio::Error(Gio::Error::NOT_SUPPORTED,
                             printf_text("Bad QuickTime atom in file %s", get_path().c_str()));
    }
    // A size smaller than the header that declared it would have the walk step
    // backwards; the file is malformed there.
    bool size_valid = section_size_ == 0 || section_size_ >= 8;
    // Size 1 says that a 64-bit size follows the name, which makes the header 16 bytes long. The
    // test above gave false for 1, so the verdict is made anew. A 64-bit size of 0 fails it, so
    // only the 32-bit 0 marks the last atom.
    if (section_size_ == 1) {
        section_size_ = read_uint64();
        size_valid = section_size_ >= 16;
    }
    if (!size_valid)
        throw Gio::Error(Gio::Error::INVALID_DATA,
                         printf_text("QuickTime atom size is invalid for %s", get_path().c_str()));
}

void QuickTimeAtom::next_atom() {
    // The atom of size 0 runs to the end of the file.
    skip_uint64(stream(), is_last_atom() ? std::numeric_limits<uint64_t>::max() : section_size_remaining());
    // The next read_atom adds to the offset, so it must start from 0 again. Until that read,
    // is_last_atom gives true and says nothing about the file.
    section_size_ = 0;
    section_offset_ = 0;
}

// Take the child right after read_atom, while the stream stands at the first byte of the atom's
// content.
std::shared_ptr<QuickTimeAtom> QuickTimeAtom::get_first_child_atom() {
    return std::shared_ptr<QuickTimeAtom>(new QuickTimeAtom(shared_from_this()));
}

// ---- QuickTimeMetadataLoader ----

std::shared_ptr<QuickTimeMetadataLoader> QuickTimeMetadataLoader::create(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, nullptr);
    return std::shared_ptr<QuickTimeMetadataLoader>(new QuickTimeMetadataLoader(file));
}

bool QuickTimeMetadataLoader::is_supported() {
    std::shared_ptr<QuickTimeAtom> atom = QuickTimeAtom::create(file_);
    bool supported = false;
    try {
        atom->open_file();
        atom->read_atom();
        if (atom->get_current_atom_name() == "ftyp") {
            supported = true;
        } else {
            for (;;) {
                if (atom->get_current_atom_name() == "moov") {
                    supported = true;
                    break;
                }
                atom->next_atom();
                atom->read_atom();
                if (atom->is_last_atom())
                    break;
            }
        }
    } catch (const Glib::Error &err) {
        // The usual end for other formats. In an AVI file the letters RIFF are taken as a size,
        // 0x52494646 or 1380533830, and the RIFF size field as the name, which throws if it holds
        // an unprintable byte.
        LOG_DEBUG("Error while testing for QuickTime file for %s: %s", file_->get_path().c_str(), err.what().c_str());
    }
    // Closed in a try of its own, so that a close error is logged and the answer stands. After a
    // failed open there is nothing to close.
    try {
        atom->close_file();
    } catch (const Glib::Error &err) {
        LOG_DEBUG("Error while closing Quicktime file: %s", err.what().c_str());
    }
    return supported;
}

std::shared_ptr<MetadataDateTime> QuickTimeMetadataLoader::get_creation_date_time() {
    int64_t timestamp = 0;
    std::shared_ptr<QuickTimeAtom> atom = QuickTimeAtom::create(file_);
    try {
        atom->open_file();
        for (;;) {
            atom->read_atom();
            if (atom->is_last_atom())
                break;
            if (atom->get_current_atom_name() != "moov") {
                atom->next_atom();
                continue;
            }
            // Only the first movie atom is searched.
            std::shared_ptr<QuickTimeAtom> child = atom->get_first_child_atom();
            for (;;) {
                child->read_atom();
                if (child->is_last_atom() || child->section_size_remaining() == 0)
                    break;
                if (child->get_current_atom_name() == "mvhd") {
                    // Version 1 headers hold their times in 64 bits, version 0
                    // ones in 32.
                    const uint32_t version_and_flags = child->read_uint32();
                    // The version is the top byte of the four: 0x01000000 shifted right by 24
                    // gives 1 and selects the 64-bit read, while the flags below it drop out.
                    const uint64_t creation =
                        (version_and_flags >> 24) == 1 ? child->read_uint64() : child->read_uint32();
                    timestamp = creation_timestamp(creation);
                    break;
                }
                child->next_atom();
            }
            // Skips what the child left. With a version 0 mvhd first in a moov of 1000 bytes, the
            // parent has counted its own header, the child's and two 4-byte fields, 24 in all, so
            // 976 remain. If this throws, the timestamp is already set and is kept.
            atom->next_atom();
            break;
        }
    } catch (const Glib::Error &err) {
        LOG_DEBUG("Error while testing for QuickTime file: %s", err.what().c_str());
    }
    try {
        atom->close_file();
    } catch (const Glib::Error &err) {
        LOG_DEBUG("Error while closing Quicktime file: %s", err.what().c_str());
    }
    return MetadataDateTime::create(static_cast<time_t>(timestamp));
}

int64_t QuickTimeMetadataLoader::creation_timestamp(uint64_t creation) {
    // 0 is the time of a header whose writer set none; a moment past the last
    // four-digit year is no date either.
    if (creation == 0 || creation > uint64_t(MAX_TIMESTAMP + QUICKTIME_EPOCH_ADJUSTMENT))
        return 0;
    // The range test above also makes the cast fit. 2082844801 gives 1; 2082758400, one day before
    // 1970, gives -86400; 2082844800 gives 0 and so reads as undated.
    return static_cast<int64_t>(creation) - QUICKTIME_EPOCH_ADJUSTMENT;
}

std::optional<std::string> QuickTimeMetadataLoader::get_title() {
    return std::nullopt;
}

// ---- AVIChunk ----

std::shared_ptr<AVIChunk> AVIChunk::create(const Glib::RefPtr<Gio::File> &file) {
    return std::shared_ptr<AVIChunk>(new AVIChunk(file, Gio::DATA_STREAM_BYTE_ORDER_LITTLE_ENDIAN));
}

void AVIChunk::nonsection_skip(uint64_t count) {
    skip_uint64(stream(), count);
}

void AVIChunk::skip(uint64_t count) {
    count_read(count, true);
    skip_uint64(stream(), count);
}

uint8_t AVIChunk::read_byte() {
    count_read(1, true);
    return stream()->read_byte();
}

uint16_t AVIChunk::read_uint16() {
    count_read(2, true);
    return stream()->read_uint16();
}

// Reads the header straight from the stream, past the counting read_byte, because a RIFF size
// covers the content alone. A chunk of size 26 starts with 26 bytes remaining; an atom of size 26
// would have 18.
void AVIChunk::read_chunk() {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(stream()->read_byte());
    current_name_ = up_to_zero(bytes);
    section_size_ = stream()->read_uint32();
    section_offset_ = 0;
}

// Uses the counting read_byte, since a list or form type is part of the content: a LIST of size
// 100 has 96 bytes left after it.
std::string AVIChunk::read_name() {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(read_byte());
    return up_to_zero(bytes);
}

void AVIChunk::next_chunk() {
    // Must run before the fields are cleared: skip() also counts these bytes towards the chunks
    // around this one.
    skip(section_size_remaining());
    section_size_ = 0;
    section_offset_ = 0;
}

std::string AVIChunk::section_to_string() {
    std::string bytes;
    // The cap is tested after the byte is added, hence 1025 and not 1024. An empty chunk gives
    // empty text without a read.
    while (section_offset_ < section_size_) {
        bytes += static_cast<char>(read_byte());
        if (bytes.size() > 1024)
            break;
    }
    return up_to_zero(bytes);
}

std::shared_ptr<AVIChunk> AVIChunk::get_first_child_chunk() {
    return std::shared_ptr<AVIChunk>(new AVIChunk(shared_from_this()));
}

// ---- AVIMetadataLoader ----

std::shared_ptr<AVIMetadataLoader> AVIMetadataLoader::create(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, nullptr);
    return std::shared_ptr<AVIMetadataLoader>(new AVIMetadataLoader(file));
}

bool AVIMetadataLoader::is_supported() {
    std::shared_ptr<AVIChunk> chunk = AVIChunk::create(file_);
    bool supported = false;
    try {
        chunk->open_file();
        chunk->read_chunk();
        // The form type follows the RIFF header, so read_name has to come second; it is skipped
        // when the first name differs.
        supported = chunk->get_current_chunk_name() == "RIFF" && chunk->read_name() == "AVI ";
    } catch (const Glib::Error &err) {
        LOG_DEBUG("Error while testing for AVI file: %s", err.what().c_str());
    }
    try {
        chunk->close_file();
    } catch (const Glib::Error &err) {
        LOG_DEBUG("Error while closing AVI file: %s", err.what().c_str());
    }
    return supported;
}

// Expects the cursor to stand before a chunk header. A returned text, even an empty one, ends the
// search at every level, while none lets the level above go on. Empty text becomes timestamp 0 in
// parse_date, so a camera block without a date gives an undated file.
std::optional<std::string> AVIMetadataLoader::read_section(const std::shared_ptr<AVIChunk> &chunk) {
    for (;;) {
        chunk->read_chunk();
        const std::string &name = chunk->get_current_chunk_name();
        if (name == "IDIT")
            return chunk->section_to_string();

        if (name == "nctg") {
            // Nikon: tag entries of a number, a size and that many bytes; tag 0x13
            // holds the date.
            while (chunk->section_size_remaining() > 4) {
                // Tag and size take 4 bytes, so the loop asks for at least one byte beyond them.
                // An entry of size 10 uses up 14 bytes of the chunk.
                const uint16_t tag = chunk->read_uint16();
                const uint16_t size = chunk->read_uint16();
                if (tag == 0x13) {
                    // 19 is the length of a text such as "2011:03:12 14:05:30", the colon form of
                    // parse_date.
                    std::string bytes;
                    for (int i = 0; i < 19; ++i)
                        bytes += static_cast<char>(chunk->read_byte());
                    return up_to_zero(bytes);
                }
                chunk->skip(size);
            }
            return std::string();
        }

        if (name == "strd") {
            // Fuji: the date text follows 106 bytes of other data; it ends two
            // characters after its fourth colon.
            chunk->skip(98);
            chunk->skip(8);
            std::string text;
            int colons = 0;
            int after_fourth = 0;
            for (;;) {
                const uint8_t c = chunk->read_byte();
                if (is_printable_ascii(c))
                    text += static_cast<char>(c);
                // Tested before the colon itself is counted, so counting starts with the byte
                // after the fourth colon. In "2011:03:12 14:05:30" that colon follows 05; the 3
                // makes 1, the 0 makes 2, and the loop ends with the seconds complete.
                if (colons == 4)
                    ++after_fourth;
                if (c == ':' && ++colons == 5)
                    break;
                if (colons == 4 && after_fourth == 2)
                    break;
                // Ends a block that has too few colons. Unprintable bytes are not added to the
                // text and do not count towards the 100.
                if (text.size() > 100)
                    return std::string();
            }
            // The date is the tail of the text: of 22 characters gathered, the first 3 are
            // dropped.
            return text.size() > 18 ? text.substr(text.size() - 19) : std::string();
        }

        if (name == "LIST") {
            // The list type must be read off first, so that the child starts at the header of the
            // first inner chunk. Its value is not used.
            chunk->read_name();
            std::shared_ptr<AVIChunk> child = chunk->get_first_child_chunk();
            // The search does not stop at a list's end and nests with every list it
            // meets; a file of nothing but list headers must not exhaust the stack.
            if (child->get_depth() > MAX_LIST_DEPTH)
                throw Gio::Error(Gio::Error::INVALID_DATA, printf_text("AVI lists nest deeper than %d levels in %s",
                                                                       MAX_LIST_DEPTH, file_->get_path().c_str()));
            std::optional<std::string> found = read_section(child);
            if (found)
                return found;
        }

        if (chunk->is_last_chunk())
            return std::nullopt;
        chunk->next_chunk();
    }
}

std::shared_ptr<MetadataDateTime> AVIMetadataLoader::get_creation_date_time() {
    time_t timestamp = 0;
    std::shared_ptr<AVIChunk> chunk = AVIChunk::create(file_);
    try {
        chunk->open_file();
        // "RIFF", its size and "AVI ".
        chunk->nonsection_skip(12);
        std::optional<std::string> text = read_section(chunk);
        if (text) {
            // g_strstrip trims in place and returns the same pointer, so it needs a writable copy.
            // Without the trim, a leading space would send a numeric date to the weekday form in
            // parse_date.
            gchar *copy = g_strdup(text->c_str());
            timestamp = parse_date(g_strstrip(copy));
            g_free(copy);
        }
    } catch (const Glib::Error &err) {
        LOG_DEBUG("Error while reading AVI file: %s", err.what().c_str());
    }
    try {
        chunk->close_file();
    } catch (const Glib::Error &err) {
        LOG_DEBUG("Error while closing AVI file: %s", err.what().c_str());
    }
    return MetadataDateTime::create(timestamp);
}

std::optional<std::string> AVIMetadataLoader::get_title() {
    return std::nullopt;
}

// Reads the fields by form, checks their ranges, then converts. The checks run left to right, so
// g_date_get_days_in_month is asked only with a valid month and year; it rules out 29 February
// 2011 and allows it in 2012.
time_t AVIMetadataLoader::parse_date(const std::string &text) {
    if (text.empty())
        return 0;

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const char *s = text.c_str();
    if (g_ascii_isdigit(text[0])) {
        if (text.find('/') != std::string::npos) {
            // The slash after the day is required: "2011/03/12/ 14:05" fills five fields, while
            // "2011/03/12 14:05" stops after three and gives 0.
            if (sscanf(s, "%d/%d/%d/ %d:%d", &year, &month, &day, &hour, &minute) != 5)
                return 0;
        } else if (sscanf(s, "%d:%d:%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6) {
            return 0;
        }
    } else {
        // Room for three letters and the closing zero, which the %3s widths keep to. The weekday
        // is read to get past it and is not checked.
        char weekday[4] = {};
        char month_name[4] = {};
        if (sscanf(s, "%3s %3s %d %d:%d:%d %d", weekday, month_name, &day, &hour, &minute, &second, &year) != 7)
            return 0;
        static const char *const MONTHS[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                             "jul", "aug", "sep", "oct", "nov", "dec"};
        gchar *lower = g_ascii_strdown(month_name, -1);
        // An unknown name leaves 0, which the range test turns down. "MAR" becomes "mar", is found
        // at index 2 and gives 3.
        month = 0;
        for (int i = 0; i < 12; ++i) {
            if (strcmp(lower, MONTHS[i]) == 0)
                month = i + 1;
        }
        g_free(lower);
    }

    // Every field must lie within its range on the clock and a calendar of
    // four-digit years: anything else is no date at all (out-of-range hours would
    // otherwise move the moment by centuries either way).
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > g_date_get_days_in_month(static_cast<GDateMonth>(month), static_cast<GDateYear>(year)) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return 0;

    struct tm tm = {};
    tm.tm_mday = day;
    // struct tm counts months from 0 and years from 1900: March 2011 becomes 2 and 111.
    tm.tm_mon = month - 1;
    tm.tm_year = year - 1900;
    // A negative value has mktime work out whether summer time applies.
    tm.tm_isdst = -1;
    const time_t midnight = mktime(&tm);
    if (midnight == static_cast<time_t>(-1))
        return 0;
    return midnight + hour * 3600 + minute * 60 + second;
}
