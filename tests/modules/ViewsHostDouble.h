// A views host for the find-duplicates tests: it answers with the groups it was
// given and with a thumbnail per photo id, and records what it was asked to
// fetch, open and trash.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "plugins/ViewInterfaces.h"

namespace moduletest {

class ViewsHostDouble : public VespViewsHostInterface {
public:
    std::vector<std::shared_ptr<VespViewsDuplicateGroup>> get_duplicate_groups() override {
        group_requests++;
        return groups;
    }
    // size × size pixels of the colour thumbnail_colour(id); none for the ids in
    // without_thumbnail.
    Glib::RefPtr<Gdk::Pixbuf> get_photo_thumbnail(int64_t photo_id, int size) override {
        fetched.emplace_back(photo_id, size);
        if (without_thumbnail.count(photo_id))
            return {};
        Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, size, size);
        pixbuf->fill(thumbnail_colour(photo_id));
        return pixbuf;
    }
    void open_photo(int64_t photo_id) override { opened.push_back(photo_id); }
    void trash_photos(const std::vector<int64_t> &photo_ids) override { trashed.push_back(photo_ids); }

    // 0xRRGGBBAA of the thumbnail of a photo.
    static guint32 thumbnail_colour(int64_t photo_id) { return (static_cast<guint32>(photo_id) * 2654435761u) | 0xffu; }

    std::vector<std::shared_ptr<VespViewsDuplicateGroup>> groups;
    std::set<int64_t> without_thumbnail;
    int group_requests = 0;
    std::vector<std::pair<int64_t, int>> fetched;
    std::vector<int64_t> opened;
    std::vector<std::vector<int64_t>> trashed;
};

// A photo of a group, with a file size and time.
inline std::shared_ptr<VespViewsDuplicatePhoto> duplicate_photo(int64_t id, const std::optional<std::string> &title,
                                                                const std::string &path, int64_t filesize = 1000,
                                                                int64_t time_created = 1700000000) {
    return VespViewsDuplicatePhoto::create(id, title, path.c_str(), filesize, time_created);
}

} // namespace moduletest
