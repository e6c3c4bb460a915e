// The whole interrogation of a file, as an import does it, on the formats that
// gdk-pixbuf's own loaders decode: format, size, pixel layout and metadata, with
// and without the checksums of the file, its Exif block and its preview.
#include <glibmm/error.h>

#include "FuzzSupport.h"
#include "MetadataFields.h"
#include "photos/PhotoFileSniffer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    orvfuzz::use_own_pixbuf_loaders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Glib::RefPtr<Gio::File> file = orvfuzz::write_input(data, size);
    for (PhotoFileSnifferOptions options : {PhotoFileSnifferOptions::NO_MD5, PhotoFileSnifferOptions::GET_ALL}) {
        auto interrogator = PhotoFileInterrogator::create(file, options);
        try {
            interrogator->interrogate();
        } catch (const Glib::Error &) {
            // A file the loader rejects.
            continue;
        }
        if (const auto detected = interrogator->get_detected_photo_information()) {
            if (detected->metadata)
                orvfuzz::read_named_fields(*detected->metadata);
        }
    }
    return 0;
}
