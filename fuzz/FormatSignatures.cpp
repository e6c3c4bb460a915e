// The content tests of the other formats' sniffers and the ISO-media brand test,
// each over the bytes as a file.
#include "FuzzSupport.h"
#include "photos/AvifSupport.h"
#include "photos/BmpSupport.h"
#include "photos/GifSupport.h"
#include "photos/HeifSupport.h"
#include "photos/JpegXLSupport.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PngSupport.h"
#include "photos/WebpSupport.h"

#include <functional>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Glib::RefPtr<Gio::File> file = orvfuzz::write_input(data, size);
    // Any prefix of the input as the magic of an imagined format, up to its
    // length and a little beyond, where the file is always too short.
    const size_t magic_length = size > 0 ? data[0] % 24 : 0;
    const std::vector<uint8_t> magic(data, data + std::min(magic_length, size));
    const std::vector<uint8_t> padded = [&] {
        std::vector<uint8_t> bytes(magic);
        bytes.resize(magic_length, 0);
        return bytes;
    }();

    const std::function<void()> tests[] = {
        [&] { PngSniffer::is_png_file(file); },
        [&] { PhotosBmpSniffer::has_signature(file); },
        [&] { PhotosGifSniffer::has_signature(file); },
        [&] { PhotosWebpSniffer::is_webp_file(file); },
        [&] { PhotosAvifSniffer::has_signature(file); },
        [&] { PhotosHeifSniffer::has_signature(file); },
        [&] { PhotosJpegXLSniffer::is_jpegxl_file(file); },
        [&] { PhotoFileSniffer::has_magic(file, padded.data(), padded.size()); },
        [&] {
            PhotoFileSniffer::is_supported_bmff_with_variants(file, {"heic", "heix", "mif1", "avif", "avis"});
        },
        [&] { PhotoFileSniffer::is_supported_bmff_with_variants(file, {}); },
    };
    for (const auto &test : tests) {
        try {
            test();
        } catch (const Glib::Error &) {
            // GIO's errors pass through.
        }
    }
    return 0;
}
