// The Exif, XMP and IPTC metadata of one image, read through gexiv2 from a file,
// a memory buffer or a JPEG APP1 segment: typed access to single tags and to
// ordered tag lists, the named fields the photo model keeps (dates, size, title,
// keywords, rating, orientation, camera settings, place, authorship), writing
// back into a file, and the Exif block as bytes for checksums (from a second
// parse by libexif, which is never written).
//
// Setters never fail to their caller: a value that cannot be stored is logged
// as a warning naming the tag, and the tag keeps its value. Nothing reaches a
// file before write_to_file. An object that has read nothing answers every
// question with none and stores nothing.
//
// XMP language alternatives (the XMP title) read as their texts, the default
// language first, not in gexiv2's 'lang="x-default" text' form.
//
// Not thread-safe: an object is filled on one thread and may then be handed to
// another, but is never used by two at once.
#pragma once

#include "Dimensions.h"
#include "MediaMetadata.h"

#include <gdkmm/pixbuf.h>
#include <giomm/file.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _GExiv2Metadata GExiv2Metadata;
typedef struct _GExiv2PreviewProperties GExiv2PreviewProperties;
typedef struct _ExifData ExifData;

// Values of the media model, stored in metadata as their integers.
enum class Orientation : int32_t;
enum class Rating : int32_t;

enum class MetadataDomain {
    UNKNOWN = 0,
    EXIF = 1,
    XMP = 2,
    IPTC = 3,
};

namespace metadata_domain {
// "METADATA_DOMAIN_EXIF" ..., the text that messages print.
const char *get_name(MetadataDomain domain);
} // namespace metadata_domain

// Which tags of a list the list setters write.
enum class PhotoMetadataSetOption {
    // Every tag of the list.
    ALL_DOMAINS = 0,
    // Only tags whose domain the image already has.
    ONLY_IF_DOMAIN_PRESENT = 1,
    // As ONLY_IF_DOMAIN_PRESENT; when that writes nothing, the list's first tag and
    // every other tag of the first tag's domain.
    AT_LEAST_DEFAULT_DOMAIN = 2,
};

namespace photo_metadata_set_option {
const char *get_name(PhotoMetadataSetOption option);
} // namespace photo_metadata_set_option

// A set of texts ordered by a caller's comparison (negative, 0, positive), or by
// bytes when none is given.
struct StringSetOrder {
    std::function<int(const std::string &, const std::string &)> compare;
    bool operator()(const std::string &a, const std::string &b) const { return compare ? compare(a, b) < 0 : a < b; }
};
using StringSet = std::set<std::string, StringSetOrder>;
using StringCompareFunc = std::function<int(const std::string &, const std::string &)>;

// One image embedded in an image file's metadata (a camera's preview, the Exif
// thumbnail): its description, and its bytes and picture on request. Immutable.
class PhotoPreview {
public:
    virtual ~PhotoPreview();
    PhotoPreview(const PhotoPreview &) = delete;
    PhotoPreview &operator=(const PhotoPreview &) = delete;

    // The name of the source it came from (for a file, the file's base name).
    const std::string &get_name() const { return name_; }
    Dimensions get_pixel_dimensions() const { return dimensions_; }
    // The length of the encoded bytes.
    uint32_t get_size() const { return size_; }
    // As the metadata library reports them.
    const std::string &get_mime_type() const { return mime_type_; }
    const std::string &get_extension() const { return extension_; }

    // The encoded bytes; empty when there are none. Errors of the metadata
    // library are thrown.
    virtual std::vector<guint8> flatten() = 0;
    // The decoded picture, in any format gdk-pixbuf knows; none, with the warning
    // "Unable to decode thumbnail for %s: %s", when the bytes do not decode. Only
    // a failure of flatten is thrown.
    virtual Glib::RefPtr<Gdk::Pixbuf> get_pixbuf();

protected:
    PhotoPreview(const std::string &name, Dimensions dimensions, uint32_t size, const std::string &mime_type,
                 const std::string &extension);

private:
    const std::string name_;
    const Dimensions dimensions_;
    const uint32_t size_;
    const std::string mime_type_;
    const std::string extension_;
};

class PhotoMetadata : public MediaMetadata, public std::enable_shared_from_this<PhotoMetadata> {
public:
    using TagList = std::vector<std::string>;

    // Heights of the pixel size, paired by position with the width tags.
    static const TagList HEIGHT_TAGS;

    PhotoMetadata();
    ~PhotoMetadata() override;

    static std::shared_ptr<PhotoMetadata> create();

    // The error domain of every failed read and write: the metadata library's own.
    static GQuark get_error_domain();
    // The metadata engine keeps every XMP namespace it meets in a file in a
    // process-wide table; the photos unit empties it when it ends.
    static void release_namespaces();

