/*
 * Detects, measures and decodes camera RAW files through GRawProcessor. The driver's signature
 * test only opens a file; the sniffer also unpacks it to learn its size, then gathers metadata and
 * checksums; the reader runs the whole decoding and resizes the result. Each of them creates its
 * own processor, so no decoding state passes from one call to the next. Sniffer and reader both
 * switch off rotation, which keeps the sniffed size in step with the decoded pixels.
 */
#include "photos/RawSupport.h"

#include <glib/gi18n-lib.h>

#include "Debug.h"
#include "photos/GRaw.h"
#include "util/Digest.h"
#include "util/image.h"

namespace {

// Feeds both the format's extension list and its MIME types, so a new entry here extends both.
const std::vector<std::string> RAW_EXTENSIONS = {"3fr", "arw", "srf", "sr2", "bay", "crw", "cr2", "cap", "iiq",
                                                 "eip", "dcs", "dcr", "drf", "k25", "kdc", "dng", "erf", "fff",
                                                 "mef", "mos", "mrw", "nef", "nrw", "orf", "ptx", "pef", "pxn",
                                                 "r3d", "raf", "raw", "rw2", "rwl", "rwz", "x3f", "srw"};

// The named types of the cameras' makers, then "image/x-" of every extension but
// "raw".
std::vector<std::string> raw_mime_types() {
    std::vector<std::string> types = {"image/x-dcraw",       "image/x-canon-cr2",   "image/x-canon-crw",
                                      "image/x-fuji-raf",    "image/x-adobe-dng",   "image/x-panasonic-raw",
                                      "image/x-raw",         "image/x-minolta-mrw", "image/x-nikon-nef",
                                      "image/x-olympus-orf", "image/x-pentax-pef",  "image/x-sony-arw",
                                      "image/x-sony-srf",    "image/x-sony-sr2",    "image/x-samsung-raw"};
    for (const std::string &extension : RAW_EXTENSIONS) {
        // "image/x-raw" is already in the list above, so "raw" would add it twice. "nef" adds
        // "image/x-nef" beside "image/x-nikon-nef".
        if (extension != "raw")
            types.push_back("image/x-" + extension);
    }
    return types;
}

// A processor that decodes the file at full or half size, unturned.
std::shared_ptr<GRawProcessor> display_processor(bool half_size) {
    std::shared_ptr<GRawProcessor> processor = GRawProcessor::create(0);
    processor->configure_for_rgb_display(half_size);
    // The photo model turns images by their orientation itself.
    processor->get_output_params().user_flip = static_cast<int>(GRawFlip::NONE);
    return processor;
}

} // namespace

RawFileFormatProperties::RawFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::RAW, PhotoFileFormatFlags::MIMIC_RECOMMENDED, RAW_EXTENSIONS,
                                 raw_mime_types(), N_("RAW")) {}

bool RawFileFormatDriver::has_signature(const Glib::RefPtr<Gio::File> &file) const {
    CHECK_OR_RETURN_VAL(file, false);
    std::shared_ptr<GRawProcessor> processor = GRawProcessor::create(0);
    try {
        processor->open_file(file->get_path());
    } catch (const GRawException &err) {
        // Only this code means "not RAW". Other failures go on to the caller, so an unreadable
        // file is not mistaken for one of another format.
        if (err.code() == GRawException::UNSUPPORTED_FILE)
            return false;
        throw;
    }
    return true;
}

std::shared_ptr<RawSniffer> RawSniffer::create(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options) {
    return std::shared_ptr<RawSniffer>(new RawSniffer(file, options));
}

std::shared_ptr<DetectedPhotoInformation> RawSniffer::sniff() {
    CHECK_OR_RETURN_VAL(file, nullptr);
    std::shared_ptr<DetectedPhotoInformation> detected = DetectedPhotoInformation::create();
    std::shared_ptr<GRawProcessor> processor = GRawProcessor::create(0);
    // Must be set before the sizes are adjusted: libraw swaps width and height there for an image
    // turned by 90 degrees.
    processor->get_output_params().user_flip = static_cast<int>(GRawFlip::NONE);
    const std::string path = file->get_path();
    try {
        processor->open_file(path);
        processor->unpack();
        processor->adjust_sizes_info_only();
    } catch (const GRawException &err) {
        if (err.code() == GRawException::UNSUPPORTED_FILE)
            return nullptr;
        throw;
    }
    const libraw_image_sizes_t sizes = processor->get_sizes();
    detected->image_dim = Dimensions(sizes.iwidth, sizes.iheight);
    // Fixed values that describe the 8-bit RGB output of the decoder, not the sensor's own bit
    // depth.
    detected->colorspace = GDK_COLORSPACE_RGB;
    detected->channels = 3;
    detected->bits_per_channel = 8;
    // The sizes are copied out by now, so the unpacked data need not be held during the metadata
    // read and the checksums.
    processor.reset();

    // Metadata that cannot be read does not stop the sniff.
    try {
        detected->metadata = RawReader::create(path)->read_metadata();
    } catch (const Glib::Error &) {
        detected->metadata.reset();
    }
    // The Exif and thumbnail checksums come without the file's checksum too.
    if (detected->metadata) {
        const std::vector<guint8> exif = detected->metadata->flatten_exif(false);
        // Without Exif data the checksum stays unset, rather than becoming the checksum of zero
        // bytes. The preview below is treated alike.
        if (!exif.empty())
            detected->exif_md5 = md5_binary(exif.data(), exif.size());
        const std::vector<guint8> preview = detected->metadata->flatten_exif_preview();
        if (!preview.empty())
            detected->thumbnail_md5 = md5_binary(preview.data(), preview.size());
    }
    // This checksum covers the whole file, so it is taken only on request.
    if (calc_md5)
        detected->md5 = md5_file(file);

    detected->format_name = "raw";
    detected->file_format = PhotoFileFormat::RAW;
    return detected;
}

std::shared_ptr<PhotoMetadata> RawReader::read_metadata() {
    return read_metadata_of_format();
}

// The steps build on each other: options are set before the file is opened, and opening, unpacking
// and processing must precede the memory image. The pixbuf is a copy because that image is a
// temporary, gone when the method returns.
Glib::RefPtr<Gdk::Pixbuf> RawReader::decode(bool half_size) {
    std::shared_ptr<GRawProcessor> processor = display_processor(half_size);
    processor->open_file(get_filepath());
    processor->unpack();
    processor->process();
    return processor->make_mem_image()->get_pixbuf_copy();
}

Glib::RefPtr<Gdk::Pixbuf> RawReader::unscaled_read() {
    return decode(false);
}

bool RawReader::is_half_size(Dimensions full, Dimensions scaled) {
    const double width_ratio = static_cast<double>(scaled.width) / static_cast<double>(full.width);
    const double height_ratio = static_cast<double>(scaled.height) / static_cast<double>(full.height);
    // Both ratios must be strictly below 0.5, so the half-size image is only ever shrunk. From
    // 6000 x 4000, a target of 1500 x 1000 gives 0.25 twice and decodes at half size; 3000 x 2000
    // gives exactly 0.5 and decodes in full.
    return width_ratio < 0.5 && height_ratio < 0.5;
}

Glib::RefPtr<Gdk::Pixbuf> RawReader::scaled_read(Dimensions full, Dimensions scaled) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = decode(is_half_size(full, scaled));
    return resize_pixbuf(pixbuf, scaled, Gdk::INTERP_BILINEAR);
}
