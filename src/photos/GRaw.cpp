/*
 * Wraps libraw's C interface so that failures arrive as GRawException and memory has one owner at
 * a time. A processor holds the libraw handle: open a file or buffer, unpack, process, then make
 * the image; for the embedded thumbnail, unpack_thumb takes the place of unpack and process. Calls
 * that can fail run inside libraw_result, and throw_exception turns the code into an exception.
 * Finished records pass to a GRawProcessedImage, which frees them and offers their pixels as a
 * pixbuf.
 */
#include "photos/GRaw.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "Debug.h"
#include "photos/GdkSupport.h"

namespace {

// libraw catches its engine's exceptions itself; whatever still comes through
// (memory exhausted inside the C interface) is libraw's out-of-memory result.
template <typename Fn> int libraw_result(Fn &&fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        return LIBRAW_UNSUFFICIENT_MEMORY;
    } catch (...) {
        return LIBRAW_UNSPECIFIED_ERROR;
    }
}

// Expects a negative libraw code; throw_exception deals with zero and positive results before it
// calls this.
GRawException::Code code_of(int result) {
    switch (result) {
    case LIBRAW_UNSPECIFIED_ERROR:
        return GRawException::UNSPECIFIED;
    case LIBRAW_FILE_UNSUPPORTED:
        return GRawException::UNSUPPORTED_FILE;
    case LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE:
        return GRawException::NONEXISTANT_IMAGE;
    case LIBRAW_OUT_OF_ORDER_CALL:
        return GRawException::OUT_OF_ORDER_CALL;
    case LIBRAW_NO_THUMBNAIL:
        return GRawException::NO_THUMBNAIL;
    case LIBRAW_UNSUPPORTED_THUMBNAIL:
        return GRawException::UNSUPPORTED_THUMBNAIL;
    case LIBRAW_UNSUFFICIENT_MEMORY:
        return GRawException::OUT_OF_MEMORY;
    case LIBRAW_DATA_ERROR:
        return GRawException::DATA_ERROR;
    case LIBRAW_IO_ERROR:
        return GRawException::IO_ERROR;
    case LIBRAW_CANCELLED_BY_CALLBACK:
        return GRawException::CANCELLED_BY_CALLBACK;
    default:
        // Every failure is an error, also those of codes newer than this table.
        return GRawException::UNSPECIFIED;
    }
}

[[noreturn]] void refuse(const std::string &caller, const char *reason) {
    throw GRawException(GRawException::UNSPECIFIED, caller + ": " + reason);
}

// Owns a record until it is handed on.
struct RecordHolder {
    // libraw allocates its records with malloc, hence std::free. After release the pointer is
    // null, so the destructor frees nothing.
    explicit RecordHolder(libraw_processed_image_t *r) : record(r) {}
    ~RecordHolder() { std::free(record); }
    RecordHolder(const RecordHolder &) = delete;
    RecordHolder &operator=(const RecordHolder &) = delete;
    libraw_processed_image_t *release() {
        libraw_processed_image_t *r = record;
        record = nullptr;
        return r;
    }
    libraw_processed_image_t *record;
};

} // namespace

namespace graw {

void throw_exception(const std::string &caller, int result) {
    if (result == LIBRAW_SUCCESS)
        return;
    // libraw passes system errors on as positive errno values and keeps negative numbers for its
    // own codes. A result of 2 becomes SYSTEM_ERROR with "System error 2: " and the system's text,
    // while a negative one is prefixed with the caller.
    if (result > 0) {
        gchar *msg = g_strdup_printf("System error %d: %s", result, g_strerror(result));
        const Glib::ustring text = msg;
        g_free(msg);
        throw GRawException(GRawException::SYSTEM_ERROR, text);
    }
    throw GRawException(code_of(result), caller + ": " + libraw_strerror(result));
}

} // namespace graw

// ---- processed images ----

GRawProcessedImage::~GRawProcessedImage() {
    // The pixbuf may look at the record's pixels: it goes first.
    pixbuf_.reset();
    std::free(image_);
}

