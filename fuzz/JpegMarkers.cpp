// The JPEG marker reader walking a stream segment by segment, as a caller that
// skips each segment's contents does, and the JPEG test of a whole file.
#include <giomm/memoryinputstream.h>

#include "FuzzSupport.h"
#include "photos/JfifSupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Glib::RefPtr<Gio::MemoryInputStream> stream = Gio::MemoryInputStream::create();
    stream->add_data(data, static_cast<gssize>(size), nullptr);
    try {
        // Each call reads at least two bytes, so the walk ends.
        for (;;) {
            uint8_t marker = 0;
            const int length = jpeg::read_marker(stream, marker);
            if (length < 0 || marker == jpeg_marker::get_byte(JpegMarker::EOI))
                break;
            if (length > 0)
                stream->skip(length);
        }
    } catch (const Glib::Error &) {
        // A stream that ends early.
    }

    try {
        jpeg::is_jpeg(orvfuzz::write_input(data, size));
    } catch (const Glib::Error &) {
    }
    return 0;
}
