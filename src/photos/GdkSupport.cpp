#include "photos/GdkSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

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
    // The metadata library picks its parser by the file's content, whatever the
    // reader's format: a video or a PostScript file named .jpg would reach parsers
    // of its own that are not made for hostile files. Only a file whose bytes are
    // of the reader's format is handed over.
    const Glib::RefPtr<Gio::File> file = get_file();
    const PhotoFileFormat format = get_file_format();
    PhotoFileFormatDriver *driver = photo_file_format::get_driver(format);
    bool of_format = false;
    try {
        of_format = driver != nullptr && driver->has_signature(file);
    } catch (const Glib::Error &err) {
        throw Glib::Error(PhotoMetadata::get_error_domain(), 0,
                          "Unable to read the metadata of " + get_filepath() + ": " + err.what().raw());
    }
    if (!of_format) {
        throw Glib::Error(PhotoMetadata::get_error_domain(), 0,
                          "Not reading the metadata of " + get_filepath() + ": it is not a file of the format " +
                              photo_file_format::get_name(format));
    }

    std::shared_ptr<PhotoMetadata> metadata = PhotoMetadata::create();
    metadata->read_from_file(file);
    return metadata;
}

Glib::RefPtr<Gdk::Pixbuf> GdkReader::unscaled_read() {
    return Gdk::Pixbuf::create_from_file(get_filepath());
}

Glib::RefPtr<Gdk::Pixbuf> GdkReader::scaled_read(Dimensions /*full*/, Dimensions scaled) {
    return Gdk::Pixbuf::create_from_file(get_filepath(), scaled.width, scaled.height, false);
}