std::shared_ptr<GRawProcessedImage> GRawProcessedImage::from_processed_record(libraw_processed_image_t *record,
                                                                              const std::string &caller) {
    // Takes ownership before the first check, so each refusal below also frees the record.
    RecordHolder holder(record);
    if (record == nullptr)
        refuse(caller, "no image was made");
    // The pixbuf below is laid over the bytes as 8-bit RGB, so another layout would be misread.
    if (record->type != LIBRAW_IMAGE_BITMAP || record->colors != 3 || record->bits != 8)
        refuse(caller, "the image is not a bitmap of 3 colours of 8 bits");
    if (record->width == 0 || record->height == 0)
        refuse(caller, "the image has no pixels");
    // Rows are packed without padding: 6000 x 4000 pixels need 18000 * 4000 = 72000000 bytes.
    // Counting in size_t matters because the largest 16-bit sides would overflow an int.
    const size_t rowstride = size_t{record->width} * 3;
    if (record->data_size < rowstride * record->height)
        refuse(caller, "the image holds fewer bytes than its pixels need");

    // From here the image owns the record. The pixbuf gets no destroy function, so it never frees
    // the pixels itself and must not outlive the image.
    std::shared_ptr<GRawProcessedImage> image(new GRawProcessedImage(holder.release()));
    // Over the record's pixels, not a copy: get_pixbuf_copy makes the one copy.
    image->pixbuf_ =
        Glib::wrap(gdk_pixbuf_new_from_data(image->image_->data, GDK_COLORSPACE_RGB, FALSE, 8, image->image_->width,
                                            image->image_->height, static_cast<int>(rowstride), nullptr, nullptr));
    return image;
}

std::shared_ptr<GRawProcessedImage> GRawProcessedImage::from_thumbnail_record(libraw_processed_image_t *record,
                                                                              const std::string &caller) {
    RecordHolder holder(record);
    if (record == nullptr)
        refuse(caller, "no thumbnail was made");
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    // The record's data is an encoded picture here, not bare pixels, so it is decoded instead of
    // wrapped. On a decoding error the holder frees the record.
    try {
        pixbuf = photos::decode_image_bytes(record->data, record->data_size);
    } catch (const Glib::Error &err) {
        throw GRawException(GRawException::UNSUPPORTED_THUMBNAIL, err.what());
    }

    std::shared_ptr<GRawProcessedImage> image(new GRawProcessedImage(holder.release()));
    // The record's fields are 16 bits wide, so a side of 70000 is stored as 65535 instead of
    // wrapping round. The fields then describe the decoded picture, while the record's data stays
    // encoded.
    auto fit = [](int value) { return static_cast<ushort>(std::clamp(value, 0, 0xFFFF)); };
    image->image_->width = fit(pixbuf->get_width());
    image->image_->height = fit(pixbuf->get_height());
    image->image_->colors = fit(pixbuf->get_n_channels());
    image->image_->bits = fit(pixbuf->get_bits_per_sample());
    image->pixbuf_ = pixbuf;
    return image;
}

Glib::RefPtr<Gdk::Pixbuf> GRawProcessedImage::get_pixbuf_copy() const {
    // The copy has its own pixels and can outlive this image and its record.
    return pixbuf_->copy();
}

// ---- processors ----

std::shared_ptr<GRawProcessor> GRawProcessor::create(unsigned int options) {
    libraw_data_t *handle = nullptr;
    // An exception and a null handle end the same way, as OUT_OF_MEMORY.
    try {
        handle = libraw_init(options);
    } catch (...) {
        handle = nullptr;
    }
    if (handle == nullptr)
        throw GRawException(GRawException::OUT_OF_MEMORY, "libraw_init: unable to make a libraw handle");
    return std::shared_ptr<GRawProcessor>(new GRawProcessor(handle));
}

GRawProcessor::~GRawProcessor() {
    // The wrapper keeps exceptions from leaving the destructor. The handle is closed before the
    // members go, so buffer_ is still there while libraw may refer to it.
    libraw_result([this] {
        libraw_close(handle_);
        return 0;
    });
}

libraw_output_params_t &GRawProcessor::get_output_params() {
    return handle_->params;
}

void GRawProcessor::configure_for_rgb_display(bool half_size) {
    // Only sets fields in the handle; they take effect when process runs.
    libraw_output_params_t &params = handle_->params;
    params.bright = 1.0f;
    params.half_size = half_size ? 1 : 0;
    params.highlight = static_cast<int>(GRawHighlightMode::CLIP);
    params.use_auto_wb = 1;
    // With both balances on, the camera's own is used where the file has one, and the automatic
    // one is the fallback.
    params.use_camera_wb = 1;
    params.use_camera_matrix = 1;
    params.output_color = static_cast<int>(GRawColorspace::SRGB);
    // from_processed_record refuses anything but 8 bits, so this must change together with it.
    params.output_bps = 8;
    params.user_flip = static_cast<int>(GRawFlip::FROM_SOURCE);
    params.user_qual = static_cast<int>(GRawInterpolationQuality::PPG);
    params.no_auto_bright = 1;
    // Has no effect while no_auto_bright is 1.
    params.auto_bright_thr = 0.01f;
    params.use_fuji_rotate = static_cast<int>(GRawFujiRotate::USE);
}

