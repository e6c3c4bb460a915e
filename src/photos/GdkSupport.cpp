#include "photos/GdkSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Debug.h"
#include "photos/PhotoMetadata.h"

namespace {

// gdk-pixbuf's list of installed formats, freed with the list.
class FormatList {
public:
    FormatList() : list_(gdk_pixbuf_get_formats()) {}
    ~FormatList() { g_slist_free(list_); }
    FormatList(const FormatList &) = delete;
    FormatList &operator=(const FormatList &) = delete;

    // The first format whose name satisfies pred, or none.
    template <typename Pred> GdkPixbufFormat *find(Pred pred) const {
        for (GSList *item = list_; item != nullptr; item = item->next) {
            auto *format = static_cast<GdkPixbufFormat *>(item->data);
            gchar *name = gdk_pixbuf_format_get_name(format);
            const bool match = name != nullptr && pred(std::string(name));
            g_free(name);
            if (match)
                return format;
        }
        return nullptr;
    }

private:
    GSList *list_;
};

std::string format_name(GdkPixbufFormat *format) {
    gchar *name = gdk_pixbuf_format_get_name(format);
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

} // namespace

namespace photos {

std::optional<std::string> find_pixbuf_format_name(const std::vector<std::string> &names) {
    FormatList formats;
    GdkPixbufFormat *found = formats.find(
        [&names](const std::string &name) { return std::find(names.begin(), names.end(), name) != names.end(); });
    if (found == nullptr)
        return std::nullopt;
    return format_name(found);
}

bool is_pixbuf_format_available(const std::vector<std::string> &names) {
    return find_pixbuf_format_name(names).has_value();
}

bool is_pixbuf_format_writable(const std::vector<std::string> &names) {
    const std::optional<std::string> name = find_pixbuf_format_name(names);
    if (!name)
        return false;
    FormatList formats;
    GdkPixbufFormat *format = formats.find([&name](const std::string &n) { return n == *name; });
    return format != nullptr && gdk_pixbuf_format_is_writable(format);
}

bool is_claimed_size_too_large(int64_t width, int64_t height) {
    return std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0) * 4 > MAX_LOADED_PIXEL_BYTES;
}

namespace {

struct SizeGuard {
    bool refused = false;
    int width = 0;
    int height = 0;
};

void refuse_large_size(GdkPixbufLoader *loader, int width, int height, gpointer data) noexcept {
    ORV_GUARDED_VOID({
        auto *guard = static_cast<SizeGuard *>(data);
        if (!is_claimed_size_too_large(width, height))
            return;
        guard->refused = true;
        guard->width = width;
        guard->height = height;
        // 0 by 0 tells the loader to allocate nothing.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    });
}

} // namespace

namespace {

// A loader that refuses a claimed size that is too large before its pixels are
// allocated; fed in pieces, then finished.
class GuardedLoader {
public:
    GuardedLoader() : loader_(gdk_pixbuf_loader_new()) {
        g_signal_connect(loader_, "size-prepared", G_CALLBACK(refuse_large_size), &guard_);
    }
    ~GuardedLoader() {
        g_signal_handlers_disconnect_by_data(loader_, &guard_);
        // A loader given nothing or refused still wants to be closed.
        if (!closed_)
            gdk_pixbuf_loader_close(loader_, nullptr);
        g_object_unref(loader_);
        if (error_ != nullptr)
            g_error_free(error_);
    }
    GuardedLoader(const GuardedLoader &) = delete;
    GuardedLoader &operator=(const GuardedLoader &) = delete;

    // False once the loader failed or refused the size: more bytes change nothing.
    bool write(const guint8 *bytes, size_t length) {
        if (length == 0)
            return !failed();
        if (!gdk_pixbuf_loader_write(loader_, bytes, length, &error_)) {
            // A failed write has closed the loader already; closing again only complains.
            closed_ = true;
            return false;
        }
        return !guard_.refused;
    }

    Glib::RefPtr<Gdk::Pixbuf> finish() {
        if (!closed_) {
            closed_ = true;
            gdk_pixbuf_loader_close(loader_, error_ == nullptr ? &error_ : nullptr);
        }
        if (guard_.refused) {
            gchar *msg = g_strdup_printf("Not decoding an image of %d by %d pixels: it is too large", guard_.width,
                                         guard_.height);
            const Glib::ustring text = msg;
            g_free(msg);
            throw Gdk::PixbufError(Gdk::PixbufError::INSUFFICIENT_MEMORY, text);
        }
        if (error_ != nullptr) {
            GError *error = error_;
            error_ = nullptr;
            Glib::Error::throw_exception(error);
        }
        GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader_);
        if (pixbuf == nullptr)
            throw Gdk::PixbufError(Gdk::PixbufError::FAILED, "The image was not decoded");
        return Glib::wrap(pixbuf, true);
    }

private:
    bool failed() const { return error_ != nullptr || guard_.refused; }

    GdkPixbufLoader *loader_;
    SizeGuard guard_;
    GError *error_ = nullptr;
    bool closed_ = false;
};

} // namespace

Glib::RefPtr<Gdk::Pixbuf> decode_image_bytes(const guint8 *bytes, size_t length) {
    GuardedLoader loader;
    loader.write(bytes, length);
    return loader.finish();
}

Glib::RefPtr<Gdk::Pixbuf> decode_image_stream(const Glib::RefPtr<Gio::InputStream> &stream) {
    CHECK_OR_RETURN_VAL(stream, Glib::RefPtr<Gdk::Pixbuf>());
    GuardedLoader loader;
    std::vector<guint8> buffer(64 * 1024);
    for (;;) {
        const gssize n = stream->read(buffer.data(), buffer.size());
        if (n <= 0 || !loader.write(buffer.data(), static_cast<size_t>(n)))
            break;
    }
    return loader.finish();
}

namespace {

// Whether "jpeg" is the only enabled loader that takes GIO's JPEG type: a loader
// without a type then takes it for any image GIO finds to be a JPEG, in whatever
// order it tries the loaders. Asked once; the loaders do not change while the
// process runs.
bool jpeg_loader_alone_takes_jpeg() {
    static const bool alone = [] {
        gchar *jpeg_type = g_content_type_from_mime_type("image/jpeg");
        if (jpeg_type == nullptr)
            return false;
        int takers = 0;
        bool jpeg_takes = false;
        GSList *formats = gdk_pixbuf_get_formats();
        for (GSList *item = formats; item != nullptr; item = item->next) {
            auto *format = static_cast<GdkPixbufFormat *>(item->data);
            if (gdk_pixbuf_format_is_disabled(format))
                continue;
            gchar **mime_types = gdk_pixbuf_format_get_mime_types(format);
            bool takes = false;
            for (gchar **mime = mime_types; mime != nullptr && *mime != nullptr && !takes; mime++) {
                gchar *type = g_content_type_from_mime_type(*mime);
                takes = type != nullptr && g_content_type_equals(type, jpeg_type);
                g_free(type);
            }
            g_strfreev(mime_types);
            if (takes) {
                takers++;
                jpeg_takes = jpeg_takes || format_name(format) == "jpeg";
            }
        }
        g_slist_free(formats);
        g_free(jpeg_type);
        return takers == 1 && jpeg_takes;
    }();
    return alone;
}

} // namespace

namespace {

bool starts_as_jpeg(const guint8 *bytes, size_t length) {
    return bytes != nullptr && length >= LOADER_SNIFF_LENGTH && bytes[0] == 0xff && bytes[1] == 0xd8 &&
           bytes[2] == 0xff;
}

bool guessed_as_jpeg(const guint8 *bytes) {
    gchar *type = g_content_type_guess(nullptr, bytes, LOADER_SNIFF_LENGTH, nullptr);
    const bool jpeg = type != nullptr && std::strcmp(type, "image/jpeg") == 0;
    g_free(type);
    return jpeg;
}

// The first half of the SHA-256 of the bytes an answer depends on.
using LeadingDigest = std::array<guint8, 16>;

LeadingDigest digest_of(const guint8 *bytes) {
    guint8 full[32];
    gsize length = sizeof full;
    GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, bytes, LOADER_SNIFF_LENGTH);
    g_checksum_get_digest(checksum, full, &length);
    g_checksum_free(checksum);
    LeadingDigest digest;
    std::memcpy(digest.data(), full, digest.size());
    return digest;
}

struct DigestHash {
    size_t operator()(const LeadingDigest &digest) const {
        size_t hash;
        std::memcpy(&hash, digest.data(), sizeof hash);
        return hash;
    }
};

// The answers kept ahead, each taken by its one use; never destroyed.
class KeptLoaderTypes {
public:
    static KeptLoaderTypes &get() {
        static auto *kept = new KeptLoaderTypes();
        return *kept;
    }

