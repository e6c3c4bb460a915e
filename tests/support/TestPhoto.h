// A real photo over a catalogue row for tests and benchmarks: everything the photo
// model does is its own. What only the library's photos add gives the plainest
// answer: trash and offline state are the photo's flag bits, thumbnails and
// previews are renderings, no user metadata is kept, and the metadata handed over
// after a reimport is recorded.
#pragma once

#include <gdkmm/pixbuf.h>

#include <memory>
#include <vector>

#include "Photo.h"
#include "util/Shared.h"

namespace mediatest {

class TestPhoto : public Photo {
public:
    // The photo and its reference count in one allocation.
    static std::shared_ptr<TestPhoto> create(const PhotoRow &row) { return make_shared_protected<TestPhoto>(row); }

    Glib::RefPtr<Gdk::Pixbuf> get_thumbnail(int scale) override { return create_thumbnail(scale); }
    Glib::RefPtr<Gdk::Pixbuf> get_preview_pixbuf(const Scaling &scaling) override { return get_pixbuf(scaling); }
    bool is_trashed() const override { return is_flag_set(FLAG_TRASHED); }
    void trash() override { add_flags(FLAG_TRASHED); }
    void untrash() override { remove_flags(FLAG_TRASHED); }
    bool is_offline() const override { return is_flag_set(FLAG_OFFLINE); }
    void mark_offline() override { add_flags(FLAG_OFFLINE); }
    void mark_online() override { remove_flags(FLAG_OFFLINE); }

    bool has_user_generated_metadata() override { return false; }
    void set_user_metadata_for_export(PhotoMetadata &) override {}
    void apply_user_metadata_for_reimport(const std::shared_ptr<PhotoMetadata> &metadata) override {
        reimport_metadata.push_back(metadata);
    }

    // What each reimport handed over, in order.
    std::vector<std::shared_ptr<PhotoMetadata>> reimport_metadata;

protected:
    explicit TestPhoto(const PhotoRow &row) : Photo(row) {}
};

} // namespace mediatest
