/*
 * Reads, edits and writes back the Exif, XMP and IPTC metadata of an image through gexiv2, and
 * keeps beside it a second view of the Exif block parsed by libexif. A read starts from a fresh
 * gexiv2 object and marks it loaded on success; until then getters answer nothing, removals do
 * nothing, setters log a warning and a write throws. Setters change the gexiv2 object in memory,
 * and write_to_file carries those changes to disk. The libexif view stays as it was read, apart
 * from remove_exif_thumbnail, and serves flatten_exif. The named fields for dates, title, keywords
 * and rating are lists of tags handed to the typed getters and setters.
 */
#include "photos/PhotoMetadata.h"

#include "Debug.h"
#include "Orientation.h"
#include "Rating.h"
#include "photos/GdkSupport.h"
#include "util/File.h"
#include "util/String.h"

#include <gexiv2/gexiv2.h>
#include <libexif/exif-data.h>
#include <libexif/exif-mem.h>

#include <glibmm/fileutils.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

static constexpr const char LOG_PREFIX[] = "PhotoMetadata";

namespace {

// Longest text read from a tag or written to one, in bytes.
constexpr int MAX_TAG_TEXT = 1024;

// The order of a tag list carries meaning twice: the get_first_... readers answer with the first
// tag that yields a value, and set_all_generic takes the domain of the first tag as the default
// one. Putting another tag in front can therefore change both what is read and where a new value
// is written.
const PhotoMetadata::TagList MODIFICATION_DATE_TIME_TAGS = {"Exif.Image.DateTime", "Xmp.tiff.DateTime",
                                                            "Xmp.xmp.ModifyDate"};
// This list shares tags with the modification and digitized lists, so that a photo without an
// original date still yields one. Writing or removing the exposure date touches those shared tags
// too.
const PhotoMetadata::TagList EXPOSURE_DATE_TIME_TAGS = {"Exif.Photo.DateTimeOriginal", "Xmp.exif.DateTimeOriginal",
                                                        "Xmp.xmp.CreateDate",          "Exif.Photo.DateTimeDigitized",
                                                        "Xmp.exif.DateTimeDigitized",  "Exif.Image.DateTime"};
const PhotoMetadata::TagList DIGITIZED_DATE_TIME_TAGS = {"Exif.Photo.DateTimeDigitized", "Xmp.exif.DateTimeDigitized"};
// Paired by position with HEIGHT_TAGS: get_pixel_dimensions reads entry i of both lists as one
// size, so an entry added, removed or moved here needs the same change there.
const PhotoMetadata::TagList WIDTH_TAGS = {"Exif.Photo.PixelXDimension", "Xmp.exif.PixelXDimension",
                                           "Xmp.tiff.ImageWidth"};
// The first tag is an IPTC one, so a title set with AT_LEAST_DEFAULT_DOMAIN on an image without
// IPTC or XMP goes into Caption and Headline and leaves the two XMP tags alone.
const PhotoMetadata::TagList TITLE_TAGS = {"Iptc.Application2.Caption", "Xmp.dc.title", "Iptc.Application2.Headline",
                                           "Xmp.photoshop.Headline"};
// Reading merges the values of both tags, while the title and the dates take theirs from the first
// tag that has one.
const PhotoMetadata::TagList KEYWORD_TAGS = {"Xmp.dc.subject", "Iptc.Application2.Keywords"};
// The second tag is the owner's name in a Canon maker note, read when the standard artist tag
// gives nothing.
const PhotoMetadata::TagList ARTIST_TAGS = {"Exif.Image.Artist", "Exif.Canon.OwnerName"};
// For reading only. set_rating writes the first of these, which get_rating looks at before the two
// urgency tags.
const PhotoMetadata::TagList RATING_TAGS = {"Xmp.xmp.Rating", "Iptc.Application2.Urgency", "Xmp.photoshop.Urgency"};

// Kept out of TITLE_TAGS because its mere presence decides: when an image has it, get_title reads
// no other tag and set_title writes no other.
const char IPTC_TITLE_TAG[] = "Iptc.Application2.ObjectName";
const char SOFTWARE_TAG[] = "Exif.Image.Software";
const char IPTC_PROGRAM_TAG[] = "Iptc.Application2.Program";
const char IPTC_PROGRAM_VERSION_TAG[] = "Iptc.Application2.ProgramVersion";

// The readers pass on what gexiv2 gave them, which is null for a tag that is not there, so null
// has to stay an accepted input. None means that there is no usable text: getters treat the tag as
// absent, setters refuse to write.
std::optional<std::string> prepare_tag_text(const char *text, int limit) {
    return prepare_input_text(text, PrepareInputTextOptions::DEFAULT, limit);
}

// The one domain for errors raised here and handed out by get_error_domain. The quark keeps a
// pointer to the string instead of a copy, which a literal allows because it lives as long as the
// program.
GQuark gexiv2_quark() {
    return g_quark_from_static_string("GExiv2");
}

// Takes ownership of a gexiv2 error and throws it.
[[noreturn]] void throw_gerror(GError *error) {
    // A call can report failure without filling in an error. Callers pass on whatever they hold,
    // so null is replaced here and the exception thrown has a real domain and message.
    if (error == nullptr)
        error = g_error_new_literal(gexiv2_quark(), 0, "unknown gexiv2 failure");
    throw Glib::Error(error);
}

// The first error wins: GLib forbids setting an error over one that is already there, and the
// earlier one is nearer to the cause. A null `error` means that the caller does not want the
// details.
void set_exception_error(GError **error, const char *what) {
    if (error != nullptr && *error == nullptr)
        g_set_error_literal(error, gexiv2_quark(), 0, what);
}

// gexiv2 lets the C++ exceptions of its engine through its C interface (a
// malformed Exif preview throws std::overflow_error out of an open). Every call
// into it runs through here: an exception becomes a gexiv2 error in *error, when
// the call is given one and has none yet, and the answer is `neutral`.
template <typename R, typename Fn> R gexiv2_call(R neutral, GError **error, Fn &&fn) noexcept {
    // R is deduced from `neutral`, so a call that answers a pointer has to name it, as in
    // gexiv2_call<gchar *>(nullptr, ...); a bare nullptr would make R std::nullptr_t. Choose a
    // `neutral` that the caller already reads as failure, since with a null `error` nothing else
    // tells the two apart.
    try {
        return fn();
    } catch (const std::exception &err) {
        set_exception_error(error, err.what());
    } catch (...) {
        set_exception_error(error, "unknown exception");
    }
    return neutral;
}

// The same for calls that answer nothing; false when an exception came through.
template <typename Fn> bool gexiv2_run(Fn &&fn) noexcept {
    return gexiv2_call(false, nullptr, [&] {
        fn();
        return true;
    });
}

void free_error(GError *error) {
    if (error != nullptr)
        g_error_free(error);
}

// gexiv2 gives each item of a language alternative as 'lang="x-default" text';
// the text is the value.
std::string strip_language_qualifier(const char *value) {
    // For 'lang="x-default" Sunset' the prefix takes positions 0 to 5 and the closing quote stands
    // at 15. Start becomes 16, the space there moves it to 17, and "Sunset" is left. One space is
    // dropped at most, so further leading spaces belong to the text. Without a closing quote the
    // value comes back unchanged.
    std::string text = value;
    if (text.compare(0, 6, "lang=\"") == 0) {
        size_t close = text.find('"', 6);
        if (close != std::string::npos) {
            size_t start = close + 1;
            if (start < text.size() && text[start] == ' ')
                start++;
            return text.substr(start);
        }
    }
    return text;
}

// A cheap first test on the value alone. An ordinary caption may begin with the same characters,
// so callers strip the qualifier only when is_language_alternative confirms the tag's type.
bool has_language_qualifier(const char *value) {
    return value != nullptr && g_str_has_prefix(value, "lang=\"");
}

// Asked only of values that look qualified, so that plain reads skip the
// property-table lookup.
bool is_language_alternative(const std::string &tag) {
    // Language alternatives are an XMP type, so a tag of another domain is answered without asking
    // for its type.
    if (!gexiv2_call(FALSE, nullptr, [&] { return gexiv2_metadata_is_xmp_tag(tag.c_str()); }))
        return false;
    GError *error = nullptr;
    // The type name stays the library's and is not freed here. An unknown tag leaves null, which
    // counts as not being a language alternative.
    const gchar *type = gexiv2_call<const gchar *>(
        nullptr, &error, [&] { return gexiv2_metadata_try_get_tag_type(tag.c_str(), &error); });
    free_error(error);
    return type != nullptr && g_strcmp0(type, "LangAlt") == 0;
}

// The length rule of the buffer readers: 0 or less means the whole buffer.
long used_length(size_t buffer_size, long length) {
    // With a buffer of 10 bytes, a length of 4 gives 4 while 0 or -1 gives 10. Callers have
    // already turned away lengths above the buffer size.
    return length <= 0 ? static_cast<long>(buffer_size) : length;
}

// Shared by the whole process, as is the state it guards; the constructor of each PhotoMetadata
// goes through it.
std::once_flag gexiv2_once;

// What the metadata library says as it reads: a damaged file makes it complain
// of nearly every entry, in lines that name no file. The program says what
// became of the file itself, so these lines are debugging aids.
void log_exiv2_message(GExiv2LogLevel, const gchar *message) noexcept {
    // This runs as a callback from inside the library, so no exception may leave it, and copying
    // the text can throw. Trailing line ends are cut because the message becomes one log line, and
    // it is passed as an argument to "%s" so that percent signs in it are not taken as a format.
    ORV_GUARDED_VOID({
        std::string text = message != nullptr ? message : "";
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        LOG_DEBUG("exiv2: %s", text.c_str());
    });
}

void initialize_gexiv2() {
    // The XMP toolkit keeps process-wide state that must be set up once before
    // any worker thread parses XMP.
    std::call_once(gexiv2_once, [] {
        // The set-up comes before the constructor asks for its first gexiv2 object. Other threads
        // that arrive meanwhile wait in call_once until both steps are done.
        gexiv2_run([] { gexiv2_initialize(); });
        gexiv2_log_set_handler(&log_exiv2_message);
    });
}

// Memory that libexif allocated with its default allocator has to go back through an ExifMem of
// the same kind, not through g_free or delete. The ExifMem made here is only a handle to that
// allocator and is released again at once.
void free_with_exif_default(void *data) {
    ExifMem *mem = exif_mem_new_default();
    exif_mem_free(mem, data);
    exif_mem_unref(mem);
}

// The stream a metadata save runs over: it reads the image's bytes from memory,
// and collects what the engine writes back, which it writes as a whole from the
// start. Anything else it tries is refused and marks the save as broken.
class SaveStream {
public:
    // The input is borrowed, not copied: the caller keeps those bytes alive and unchanged for as
    // long as the stream is in use.
    SaveStream(const guint8 *input, size_t length) : input_(input), input_length_(length) {}