    // Reading replaces everything. On failure the gexiv2 error is thrown and the
    // object is left empty with its previous source name.
    void read_from_file(const Glib::RefPtr<Gio::File> &file) override;
    // An image held in memory: `length` leading bytes of the buffer, all of it
    // when `length` is 0 or less.
    void read_from_buffer(const guint8 *buffer, size_t buffer_size, long length = 0);
    // The metadata of a JPEG APP1 segment, with the same length rule.
    void read_from_app1_segment(const guint8 *buffer, size_t buffer_size, long length = 0);
    // Saves the current tags into the file; gexiv2 errors are thrown. The new
    // bytes are written beside the file and replace it only when all of them
    // were written (a file with other hard links takes them into itself, keeping
    // its links), with the file's mode, owner and group: on failure the file is
    // as it was and nothing is left beside it.
    void write_to_file(const Glib::RefPtr<Gio::File> &file);

    // "<uninitialized>", the file's base name, or the kind and size of the buffer read.
    const std::string &get_source_name() const { return source_name_; }

    // Domains.
    static MetadataDomain get_tag_domain(const std::string &tag);
    bool has_domain(MetadataDomain domain) const;
    bool has_exif() const { return has_domain(MetadataDomain::EXIF); }
    bool has_xmp() const { return has_domain(MetadataDomain::XMP); }
    bool has_iptc() const { return has_domain(MetadataDomain::IPTC); }
    bool can_write_to_domain(MetadataDomain domain) const;
    bool can_write_exif() const { return can_write_to_domain(MetadataDomain::EXIF); }
    bool can_write_xmp() const { return can_write_to_domain(MetadataDomain::XMP); }
    bool can_write_iptc() const { return can_write_to_domain(MetadataDomain::IPTC); }

    // Tags.
    bool has_tag(const std::string &tag) const;
    // The names of every tag of the domain; none when there are none.
    std::optional<StringSet> get_tags(MetadataDomain domain, const StringCompareFunc &compare = nullptr) const;
    std::optional<StringSet> get_all_tags(const StringCompareFunc &compare = nullptr) const;
    static std::optional<std::string> get_tag_label(const std::string &tag);
    static std::optional<std::string> get_tag_description(const std::string &tag);

    // Texts are cleaned for input: valid UTF-8, normalised, stripped, line breaks
    // as spaces, at most 1024 bytes; empty gives none.
    std::optional<std::string> get_string(const std::string &tag) const;
    std::optional<std::string> get_first_string(const TagList &tags) const;
    // gexiv2's readable form, such as an exposure time with its unit.
    std::optional<std::string> get_string_interpreted(const std::string &tag) const;
    std::optional<std::string> get_first_string_interpreted(const TagList &tags) const;
    // Every value of the tag, cleaned, without empty values and later duplicates.
    std::optional<std::vector<std::string>> get_string_multiple(const std::string &tag) const;
    std::optional<std::vector<std::string>> get_first_string_multiple(const TagList &tags) const;
    bool get_long(const std::string &tag, int64_t &value) const;
    bool get_first_long(const TagList &tags, int64_t &value) const;
    // Exif tags only; the numbers read are handed out in any case (0/0 for none).
    bool get_rational(const std::string &tag, MetadataRational &rational) const;
    bool get_first_rational(const TagList &tags, MetadataRational &rational) const;
    // Exif tags in the Exif text form, XMP tags in ISO 8601; IPTC dates are not read.
    std::shared_ptr<MetadataDateTime> get_date_time(const std::string &tag) const;
    std::shared_ptr<MetadataDateTime> get_first_date_time(const TagList &tags) const;

    void set_string(const std::string &tag, const std::string &value);
    void set_all_string(const TagList &tags, const std::string &value, PhotoMetadataSetOption option);
    // Writes every cleaned text, in order and duplicates included, as the tag's
    // values; texts that clean to none are skipped, and nothing is written when
    // none remains.
    void set_string_multiple(const std::string &tag, const std::vector<std::string> &values);
    void set_all_string_multiple(const TagList &tags, const std::vector<std::string> &values,
                                 PhotoMetadataSetOption option);
    void set_long(const std::string &tag, int64_t value);
    void set_all_long(const TagList &tags, int64_t value, PhotoMetadataSetOption option);
    void set_rational(const std::string &tag, const MetadataRational &rational);
    void set_all_rational(const TagList &tags, const MetadataRational &rational, PhotoMetadataSetOption option);
    void set_date_time(const std::string &tag, const MetadataDateTime &date_time);
    void set_all_date_time(const TagList &tags, const MetadataDateTime &date_time, PhotoMetadataSetOption option);

    void remove_tag(const std::string &tag);
    void remove_tags(const TagList &tags);
    void clear_domain(MetadataDomain domain);
    void clear();

    // The Exif block as libexif parsed it at the last read, serialised; empty when
    // there is none. Later changes through the setters do not change it.
    std::vector<guint8> flatten_exif(bool include_preview) const;
    // The embedded Exif thumbnail; empty when there is none.
    std::vector<guint8> flatten_exif_preview() const;
    // Drops the embedded Exif thumbnail from the metadata and from the Exif block.
    void remove_exif_thumbnail();

