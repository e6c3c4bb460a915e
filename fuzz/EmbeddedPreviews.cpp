// The embedded previews of a file's metadata: the list, each preview's
// description, its bytes and its decoding (through gdk-pixbuf's own loaders, so
// the optional formats' loaders stay out), read from the bytes as a file and from
// a memory buffer.
#include <glibmm/error.h>

#include <cstdlib>

#include "FuzzSupport.h"
#include "photos/PhotoMetadata.h"

namespace {

void walk_previews(PhotoMetadata &metadata) {
    const int count = metadata.get_preview_count();
    for (int i = -1; i <= count; ++i) {
        std::shared_ptr<PhotoPreview> preview = metadata.get_preview(i);
        if ((i < 0 || i == count) != !preview)
            std::abort();
        if (!preview)
            continue;
        const Dimensions dimensions = preview->get_pixel_dimensions();
        if (dimensions.width < 0 || dimensions.height < 0)
            std::abort();
        try {
            preview->flatten();
            Glib::RefPtr<Gdk::Pixbuf> pixbuf = preview->get_pixbuf();
            if (pixbuf && !Dimensions::for_pixbuf(pixbuf).has_area())
                std::abort();
        } catch (const Glib::Error &) {
            // The metadata library's failures pass through.
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    orvfuzz::use_own_pixbuf_loaders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Glib::RefPtr<Gio::File> file = orvfuzz::write_input(data, size);
    std::shared_ptr<PhotoMetadata> from_file = PhotoMetadata::create();
    try {
        from_file->read_from_file(file);
        walk_previews(*from_file);
    } catch (const Glib::Error &) {
    }
    if (size == 0)
        return 0;
    std::shared_ptr<PhotoMetadata> from_buffer = PhotoMetadata::create();
    try {
        from_buffer->read_from_buffer(data, size);
        walk_previews(*from_buffer);
    } catch (const Glib::Error &) {
    }
    return 0;
}