    // The table carries `this` as its handle, so the stream must stay at the same address and
    // outlive the save. The three `yes` entries answer whether the stream can seek, read and
    // write.
    ManagedStreamCallbacks callbacks() {
        return ManagedStreamCallbacks{this,         &yes,   &yes,    &yes,   &length_of,
                                      &position_of, &read_, &write_, &seek_, &flush_};
    }
    // Tells the two outcomes of a successful save apart: true when the engine handed back a
    // complete new image through the stream, false when it wrote nothing to it.
    bool written() const { return writing_; }
    bool broken() const { return broken_; }
    const std::vector<guint8> &output() const { return output_; }

private:
    // The stream changes sides once. Before the first write, reads and the size refer to the
    // input; from then on they refer to the output, so the engine can read back what it has just
    // written.
    const guint8 *data() const { return writing_ ? output_.data() : input_; }
    gint64 size() const { return writing_ ? static_cast<gint64>(output_.size()) : static_cast<gint64>(input_length_); }

    static SaveStream *of(void *handle) { return static_cast<SaveStream *>(handle); }
    static gboolean yes(void *) noexcept { return TRUE; }
    static gint64 length_of(void *handle) noexcept { return of(handle)->size(); }
    static gint64 position_of(void *handle) noexcept { return of(handle)->position_; }
    static gint32 read_(void *handle, void *buffer, gint32 offset, gint32 count) noexcept {
        SaveStream *self = of(handle);
        // With 1000 bytes and the position at 900, a request for 4096 gets 100. At position 1200,
        // which a seek may reach, the difference is negative, is raised to 0, and the answer is 0
        // bytes, meaning the end. The result never exceeds `count`, so the narrowing cast loses
        // nothing.
        const gint64 available = std::max<gint64>(0, self->size() - self->position_);
        const gint32 n = static_cast<gint32>(std::min<gint64>(std::max<gint32>(count, 0), available));
        if (n > 0)
            memcpy(static_cast<guint8 *>(buffer) + offset, self->data() + self->position_, n);
        self->position_ += n;
        return n;
    }
    static void write_(void *handle, void *buffer, gint32 offset, gint32 count) noexcept {
        SaveStream *self = of(handle);
        // The first write has to come at position 0, because the output starts out empty. A write
        // at 500 would mean patching the input in place, which this stream does not do.
        if (!self->writing_) {
            if (self->position_ != 0) {
                self->broken_ = true;
                return;
            }
            self->writing_ = true;
        }
        // Writes may only append: after 100 bytes the next one has to start at 100. A seek back to
        // 0 followed by a write marks the save as broken, and the mark stays, so later writes are
        // dropped as well. A write callback has no result to return, which is why the refusal is
        // remembered for write_to_file to ask about.
        if (self->broken_ || count < 0 || self->position_ != static_cast<gint64>(self->output_.size())) {
            self->broken_ = true;
            return;
        }
        // Growing the vector can run out of memory. The exception must not pass through the C
        // callback, so it becomes a broken save.
        try {
            const guint8 *bytes = static_cast<const guint8 *>(buffer) + offset;
            self->output_.insert(self->output_.end(), bytes, bytes + count);
            self->position_ += count;
        } catch (...) {
            self->broken_ = true;
        }
    }
    static void seek_(void *handle, gint64 offset, WrapperSeekOrigin origin) noexcept {
        SaveStream *self = of(handle);
        // From position 50, an offset of -80 relative to the current place gives -30, which is
        // raised to 0. A position past the end is accepted: reading there yields nothing, and
        // writing there breaks the save.
        const gint64 base = origin == Begin ? 0 : origin == Current ? self->position_ : self->size();
        self->position_ = std::max<gint64>(0, base + offset);
    }
    // Nothing is buffered between the stream and the vector, so there is nothing to flush.
    static void flush_(void *) noexcept {}

    const guint8 *input_;
    size_t input_length_;
    std::vector<guint8> output_;
    gint64 position_ = 0;
    bool writing_ = false;
    bool broken_ = false;
};

} // namespace

// Entry i belongs to entry i of WIDTH_TAGS; keep both lists the same length and in the same order.
const PhotoMetadata::TagList PhotoMetadata::HEIGHT_TAGS = {"Exif.Photo.PixelYDimension", "Xmp.exif.PixelYDimension",
                                                           "Xmp.tiff.ImageHeight"};

namespace metadata_domain {
// The switch has no default branch, which lets the compiler point out an enumerator that was added
// without a name. The text after it answers a value cast from outside the enumeration.
const char *get_name(MetadataDomain domain) {
    switch (domain) {
    case MetadataDomain::UNKNOWN:
        return "METADATA_DOMAIN_UNKNOWN";
    case MetadataDomain::EXIF:
        return "METADATA_DOMAIN_EXIF";
    case MetadataDomain::XMP:
        return "METADATA_DOMAIN_XMP";
    case MetadataDomain::IPTC:
        return "METADATA_DOMAIN_IPTC";
    }
    return "(invalid metadata domain)";
}
} // namespace metadata_domain

namespace photo_metadata_set_option {
const char *get_name(PhotoMetadataSetOption option) {
    switch (option) {
    case PhotoMetadataSetOption::ALL_DOMAINS:
        return "PHOTO_METADATA_SET_OPTION_ALL_DOMAINS";
    case PhotoMetadataSetOption::ONLY_IF_DOMAIN_PRESENT:
        return "PHOTO_METADATA_SET_OPTION_ONLY_IF_DOMAIN_PRESENT";
    case PhotoMetadataSetOption::AT_LEAST_DEFAULT_DOMAIN:
        return "PHOTO_METADATA_SET_OPTION_AT_LEAST_DEFAULT_DOMAIN";
    }
    return "(invalid set option)";
}
} // namespace photo_metadata_set_option

// ---------------------------------------------------------------------------
// Construction and input/output

namespace {
// A fresh gexiv2 object; none only when gexiv2 could not make one, which every
// operation then meets as an object that has read nothing.
GExiv2Metadata *new_gexiv2_object() {
    return gexiv2_call<GExiv2Metadata *>(nullptr, nullptr, [] { return gexiv2_metadata_new(); });
}
} // namespace

// The library is set up first, since making the object already relies on it. The object made here
// has read nothing yet, and loaded_ stays false until one of the read methods succeeds.
PhotoMetadata::PhotoMetadata() {
    initialize_gexiv2();
    exiv2_ = new_gexiv2_object();
}

// Both pointers are tested because either can be null: exif_ when no Exif block was parsed, exiv2_
// when gexiv2 could not make an object.
PhotoMetadata::~PhotoMetadata() {
    if (exif_ != nullptr)
        exif_data_unref(exif_);
    if (exiv2_ != nullptr)
        g_object_unref(exiv2_);
}

