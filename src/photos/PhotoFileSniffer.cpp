#include "photos/PhotoFileSniffer.h"

#include <giomm/fileinputstream.h>
#include <glibmm/checksum.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <system_error>

#include "Debug.h"
#include "photos/GdkSupport.h"
#include "photos/PhotoMetadata.h"
#include "util/Digest.h"

static constexpr const char LOG_PREFIX[] = "PhotoFileSniffer";

namespace {

// Opens the file and reads up to `length` bytes with one read into `buffer`,
// which the caller zeroed; returns the count read. GIO's errors are thrown.
gssize read_start(const Glib::RefPtr<Gio::File> &file, uint8_t *buffer, size_t length) {
    Glib::RefPtr<Gio::FileInputStream> stream = file->read();
    const gssize count = stream->read(buffer, length);
    stream->close();
    return count;
}

// Closes a loader that is still open when the sniff leaves, dropping its error:
// an image cut short is the normal case when only the start was fed.
class LoaderHolder {
public:
    // A loader of the given type, or one that finds out the type itself.
    explicit LoaderHolder(const char *type) : loader_(make(type)) {}
    ~LoaderHolder() {
        close();
        g_object_unref(loader_);
    }
    LoaderHolder(const LoaderHolder &) = delete;
    LoaderHolder &operator=(const LoaderHolder &) = delete;

    GdkPixbufLoader *get() const { return loader_; }
    // A failed write closes the loader itself.
    void mark_closed() { closed_ = true; }
    void close() {
        if (closed_)
            return;
        closed_ = true;
        gdk_pixbuf_loader_close(loader_, nullptr);
    }
    // Closes on a thread of its own, so that the caller can go on reading. The
    // loader may decode what it never received while it closes; nothing of ours
    // is connected to it any more. The returned future waits for the close when
    // it goes.
    std::future<void> close_in_background(gpointer handler_data) {
        if (closed_)
            return {};
        g_signal_handlers_disconnect_by_data(loader_, handler_data);
        GdkPixbufLoader *loader = GDK_PIXBUF_LOADER(g_object_ref(loader_));
        try {
            std::future<void> closing = std::async(std::launch::async, [loader]() noexcept {
                gdk_pixbuf_loader_close(loader, nullptr);
                g_object_unref(loader);
            });
            closed_ = true;
            return closing;
        } catch (const std::system_error &) {
            // No thread to be had: close here.
            g_object_unref(loader);
            close();
            return {};
        }
    }

private:
    static GdkPixbufLoader *make(const char *type) {
        GdkPixbufLoader *loader = type != nullptr ? gdk_pixbuf_loader_new_with_type(type, nullptr) : nullptr;
        return loader != nullptr ? loader : gdk_pixbuf_loader_new();
    }

    GdkPixbufLoader *loader_;
    bool closed_ = false;
};

} // namespace

std::shared_ptr<DetectedPhotoInformation> DetectedPhotoInformation::create() {
    return std::make_shared<DetectedPhotoInformation>();
}

PhotoFileSniffer::PhotoFileSniffer(const Glib::RefPtr<Gio::File> &file_, PhotoFileSnifferOptions options_)
    : file(file_), options(options_),
      calc_md5((static_cast<int32_t>(options_) & static_cast<int32_t>(PhotoFileSnifferOptions::NO_MD5)) == 0) {}

PhotoFileSniffer::~PhotoFileSniffer() = default;

