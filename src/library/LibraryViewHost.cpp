/*
 * Answers a views plug-in's questions by looking rows up in the face, person and photo tables and
 * matching them with the loaded photos behind library_photo_global. Reads hand back fresh summary
 * objects or scaled pixbufs, and an id that leads nowhere gives an empty result, not an error.
 * Person changes go straight to the person table through change_people(), which tells the face
 * indexer's listeners on success. Trashing and dating photos go through execute() to the window's
 * command manager instead. The photo collection and the window are looked up again on each call,
 * since either may be absent.
 */
#include "library/LibraryViewHost.h"

#include <giomm/file.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Debug.h"
#include "Photo.h"
#include "analysis/FaceClusterer.h"
#include "analysis/FaceIndexer.h"
#include "db/DatabaseTable.h"
#include "db/FaceTable.h"
#include "db/PersonTable.h"
#include "db/PhotoTable.h"
#include "library/LibraryWindow.h"
#include "util/File.h"

static constexpr const char LOG_PREFIX[] = "LibraryViewHost";

namespace {

// The photo of the library itself (neither trashed nor offline), or null.
std::shared_ptr<LibraryPhoto> library_photo(int64_t photo_id) {
    // The collection pointer is null while no library is loaded; the id then counts as unknown.
    return library_photo_global ? library_photo_global->fetch(PhotoID(photo_id)) : nullptr;
}

// The library's photo, or the trashed one, or null.
std::shared_ptr<LibraryPhoto> library_or_trashed_photo(int64_t photo_id) {
    // The live collection is asked first, so the trashcan is searched only for ids it does not
    // hold.
    if (std::shared_ptr<LibraryPhoto> photo = library_photo(photo_id))
        return photo;
    if (!library_photo_global || !library_photo_global->get_trashcan())
        return nullptr;
    // The trashcan look-up is cast down to a photo, and a source of another kind comes out as
    // null, like an id that is not there.
    return std::dynamic_pointer_cast<LibraryPhoto>(library_photo_global->get_trashcan()->get_by_id(photo_id));
}

// The photo's stored thumbnail of the scale, or null when there is none.
Glib::RefPtr<Gdk::Pixbuf> thumbnail_of(LibraryPhoto &photo, int scale) {
    // Only Glib errors count as "no thumbnail"; an exception of another type passes on to the
    // caller.
    try {
        return photo.get_thumbnail(scale);
    } catch (const Glib::Error &) {
        return {};
    }
}

// The square (left, top, side) of the image scaled to size × size.
Glib::RefPtr<Gdk::Pixbuf> scaled_square(const Glib::RefPtr<Gdk::Pixbuf> &image, int left, int top, int side, int size) {
    // The sub-pixbuf shares its pixels with the image and must lie wholly inside it, so callers
    // cut the square to the image first. Scaling makes a new pixbuf, which no longer depends on
    // the thumbnail.
    Glib::RefPtr<Gdk::Pixbuf> square = Gdk::Pixbuf::create_subpixbuf(image, left, top, side, side);
    return square ? square->scale_simple(size, size, Gdk::INTERP_BILINEAR) : square;
}

// The views get one form of "no title": an empty string in the catalogue becomes nullopt too.
std::optional<std::string> unless_empty(const std::optional<std::string> &text) {
    return text && !text->empty() ? text : std::nullopt;
}

// Runs the command on the main window's command manager, where the user can undo it.
void execute(const std::shared_ptr<Command> &command) {
    if (std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager())
        manager->execute(command);
}

// Runs a change of the person table: the face indexer announces it when it is
// stored, and a refusal is only logged with the message.
template <typename Change> void change_people(const char *failure, Change &&change) {
    // The change runs inside the try and the signal is sent after it, so a refused change leaves
    // the views undisturbed. Errors other than DatabaseError are not caught here.
    try {
        change();
    } catch (const DatabaseError &err) {
        LOG_WARNING("%s: %s", failure, err.what().c_str());
        return;
    }
    AnalysisFaceIndexer::get_instance()->signal_changed().emit();
}

} // namespace

std::shared_ptr<LibraryViewHost> LibraryViewHost::create(const std::shared_ptr<VespPluggable> &pluggable) {
    CHECK_OR_RETURN_VAL(pluggable != NULL, nullptr);
    // The constructor is private, which std::make_shared could not call, hence the plain new.
    return std::shared_ptr<LibraryViewHost>(new LibraryViewHost(pluggable));
}

LibraryViewHost::LibraryViewHost(const std::shared_ptr<VespPluggable> &pluggable)
    : PluginsStandardHostInterface(pluggable, CONFIG_DOMAIN) {}

LibraryViewHost::~LibraryViewHost() = default;

