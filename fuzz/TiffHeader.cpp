// The TIFF header test of a file.
#include "FuzzSupport.h"
#include "photos/TiffSupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    try {
        photos::is_tiff(orvfuzz::write_input(data, size));
    } catch (const Glib::Error &) {
        // A file shorter than the header.
    }
    return 0;
}