std::shared_ptr<PhotoMetadata> PhotoMetadata::create() {
    // The object has to belong to a shared_ptr: get_preview takes a shared reference to it and
    // answers none for an object made any other way.
    return std::make_shared<PhotoMetadata>();
}

GQuark PhotoMetadata::get_error_domain() {
    return gexiv2_quark();
}

void PhotoMetadata::reset() {
    if (exiv2_ != nullptr)
        g_object_unref(exiv2_);
    // A new object replaces the old one instead of being cleared, so no tag of the earlier image
    // survives. Pointers that gexiv2 gave out for the old object, such as preview properties, end
    // with it.
    exiv2_ = new_gexiv2_object();
    loaded_ = false;
    // This also cancels a parse still waiting for the previous file, whose block would otherwise
    // turn up as this image's.
    fill_exif(nullptr);
}

// Takes ownership of `exif`, which may be null. Any waiting parse is cancelled as well, so after
// this call exif_ is the final answer until the next read. It is const because getters reach it
// through parse_pending_exif, yet it does replace the object's Exif view.
void PhotoMetadata::fill_exif(ExifData *exif) const {
    if (exif_ != nullptr)
        exif_data_unref(exif_);
    exif_ = exif;
    exif_pending_ = false;
    pending_exif_path_.clear();
}

// read_from_file leaves the libexif parse until someone needs the block, so that a caller who only
// wants tags does not pay for a second pass over the file. Anything that touches exif_ must call
// this first. The file is tried once: fill_exif clears the mark even when the parse gave null.
void PhotoMetadata::parse_pending_exif() const {
    if (!exif_pending_)
        return;
    // Moved out first because fill_exif empties the member. The parse itself runs before that, on
    // this local path.
    std::string path = std::move(pending_exif_path_);
    fill_exif(exif_data_new_from_file(path.c_str()));
}

// Works on the XMP namespaces registered for the whole process, not on one image. A failure is
// only logged.
void PhotoMetadata::release_namespaces() {
    GError *error = nullptr;
    gexiv2_run([&] { gexiv2_metadata_try_unregister_all_xmp_namespaces(&error); });
    if (error != nullptr)
        LOG_WARNING("unable to release the XMP namespaces: %s", error->message);
    free_error(error);
}

void PhotoMetadata::read_from_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    reset();

    // gexiv2 and the later libexif parse both open the file by its local path.
    std::string path = file->get_path();
    GError *error = nullptr;
    if (!gexiv2_call(FALSE, &error, [&] { return gexiv2_metadata_open_path(exiv2_, path.c_str(), &error); }))
        fail_read(error);
    loaded_ = true;

    // Set only after a successful open, so a failed read leaves nothing waiting. The file has to
    // be still there and unchanged when the parse finally runs; write_to_file forces the parse
    // before it writes for that reason.
    pending_exif_path_ = path;
    exif_pending_ = true;
    source_name_ = file->get_basename();
}

void PhotoMetadata::read_from_buffer(const guint8 *buffer, size_t buffer_size, long length) {
    CHECK_OR_RETURN(buffer != nullptr);
    // A length of 0 or below passes this test and means the whole buffer.
    CHECK_OR_RETURN(length <= static_cast<long>(buffer_size));
    reset();

    long used = used_length(buffer_size, length);
    GError *error = nullptr;
    if (!gexiv2_call(FALSE, &error, [&] { return gexiv2_metadata_open_buf(exiv2_, buffer, used, &error); }))
        fail_read(error);
    loaded_ = true;

    // Parsed at once, unlike for a file: the buffer belongs to the caller and may be gone after
    // this call, so there is nothing to come back to later.
    fill_exif(exif_data_new_from_data(buffer, static_cast<unsigned int>(used)));
    source_name_ = "<memory buffer " + std::to_string(used) + " bytes>";
}

void PhotoMetadata::read_from_app1_segment(const guint8 *buffer, size_t buffer_size, long length) {
    CHECK_OR_RETURN(buffer != nullptr);
    CHECK_OR_RETURN(length <= static_cast<long>(buffer_size));
    reset();

    long used = used_length(buffer_size, length);
    GError *error = nullptr;
    // Differs from read_from_buffer in the entry point: the bytes are the content of a JPEG APP1
    // segment, not a whole image.
    if (!gexiv2_call(FALSE, &error, [&] { return gexiv2_metadata_from_app1_segment(exiv2_, buffer, used, &error); }))
        fail_read(error);
    loaded_ = true;

    fill_exif(exif_data_new_from_data(buffer, static_cast<unsigned int>(used)));
    source_name_ = "<app1 segment " + std::to_string(used) + " bytes>";
}

// Does not return. `error` was made by the caller and does not depend on the object that reset()
// drops, so it can still be thrown afterwards; it may be null.
void PhotoMetadata::fail_read(GError *error) {
    // Whatever the engine filled in before it gave up is dropped.
    reset();
    throw_gerror(error);
}

void PhotoMetadata::write_to_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    if (!loaded_)
        throw Glib::Error(gexiv2_quark(), 0, "No metadata has been read to write into " + file->get_basename());
    // The Exif block stays the one that was read, even when this writes over the file read.
    parse_pending_exif();

    // The new bytes go into a file beside it, which replaces it only once every
    // byte has been written; a file with other hard links takes the complete
    // bytes into itself instead, so that every name still shows the photo. A
    // symbolic link is followed, so that it keeps pointing at the photo.
    const std::string path = file->get_path();
    const std::string target = resolve_links(path);

    gchar *contents = nullptr;
    gsize length = 0;
    GError *error = nullptr;
    if (!g_file_get_contents(target.c_str(), &contents, &length, &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw Glib::Error(gexiv2_quark(), 0, "Unable to write metadata into " + path + ": " + message);
    }
    // Frees the bytes on every way out, exceptions included. It has to live to the end of the
    // method, since the stream reads from these bytes and the commit at the end is given them too.
    const std::unique_ptr<gchar, decltype(&g_free)> original(contents, &g_free);
    const auto *original_bytes = reinterpret_cast<const guint8 *>(contents);
    SaveStream stream(original_bytes, length);
    ManagedStreamCallbacks callbacks = stream.callbacks();
    // `error` is still null here because reading the file succeeded, so anything in it afterwards
    // comes from the save.
    const gboolean saved =
        gexiv2_call(FALSE, &error, [&] { return gexiv2_metadata_save_stream(exiv2_, &callbacks, &error); });
    if (!saved)
        throw_gerror(error);
    // Asked even after a reported success, because a refused write cannot be signalled to the
    // engine. Without this test an incomplete image could take the place of the photo.
    if (stream.broken())
        throw Glib::Error(gexiv2_quark(), 0,
                          "Unable to write metadata into " + path + ": the image was not written as a whole");

    // The replacement's failures are the write's, in this engine's domain.
    try {
        // The usual way: the output is the complete new image, so it is written out as a whole and
        // committed.
        if (stream.written()) {
            ReplacementFile replacement(target);
            replacement.write(stream.output().data(), stream.output().size());
            replacement.commit_keeping_links(original_bytes, length);
            return;
        }

        // Nothing came out of the stream: the engine changed the image where it
        // lies (a TIFF whose tags still fit), which it can only do in a file of its
        // own. Such a change keeps the file's size.
        ReplacementFile replacement(target);
        // The engine gets a full copy of the original to change in place, and it opens that copy
        // by path. The photo itself is untouched until the commit, so a failure here leaves it as
        // it was.
        replacement.write(original_bytes, length);
        if (!gexiv2_call(FALSE, &error,
                         [&] { return gexiv2_metadata_save_file(exiv2_, replacement.path().c_str(), &error); }))
            throw_gerror(error);
        // An in-place change that altered the size did not go as expected. The copy is then not
        // committed, and the I/O error thrown here is turned into this engine's domain just below.
        if (replacement.query_size() != static_cast<int64_t>(length))
            throw Glib::FileError(Glib::FileError::IO_ERROR, g_strerror(EIO));
        replacement.commit_keeping_links(original_bytes, length);
    } catch (const Glib::FileError &err) {
        // Only file errors are translated. What throw_gerror throws for a failed save is a plain
        // Glib::Error, not a FileError, and passes this handler with its own message.
        throw Glib::Error(gexiv2_quark(), 0, "Unable to write metadata into " + target + ": " + err.what().raw());
    }
}

// ---------------------------------------------------------------------------
// Domains and tags

