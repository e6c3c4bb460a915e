// The date texts that cameras write into AVI files, read as local time in a zone
// with daylight-saving time.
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
    return 0;
}