size_t PhotoFileSniffer::read_leading_bytes(const Glib::RefPtr<Gio::File> &file, uint8_t *buffer, size_t length) {
    CHECK_OR_RETURN_VAL(file, 0);
    const gssize count = read_start(file, buffer, length);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

bool PhotoFileSniffer::has_magic(const Glib::RefPtr<Gio::File> &file, const uint8_t *magic, size_t length) {
    CHECK_OR_RETURN_VAL(file, false);
    CHECK_OR_RETURN_VAL(magic != nullptr || length == 0, false);
    // Every file begins with the empty magic; the buffer is never a null pointer,
    // which neither the stream's read nor memcmp may be handed.
    std::vector<uint8_t> buffer(std::max<size_t>(length, 1), 0);
    const gssize count = read_start(file, buffer.data(), length);
    return count >= 0 && static_cast<size_t>(count) >= length &&
           (length == 0 || std::memcmp(buffer.data(), magic, length) == 0);
}

bool PhotoFileSniffer::is_supported_bmff_with_variants(const Glib::RefPtr<Gio::File> &file,
                                                       const std::vector<std::string> &brands) {
    CHECK_OR_RETURN_VAL(file, false);
    std::array<uint8_t, 12> buffer{};
    const gssize count = read_start(file, buffer.data(), buffer.size());
    if (count != static_cast<gssize>(buffer.size()) || std::memcmp(buffer.data() + 4, "ftyp", 4) != 0)
        return false;
    const std::string brand(reinterpret_cast<const char *>(buffer.data() + 8), 4);
    for (const std::string &candidate : brands) {
        if (candidate == brand)
            return true;
    }
    return false;
}

void GdkSniffer::on_size_prepared(GdkPixbufLoader *loader, int width, int height, gpointer self) noexcept {
    ORV_GUARDED_VOID({
        auto *sniffer = static_cast<GdkSniffer *>(self);
        sniffer->detected_->image_dim = Dimensions(std::max(width, 0), std::max(height, 0));
        sniffer->size_ready_ = true;
        // The JPEG loader decodes whatever part of the image it has not received
        // when it is closed. Asking for the eighth size it can decode directly
        // keeps that cheap; the record is unchanged (the full size is taken
        // above, and the pixel layout does not depend on the scale).
        GdkPixbufFormat *format = gdk_pixbuf_loader_get_format(loader);
        gchar *name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
        const bool jpeg = name != nullptr && std::strcmp(name, "jpeg") == 0 && width > 0 && height > 0;
        g_free(name);
        const int64_t loaded_width = jpeg ? (int64_t{width} + 7) / 8 : std::max(width, 0);
        const int64_t loaded_height = jpeg ? (int64_t{height} + 7) / 8 : std::max(height, 0);

        // The loader allocates the pixels of the size a header claims before
        // any of them arrive: a few bytes claiming a huge image would take the
        // program's memory. 0 by 0 tells the loader to allocate nothing.
        if (photos::is_claimed_size_too_large(loaded_width, loaded_height)) {
            sniffer->refused_ = true;
            gdk_pixbuf_loader_set_size(loader, 0, 0);
            LOG_WARNING("Not reading %s: its size of %d by %d pixels is too large",
                        sniffer->file->get_parse_name().c_str(), width, height);
            return;
        }
        if (jpeg)
            gdk_pixbuf_loader_set_size(loader, static_cast<int>(loaded_width), static_cast<int>(loaded_height));
    });
}

void GdkSniffer::on_area_prepared(GdkPixbufLoader *loader, gpointer self) noexcept {
    ORV_GUARDED_VOID({
        auto *sniffer = static_cast<GdkSniffer *>(self);
        GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf == nullptr)
            return;
        DetectedPhotoInformation &detected = *sniffer->detected_;
        detected.colorspace = gdk_pixbuf_get_colorspace(pixbuf);
        detected.channels = gdk_pixbuf_get_n_channels(pixbuf);
        detected.bits_per_channel = gdk_pixbuf_get_bits_per_sample(pixbuf);
        GdkPixbufFormat *format = gdk_pixbuf_loader_get_format(loader);
        gchar *name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
        if (name != nullptr) {
            detected.format_name = name;
            detected.file_format = photo_file_format::from_pixbuf_name(name);
            g_free(name);
        } else {
            detected.format_name.reset();
            detected.file_format = PhotoFileFormat::UNKNOWN;
        }
        sniffer->area_prepared_ = true;
    });
}

