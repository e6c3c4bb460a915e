// The RAW driver over the bytes as a file: the sniff (libraw opens, unpacks and
// sizes it, then the metadata of a file libraw opened is read), with and without
// the file's checksum, and every named field of the metadata found.
#include <glibmm/error.h>

#include "FuzzSupport.h"
#include "MetadataFields.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoFileSniffer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Glib::RefPtr<Gio::File> file = orvfuzz::write_input(data, size);
    for (PhotoFileSnifferOptions options : {PhotoFileSnifferOptions::NO_MD5, PhotoFileSnifferOptions::GET_ALL}) {
        std::shared_ptr<DetectedPhotoInformation> detected;
        try {
            detected = photo_file_format::create_sniffer(PhotoFileFormat::RAW, file, options)->sniff();
        } catch (const Glib::Error &) {
            // libraw's failures other than an unsupported file pass through.
            continue;
        }
        if (detected && detected->metadata)
            orvfuzz::read_named_fields(*detected->metadata);
    }
    return 0;
}