std::vector<std::shared_ptr<VespViewsPersonSummary>> LibraryViewHost::get_people() {
    // The clustering runs in the background, so the people are listed as they
    // stand; once a run has given faces to persons, the face indexer's "changed"
    // tells the views to ask again.
    AnalysisFaceClusterer::start_background_recluster([](const AnalysisFaceClusterer::Outcome &outcome) {
        // The callback captures nothing, so it does not matter whether this host still exists when
        // the run ends. A run that changed no person sends no signal; otherwise views that answer
        // "changed" by calling get_people() would start run after run.
        if (outcome.error)
            LOG_WARNING("Unable to cluster faces: %s", outcome.error->what().c_str());
        if (outcome.persons_changed)
            AnalysisFaceIndexer::get_instance()->signal_changed().emit();
    });
    std::vector<std::shared_ptr<VespViewsPersonSummary>> people;
    // The table lists them in the order the views show: by name regardless of
    // case, unnamed ones last, ties by id.
    for (const std::shared_ptr<PersonRow> &row : PersonTable::get_instance()->get_all(false)) {
        // A person whose faces have all gone stays in the table but is left out of the list.
        if (row->face_count > 0)
            people.push_back(VespViewsPersonSummary::create(row->id, row->name, row->cover_face_id, row->face_count));
    }
    return people;
}

std::vector<int64_t> LibraryViewHost::get_person_photo_ids(int64_t person_id) {
    return FaceTable::get_instance()->get_photo_ids_for_person(person_id);
}

Glib::RefPtr<Gdk::Pixbuf> LibraryViewHost::get_face_thumbnail(int64_t face_id, int size) {
    CHECK_OR_RETURN_VAL(size > 0, Glib::RefPtr<Gdk::Pixbuf>());
    std::shared_ptr<FaceRow> face = FaceTable::get_instance()->get(face_id);
    if (!face)
        return {};
    std::shared_ptr<LibraryPhoto> photo = library_photo(face->photo_id);
    if (!photo)
        return {};
    // The face is cut from the 360 scale whatever size was asked for, because the box covers just
    // a part of the picture and a thumbnail of the asked size would leave few pixels for it.
    Glib::RefPtr<Gdk::Pixbuf> thumbnail = thumbnail_of(*photo, 360);
    if (!thumbnail)
        return {};
    const int width = thumbnail->get_width();
    const int height = thumbnail->get_height();
    // The box is stored as fractions of the picture. On a 360 × 240 thumbnail, x 0.5, y 0.25,
    // width 0.125 and height 0.25 give left 180, top 60 and a box of 45 × 60.
    int left = static_cast<int>(face->x * width);
    int top = static_cast<int>(face->y * height);
    const int box_width = static_cast<int>(face->width * width);
    const int box_height = static_cast<int>(face->height * height);
    // The longer edge becomes the side and the shorter one is widened evenly: the 45 × 60 box gets
    // side 60, and left moves from 180 to 180 - 15 / 2 = 173. The clamps to 0 come before the side
    // is limited, since the room to the right and below depends on the final corner.
    int side = std::max(box_width, box_height);
    left = std::max(0, left - (side - box_width) / 2);
    top = std::max(0, top - (side - box_height) / 2);
    side = std::min({side, width - left, height - top});
    // A box that starts at or beyond the right or bottom edge leaves no room, and one without
    // extent has no side.
    if (side <= 0)
        return {};
    return scaled_square(thumbnail, left, top, side, size);
}

Glib::RefPtr<Gdk::Pixbuf> LibraryViewHost::get_photo_thumbnail(int64_t photo_id, int size) {
    CHECK_OR_RETURN_VAL(size > 0, Glib::RefPtr<Gdk::Pixbuf>());
    std::shared_ptr<LibraryPhoto> photo = library_or_trashed_photo(photo_id);
    if (!photo)
        return {};
    Glib::RefPtr<Gdk::Pixbuf> thumbnail = thumbnail_of(*photo, size);
    if (!thumbnail)
        return {};
    const int width = thumbnail->get_width();
    const int height = thumbnail->get_height();
    // The largest centred square is taken: 360 × 240 gives side 240 at left 60, top 0.
    const int side = std::min(width, height);
    return scaled_square(thumbnail, (width - side) / 2, (height - side) / 2, side, size);
}

void LibraryViewHost::rename_person(int64_t person_id, const std::string &name) {
    // An empty name is passed on as a present but empty value, not as nullopt.
    change_people("Unable to rename person",
                  [&] { PersonTable::get_instance()->rename(person_id, std::optional<std::string>(name)); });
}

void LibraryViewHost::merge_people(int64_t kept_person_id, int64_t merged_person_id) {
    change_people("Unable to merge people",
                  [&] { PersonTable::get_instance()->merge(kept_person_id, merged_person_id); });
}

void LibraryViewHost::delete_person(int64_t person_id) {
    change_people("Unable to forget person", [&] { PersonTable::get_instance()->delete_person(person_id, false); });
}

void LibraryViewHost::open_photo(int64_t photo_id) {
    // Without a library window there is nowhere to show the photo and the call does nothing.
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->open_photo_by_id(photo_id);
}

