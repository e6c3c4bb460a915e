// What every media file's metadata offers, still image or video: the moment it
// was made and its title. Also the two small value types that all metadata
// handling shares: a point in time in the date texts of Exif and XMP, and an
// Exif rational.
#pragma once

#include "util/Error.h"

#include <giomm/file.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

ORV_ERROR_DOMAIN(MetadataDateTimeError, "metadata-date-time-error-quark", INVALID_FORMAT, UNSUPPORTED_FORMAT);

// The numerator and denominator of an Exif rational value.
struct MetadataRational {
    int32_t numerator = 0;
    int32_t denominator = 0;

    MetadataRational() = default;
    MetadataRational(int32_t num, int32_t den) : numerator(num), denominator(den) {}

    void init(int32_t num, int32_t den) {
        numerator = num;
        denominator = den;
    }
    // Both fields within 0 to 1,000,000; a zero denominator is valid.
    bool is_valid() const;
    // "num/den" when valid, otherwise "".
    std::string to_string() const;
};

// An immutable point in time read from or written to metadata, in whole seconds
// since the Unix epoch.
class MetadataDateTime {
public:
    explicit MetadataDateTime(time_t timestamp) : timestamp_(timestamp) {}

    static std::shared_ptr<MetadataDateTime> create(time_t timestamp);
    // "YYYY:MM:DD HH:MM:SS" (or all six numbers joined by colons), read as local
    // time; throws MetadataDateTimeError::INVALID_FORMAT.
    static std::shared_ptr<MetadataDateTime> create_from_exif(const std::string &label);
    // ISO 8601; a text without a zone is local time. Throws INVALID_FORMAT.
    static std::shared_ptr<MetadataDateTime> create_from_xmp(const std::string &label);
    // IPTC dates are not read: always throws UNSUPPORTED_FORMAT.
    static std::shared_ptr<MetadataDateTime> create_from_iptc(const std::string &date, const std::string &time);

    // The Exif parser on its own: false with a timestamp of 0 when the text is
    // not an Exif date.
    static bool from_exif_date_time(const std::string &label, time_t &timestamp);
    // The local-time Exif text of a timestamp, "2010:05:17 14:03:09".
    static std::string to_exif_date_time(time_t timestamp);

    time_t get_timestamp() const { return timestamp_; }
    std::string get_exif_label() const { return to_exif_date_time(timestamp_); }
    std::string to_string() const { return get_exif_label(); }
    // The UTC form with the suffix Z, "2010-05-17T12:03:09Z", whatever the zone.
    std::string get_xmp_label() const;

private:
    time_t timestamp_;
};

// The metadata of one media file. Results are new values owned by the caller.
class MediaMetadata {
public:
    virtual ~MediaMetadata();

    // Replaces whatever was read before; errors of the reading library are thrown.
    virtual void read_from_file(const Glib::RefPtr<Gio::File> &file) = 0;
    // The moment the media was made, or null.
    virtual std::shared_ptr<MetadataDateTime> get_creation_date_time() = 0;
    virtual std::optional<std::string> get_title() = 0;

protected:
    MediaMetadata() = default;
    MediaMetadata(const MediaMetadata &) = delete;
    MediaMetadata &operator=(const MediaMetadata &) = delete;
};