    void keep(const LeadingDigest &digest, bool jpeg) {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t number = next_++;
        answers_[digest] = Answer{jpeg, number};
        order_.emplace_back(digest, number);
        while (order_.size() > KEPT_LOADER_TYPES) {
            // Only the answer this entry kept goes; a newer one for the same bytes stays.
            auto found = answers_.find(order_.front().first);
            if (found != answers_.end() && found->second.number == order_.front().second)
                answers_.erase(found);
            order_.pop_front();
        }
    }

    std::optional<bool> take(const LeadingDigest &digest) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = answers_.find(digest);
        if (found == answers_.end())
            return std::nullopt;
        const bool jpeg = found->second.jpeg;
        answers_.erase(found);
        return jpeg;
    }

private:
    struct Answer {
        bool jpeg;
        uint64_t number;
    };
    std::mutex mutex_;
    std::unordered_map<LeadingDigest, Answer, DigestHash> answers_;
    // Oldest first, with the number of the answer each kept.
    std::deque<std::pair<LeadingDigest, uint64_t>> order_;
    uint64_t next_ = 0;
};

} // namespace

const char *loader_type_for_leading_bytes(const guint8 *bytes, size_t length) {
    // Only what starts as a JPEG is asked about at all.
    if (!starts_as_jpeg(bytes, length) || !jpeg_loader_alone_takes_jpeg())
        return nullptr;
    std::optional<bool> jpeg = KeptLoaderTypes::get().take(digest_of(bytes));
    if (!jpeg)
        jpeg = guessed_as_jpeg(bytes);
    return *jpeg ? "jpeg" : nullptr;
}

