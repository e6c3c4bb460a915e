// The date texts of metadata: the Exif form, the XMP (ISO 8601) form and the IPTC
// date and time, in a zone with daylight-saving time; whatever reads back is
// written out again in both forms.
#include <glib.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "FuzzSupport.h"
#include "MediaMetadata.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    g_setenv("TZ", "Europe/Berlin", TRUE);
    tzset();
    return 0;
}

namespace {

void write_out(const MetadataDateTime &date) {
    date.get_exif_label();
    // The UTC form of any time GLib can show reads back as the same second.
    const std::string xmp = date.get_xmp_label();
    if (!xmp.empty() && MetadataDateTime::create_from_xmp(xmp)->get_timestamp() != date.get_timestamp())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    // An IPTC date and time are two texts: split at the first blank.
    const size_t blank = text.find(' ');
    const std::string date = text.substr(0, blank);
    const std::string time = blank == std::string::npos ? std::string() : text.substr(blank + 1);

    time_t timestamp = 0;
    MetadataDateTime::from_exif_date_time(text, timestamp);
    try {
        write_out(*MetadataDateTime::create_from_exif(text));
    } catch (const MetadataDateTimeError &) {
    }
    try {
        write_out(*MetadataDateTime::create_from_xmp(text));
    } catch (const MetadataDateTimeError &) {
    }
    try {
        write_out(*MetadataDateTime::create_from_iptc(date, time));
    } catch (const MetadataDateTimeError &) {
    }
    return 0;
}
