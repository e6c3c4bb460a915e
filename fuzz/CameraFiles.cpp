// The bytes a camera hands over for a file: its preview (the end-of-image search
// that sets the checksum's length, and the decoding), its Exif data and the
// photo itself, read through the camera access functions over a layer that
// returns the input.
#include <glibmm/error.h>

#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "camera/GPhoto.h"
#include "photos/PhotoMetadata.h"

namespace {

class BytesLayer : public GPhotoLayer {
public:
    int file_get(Camera *, const char *, const char *, CameraFileType, CameraFile *file, GPContext *) override {
        // The camera file takes over a copy and frees it with free().
        char *copy = static_cast<char *>(std::malloc(size ? size : 1));
        std::memcpy(copy, data, size);
        return gp_file_set_data_and_size(file, copy, size);
    }
    const uint8_t *data = nullptr;
    size_t size = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static BytesLayer *layer = [] {
        auto *made = new BytesLayer;
        GPhotoLayer::install(made);
        return made;
    }();
    static Camera *camera = [] {
        Camera *made = nullptr;
        gp_camera_new(&made);
        return made;
    }();
    static const uint8_t nothing = 0;
    layer->data = size > 0 ? data : &nothing;
    layer->size = size;
    const auto &context = *import_page::null_context();
    try {
        auto preview = gphoto::load_preview(context, camera, "/DCIM", "IMG_0001.JPG");
        if (preview.effective_length > preview.raw.size())
            __builtin_trap();
    } catch (const Glib::Error &) {
        // Not an image: the file shows the placeholder.
    }
    try {
        gphoto::load_metadata(context, camera, "/DCIM", "IMG_0001.JPG");
    } catch (const Glib::Error &) {
        // Not Exif data: the file has no metadata.
    }
    try {
        gphoto::load_image(context, camera, "/DCIM", "IMG_0001.JPG");
    } catch (const Glib::Error &) {
        // Not an image, or one claiming too large a size.
    }
    return 0;
}
