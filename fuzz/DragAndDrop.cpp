// The serialised ids of dragged media as dropped data: photo ids, and the atoms of
// media source ids looked up in a registry that holds one photo and one video.
// The media found travel again and must come back as the same media.
#include <gdk/gdk.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DropNames.h"
#include "FuzzSupport.h"
#include "MediaDataRepresentation.h"
#include "db/PhotoTable.h"
#include "util/DragAndDrop.h"

namespace {

class DroppedMedia : public MediaSource {
public:
    DroppedMedia(std::string type, int64_t id) : type_(std::move(type)), id_(id) {}
    Glib::RefPtr<Gio::File> get_file() const override { return Gio::File::create_for_path("/nonexistent/media"); }
    std::string get_typename() const override { return type_; }
    int64_t get_instance_id() const override { return id_; }
    std::string get_source_id() const override {
        return type_ == "thumb" ? PhotoID::upgrade_photo_id_to_source_id(PhotoID(id_)) : DataSource::get_source_id();
    }
    std::string get_name() const override { return get_source_id(); }
    std::string to_string() const override { return get_source_id(); }

private:
    std::string type_;
    int64_t id_;
};

// The media of one type name, found by their source ids.
class Library : public MediaSourceCollection {
public:
    static std::shared_ptr<Library> create(const std::string &type) {
        return std::shared_ptr<Library>(new Library(type));
    }
    bool holds_type_of_source(const DataSource &) const override { return true; }
    std::string get_typename() const override { return type_; }
    std::shared_ptr<MediaSource> fetch_by_source_id(const std::string &source_id) const override {
        auto it = media.find(source_id);
        return it == media.end() ? nullptr : it->second;
    }
    std::map<std::string, std::shared_ptr<MediaSource>> media;

private:
    explicit Library(const std::string &type)
        : MediaSourceCollection(type, [](const DataSource &s) { return s.get_instance_id(); }), type_(type) {}
    std::string type_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    // Atoms first, so that their handles are the same in every run (and in the
    // program that wrote the seeds).
    orvfuzz::intern_drop_names();

    MediaCollectionRegistry::init();
    for (const auto &[type, id] : {std::pair<std::string, int64_t>{"thumb", 1}, {"video", 2}}) {
        auto library = Library::create(type);
        auto media = std::make_shared<DroppedMedia>(type, id);
        library->media[media->get_source_id()] = media;
        MediaCollectionRegistry::get_instance()->register_collection(library);
        // The registry keeps the collections; the collections keep their media.
        static std::vector<std::shared_ptr<Library>> keep;
        keep.push_back(library);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto ids = unserialize_photo_ids(data, size);
    if (ids.has_value() != (size >= 8) || (ids && ids->size() != size / 8))
        std::abort();

    const auto media = unserialize_media_sources(data, size);
    if (!media)
        return 0;
    for (const auto &source : *media) {
        if (!source)
            std::abort();
    }
    const std::vector<uint8_t> again = serialize_media_sources(*media);
    const auto back = unserialize_media_sources(again.data(), again.size());
    if (media->empty() ? back.has_value() : (!back || *back != *media))
        std::abort();
    return 0;
}
