// The date texts that cameras write into AVI files, read as local time in a zone
// with daylight-saving time: the same moment every time, and only moments of the
// years 1 to 9999.
#include <glib.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "FuzzSupport.h"
#include "VideoMetadata.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    g_setenv("TZ", "Europe/Berlin", TRUE);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const time_t first = AVIMetadataLoader::parse_date(text);
    // The same text gives the same moment.
    if (AVIMetadataLoader::parse_date(text) != first)
        std::abort();
    // A date lies within the years 1 to 9999 (a day's margin for the zone).
    if (first != 0 && (first < -62135596800 - 86400 || first > QuickTimeMetadataLoader::MAX_TIMESTAMP + 86400))
        std::abort();
    return 0;
}
