// The thin object layer over libraw (its thread-safe variant) through which the
// RAW driver decodes camera RAW files: a processor that owns one libraw handle and
// turns every failed libraw call into a GRawException, and a processed image that
// owns one decoded record and shows it as a pixbuf. Nothing else calls libraw.
//
// Each processor and image is used by one thread at a time; separate processors
// may run on different threads at once.
#pragma once

#include <gdkmm/pixbuf.h>
#include <glibmm/refptr.h>
#include <libraw/libraw_types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/Error.h"

ORV_ERROR_DOMAIN(GRawException, "graw-exception-quark", UNSPECIFIED = 0, UNSUPPORTED_FILE = 1, NONEXISTANT_IMAGE = 2,
                 OUT_OF_ORDER_CALL = 3, NO_THUMBNAIL = 4, UNSUPPORTED_THUMBNAIL = 5, CANNOT_ADDMASK = 6,
                 OUT_OF_MEMORY = 7, DATA_ERROR = 8, IO_ERROR = 9, CANCELLED_BY_CALLBACK = 10, SYSTEM_ERROR = 11);

// Values of libraw's output parameters, as libraw expects them.
enum class GRawColorspace : int { RAW = 0, SRGB = 1, ADOBE = 2, WIDE = 3, PROPHOTO = 4, XYZ = 5 };
enum class GRawDocMode : int { STANDARD = 0, GRAYSCALE = 1, GRAYSCALE_NO_WHITE_BALANCE = 2 };
enum class GRawFlip : int { FROM_SOURCE = -1, NONE = 0, UPSIDE_DOWN = 3, COUNTERCLOCKWISE = 5, CLOCKWISE = 6 };
enum class GRawFujiRotate : int { USE = -1, DONT_USE = 0 };
enum class GRawHighlightMode : int { CLIP = 0, UNCLIP = 1, BLEND = 2, REBUILD = 3 };
enum class GRawInterpolationQuality : int { LINEAR = 0, VNG = 1, PPG = 2, AHD = 3 };

namespace graw {
// Nothing for libraw's success (0). A positive result is a system error number:
// SYSTEM_ERROR "System error %d: %s". A negative one is "%s: %s" of the caller's
// name and libraw's text, with the code of its kind; results that have none
// (libraw's newer codes) are UNSPECIFIED.
void throw_exception(const std::string &caller, int result);
} // namespace graw

// One decoded image, independent of the processor that made it.
class GRawProcessedImage {
public:
    ~GRawProcessedImage();
    GRawProcessedImage(const GRawProcessedImage &) = delete;
    GRawProcessedImage &operator=(const GRawProcessedImage &) = delete;

    // Wraps a record of processed pixels, taking it over (it is released with the
    // C library's free, also when it is refused). Only a record that exists, is a
    // bitmap of 3 colours of 8 bits with an area and holds at least width x height
    // x 3 bytes is wrapped; any other is refused with UNSPECIFIED ("%s: %s" of the
    // caller's name and the reason), and no image is made.
    static std::shared_ptr<GRawProcessedImage> from_processed_record(libraw_processed_image_t *record,
                                                                     const std::string &caller);
    // Decodes a thumbnail record through gdk-pixbuf, taking the record over. An
    // undecodable one is UNSUPPORTED_THUMBNAIL with the decoder's message; the
    // record then describes the decoded picture (its size, channels and depth).
    static std::shared_ptr<GRawProcessedImage> from_thumbnail_record(libraw_processed_image_t *record,
                                                                     const std::string &caller);

    int get_width() const { return image_->width; }
    int get_height() const { return image_->height; }
    int get_colors() const { return image_->colors; }
    int get_bits() const { return image_->bits; }
    const uint8_t *get_data() const { return image_->data; }
    uint32_t get_data_size() const { return image_->data_size; }
    // A new picture of its own, valid after this image is gone.
    Glib::RefPtr<Gdk::Pixbuf> get_pixbuf_copy() const;

private:
    explicit GRawProcessedImage(libraw_processed_image_t *record) : image_(record) {}

    libraw_processed_image_t *image_;
    // Over the record's pixels for processed data (so it goes first), decoded for a
    // thumbnail.
    Glib::RefPtr<Gdk::Pixbuf> pixbuf_;
};

// One libraw handle. libraw keeps the order of its calls; an out-of-order call is
// OUT_OF_ORDER_CALL. After a failure the processor is used only as far as libraw
// allows.
class GRawProcessor {
public:
    // OUT_OF_MEMORY when libraw cannot make its handle.
    static std::shared_ptr<GRawProcessor> create(unsigned int options = 0);
    ~GRawProcessor();
    GRawProcessor(const GRawProcessor &) = delete;
    GRawProcessor &operator=(const GRawProcessor &) = delete;

    // In place: set the fields before opening or processing.
    libraw_output_params_t &get_output_params();
    // 8-bit sRGB for display: camera white balance and matrix, clipped highlights,
    // PPG demosaicing, turned as the file says, no automatic brightening, at half
    // size when asked.
    void configure_for_rgb_display(bool half_size);

    void open_file(const std::string &path);
    // The bytes are copied and kept with the processor, which reads them later.
    void open_buffer(const uint8_t *bytes, size_t length);
    void unpack();
    void unpack_thumb();
    void adjust_sizes_info_only();
    void process();
    std::shared_ptr<GRawProcessedImage> make_mem_image();
    std::shared_ptr<GRawProcessedImage> make_thumb_image();
    void ppm_tiff_writer(const std::string &filename);
    void thumb_writer(const std::string &filename);
    // Frees what the last file left; the processor can open another.
    void recycle();

    libraw_image_sizes_t get_sizes() const;
    libraw_iparams_t get_image_params() const;
    libraw_imgother_t get_image_other() const;
    libraw_thumbnail_t get_thumbnail() const;

private:
    explicit GRawProcessor(libraw_data_t *handle) : handle_(handle) {}

    libraw_data_t *handle_;
    std::vector<uint8_t> buffer_;
};
