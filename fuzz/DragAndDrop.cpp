// The serialised ids of dragged media as dropped data: photo ids, and the atoms of
// media source ids looked up in a registry that holds one photo and one video.
// The media found travel again and must come back as the same media.
#include <gdk/gdk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../tests/support/TestMedia.h"
#include "DropNames.h"
#include "FuzzSupport.h"
#include "MediaDataRepresentation.h"
#include "util/DragAndDrop.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    orvfuzz::init();
    // Atoms first, so that their handles are the same in every run (and in the
    // program that wrote the seeds).
    orvfuzz::intern_drop_names();

    MediaCollectionRegistry::init();
    // The registry keeps the collections; the collections keep their media.
    for (const auto &[type, id] : {std::pair<std::string, int64_t>{"thumb", 1}, {"video", 2}}) {
        auto library = mediatest::TestMediaCollection::create(type);
        library->add(mediatest::TestMedia::create(id, orvfuzz::temp_dir() + "/media", ImportID(), type));
        MediaCollectionRegistry::get_instance()->register_collection(library);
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