    // The previews embedded in the image, in the metadata library's order.
    int get_preview_count() const;
    // The preview at that position; none when the number is not below the count (a
    // negative one counts as too large). The preview keeps this object alive; the
    // object must not read again while its previews are in use. Only an object
    // held by a shared_ptr hands out previews. The previews of metadata read from
    // a buffer read that buffer, which must still be there.
    std::shared_ptr<PhotoPreview> get_preview(int number);

    // Dates. A null date removes every tag of the field.
    std::shared_ptr<MetadataDateTime> get_modification_date_time() const;
    void set_modification_date_time(const std::shared_ptr<const MetadataDateTime> &date_time,
                                    PhotoMetadataSetOption option = PhotoMetadataSetOption::ALL_DOMAINS);
    std::shared_ptr<MetadataDateTime> get_exposure_date_time() const;
    void set_exposure_date_time(const std::shared_ptr<const MetadataDateTime> &date_time,
                                PhotoMetadataSetOption option = PhotoMetadataSetOption::ALL_DOMAINS);
    std::shared_ptr<MetadataDateTime> get_digitized_date_time() const;
    void set_digitized_date_time(const std::shared_ptr<const MetadataDateTime> &date_time,
                                 PhotoMetadataSetOption option = PhotoMetadataSetOption::ALL_DOMAINS);
    // The exposure date.
    std::shared_ptr<MetadataDateTime> get_creation_date_time() override;

    // The first position of the width and height lists where both exist.
    std::optional<Dimensions> get_pixel_dimensions() const;
    void set_pixel_dimensions(const std::optional<Dimensions> &dimensions,
                              PhotoMetadataSetOption option = PhotoMetadataSetOption::ALL_DOMAINS);

    std::optional<std::string> get_title() override;
    // None or "" removes the title tags; a file with an IPTC object name keeps
    // its title there.
    void set_title(const std::optional<std::string> &title,
                   PhotoMetadataSetOption option = PhotoMetadataSetOption::ALL_DOMAINS);

    // The union of the XMP subject and the IPTC keywords; none when there is none.
    std::optional<StringSet> get_keywords(const StringCompareFunc &compare = nullptr) const;
    // None removes the keyword tags; an empty collection leaves them as they are.
    void set_keywords(const std::optional<std::vector<std::string>> &keywords,
                      PhotoMetadataSetOption option = PhotoMetadataSetOption::ALL_DOMAINS);

    // An out-of-range or missing orientation reads as TOP_LEFT.
    Orientation get_orientation() const;
    void set_orientation(Orientation orientation);

    // Read from the XMP rating or the urgency tags, clamped; written to the XMP rating only.
    Rating get_rating() const;
    void set_rating(Rating rating);

    bool get_gps(double &longitude, std::optional<std::string> &longitude_ref, double &latitude,
                 std::optional<std::string> &latitude_ref, double &altitude) const;

    bool get_exposure(MetadataRational &exposure) const;
    std::optional<std::string> get_exposure_string() const;
    // True only for a stored speed within 6 to 409,600.
    bool get_iso(int64_t &iso) const;
    std::optional<std::string> get_iso_string() const;
    bool get_aperture(MetadataRational &aperture) const;
    // "f/2.8" (with "<i>f</i>/" for Pango markup): the f-number cut to one decimal.
    std::optional<std::string> get_aperture_string(bool pango_formatted = false) const;
    std::optional<std::string> get_camera_make() const;
    std::optional<std::string> get_camera_model() const;
    bool get_flash(int64_t &flash) const;
    std::optional<std::string> get_flash_string() const;
    bool get_focal_length(MetadataRational &focal_length) const;
    std::optional<std::string> get_focal_length_string() const;
    std::optional<std::string> get_exposure_bias() const;

    std::optional<std::string> get_artist() const;
    std::optional<std::string> get_copyright() const;
    std::optional<std::string> get_software() const;
    // "name version" into the Exif software tag, and the IPTC program tags when the
    // image has IPTC.
    void set_software(const std::string &program, const std::string &version);
    void remove_software();

private:
    class InternalPhotoPreview;

    using Setter = std::function<void(const std::string &tag)>;
    void set_all_generic(const TagList &tags, PhotoMetadataSetOption option, const Setter &setter);
    void reset();
    // A failed read: the object is left empty and the error thrown.
    [[noreturn]] void fail_read(GError *error);
    void fill_exif(ExifData *exif) const;
    // The libexif parse of a file is made when the Exif block is first needed
    // (and always before the file is written), so that reading the fields alone
    // does not pay for a second parse.
    void parse_pending_exif() const;
    // The properties of the preview at that position, owned by the gexiv2 object;
    // none when there is no such preview.
    GExiv2PreviewProperties *preview_properties(int number) const;

    GExiv2Metadata *exiv2_ = nullptr;
    mutable ExifData *exif_ = nullptr;
    mutable std::string pending_exif_path_;
    mutable bool exif_pending_ = false;
    // gexiv2 answers nothing about an object that has read no image.
    bool loaded_ = false;
    std::string source_name_ = "<uninitialized>";
};