void keep_loader_type_for_leading_bytes(const guint8 *bytes, size_t length) {
    if (!starts_as_jpeg(bytes, length) || !jpeg_loader_alone_takes_jpeg())
        return;
    KeptLoaderTypes::get().keep(digest_of(bytes), guessed_as_jpeg(bytes));
}

void save_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const std::string &path, const std::string &name,
                 const std::vector<std::pair<std::string, std::string>> &options) {
    CHECK_OR_RETURN(pixbuf);
    std::vector<char *> keys;
    std::vector<char *> values;
    for (const auto &[key, value] : options) {
        keys.push_back(const_cast<char *>(key.c_str()));
        values.push_back(const_cast<char *>(value.c_str()));
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    GError *error = nullptr;
    if (!gdk_pixbuf_savev(pixbuf->gobj(), path.c_str(), name.c_str(), keys.data(), values.data(), &error))
        Glib::Error::throw_exception(error);
}

void save_with_quality(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const std::string &path, const std::string &name,
                       JpegQuality quality) {
    CHECK_OR_RETURN(pixbuf);
    bool takes_quality = false;
    {
        FormatList formats;
        GdkPixbufFormat *format = formats.find([&name](const std::string &n) { return n == name; });
        takes_quality = format != nullptr && gdk_pixbuf_format_is_save_option_supported(format, "quality");
    }
    if (takes_quality)
        save_pixbuf(pixbuf, path, name, {{"quality", jpeg_quality::get_pct_text(quality)}});
    else
        save_pixbuf(pixbuf, path, name, {});
}

} // namespace photos

std::shared_ptr<GdkReader> GdkReader::create(const std::string &filepath, PhotoFileFormat file_format) {
    return std::shared_ptr<GdkReader>(new GdkReader(filepath, file_format));
}

std::shared_ptr<PhotoMetadata> GdkReader::read_metadata() {
    return read_metadata_of_format();
}

Glib::RefPtr<Gdk::Pixbuf> GdkReader::unscaled_read() {
    return Gdk::Pixbuf::create_from_file(get_filepath());
}

Glib::RefPtr<Gdk::Pixbuf> GdkReader::scaled_read(Dimensions /*full*/, Dimensions scaled) {
    return Gdk::Pixbuf::create_from_file(get_filepath(), scaled.width, scaled.height, false);
}