MetadataDomain PhotoMetadata::get_tag_domain(const std::string &tag) {
    const char *name = tag.c_str();
    if (gexiv2_call(FALSE, nullptr, [name] { return gexiv2_metadata_is_exif_tag(name); }))
        return MetadataDomain::EXIF;
    if (gexiv2_call(FALSE, nullptr, [name] { return gexiv2_metadata_is_xmp_tag(name); }))
        return MetadataDomain::XMP;
    if (gexiv2_call(FALSE, nullptr, [name] { return gexiv2_metadata_is_iptc_tag(name); }))
        return MetadataDomain::IPTC;
    return MetadataDomain::UNKNOWN;
}

// True when the image holds data of that domain now, which edits can change. Whether the file's
// format could store such data is the question of can_write_to_domain.
bool PhotoMetadata::has_domain(MetadataDomain domain) const {
    if (!loaded_)
        return false;
    GExiv2Metadata *exiv2 = exiv2_;
    switch (domain) {
    case MetadataDomain::EXIF:
        return gexiv2_call(FALSE, nullptr, [exiv2] { return gexiv2_metadata_has_exif(exiv2); });
    case MetadataDomain::XMP:
        return gexiv2_call(FALSE, nullptr, [exiv2] { return gexiv2_metadata_has_xmp(exiv2); });
    case MetadataDomain::IPTC:
        return gexiv2_call(FALSE, nullptr, [exiv2] { return gexiv2_metadata_has_iptc(exiv2); });
    case MetadataDomain::UNKNOWN:
        break;
    }
    return false;
}

// Asks about the format that was read, not about its content: it can be true for a domain in which
// the image has no tag yet.
bool PhotoMetadata::can_write_to_domain(MetadataDomain domain) const {
    if (!loaded_)
        return false;
    GExiv2Metadata *exiv2 = exiv2_;
    switch (domain) {
    case MetadataDomain::EXIF:
        return gexiv2_call(FALSE, nullptr, [exiv2] { return gexiv2_metadata_get_supports_exif(exiv2); });
    case MetadataDomain::XMP:
        return gexiv2_call(FALSE, nullptr, [exiv2] { return gexiv2_metadata_get_supports_xmp(exiv2); });
    case MetadataDomain::IPTC:
        return gexiv2_call(FALSE, nullptr, [exiv2] { return gexiv2_metadata_get_supports_iptc(exiv2); });
    case MetadataDomain::UNKNOWN:
        break;
    }
    return false;
}

// A tag that is present with an empty value counts as present, which get_title and set_title rely
// on for the IPTC object name.
bool PhotoMetadata::has_tag(const std::string &tag) const {
    if (!loaded_)
        return false;
    GError *error = nullptr;
    gboolean result =
        gexiv2_call(FALSE, &error, [&] { return gexiv2_metadata_try_has_tag(exiv2_, tag.c_str(), &error); });
    if (error != nullptr) {
        // A name gexiv2 cannot parse is simply not there.
        g_error_free(error);
        return false;
    }
    return result;
}

// None stands for nothing read, an unknown domain, a failed call and a domain without tags alike,
// so a set that is returned is never empty.
std::optional<StringSet> PhotoMetadata::get_tags(MetadataDomain domain, const StringCompareFunc &compare) const {
    if (!loaded_)
        return std::nullopt;
    gchar **tags = nullptr;
    GExiv2Metadata *exiv2 = exiv2_;
    switch (domain) {
    case MetadataDomain::EXIF:
        tags = gexiv2_call<gchar **>(nullptr, nullptr, [exiv2] { return gexiv2_metadata_get_exif_tags(exiv2); });
        break;
    case MetadataDomain::XMP:
        tags = gexiv2_call<gchar **>(nullptr, nullptr, [exiv2] { return gexiv2_metadata_get_xmp_tags(exiv2); });
        break;
    case MetadataDomain::IPTC:
        tags = gexiv2_call<gchar **>(nullptr, nullptr, [exiv2] { return gexiv2_metadata_get_iptc_tags(exiv2); });
        break;
    case MetadataDomain::UNKNOWN:
        return std::nullopt;
    }
    if (tags == nullptr)
        return std::nullopt;

    // The names are copied into the set, which drops repeats (one tag can occur several times in a
    // domain) and sorts by `compare`. The array and its strings are then freed together.
    StringSet set{StringSetOrder{compare}};
    for (gchar **tag = tags; *tag != nullptr; tag++)
        set.insert(*tag);
    g_strfreev(tags);

    if (set.empty())
        return std::nullopt;
    return set;
}

std::optional<StringSet> PhotoMetadata::get_all_tags(const StringCompareFunc &compare) const {
    // The merged set uses the same order as the partial ones, so names that `compare` finds equal
    // also collapse across domains.
    StringSet all{StringSetOrder{compare}};
    for (MetadataDomain domain : {MetadataDomain::EXIF, MetadataDomain::XMP, MetadataDomain::IPTC}) {
        std::optional<StringSet> tags = get_tags(domain, compare);
        if (tags)
            all.insert(tags->begin(), tags->end());
    }
    if (all.empty())
        return std::nullopt;
    return all;
}

std::optional<std::string> PhotoMetadata::get_tag_label(const std::string &tag) {
    GError *error = nullptr;
    const gchar *label = gexiv2_call<const gchar *>(
        nullptr, &error, [&] { return gexiv2_metadata_try_get_tag_label(tag.c_str(), &error); });
    free_error(error);
    if (label == nullptr)
        return std::nullopt;
    return std::string(label);
}

std::optional<std::string> PhotoMetadata::get_tag_description(const std::string &tag) {
    GError *error = nullptr;
    const gchar *description = gexiv2_call<const gchar *>(
        nullptr, &error, [&] { return gexiv2_metadata_try_get_tag_description(tag.c_str(), &error); });
    free_error(error);
    if (description == nullptr)
        return std::nullopt;
    return std::string(description);
}

// ---------------------------------------------------------------------------
// Typed getters

std::optional<std::string> PhotoMetadata::get_string(const std::string &tag) const {
    if (!loaded_)
        return std::nullopt;
    GError *error = nullptr;
    gchar *value = gexiv2_call<gchar *>(
        nullptr, &error, [&] { return gexiv2_metadata_try_get_tag_string(exiv2_, tag.c_str(), &error); });
    free_error(error);
    // The plain read gives a language alternative with its qualifier, as in 'lang="x-default"
    // Sunset'. Such a value is read again through get_string_multiple, which strips the qualifier;
    // that method does not call back into this one, so the two cannot loop.
    if (has_language_qualifier(value) && is_language_alternative(tag)) {
        g_free(value);
        // The default language's text, which comes first.
        std::optional<std::vector<std::string>> values = get_string_multiple(tag);
        if (!values)
            return std::nullopt;
        return values->front();
    }
    std::optional<std::string> result = prepare_tag_text(value, MAX_TAG_TEXT);
    g_free(value);
    return result;
}

// Moves on not just when a tag is missing but also when its text could not be used, so a damaged
// value in an early tag does not hide a good one further down.
std::optional<std::string> PhotoMetadata::get_first_string(const TagList &tags) const {
    for (const std::string &tag : tags) {
        std::optional<std::string> value = get_string(tag);
        if (value)
            return value;
    }
    return std::nullopt;
}

// Gives the value as the library words it for display, such as "1/125 s" for an exposure time,
// where get_string gives the stored text "1/125".
std::optional<std::string> PhotoMetadata::get_string_interpreted(const std::string &tag) const {
    if (!loaded_)
        return std::nullopt;
    GError *error = nullptr;
    gchar *value = gexiv2_call<gchar *>(
        nullptr, &error, [&] { return gexiv2_metadata_try_get_tag_interpreted_string(exiv2_, tag.c_str(), &error); });
    free_error(error);
    if (has_language_qualifier(value) && is_language_alternative(tag)) {
        g_free(value);
        // A language alternative has no special wording for display, so the plain reader, which
        // knows how to drop the qualifier, answers instead.
        return get_string(tag);
    }
    std::optional<std::string> result = prepare_tag_text(value, MAX_TAG_TEXT);
    g_free(value);
    return result;
}

