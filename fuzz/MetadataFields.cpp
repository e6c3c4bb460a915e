// Photo metadata read from the bytes as an image held in memory and as the
// contents of a JPEG APP1 segment, and every named field of what was read.
#include <glibmm/error.h>

#include "FuzzSupport.h"
#include "MetadataFields.h"
#include "photos/PhotoMetadata.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const uint8_t nothing = 0;
    const uint8_t *bytes = size > 0 ? data : &nothing;
    for (auto read : {&PhotoMetadata::read_from_buffer, &PhotoMetadata::read_from_app1_segment}) {
        auto metadata = PhotoMetadata::create();
        try {
            (metadata.get()->*read)(bytes, size, 0);
        } catch (const Glib::Error &) {
            // Not what the metadata library reads: the object stays empty.
        }
        orvfuzz::read_named_fields(*metadata);
    }
    return 0;
}