namespace {

// The size a JPEG of that size decodes at for the size asked for: the smallest
// eighth, quarter or half (sides rounded up) that still covers it.
Dimensions jpeg_reduced_size(Dimensions full, Dimensions scaled) {
    Dimensions reduced = full;
    for (int denom = 2; denom <= 8; denom *= 2) {
        const Dimensions next((full.width + denom - 1) / denom, (full.height + denom - 1) / denom);
        if (next.width < scaled.width || next.height < scaled.height)
            break;
        reduced = next;
    }
    return reduced;
}

// Feeding a file to gdk-pixbuf by its name has the loader ask GIO what kind of
// file it is, and GIO answers one thread at a time: with every import thread
// decoding, the question costs more than a small photo's decode. A file already
// known to be a JPEG goes straight to the loader of the "jpeg" module, with the
// same steps the loader takes for a file given by name (the size asked for once
// the header is read, the whole file fed, the loader's own scaling at the end).
// Any failure answers none, and the caller reads the file by name as before, so
// that errors and their messages stay what they were.
class JpegLoad {
public:
    // Reads the header only when size is none (0 by 0 is asked: nothing is
    // allocated), else decodes at exactly that size.
    JpegLoad(const std::string &path, std::optional<Dimensions> size) : size_(size) {
        GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
        if (loader == nullptr)
            return;
        g_signal_connect(loader, "size-prepared", G_CALLBACK(&JpegLoad::on_size_prepared), this);
        bool ok = false;
        if (FILE *file = std::fopen(path.c_str(), "rb")) {
            std::vector<guchar> buffer(65536);
            ok = true;
            while (ok && !(header_only() && announced_)) {
                const size_t count = std::fread(buffer.data(), 1, buffer.size(), file);
                if (count == 0) {
                    ok = std::ferror(file) == 0;
                    break;
                }
                ok = gdk_pixbuf_loader_write(loader, buffer.data(), count, nullptr);
            }
            std::fclose(file);
        }
        // A failed write has closed the loader already; closing again only complains.
        if (ok)
            ok = gdk_pixbuf_loader_close(loader, nullptr) || header_only();
        g_signal_handlers_disconnect_by_data(loader, this);
        if (ok && !header_only()) {
            if (GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
                pixbuf_ = Glib::wrap(pixbuf, true);
        }
        g_object_unref(loader);
    }

    // The size the header announced, or none.
    std::optional<Dimensions> announced() const { return announced_; }
    // The decoded image, or none.
    Glib::RefPtr<Gdk::Pixbuf> pixbuf() const { return pixbuf_; }

private:
    bool header_only() const { return !size_; }

    static void on_size_prepared(GdkPixbufLoader *loader, int width, int height, gpointer data) noexcept {
        ORV_GUARDED_VOID({
            auto *self = static_cast<JpegLoad *>(data);
            if (width <= 0 || height <= 0)
                return;
            self->announced_ = Dimensions(width, height);
            if (self->size_)
                gdk_pixbuf_loader_set_size(loader, std::max(self->size_->width, 1), std::max(self->size_->height, 1));
            else
                gdk_pixbuf_loader_set_size(loader, 0, 0);
        });
    }

    std::optional<Dimensions> size_;
    std::optional<Dimensions> announced_;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf_;
};

} // namespace

Glib::RefPtr<Gdk::Pixbuf> GdkReader::jpeg_scaled_read(Dimensions full, Dimensions scaled) {
    if (Glib::RefPtr<Gdk::Pixbuf> pixbuf = JpegLoad(get_filepath(), scaled).pixbuf())
        return pixbuf;
    return scaled_read(full, scaled);
}

void GdkReader::scaled_reads(Dimensions full, const std::vector<Dimensions> &scaled, const ScaledDelivery &deliver) {
    // The loader reduces by the file's own size, which may differ from the one the
    // caller knows: the size the loader announced, when the caller has it, else
    // the header read here.
    if (get_file_format() != PhotoFileFormat::JFIF) {
        PhotoFileReader::scaled_reads(full, scaled, deliver);
        return;
    }
    std::optional<Dimensions> header = get_announced_size();
    if (!header || header->width <= 0 || header->height <= 0)
        header = JpegLoad(get_filepath(), std::nullopt).announced();
    if (!header) {
        // Not read as a JPEG: the loader is left to find out what it is.
        int width = 0, height = 0;
        if (gdk_pixbuf_get_file_info(get_filepath().c_str(), &width, &height) != nullptr)
            header = Dimensions(width, height);
    }
    if (!header || header->width <= 0 || header->height <= 0) {
        PhotoFileReader::scaled_reads(full, scaled, deliver);
        return;
    }
    const Dimensions file_dim = *header;
    for (size_t i = 0; i < scaled.size(); i++) {
        const Dimensions reduced = jpeg_reduced_size(file_dim, scaled[i]);
        // The next size shares this decode only when it needs the same one.
        if (i + 1 >= scaled.size() || jpeg_reduced_size(file_dim, scaled[i + 1]) != reduced) {
            deliver(i, jpeg_scaled_read(full, scaled[i]));
            continue;
        }
        // Asked for exactly its reduced size, the loader decodes there and scales nothing.
        Glib::RefPtr<Gdk::Pixbuf> decoded = jpeg_scaled_read(full, reduced);
        const bool as_expected =
            decoded && decoded->get_width() == reduced.width && decoded->get_height() == reduced.height;
        for (; i < scaled.size() && jpeg_reduced_size(file_dim, scaled[i]) == reduced; i++) {
            if (!as_expected) // the file changed under us: read as asked
                deliver(i, jpeg_scaled_read(full, scaled[i]));
            else if (scaled[i] == reduced)
                deliver(i, decoded);
            else
                deliver(i, decoded->scale_simple(scaled[i].width, scaled[i].height, Gdk::INTERP_BILINEAR));
        }
        i--;
    }
}