std::shared_ptr<DetectedPhotoInformation> GdkSniffer::sniff() {
    CHECK_OR_RETURN_VAL(file, nullptr);
    detected_ = DetectedPhotoInformation::create();

    std::optional<Glib::Checksum> checksum;
    if (calc_md5)
        checksum.emplace(Glib::Checksum::CHECKSUM_MD5);

    // Metadata that cannot be read does not stop the sniff.
    if (metadata_read) {
        detected_->metadata = metadata_read;
    } else {
        detected_->metadata = PhotoMetadata::create();
        try {
            detected_->metadata->read_from_file(file);
        } catch (const Glib::Error &) {
            detected_->metadata.reset();
        }
    }

    if (calc_md5 && detected_->metadata) {
        const std::vector<guint8> exif = detected_->metadata->flatten_exif(false);
        if (!exif.empty())
            detected_->exif_md5 = md5_binary(exif.data(), exif.size());
        const std::vector<guint8> preview = detected_->metadata->flatten_exif_preview();
        if (!preview.empty())
            detected_->thumbnail_md5 = md5_binary(preview.data(), preview.size());
    }

    // With the checksum the whole file is read once in large blocks, shared by the
    // checksum and the loader; without it only the start is read.
    const size_t chunk_size = calc_md5 ? 65536 : 8192;
    std::vector<guint8> buffer(chunk_size);
    std::future<void> closing;
    Glib::RefPtr<Gio::FileInputStream> stream = file->read();
    // The loader is made once the first block is read: where that block tells
    // which loader a loader without a type would choose, that one is made at
    // once, without asking GIO for every loader's types.
    gssize count = stream->read(buffer.data(), chunk_size);
    LoaderHolder loader(count > 0 ? photos::loader_type_for_leading_bytes(buffer.data(), static_cast<size_t>(count))
                                  : nullptr);
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(&GdkSniffer::on_size_prepared), this);
    g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(&GdkSniffer::on_area_prepared), this);
    for (bool first = true;; first = false) {
        if (!first)
            count = stream->read(buffer.data(), chunk_size);
        if (count <= 0)
            break;
        if (checksum)
            checksum->update(buffer.data(), static_cast<gsize>(count));
        if (!(size_ready_ && area_prepared_)) {
            GError *error = nullptr;
            if (!gdk_pixbuf_loader_write(loader.get(), buffer.data(), static_cast<gsize>(count), &error)) {
                loader.mark_closed();
                if (!refused_)
                    Glib::Error::throw_exception(error);
                g_error_free(error);
            }
        }
        if (refused_)
            break;
        if (size_ready_ && area_prepared_) {
            if (!calc_md5)
                break;
            // The loader has what the record needs; it closes while the
            // checksum reads on to the end of the file.
            if (!closing.valid())
                closing = loader.close_in_background(this);
        }
    }

    loader.close();
    if (closing.valid())
        closing.wait();
    stream->close();

    if (refused_)
        return nullptr;
    if (checksum)
        detected_->md5 = checksum->get_string();
    return detected_;
}

std::shared_ptr<PhotoFileInterrogator> PhotoFileInterrogator::create(const Glib::RefPtr<Gio::File> &file,
                                                                     PhotoFileSnifferOptions options) {
    return std::shared_ptr<PhotoFileInterrogator>(new PhotoFileInterrogator(file, options));
}

void PhotoFileInterrogator::interrogate() {
    CHECK_OR_RETURN(file_);
    detected_.reset();
    for (PhotoFileFormat format : photo_file_format::get_supported()) {
        std::shared_ptr<PhotoFileSniffer> sniffer = photo_file_format::create_sniffer(format, file_, options_);
        if (!sniffer)
            continue;
        sniffer->set_metadata_read(metadata_read_);
        std::shared_ptr<DetectedPhotoInformation> detected = sniffer->sniff();
        if (!detected)
            continue;
        if (detected->file_format != format)
            g_error("%s:%d: assertion failed: detected.file_format == file_format", LOG_PREFIX, __LINE__);
        detected_ = std::move(detected);
        return;
    }
}
