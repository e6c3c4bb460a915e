// The plug-in interface of library views: a module offers one pluggable per view,
// whose descriptor makes the view's widget on a host interface through which the
// view reads and changes the library (people found by face analysis, duplicate
// photos, photos without a date), and the small records those answers come in.
//
// The host never asks a views pluggable for its interface version. Everything
// here is called on the main thread.
#pragma once

#include <gdkmm/pixbuf.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/AnalysisInterfaces.h"
#include "plugins/CoreInterfaces.h"

namespace Gtk {
class Widget;
}

// Which controls of the search bar a view's page offers.
enum class VespViewsSearchCapabilities : int32_t {
    NONE = 0,
    TEXT = 1,
    FLAG = 2,
    MEDIA = 4,
    RATING = 8,
    ALL = 0x7fffffff,
};

constexpr VespViewsSearchCapabilities operator|(VespViewsSearchCapabilities a, VespViewsSearchCapabilities b) {
    return static_cast<VespViewsSearchCapabilities>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
constexpr VespViewsSearchCapabilities operator&(VespViewsSearchCapabilities a, VespViewsSearchCapabilities b) {
    return static_cast<VespViewsSearchCapabilities>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}

namespace VespViewsSearchCapabilitiesNames {
// "none", "text", ...; null for a combination.
const char *nick(VespViewsSearchCapabilities value);
} // namespace VespViewsSearchCapabilitiesNames

// One person.
class VespViewsPersonSummary {
public:
    static std::shared_ptr<VespViewsPersonSummary> create(int64_t id, const std::optional<std::string> &name,
                                                          int64_t cover_face_id, int32_t face_count);
    virtual ~VespViewsPersonSummary();

    int64_t get_id() const { return id_; }
    const std::optional<std::string> &get_name() const { return name_; }
    int64_t get_cover_face_id() const { return cover_face_id_; }
    int32_t get_face_count() const { return face_count_; }

private:
    VespViewsPersonSummary(int64_t id, std::optional<std::string> name, int64_t cover_face_id, int32_t face_count);

    int64_t id_;
    std::optional<std::string> name_;
    int64_t cover_face_id_;
    int32_t face_count_;
};

// One photo of a group of copies.
class VespViewsDuplicatePhoto {
public:
    // Null, with a critical, without a path.
    static std::shared_ptr<VespViewsDuplicatePhoto> create(int64_t id, const std::optional<std::string> &title,
                                                           const char *path, int64_t filesize, int64_t time_created);
    virtual ~VespViewsDuplicatePhoto();

    int64_t get_id() const { return id_; }
    const std::optional<std::string> &get_title() const { return title_; }
    const std::string &get_path() const { return path_; }
    // In bytes.
    int64_t get_filesize() const { return filesize_; }
    // Seconds (the host gives the time the photo was added).
    int64_t get_time_created() const { return time_created_; }

private:
    VespViewsDuplicatePhoto(int64_t id, std::optional<std::string> title, std::string path, int64_t filesize,
                            int64_t time_created);

    int64_t id_;
    std::optional<std::string> title_;
    std::string path_;
    int64_t filesize_;
    int64_t time_created_;
};

// One photo without a capture date.
class VespViewsUndatedPhoto {
public:
    // Null, with a critical, without a path.
    static std::shared_ptr<VespViewsUndatedPhoto> create(int64_t id, const std::optional<std::string> &title,
                                                         const char *path, int64_t file_timestamp);
    virtual ~VespViewsUndatedPhoto();

    int64_t get_id() const { return id_; }
    const std::optional<std::string> &get_title() const { return title_; }
    const std::string &get_path() const { return path_; }
    // Seconds, proposed as its date (the host gives the file's modification time).
    int64_t get_file_timestamp() const { return file_timestamp_; }

private:
    VespViewsUndatedPhoto(int64_t id, std::optional<std::string> title, std::string path, int64_t file_timestamp);

    int64_t id_;
    std::optional<std::string> title_;
    std::string path_;
    int64_t file_timestamp_;
};

using VespViewsDuplicatePhotos = std::vector<std::shared_ptr<VespViewsDuplicatePhoto>>;

// Photos that are copies of each other.
class VespViewsDuplicateGroup {
public:
    // Null, with a critical, without a kind or hash. The group keeps its own list,
    // holding its own reference on every photo.
    static std::shared_ptr<VespViewsDuplicateGroup> create(const char *kind, const char *hash,
                                                           const VespViewsDuplicatePhotos &photos);
    virtual ~VespViewsDuplicateGroup();

    // How the copies were matched: the host says "exact" (same contents) or
    // "preview" (same preview image).
    const std::string &get_kind() const { return kind_; }
    const std::string &get_hash() const { return hash_; }
    // The group's own list; empty for a group made with none.
    const VespViewsDuplicatePhotos &get_photos() const { return photos_; }

private:
    VespViewsDuplicateGroup(std::string kind, std::string hash, VespViewsDuplicatePhotos photos);

    std::string kind_;
    std::string hash_;
    VespViewsDuplicatePhotos photos_;
};

// What the library offers a view, beside the settings and module file of every
// host interface. Ids are catalogue ids; the lists returned are the caller's.
// A slot an implementation leaves alone answers nothing and does nothing.
class VespViewsHostInterface : public virtual VespHostInterface {
public:
    ~VespViewsHostInterface() override;

    // The persons that have at least one face.
    virtual std::vector<std::shared_ptr<VespViewsPersonSummary>> get_people() { return {}; }
    // The photos holding faces of the person.
    virtual std::vector<int64_t> get_person_photo_ids(int64_t /*person_id*/) { return {}; }
    // A square image of size × size pixels showing the face, or null.
    virtual Glib::RefPtr<Gdk::Pixbuf> get_face_thumbnail(int64_t /*face_id*/, int /*size*/) { return {}; }
    // A square of size × size pixels cut from the middle of the photo's thumbnail,
    // or null.
    virtual Glib::RefPtr<Gdk::Pixbuf> get_photo_thumbnail(int64_t /*photo_id*/, int /*size*/) { return {}; }
    virtual void rename_person(int64_t /*person_id*/, const std::string & /*name*/) {}
    // The second person's faces move to the first, and the second goes.
    virtual void merge_people(int64_t /*kept_person_id*/, int64_t /*merged_person_id*/) {}
    // The person is forgotten; its faces stay, marked as ignored.
    virtual void delete_person(int64_t /*person_id*/) {}
    // The library window shows the photo.
    virtual void open_photo(int64_t /*photo_id*/) {}
    virtual std::vector<std::shared_ptr<VespViewsDuplicateGroup>> get_duplicate_groups() { return {}; }
    // Into the library's trash, as one undoable command.
    virtual void trash_photos(const std::vector<int64_t> & /*photo_ids*/) {}
    virtual std::vector<std::shared_ptr<VespViewsUndatedPhoto>> get_undated_photos() { return {}; }
    // Gives each photo the time (seconds) at the same place, as one undoable
    // command; nothing when the lengths differ or are 0.
    virtual void set_photo_dates(const std::vector<int64_t> & /*photo_ids*/, const std::vector<int64_t> & /*times*/) {}

    VESP_RESERVED_SLOTS(views_host_interface)
};

// The factory of one view.
class VespViewsDescriptor : public virtual VespPluggable {
public:
    ~VespViewsDescriptor() override;

    // The sidebar entry's name and the page's title.
    virtual std::string get_view_name() { return {}; }
    // A themed icon name for the sidebar entry, or none.
    virtual std::optional<std::string> get_view_icon_name() { return std::nullopt; }
    // What the enabled analysers must be able to produce for the view to be
    // offered; NONE asks nothing.
    virtual VespMediaAnalysisCapabilities get_required_capabilities() { return VespMediaAnalysisCapabilities::NONE; }
    virtual VespViewsSearchCapabilities get_search_capabilities() { return VespViewsSearchCapabilities::NONE; }
    // The view, built on the host it is given, or null. The caller owns the
    // widget: it packs it as a managed child or deletes it.
    virtual Gtk::Widget *create_view_widget(const std::shared_ptr<VespViewsHostInterface> & /*host*/) {
        return nullptr;
    }

    VESP_RESERVED_SLOTS(views_descriptor)
};