void GRawProcessor::open_file(const std::string &path) {
    graw::throw_exception("open_file", libraw_result([&] { return libraw_open_file(handle_, path.c_str()); }));
}

void GRawProcessor::open_buffer(const uint8_t *bytes, size_t length) {
    // libraw reads the buffer until the next open or recycle: it must live as
    // long as the processor uses it.
    buffer_.assign(bytes, bytes + length);
    graw::throw_exception("open_buffer",
                          libraw_result([&] { return libraw_open_buffer(handle_, buffer_.data(), buffer_.size()); }));
}

void GRawProcessor::unpack() {
    // Needs an opened file or buffer; called too early, it throws OUT_OF_ORDER_CALL.
    graw::throw_exception("unpack", libraw_result([&] { return libraw_unpack(handle_); }));
}

void GRawProcessor::unpack_thumb() {
    // Has to succeed before make_thumb_image can give a thumbnail.
    graw::throw_exception("unpack_thumb", libraw_result([&] { return libraw_unpack_thumb(handle_); }));
}

void GRawProcessor::adjust_sizes_info_only() {
    // Works out the output dimensions without rendering; get_sizes returns them afterwards.
    graw::throw_exception("adjust_sizes_info_only",
                          libraw_result([&] { return libraw_adjust_sizes_info_only(handle_); }));
}

void GRawProcessor::process() {
    // Renders the unpacked data with the current output parameters, so set those first. The result
    // stays in the handle for make_mem_image or ppm_tiff_writer.
    graw::throw_exception("process", libraw_result([&] { return libraw_dcraw_process(handle_); }));
}

std::shared_ptr<GRawProcessedImage> GRawProcessor::make_mem_image() {
    int result = LIBRAW_SUCCESS;
    libraw_processed_image_t *record = nullptr;
    // The record and the error code come back separately, the code through err, so both are
    // carried out of the lambda.
    result = libraw_result([&] {
        int err = LIBRAW_SUCCESS;
        record = libraw_dcraw_make_mem_image(handle_, &err);
        return err;
    });
    // Held before the result is checked, so a record that came with an error is freed when the
    // exception is thrown.
    RecordHolder holder(record);
    graw::throw_exception("ProcessedImage", result);
    return GRawProcessedImage::from_processed_record(holder.release(), "ProcessedImage");
}

std::shared_ptr<GRawProcessedImage> GRawProcessor::make_thumb_image() {
    libraw_processed_image_t *record = nullptr;
    const int result = libraw_result([&] {
        int err = LIBRAW_SUCCESS;
        record = libraw_dcraw_make_mem_thumb(handle_, &err);
        return err;
    });
    // Same order as in make_mem_image: hold, check, then hand on.
    RecordHolder holder(record);
    graw::throw_exception("ProcessedImage.from_thumb", result);
    return GRawProcessedImage::from_thumbnail_record(holder.release(), "ProcessedImage.from_thumb");
}

void GRawProcessor::ppm_tiff_writer(const std::string &filename) {
    graw::throw_exception("ppm_tiff_writer",
                          libraw_result([&] { return libraw_dcraw_ppm_tiff_writer(handle_, filename.c_str()); }));
}

void GRawProcessor::thumb_writer(const std::string &filename) {
    graw::throw_exception("thumb_writer",
                          libraw_result([&] { return libraw_dcraw_thumb_writer(handle_, filename.c_str()); }));
}

void GRawProcessor::recycle() {
    // Recycling reports no result, so nothing is checked here.
    libraw_result([&] {
        libraw_recycle(handle_);
        return 0;
    });
    // Only after the recycle, since libraw may read from the buffer until then. clear alone would
    // keep the memory reserved.
    buffer_.clear();
    buffer_.shrink_to_fit();
}

libraw_image_sizes_t GRawProcessor::get_sizes() const {
    // A copy of the current values; later calls on the processor do not change it.
    return handle_->sizes;
}

libraw_iparams_t GRawProcessor::get_image_params() const {
    return handle_->idata;
}

libraw_imgother_t GRawProcessor::get_image_other() const {
    return handle_->other;
}

libraw_thumbnail_t GRawProcessor::get_thumbnail() const {
    // Copies the struct but not the thumbnail bytes: its thumb pointer still leads into the
    // handle's memory and must not be used after recycle or the processor's end.
    return handle_->thumbnail;
}
