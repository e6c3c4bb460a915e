// The container metadata of a video file: the bytes as a file, read as the import
// reads it, and through each container reader on its own (the AVI date search
// also for files the QuickTime test would have claimed). A file has a date only
// when its reader found one, and none lies beyond the year 9999.
#include <giomm/error.h>

#include <cstdlib>

#include "FuzzSupport.h"
#include "VideoMetadata.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Glib::RefPtr<Gio::File> file = orvfuzz::write_input(data, size);

    std::shared_ptr<QuickTimeMetadataLoader> quicktime = QuickTimeMetadataLoader::create(file);
    std::shared_ptr<AVIMetadataLoader> avi = AVIMetadataLoader::create(file);
    const bool is_quicktime = quicktime->is_supported();
    const bool is_avi = avi->is_supported();
    const time_t quicktime_date = quicktime->get_creation_date_time()->get_timestamp();
    const time_t avi_date = avi->get_creation_date_time()->get_timestamp();
    if (quicktime->get_title() || avi->get_title())
        std::abort();

    // The file's metadata is the first reader's that claims the file.
    std::shared_ptr<VideoMetadata> metadata = VideoMetadata::create();
    try {
        metadata->read_from_file(file);
    } catch (const Gio::Error &err) {
        if (err.code() != Gio::Error::NOT_SUPPORTED || is_quicktime || is_avi)
            std::abort();
        return 0;
    }
    if (!is_quicktime && !is_avi)
        std::abort();
    // A reader's timestamp 0 means no date; any other names a moment no later
    // than the year 9999.
    const time_t date = is_quicktime ? quicktime_date : avi_date;
    const std::shared_ptr<MetadataDateTime> read = metadata->get_creation_date_time();
    if ((read == nullptr) != (date == 0) || (read && read->get_timestamp() != date) || metadata->get_title())
        std::abort();
    if (quicktime_date > QuickTimeMetadataLoader::MAX_TIMESTAMP || avi_date > QuickTimeMetadataLoader::MAX_TIMESTAMP)
        std::abort();
    return 0;
}