std::optional<std::string> PhotoMetadata::get_first_string_interpreted(const TagList &tags) const {
    for (const std::string &tag : tags) {
        std::optional<std::string> value = get_string_interpreted(tag);
        if (value)
            return value;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> PhotoMetadata::get_string_multiple(const std::string &tag) const {
    if (!loaded_)
        return std::nullopt;
    GError *error = nullptr;
    gchar **values = gexiv2_call<gchar **>(
        nullptr, &error, [&] { return gexiv2_metadata_try_get_tag_multiple(exiv2_, tag.c_str(), &error); });
    free_error(error);
    if (values == nullptr)
        return std::nullopt;
    // The first value decides for the whole list. It is null for an empty list, which the
    // qualifier test accepts.
    bool language_alternative = has_language_qualifier(values[0]) && is_language_alternative(tag);

    std::vector<std::string> result;
    for (gchar **value = values; *value != nullptr; value++) {
        std::optional<std::string> prepared =
            language_alternative ? prepare_tag_text(strip_language_qualifier(*value).c_str(), MAX_TAG_TEXT)
                                 : prepare_tag_text(*value, MAX_TAG_TEXT);
        if (!prepared)
            continue;
        bool seen = false;
        // Repeats are dropped and the first occurrence keeps its place: "sea", "sky", "sea"
        // becomes "sea", "sky". The order matters because get_string and get_title use the front
        // entry. Values are compared after they were prepared, so two that differ only in what the
        // preparation removes count as one.
        for (const std::string &earlier : result) {
            if (earlier == *prepared) {
                seen = true;
                break;
            }
        }
        if (!seen)
            result.push_back(std::move(*prepared));
    }
    g_strfreev(values);

    // The vector is never returned empty, which is what lets get_string call front() on it without
    // a further test.
    if (result.empty())
        return std::nullopt;
    return result;
}

std::optional<std::vector<std::string>> PhotoMetadata::get_first_string_multiple(const TagList &tags) const {
    for (const std::string &tag : tags) {
        std::optional<std::vector<std::string>> values = get_string_multiple(tag);
        if (values)
            return values;
    }
    return std::nullopt;
}

// The result tells whether the tag is there, not whether it holds a number. `value` is always set,
// and is 0 when the tag is missing.
bool PhotoMetadata::get_long(const std::string &tag, int64_t &value) const {
    value = 0;
    if (!has_tag(tag))
        return false;
    GError *error = nullptr;
    value =
        gexiv2_call<glong>(0, &error, [&] { return gexiv2_metadata_try_get_tag_long(exiv2_, tag.c_str(), &error); });
    if (error != nullptr) {
        // The tag is there; what gexiv2 could not read counts as 0, as it does
        // for any text that is not a number.
        g_error_free(error);
        value = 0;
    }
    return true;
}

bool PhotoMetadata::get_first_long(const TagList &tags, int64_t &value) const {
    for (const std::string &tag : tags) {
        if (get_long(tag, value))
            return true;
    }
    value = 0;
    return false;
}

bool PhotoMetadata::get_rational(const std::string &tag, MetadataRational &rational) const {
    gint numerator = 0, denominator = 0;
    GError *error = nullptr;
    gboolean ok =
        loaded_ && gexiv2_call(FALSE, &error, [&] {
            return gexiv2_metadata_try_get_exif_tag_rational(exiv2_, tag.c_str(), &numerator, &denominator, &error);
        });
    if (error != nullptr) {
        g_error_free(error);
        ok = FALSE;
    }
    // The output is filled in on failure too, with 0/0 when gexiv2 delivered nothing, so it never
    // keeps what an earlier call left in it. Only Exif tags can be read this way.
    rational.init(numerator, denominator);
    return ok;
}

bool PhotoMetadata::get_first_rational(const TagList &tags, MetadataRational &rational) const {
    for (const std::string &tag : tags) {
        if (get_rational(tag, rational))
            return true;
    }
    return false;
}

std::shared_ptr<MetadataDateTime> PhotoMetadata::get_date_time(const std::string &tag) const {
    std::optional<std::string> value = get_string(tag);
    if (!value)
        return nullptr;

    try {
        switch (get_tag_domain(tag)) {
        case MetadataDomain::XMP:
            return MetadataDateTime::create_from_xmp(*value);
        case MetadataDomain::IPTC:
            // IPTC keeps date and time in two tags; they are not read.
            return nullptr;
        case MetadataDomain::EXIF:
        // A tag of no known domain is read in the Exif notation.
        case MetadataDomain::UNKNOWN:
            break;
        }
        return MetadataDateTime::create_from_exif(*value);
    } catch (const MetadataDateTimeError &err) {
        LOG_WARNING("Unable to read date/time %s from source %s: %s", tag.c_str(), source_name_.c_str(),
                    err.what().c_str());
    }
    return nullptr;
}

std::shared_ptr<MetadataDateTime> PhotoMetadata::get_first_date_time(const TagList &tags) const {
    for (const std::string &tag : tags) {
        std::shared_ptr<MetadataDateTime> date_time = get_date_time(tag);
        if (date_time)
            return date_time;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Typed setters

void PhotoMetadata::set_all_generic(const TagList &tags, PhotoMetadataSetOption option, const Setter &setter) {
    bool written = false;
    for (const std::string &tag : tags) {
        if (option == PhotoMetadataSetOption::ALL_DOMAINS || has_domain(get_tag_domain(tag))) {
            setter(tag);
            written = true;
        }
    }

    // Only AT_LEAST_DEFAULT_DOMAIN goes on from here; ONLY_IF_DOMAIN_PRESENT may end with nothing
    // written.
    if (option != PhotoMetadataSetOption::AT_LEAST_DEFAULT_DOMAIN || written || tags.empty())
        return;

    // Nothing matched a domain the image has: fall back to the list's default domain.
    MetadataDomain default_domain = get_tag_domain(tags.front());
    setter(tags.front());
    for (size_t i = 1; i < tags.size(); i++) {
        if (get_tag_domain(tags[i]) == default_domain)
            setter(tags[i]);
    }
}

// Failures are logged and not reported to the caller, as in the other typed setters. The text is
// prepared first, with the same limit that the readers use, so what is written can be read back
// whole.
void PhotoMetadata::set_string(const std::string &tag, const std::string &value) {
    std::optional<std::string> prepared = prepare_tag_text(value.c_str(), MAX_TAG_TEXT);
    if (!prepared) {
        LOG_WARNING("Not setting tag %s to string %s: invalid UTF-8", tag.c_str(), value.c_str());
        return;
    }

    GError *error = nullptr;
    // When nothing has been read, `ok` is false without a call to gexiv2 and the warning below
    // says so.
    gboolean ok = loaded_ && gexiv2_call(FALSE, &error, [&] {
                      return gexiv2_metadata_try_set_tag_string(exiv2_, tag.c_str(), prepared->c_str(), &error);
                  });
    if (error != nullptr) {
        g_error_free(error);
        ok = FALSE;
    }
    if (!ok)
        LOG_WARNING("Unable to set tag %s to string %s from source %s", tag.c_str(), value.c_str(),
                    source_name_.c_str());
}

void PhotoMetadata::set_all_string(const TagList &tags, const std::string &value, PhotoMetadataSetOption option) {
    set_all_generic(tags, option, [&](const std::string &tag) { set_string(tag, value); });
}

// Replaces all values of the tag at once. Values that cannot be used are skipped with a warning;
// when none is left the tag keeps what it had. An empty list is therefore no way to clear a tag:
// remove_tag does that.
void PhotoMetadata::set_string_multiple(const std::string &tag, const std::vector<std::string> &values) {
    std::vector<std::string> prepared_values;
    for (const std::string &value : values) {
        std::optional<std::string> prepared = prepare_tag_text(value.c_str(), -1);
        if (!prepared) {
            LOG_WARNING("Unable to set string %s to %s: invalid UTF-8", value.c_str(), tag.c_str());
            continue;
        }
        prepared_values.push_back(std::move(*prepared));
    }
    if (prepared_values.empty())
        return;

    // gexiv2 expects an array of C strings ended by null, hence the one extra place. The pointers
    // lead into prepared_values, which must not change before the call below is over.
    std::vector<const gchar *> array;
    array.reserve(prepared_values.size() + 1);
    for (const std::string &value : prepared_values)
        array.push_back(value.c_str());
    array.push_back(nullptr);

    GError *error = nullptr;
    gboolean ok = loaded_ && gexiv2_call(FALSE, &error, [&] {
                      return gexiv2_metadata_try_set_tag_multiple(exiv2_, tag.c_str(), array.data(), &error);
                  });
    if (error != nullptr) {
        g_error_free(error);
        ok = FALSE;
    }
    if (!ok)
        LOG_WARNING("Unable to set %d strings to tag %s from source %s", static_cast<int>(prepared_values.size()),
                    tag.c_str(), source_name_.c_str());
}

void PhotoMetadata::set_all_string_multiple(const TagList &tags, const std::vector<std::string> &values,
                                            PhotoMetadataSetOption option) {
    set_all_generic(tags, option, [&](const std::string &tag) { set_string_multiple(tag, values); });
}

void PhotoMetadata::set_long(const std::string &tag, int64_t value) {
    GError *error = nullptr;
    gboolean ok = loaded_ && gexiv2_call(FALSE, &error, [&] {
                      return gexiv2_metadata_try_set_tag_long(exiv2_, tag.c_str(), static_cast<glong>(value), &error);
                  });
    if (error != nullptr) {
        g_error_free(error);
        ok = FALSE;
    }
    if (!ok)
        LOG_WARNING("Unable to set tag %s to long %ld from source %s", tag.c_str(), static_cast<long>(value),
                    source_name_.c_str());
}

void PhotoMetadata::set_all_long(const TagList &tags, int64_t value, PhotoMetadataSetOption option) {
    set_all_generic(tags, option, [&](const std::string &tag) { set_long(tag, value); });
}

void PhotoMetadata::set_rational(const std::string &tag, const MetadataRational &rational) {
    GError *error = nullptr;
    gboolean ok = loaded_ && gexiv2_call(FALSE, &error, [&] {
                      return gexiv2_metadata_try_set_exif_tag_rational(exiv2_, tag.c_str(), rational.numerator,
                                                                       rational.denominator, &error);
                  });
    if (error != nullptr) {
        g_error_free(error);
        ok = FALSE;
    }
    if (!ok)
        LOG_WARNING("Unable to set tag %s to rational %s from source %s", tag.c_str(), rational.to_string().c_str(),
                    source_name_.c_str());
}

void PhotoMetadata::set_all_rational(const TagList &tags, const MetadataRational &rational,
                                     PhotoMetadataSetOption option) {
    set_all_generic(tags, option, [&](const std::string &tag) { set_rational(tag, rational); });
}

// Exif and XMP write dates differently, so the tag's domain picks the text. A list that mixes
// both, like the exposure tags, thus gets the right notation in each tag when set_all_date_time
// runs over it.
void PhotoMetadata::set_date_time(const std::string &tag, const MetadataDateTime &date_time) {
    MetadataDomain domain = get_tag_domain(tag);
    switch (domain) {
    case MetadataDomain::EXIF:
        set_string(tag, date_time.get_exif_label());
        return;
    case MetadataDomain::XMP:
        set_string(tag, date_time.get_xmp_label());
        return;
    // get_date_time does not read IPTC dates either, so the two directions agree.
    case MetadataDomain::IPTC:
    case MetadataDomain::UNKNOWN:
        break;
    }
    LOG_WARNING("Cannot set date/time for %s from source %s: unsupported metadata domain %s", tag.c_str(),
                source_name_.c_str(), metadata_domain::get_name(domain));
}

void PhotoMetadata::set_all_date_time(const TagList &tags, const MetadataDateTime &date_time,
                                      PhotoMetadataSetOption option) {
    set_all_generic(tags, option, [&](const std::string &tag) { set_date_time(tag, date_time); });
}

// ---------------------------------------------------------------------------
// Removal

void PhotoMetadata::remove_tag(const std::string &tag) {
    if (!loaded_)
        return;
    GError *error = nullptr;
    gexiv2_call(FALSE, &error, [&] { return gexiv2_metadata_try_clear_tag(exiv2_, tag.c_str(), &error); });
    free_error(error);
}

void PhotoMetadata::remove_tags(const TagList &tags) {
    for (const std::string &tag : tags)
        remove_tag(tag);
}

void PhotoMetadata::clear_domain(MetadataDomain domain) {
    if (!loaded_)
        return;
    GExiv2Metadata *exiv2 = exiv2_;
    switch (domain) {
    case MetadataDomain::EXIF:
        gexiv2_run([exiv2] { gexiv2_metadata_clear_exif(exiv2); });
        break;
    case MetadataDomain::XMP:
        gexiv2_run([exiv2] { gexiv2_metadata_clear_xmp(exiv2); });
        break;
    case MetadataDomain::IPTC:
        gexiv2_run([exiv2] { gexiv2_metadata_clear_iptc(exiv2); });
        break;
    case MetadataDomain::UNKNOWN:
        break;
    }
}

// Empties the gexiv2 object but leaves loaded_ set, so tags can be set and written afterwards. The
// libexif block is not touched, and flatten_exif still gives the one that was read.
void PhotoMetadata::clear() {
    if (!loaded_)
        return;
    GExiv2Metadata *exiv2 = exiv2_;
    gexiv2_run([exiv2] { gexiv2_metadata_clear(exiv2); });
}

// ---------------------------------------------------------------------------
// The Exif block as bytes

std::vector<guint8> PhotoMetadata::flatten_exif(bool include_preview) const {
    parse_pending_exif();
    if (exif_ == nullptr)
        return {};

    // Detach the thumbnail for the serialisation only.
    unsigned char *thumbnail = exif_->data;
    unsigned int thumbnail_size = exif_->size;
    if (!include_preview) {
        exif_->data = nullptr;
        exif_->size = 0;
    }

    unsigned char *flattened = nullptr;
    unsigned int flattened_size = 0;
    exif_data_save_data(exif_, &flattened, &flattened_size);

    exif_->data = thumbnail;
    exif_->size = thumbnail_size;

    std::vector<guint8> result;
    if (flattened != nullptr && flattened_size > 0)
        result.assign(flattened, flattened + flattened_size);
    // The bytes were copied into the vector; the original came from libexif's allocator and goes
    // back there.
    if (flattened != nullptr)
        free_with_exif_default(flattened);
    return result;
}

// Comes from the gexiv2 object, not from the libexif view, so it needs no pending parse. The
// buffer is the caller's to free, and g_free accepts the null left when there is no preview.
std::vector<guint8> PhotoMetadata::flatten_exif_preview() const {
    guint8 *buffer = nullptr;
    gint size = 0;
    std::vector<guint8> result;
    const gboolean found = loaded_ && gexiv2_call(FALSE, nullptr, [&] {
                               return gexiv2_metadata_get_exif_thumbnail(exiv2_, &buffer, &size);
                           });
    if (found && buffer != nullptr && size > 0)
        result.assign(buffer, buffer + size);
    g_free(buffer);
    return result;
}

// The preview exists in both views and has to go from both: from the gexiv2 object for what
// write_to_file saves, and from the libexif block for what flatten_exif returns. A failure in the
// first is logged and does not stop the second.
void PhotoMetadata::remove_exif_thumbnail() {
    GError *error = nullptr;
    if (loaded_)
        gexiv2_call(FALSE, &error, [&] {
            // The lambda answers TRUE in any case; whether the removal worked is read from
            // `error`.
            gexiv2_metadata_try_erase_exif_thumbnail(exiv2_, &error);
            return TRUE;
        });
    // Needed before exif_ is looked at. A parse run later would bring the preview back from the
    // file.
    parse_pending_exif();
    if (error != nullptr) {
        LOG_WARNING("Unable to remove the Exif thumbnail from source %s: %s", source_name_.c_str(), error->message);
        g_error_free(error);
    }
    if (exif_ != nullptr) {
        // Freed with libexif's allocator and set to null, since exif_data_unref would otherwise
        // free the same memory again.
        if (exif_->data != nullptr)
            free_with_exif_default(exif_->data);
        exif_->data = nullptr;
        exif_->size = 0;
    }
}

// ---------------------------------------------------------------------------
// Named fields: dates

std::shared_ptr<MetadataDateTime> PhotoMetadata::get_modification_date_time() const {
    return get_first_date_time(MODIFICATION_DATE_TIME_TAGS);
}

// No date means removing the tags in every domain, and `option` then plays no part. The exposure
// and digitized setters follow the same rule.
void PhotoMetadata::set_modification_date_time(const std::shared_ptr<const MetadataDateTime> &date_time,
                                               PhotoMetadataSetOption option) {
    if (date_time)
        set_all_date_time(MODIFICATION_DATE_TIME_TAGS, *date_time, option);
    else
        remove_tags(MODIFICATION_DATE_TIME_TAGS);
}

std::shared_ptr<MetadataDateTime> PhotoMetadata::get_exposure_date_time() const {
    return get_first_date_time(EXPOSURE_DATE_TIME_TAGS);
}

// The list includes the digitized tags and Exif.Image.DateTime, which are overwritten or removed
// as well. To give those dates values of their own, call this first and set_digitized_date_time or
// set_modification_date_time after it.
void PhotoMetadata::set_exposure_date_time(const std::shared_ptr<const MetadataDateTime> &date_time,
                                           PhotoMetadataSetOption option) {
    if (date_time)
        set_all_date_time(EXPOSURE_DATE_TIME_TAGS, *date_time, option);
    else
        remove_tags(EXPOSURE_DATE_TIME_TAGS);
}

std::shared_ptr<MetadataDateTime> PhotoMetadata::get_digitized_date_time() const {
    return get_first_date_time(DIGITIZED_DATE_TIME_TAGS);
}

void PhotoMetadata::set_digitized_date_time(const std::shared_ptr<const MetadataDateTime> &date_time,
                                            PhotoMetadataSetOption option) {
    if (date_time)
        set_all_date_time(DIGITIZED_DATE_TIME_TAGS, *date_time, option);
    else
        remove_tags(DIGITIZED_DATE_TIME_TAGS);
}

// The creation date is the exposure date, with that list's fallbacks.
std::shared_ptr<MetadataDateTime> PhotoMetadata::get_creation_date_time() {
    return get_exposure_date_time();
}

// ---------------------------------------------------------------------------
// Named fields: size, title, keywords

std::optional<Dimensions> PhotoMetadata::get_pixel_dimensions() const {
    for (size_t i = 0; i < WIDTH_TAGS.size() && i < HEIGHT_TAGS.size(); i++) {
        int64_t width = 0, height = 0;
        if (!get_long(WIDTH_TAGS[i], width))
            continue;
        if (!get_long(HEIGHT_TAGS[i], height))
            continue;
        // A size no image can have (a damaged or hostile file) is no size at all;
        // it must not reach Dimensions, which takes a negative side as a
        // programming error.
        if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
            continue;
        return Dimensions(static_cast<int>(width), static_cast<int>(height));
    }
    return std::nullopt;
}

void PhotoMetadata::set_pixel_dimensions(const std::optional<Dimensions> &dimensions, PhotoMetadataSetOption option) {
    if (dimensions) {
        set_all_long(WIDTH_TAGS, dimensions->width, option);
        set_all_long(HEIGHT_TAGS, dimensions->height, option);
    } else {
        remove_tags(WIDTH_TAGS);
        remove_tags(HEIGHT_TAGS);
    }
}

std::optional<std::string> PhotoMetadata::get_title() {
    // An IPTC object name, when present, is the title even when it is empty.
    std::optional<std::vector<std::string>> titles =
        has_tag(IPTC_TITLE_TAG) ? get_string_multiple(IPTC_TITLE_TAG) : get_first_string_multiple(TITLE_TAGS);
    if (!titles || titles->empty())
        return std::nullopt;

    // Surrounding space is stripped, and a title with nothing left is reported as none.
    std::optional<std::string> title = prepare_input_text(
        titles->front(), PrepareInputTextOptions::STRIP | PrepareInputTextOptions::EMPTY_IS_NULL, -1);
    return title;
}

void PhotoMetadata::set_title(const std::optional<std::string> &title, PhotoMetadataSetOption option) {
    if (!title || title->empty()) {
        remove_tags(TITLE_TAGS);
        return;
    }
    // get_title reads only the object name when there is one, so a title written elsewhere would
    // never be seen. `option` is not used in this case.
    if (has_tag(IPTC_TITLE_TAG))
        set_string(IPTC_TITLE_TAG, *title);
    else
        set_all_string(TITLE_TAGS, *title, option);
}

std::optional<StringSet> PhotoMetadata::get_keywords(const StringCompareFunc &compare) const {
    // Keywords from XMP and IPTC are joined. A word stored in both appears once, with `compare`
    // deciding which words are equal.
    StringSet keywords{StringSetOrder{compare}};
    for (const std::string &tag : KEYWORD_TAGS) {
        std::optional<std::vector<std::string>> values = get_string_multiple(tag);
        if (values)
            keywords.insert(values->begin(), values->end());
    }
    if (keywords.empty())
        return std::nullopt;
    return keywords;
}

// None removes the keyword tags in both domains. An empty list is not the same:
// set_string_multiple leaves a tag alone when it gets no values.
void PhotoMetadata::set_keywords(const std::optional<std::vector<std::string>> &keywords,
                                 PhotoMetadataSetOption option) {
    if (keywords)
        set_all_string_multiple(KEYWORD_TAGS, *keywords, option);
    else
        remove_tags(KEYWORD_TAGS);
}

// ---------------------------------------------------------------------------
// Named fields: orientation and rating

Orientation PhotoMetadata::get_orientation() const {
    if (!loaded_)
        return Orientation::TOP_LEFT;
    GError *error = nullptr;
    int value = static_cast<int>(gexiv2_call(GEXIV2_ORIENTATION_UNSPECIFIED, &error,
                                             [&] { return gexiv2_metadata_try_get_orientation(exiv2_, &error); }));
    if (error != nullptr) {
        g_error_free(error);
        value = 0;
    }
    // The number comes from the file. Casting one that Orientation does not define would let an
    // impossible value loose in code that switches on it, so a missing, unreadable or unknown
    // orientation counts as TOP_LEFT.
    if (value < static_cast<int>(Orientation::MIN) || value > static_cast<int>(Orientation::MAX))
        return Orientation::TOP_LEFT;
    return static_cast<Orientation>(value);
}

void PhotoMetadata::set_orientation(Orientation orientation) {
    if (!loaded_) {
        LOG_WARNING("Unable to set orientation %d from source %s: nothing was read", static_cast<int>(orientation),
                    source_name_.c_str());
        return;
    }
    GError *error = nullptr;
    // The lambda answers TRUE only to satisfy the wrapper; success is judged by `error`, which an
    // exception fills in as well.
    gexiv2_call(FALSE, &error, [&] {
        gexiv2_metadata_try_set_orientation(exiv2_, static_cast<GExiv2Orientation>(orientation), &error);
        return TRUE;
    });
    if (error != nullptr) {
        LOG_WARNING("Unable to set orientation %d from source %s: %s", static_cast<int>(orientation),
                    source_name_.c_str(), error->message);
        g_error_free(error);
    }
}

Rating PhotoMetadata::get_rating() const {
    std::optional<std::string> text = get_first_string(RATING_TAGS);
    if (!text)
        return Rating::UNRATED;
    // Text that does not start with a number gives 0, and "4.5" gives 4. Note that this 0 still
    // goes through unserialize, while a missing tag is UNRATED straight away.
    long value = strtol(text->c_str(), nullptr, 10);
    // Clamp before narrowing, so that a huge number stays huge.
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    return rating::unserialize(static_cast<int32_t>(value));
}

// Writes a single XMP tag whatever domains the image has. get_rating reads this tag first, so the
// new value takes precedence over an older urgency tag.
void PhotoMetadata::set_rating(Rating rating) {
    set_string("Xmp.xmp.Rating", std::to_string(rating::serialize(rating)));
}

// ---------------------------------------------------------------------------
// Named fields: place, camera settings, authorship

bool PhotoMetadata::get_gps(double &longitude, std::optional<std::string> &longitude_ref, double &latitude,
                            std::optional<std::string> &latitude_ref, double &altitude) const {
    // The outputs are cleared first, so a call made before anything was read leaves zeros and no
    // references instead of the caller's old values.
    longitude = latitude = altitude = 0.0;
    longitude_ref.reset();
    latitude_ref.reset();

    if (!loaded_)
        return false;
    GError *error = nullptr;
    gboolean found = gexiv2_call(FALSE, &error, [&] {
        return gexiv2_metadata_try_get_gps_info(exiv2_, &longitude, &latitude, &altitude, &error);
    });
    if (error != nullptr) {
        g_error_free(error);
        found = FALSE;
    }
    if (!found)
        return false;

    // Read only once a position was found. Either reference can still be none when its own tag is
    // missing.
    longitude_ref = get_string("Exif.GPSInfo.GPSLongitudeRef");
    latitude_ref = get_string("Exif.GPSInfo.GPSLatitudeRef");
    return true;
}

bool PhotoMetadata::get_exposure(MetadataRational &exposure) const {
    return get_rational("Exif.Photo.ExposureTime", exposure);
}

std::optional<std::string> PhotoMetadata::get_exposure_string() const {
    MetadataRational exposure;
    // The fraction is read only to test it, so that a broken one such as 1/0 is not shown; the
    // text itself comes from the library.
    if (!get_exposure(exposure) || !exposure.is_valid())
        return std::nullopt;
    return get_string_interpreted("Exif.Photo.ExposureTime");
}

bool PhotoMetadata::get_iso(int64_t &iso) const {
    // Only 6 to 409600, both included, count as a speed. Outside that range the answer is false,
    // though `iso` still holds the number found, so callers must go by the result.
    return get_long("Exif.Photo.ISOSpeedRatings", iso) && iso >= 6 && iso <= 409600;
}

std::optional<std::string> PhotoMetadata::get_iso_string() const {
    int64_t iso = 0;
    if (!get_iso(iso))
        return std::nullopt;
    return get_string_interpreted("Exif.Photo.ISOSpeedRatings");
}

bool PhotoMetadata::get_aperture(MetadataRational &aperture) const {
    return get_rational("Exif.Photo.FNumber", aperture);
}

std::optional<std::string> PhotoMetadata::get_aperture_string(bool pango_formatted) const {
    MetadataRational aperture;
    if (!get_aperture(aperture))
        return std::nullopt;
    // Only a positive f-number makes sense; a zero or negative denominator would
    // print an infinite or negative aperture.
    if (aperture.denominator <= 0)
        return std::nullopt;

    // 28/10 gives 2.8 and "f/2.8"; 4/1 gives 4 and "f/4"; 497/100 gives 4.97, which is cut to 4.9,
    // not rounded to 5.0. Dividing as double keeps the fraction that integer division would drop.
    double f_number = static_cast<double>(aperture.numerator) / aperture.denominator;
    double truncated = static_cast<double>(static_cast<int64_t>(f_number * 10.0)) / 10.0;
    // A whole f-number is printed without a decimal. The test runs on the truncated value, so 4.04
    // also becomes "f/4".
    gchar *number = g_strdup_printf(std::fmod(truncated, 1.0) == 0.0 ? "%.0f" : "%.1f", truncated);
    std::string result = std::string(pango_formatted ? "<i>f</i>/" : "f/") + number;
    g_free(number);
    return result;
}

std::optional<std::string> PhotoMetadata::get_camera_make() const {
    return get_string_interpreted("Exif.Image.Make");
}

std::optional<std::string> PhotoMetadata::get_camera_model() const {
    return get_string_interpreted("Exif.Image.Model");
}

bool PhotoMetadata::get_flash(int64_t &flash) const {
    return get_long("Exif.Photo.Flash", flash);
}

std::optional<std::string> PhotoMetadata::get_flash_string() const {
    return get_string_interpreted("Exif.Photo.Flash");
}

bool PhotoMetadata::get_focal_length(MetadataRational &focal_length) const {
    return get_rational("Exif.Photo.FocalLength", focal_length);
}

std::optional<std::string> PhotoMetadata::get_focal_length_string() const {
    return get_string_interpreted("Exif.Photo.FocalLength");
}

std::optional<std::string> PhotoMetadata::get_exposure_bias() const {
    return get_string_interpreted("Exif.Photo.ExposureBiasValue");
}

std::optional<std::string> PhotoMetadata::get_artist() const {
    return get_first_string_interpreted(ARTIST_TAGS);
}

std::optional<std::string> PhotoMetadata::get_copyright() const {
    return get_string_interpreted("Exif.Image.Copyright");
}

std::optional<std::string> PhotoMetadata::get_software() const {
    return get_string_interpreted(SOFTWARE_TAG);
}

void PhotoMetadata::set_software(const std::string &program, const std::string &version) {
    set_string(SOFTWARE_TAG, program + " " + version);
    // The IPTC tags are written only when the image already has IPTC data, so that naming the
    // program does not add a new domain to the file. The Exif tag gets program and version in one
    // text, the IPTC tags get them apart.
    if (has_iptc()) {
        set_string(IPTC_PROGRAM_TAG, program);
        set_string(IPTC_PROGRAM_VERSION_TAG, version);
    }
}

// Clears all three tags whatever domains are present, since removing an absent tag does nothing.
void PhotoMetadata::remove_software() {
    remove_tag(SOFTWARE_TAG);
    remove_tag(IPTC_PROGRAM_TAG);
    remove_tag(IPTC_PROGRAM_VERSION_TAG);
}

// ---------------------------------------------------------------------------
// Embedded previews

PhotoPreview::PhotoPreview(const std::string &name, Dimensions dimensions, uint32_t size, const std::string &mime_type,
                           const std::string &extension)
    : name_(name), dimensions_(dimensions), size_(size), mime_type_(mime_type), extension_(extension) {}

PhotoPreview::~PhotoPreview() = default;

Glib::RefPtr<Gdk::Pixbuf> PhotoPreview::get_pixbuf() {
    // Outside the try: an error while fetching the bytes reaches the caller, whereas bytes that
    // cannot be decoded are logged and give an empty reference.
    const std::vector<guint8> bytes = flatten();
    try {
        return photos::decode_image_bytes(bytes.data(), bytes.size());
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to decode thumbnail for %s: %s", name_.c_str(), err.what().c_str());
    }
    return {};
}

// A preview of the metadata's own list, found again by its position when its
// bytes are asked for.
class PhotoMetadata::InternalPhotoPreview : public PhotoPreview {
public:
    InternalPhotoPreview(std::shared_ptr<PhotoMetadata> owner, int number, const std::string &name,
                         Dimensions dimensions, uint32_t size, const std::string &mime_type,
                         const std::string &extension)
        : PhotoPreview(name, dimensions, size, mime_type, extension), owner_(std::move(owner)), number_(number) {}

    std::vector<guint8> flatten() override {
        // Looked up anew on each call, because the properties belong to the gexiv2 object and
        // would dangle once the owner reads another image. After such a read the same number
        // stands for a preview of the new image, or for none, which throws.
        GExiv2PreviewProperties *properties = owner_->preview_properties(number_);
        if (properties == nullptr)
            throw Glib::Error(gexiv2_quark(), 0,
                              "No preview " + std::to_string(number_) + " in " + owner_->get_source_name());
        GExiv2Metadata *exiv2 = owner_->exiv2_;
        GError *error = nullptr;
        GExiv2PreviewImage *image = gexiv2_call<GExiv2PreviewImage *>(
            nullptr, &error, [&] { return gexiv2_metadata_try_get_preview_image(exiv2, properties, &error); });
        if (image == nullptr)
            throw_gerror(error);
        free_error(error);
        std::vector<guint8> bytes;
        guint32 size = 0;
        const guint8 *data =
            gexiv2_call<const guint8 *>(nullptr, nullptr, [&] { return gexiv2_preview_image_get_data(image, &size); });
        // The data belongs to the preview image and goes away with it, so the bytes are copied
        // before the image is released.
        if (data != nullptr && size > 0)
            bytes.assign(data, data + size);
        g_object_unref(image);
        return bytes;
    }

private:
    // Keeps the metadata alive for as long as the preview exists, even when the caller has dropped
    // its own reference.
    const std::shared_ptr<PhotoMetadata> owner_;
    const int number_;
};

GExiv2PreviewProperties *PhotoMetadata::preview_properties(int number) const {
    if (!loaded_ || number < 0)
        return nullptr;
    GExiv2Metadata *exiv2 = exiv2_;
    GExiv2PreviewProperties **list = gexiv2_call<GExiv2PreviewProperties **>(
        nullptr, nullptr, [exiv2] { return gexiv2_metadata_get_preview_properties(exiv2); });
    if (list == nullptr)
        return nullptr;
    // Walked from the start because the list tells its length only by the null at its end;
    // indexing straight to `number` could read past that. The entry returned is borrowed and is
    // not to be freed.
    for (int i = 0; list[i] != nullptr; ++i) {
        if (i == number)
            return list[i];
    }
    return nullptr;
}

int PhotoMetadata::get_preview_count() const {
    if (!loaded_)
        return 0;
    GExiv2Metadata *exiv2 = exiv2_;
    GExiv2PreviewProperties **list = gexiv2_call<GExiv2PreviewProperties **>(
        nullptr, nullptr, [exiv2] { return gexiv2_metadata_get_preview_properties(exiv2); });
    // A failed call leaves the list null and counts as 0 previews. Valid numbers for get_preview
    // run from 0 to this count minus 1.
    int count = 0;
    while (list != nullptr && list[count] != nullptr)
        ++count;
    return count;
}

std::shared_ptr<PhotoPreview> PhotoMetadata::get_preview(int number) {
    GExiv2PreviewProperties *properties = preview_properties(number);
    if (properties == nullptr)
        return nullptr;
    // The preview needs shared ownership of this object. An object that no shared_ptr owns gives
    // null here, and the check answers none.
    std::shared_ptr<PhotoMetadata> self = weak_from_this().lock();
    CHECK_OR_RETURN_VAL(self != nullptr, nullptr);

    guint32 width = 0;
    guint32 height = 0;
    guint32 size = 0;
    const gchar *mime_type = nullptr;
    const gchar *extension = nullptr;
    // The strings are borrowed from the properties and are copied when the preview is built below.
    // They start as null and the numbers as 0, so an exception halfway leaves usable values.
    gexiv2_run([&] {
        width = gexiv2_preview_properties_get_width(properties);
        height = gexiv2_preview_properties_get_height(properties);
        mime_type = gexiv2_preview_properties_get_mime_type(properties);
        extension = gexiv2_preview_properties_get_extension(properties);
        size = gexiv2_preview_properties_get_size(properties);
    });
    // A crafted file can declare a side no pixel size holds; such a preview has
    // no size, and its bytes still decode.
    const Dimensions dimensions = (width <= static_cast<guint32>(INT_MAX) && height <= static_cast<guint32>(INT_MAX))
                                      ? Dimensions(static_cast<int>(width), static_cast<int>(height))
                                      : Dimensions(0, 0);
    return std::make_shared<InternalPhotoPreview>(std::move(self), number, source_name_, dimensions, size,
                                                  mime_type != nullptr ? mime_type : "",
                                                  extension != nullptr ? extension : "");
}
