// What a views plug-in reaches of the library: the persons of the face store
// and their faces, square thumbnails of faces and photos, the groups of
// duplicate photos and the photos without a date, and the changes a view may
// make (person names, merges and deletions; trashing, dating and opening
// photos). Trashing and dating run as undoable commands of the main window.
//
// One host serves one views pluggable, in the settings domain "views"; it keeps
// nothing of its own, and every call runs on the main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/StandardHostInterface.h"
#include "plugins/ViewInterfaces.h"

class LibraryViewHost : public PluginsStandardHostInterface, public VespViewsHostInterface {
public:
    static constexpr const char CONFIG_DOMAIN[] = "views";

    // Null, with a critical, without a pluggable.
    static std::shared_ptr<LibraryViewHost> create(const std::shared_ptr<VespPluggable> &pluggable);
    ~LibraryViewHost() override;

    // The visible persons with at least one face as they stand: named ones by
    // name regardless of case, unnamed ones last, ties by id. Starts grouping new
    // faces into persons in the background unless a run is going; a run that gave
    // faces to persons ends with the face indexer's "changed", and a failure is
    // logged.
    std::vector<std::shared_ptr<VespViewsPersonSummary>> get_people() override;
    std::vector<int64_t> get_person_photo_ids(int64_t person_id) override;
    // The face's box made square about its centre on the photo's large thumbnail,
    // cut down to the part inside the image; none when nothing is left.
    Glib::RefPtr<Gdk::Pixbuf> get_face_thumbnail(int64_t face_id, int size) override;
    // Trashed photos give theirs too.
    Glib::RefPtr<Gdk::Pixbuf> get_photo_thumbnail(int64_t photo_id, int size) override;
    // Each of the three announces the face indexer's "changed" when it is stored,
    // and only logs a warning when the catalogue refuses it.
    void rename_person(int64_t person_id, const std::string &name) override;
    void merge_people(int64_t kept_person_id, int64_t merged_person_id) override;
    void delete_person(int64_t person_id) override;
    void open_photo(int64_t photo_id) override;
    // Photos of the library outside the trash sharing a preview checksum
    // ("preview" groups), then the rest sharing a file checksum ("exact" groups);
    // a photo is in one group at most.
    std::vector<std::shared_ptr<VespViewsDuplicateGroup>> get_duplicate_groups() override;
    // The photos of the library among the ids, each once, into the trash as one
    // command; nothing at all when there is none.
    void trash_photos(const std::vector<int64_t> &photo_ids) override;
    // The photos outside the trash without an exposure time, each proposed its
    // file's modification time, or the one the catalogue stored when the file
    // cannot be asked.
    std::vector<std::shared_ptr<VespViewsUndatedPhoto>> get_undated_photos() override;
    // The pairs of id and time whose photo is in the library, as one "Set Photo
    // Date" command.
    void set_photo_dates(const std::vector<int64_t> &photo_ids, const std::vector<int64_t> &times) override;

private:
    explicit LibraryViewHost(const std::shared_ptr<VespPluggable> &pluggable);
};