std::vector<std::shared_ptr<VespViewsDuplicateGroup>> LibraryViewHost::get_duplicate_groups() {
    // Keyed by the checksum text; the lists keep the catalogue's order of rows.
    std::map<std::string, VespViewsDuplicatePhotos> exact;
    // A photo can stand in both maps at once; the claimed set below settles which group gets it.
    std::map<std::string, VespViewsDuplicatePhotos> preview;
    for (const PhotoRow &row : PhotoTable::get_instance()->get_all()) {
        // Rows whose photo is not in the live collection are passed over, so trashed and offline
        // photos form no groups.
        std::shared_ptr<LibraryPhoto> photo = library_photo(row.photo_id.id);
        if (!photo || photo->is_trashed())
            continue;
        std::shared_ptr<VespViewsDuplicatePhoto> duplicate =
            VespViewsDuplicatePhoto::create(row.photo_id.id, unless_empty(row.title), row.master.filepath.c_str(),
                                            row.master.filesize, row.time_created);
        if (row.md5 && !row.md5->empty())
            exact[*row.md5].push_back(duplicate);
        if (row.thumbnail_md5 && !row.thumbnail_md5->empty())
            preview[*row.thumbnail_md5].push_back(duplicate);
    }

    // Ids already placed in a group. With 1, 2 and 3 sharing a preview checksum and 3 and 4 a file
    // checksum, the preview group takes 1, 2 and 3; photo 4 is then alone under its checksum and
    // gets no group.
    std::unordered_set<int64_t> claimed;
    std::vector<std::shared_ptr<VespViewsDuplicateGroup>> groups;
    // A photo goes to the first group it qualifies for: preview groups first.
    auto append_groups = [&](const char *kind, const std::map<std::string, VespViewsDuplicatePhotos> &map) {
        for (const auto &[hash, photos] : map) {
            VespViewsDuplicatePhotos unclaimed;
            for (const std::shared_ptr<VespViewsDuplicatePhoto> &photo : photos) {
                if (!claimed.contains(photo->get_id()))
                    unclaimed.push_back(photo);
            }
            // Photos are claimed only once a group really forms, so a lone photo of a preview
            // checksum stays free for the exact groups.
            if (unclaimed.size() < 2)
                continue;
            for (const std::shared_ptr<VespViewsDuplicatePhoto> &photo : unclaimed)
                claimed.insert(photo->get_id());
            groups.push_back(VespViewsDuplicateGroup::create(kind, hash.c_str(), unclaimed));
        }
    };
    // The order of these two calls is the precedence between the kinds. Within a kind the groups
    // follow the order of the checksum text.
    append_groups("preview", preview);
    append_groups("exact", exact);
    return groups;
}

void LibraryViewHost::trash_photos(const std::vector<int64_t> &photo_ids) {
    std::vector<std::shared_ptr<MediaSource>> photos;
    std::set<int64_t> seen;
    for (int64_t id : photo_ids) {
        std::shared_ptr<LibraryPhoto> photo = library_photo(id);
        // An id named twice trashes its photo once.
        if (photo && !photo->is_trashed() && seen.insert(id).second)
            photos.push_back(photo);
    }
    if (!photos.empty())
        execute(TrashUntrashPhotosCommand::create(photos, true));
}

std::vector<std::shared_ptr<VespViewsUndatedPhoto>> LibraryViewHost::get_undated_photos() {
    std::vector<std::shared_ptr<VespViewsUndatedPhoto>> undated;
    for (const PhotoRow &row : PhotoTable::get_instance()->get_undated()) {
        // The flags of the row are enough here, so the photo object need not be loaded.
        if (LibraryPhoto::is_trashed_flags(row.flags))
            continue;
        // The stored time is the starting value, and it stays for a row without a path as well.
        int64_t timestamp = row.master.timestamp;
        if (!row.master.filepath.empty()) {
            try {
                timestamp = query_file_modified(Gio::File::create_for_path(row.master.filepath)).tv_sec;
            } catch (const Glib::Error &) {
                // A file that cannot be asked keeps the time the catalogue stored.
            }
        }
        undated.push_back(VespViewsUndatedPhoto::create(row.photo_id.id, unless_empty(row.title),
                                                        row.master.filepath.c_str(), timestamp));
    }
    return undated;
}

void LibraryViewHost::set_photo_dates(const std::vector<int64_t> &photo_ids, const std::vector<int64_t> &times) {
    // The lists are matched by index, so lists of different lengths cannot be paired and nothing
    // is changed.
    if (photo_ids.empty() || photo_ids.size() != times.size())
        return;
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    std::vector<int64_t> kept_times;
    for (size_t i = 0; i < photo_ids.size(); i++) {
        std::shared_ptr<LibraryPhoto> photo = library_photo(photo_ids[i]);
        if (!photo || photo->is_trashed())
            continue;
        // Both lists grow together. A skipped photo drops its time too, which keeps index i of one
        // list belonging to index i of the other.
        photos.push_back(std::move(photo));
        kept_times.push_back(times[i]);
    }
    if (!photos.empty())
        execute(SetPhotoDatesCommand::create(photos, kept_times));
}
