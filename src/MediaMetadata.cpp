/*
 * Converts between time stamps and the date texts of Exif and XMP, and checks and prints Exif
 * rationals. Exif texts carry no zone, so both directions go through local time, while XMP texts
 * are written in UTC. The creators for Exif and XMP parse first and throw on a text they cannot
 * read, so no object is made from a bad label.
 */
#include "MediaMetadata.h"

#include <glib.h>

#include <cstdio>

bool MetadataRational::is_valid() const {
    return numerator >= 0 && numerator <= 1000000 && denominator >= 0 && denominator <= 1000000;
}

std::string MetadataRational::to_string() const {
    if (!is_valid())
        return std::string();
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

std::shared_ptr<MetadataDateTime> MetadataDateTime::create(time_t timestamp) {
    return std::make_shared<MetadataDateTime>(timestamp);
}

bool MetadataDateTime::from_exif_date_time(const std::string &label, time_t &timestamp) {
    // Cleared first, so a false return leaves 0 whatever the caller passed in.
    timestamp = 0;

    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Cameras write "YYYY:MM:DD HH:MM:SS"; some write colons throughout.
    if (sscanf(label.c_str(), "%d:%d:%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6 &&
        sscanf(label.c_str(), "%d:%d:%d:%d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        return false;

    // No upper bounds: mktime normalises a day 0 or a month 13 into the calendar.
    if (year <= 1900 || month <= 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return false;

    struct tm tm = {};
    // struct tm counts years from 1900 and months from 0: 2010:05:17 becomes tm_year 110, tm_mon 4
    // and tm_mday 17.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 makes mktime work out whether daylight saving applies on that date; 0 would put summer
    // times an hour off.
    tm.tm_isdst = -1;
    timestamp = mktime(&tm);
    return true;
}

std::string MetadataDateTime::to_exif_date_time(time_t timestamp) {
    struct tm tm = {};
    localtime_r(&timestamp, &tm);
    char buffer[64];
    size_t len = strftime(buffer, sizeof(buffer), "%Y:%m:%d %H:%M:%S", &tm);
    return std::string(buffer, len);
}

std::shared_ptr<MetadataDateTime> MetadataDateTime::create_from_exif(const std::string &label) {
    time_t timestamp = 0;
    if (!from_exif_date_time(label, timestamp))
        throw MetadataDateTimeError(MetadataDateTimeError::INVALID_FORMAT, label + " is not EXIF format date/time");
    return create(timestamp);
}

std::shared_ptr<MetadataDateTime> MetadataDateTime::create_from_xmp(const std::string &label) {
    // GLib's own ISO 8601 reader, with its rules for zones and fractions.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal tv = {0, 0};
    gboolean ok = g_time_val_from_iso8601(label.c_str(), &tv);
    glong seconds = tv.tv_sec;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!ok)
        throw MetadataDateTimeError(MetadataDateTimeError::INVALID_FORMAT, label + " is not XMP format date/time");
    // Fractions of a second are dropped.
    return create(static_cast<time_t>(seconds));
}

std::shared_ptr<MetadataDateTime> MetadataDateTime::create_from_iptc(const std::string &, const std::string &) {
    throw MetadataDateTimeError(MetadataDateTimeError::UNSUPPORTED_FORMAT,
                                "IPTC date/time format not currently supported");
}

std::string MetadataDateTime::get_xmp_label() const {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal tv;
    tv.tv_sec = static_cast<glong>(timestamp_);
    // Zero microseconds keep a fraction out of the text.
    tv.tv_usec = 0;
    gchar *text = g_time_val_to_iso8601(&tv);
    G_GNUC_END_IGNORE_DEPRECATIONS
    std::string result = text ? text : "";
    // g_free accepts null, so a failed conversion needs no path of its own and gives "".
    g_free(text);
    return result;
}

MediaMetadata::~MediaMetadata() = default;
