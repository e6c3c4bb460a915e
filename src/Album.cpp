#include "Album.h"

#include <glib.h>

#include <algorithm>
#include <unordered_set>

#include "AppWindow.h"
#include "Debug.h"
#include "MediaInterfaces.h"
#include "Photo.h"
#include "VideoSupport.h"
#include "core/Alteration.h"
#include "core/ViewTypes.h"
#include "db/PhotoTable.h"
#include "db/VideoTable.h"
#include "photos/PhotoFileFormat.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "Album";

namespace {

constexpr int ALBUM_NAME_LIMIT = 1024;

std::shared_ptr<AlbumCollection> the_albums;

std::string id_text(int64_t id) {
    gchar *text = g_strdup_printf("%" G_GINT64_FORMAT, id);
    std::string result(text);
    g_free(text);
    return result;
}

std::shared_ptr<MediaSourceCollection> video_collection() {
    return video_global;
}

// Where an album member stands: the media (in its collection, trash can or
// offline bin), or none with whether its catalogue row exists all the same.
std::shared_ptr<MediaSource> find_member(const std::string &source_id, bool &row_exists) {
    row_exists = false;
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    std::optional<std::string> type_name = MediaCollectionRegistry::get_typename_from_source_id(source_id);
    if (!registry || !type_name)
        return nullptr;
    std::shared_ptr<MediaSourceCollection> collection = registry->get_collection(*type_name);
    if (!collection)
        return nullptr;
    if (std::shared_ptr<MediaSource> media = collection->fetch_by_source_id(source_id)) {
        row_exists = true;
        return media;
    }

    const size_t digits = *type_name == "thumb" ? type_name->size() : type_name->size() + 1;
    if (source_id.size() <= digits)
        return nullptr;
    const int64_t id = parse_int64(source_id.substr(digits), 16);
    for (const auto &tank : {collection->get_trashcan(), collection->get_offline_bin()}) {
        if (!tank)
            continue;
        if (auto media = std::dynamic_pointer_cast<MediaSource>(tank->get_by_id(id))) {
            row_exists = true;
            return media;
        }
    }
    // A row the library does not load (RAW, no driver) keeps its memberships.
    if (*type_name == "thumb")
        row_exists = PhotoTable::get_instance()->exists_by_id(id);
    else if (*type_name == "video")
        row_exists = VideoTable::get_instance()->exists_by_id(id);
    return nullptr;
}

} // namespace

std::shared_ptr<AlbumCollection> &album_global = the_albums;

// ---- Names ----

std::optional<std::string> Album::prep_album_name(const std::string &name) {
    return prepare_input_text(name, PrepareInputTextOptions::DEFAULT, ALBUM_NAME_LIMIT);
}

unsigned Album::hash_name_string(const std::string &name) {
    return string_collated_hash(name);
}

bool Album::equal_name_strings(const std::string &a, const std::string &b) {
    return string_collated_equals(a, b);
}

std::string Album::get_name_collation_key() const {
    if (!name_collation_key_)
        name_collation_key_ = utf8_collate_key(row_.name);
    return *name_collation_key_;
}

int Album::compare_names(const std::shared_ptr<Album> &a, const std::shared_ptr<Album> &b) {
    return string_precollated_compare(a->get_name(), a->get_name_collation_key(), b->get_name(),
                                      b->get_name_collation_key());
}

std::vector<std::string> Album::source_ids_of(const DataSourceList &sources) {
    std::vector<std::string> ids;
    ids.reserve(sources.size());
    for (const std::shared_ptr<DataSource> &source : sources)
        ids.push_back(source->get_source_id());
    return ids;
}

// ---- Album ----

Album::Album(AlbumRow row)
    : ThumbnailSource(-1), MediaMembers("ViewCollection for album " + id_text(row.album_id.id)), row_(std::move(row)) {}

Album::~Album() {
    disconnect_handlers();
}

std::shared_ptr<Album> Album::create(AlbumRow row, const std::optional<std::vector<std::string>> &source_ids) {
    std::shared_ptr<Album> album(new Album(std::move(row)));
    if (!album->construct(source_ids))
        return nullptr;
    return album;
}

bool Album::construct(const std::optional<std::vector<std::string>> &source_ids) {
    row_.source_ids = std::make_shared<std::unordered_set<std::string>>();
    if (source_ids)
        row_.source_ids->insert(source_ids->begin(), source_ids->end());

    MediaSourceList found;
    std::unordered_set<std::string> kept;
    for (const std::string &source_id : *row_.source_ids) {
        bool row_exists = false;
        if (std::shared_ptr<MediaSource> media = find_member(source_id, row_exists))
            found.push_back(media);
        if (row_exists)
            kept.insert(source_id);
    }
    // Before the membership handler is connected: nothing is written.
    members_.attach_many(found);

    if (kept.size() < row_.source_ids->size()) {
        *row_.source_ids = kept;
        try {
            AlbumTable::get_instance()->set_sources(row_.album_id, *row_.source_ids);
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        } catch (const Glib::Error &err) {
            LOG_CRITICAL("Unable to rewrite the members of %s: %s", to_string().c_str(), err.what().c_str());
            return false;
        }
    }

    std::weak_ptr<DataObject> weak = weak_from_this();
    auto self_of = [weak] { return std::static_pointer_cast<Album>(weak.lock()); };
    connections_.push_back(members_.get_views()->signal_contents_altered().connect(
        [self_of](const DataObjectList *added, const DataObjectList *removed) {
            if (auto album = self_of())
                album->on_media_views_contents_altered(added, removed);
        }));
    for (const std::shared_ptr<MediaSourceCollection> &collection :
         {std::static_pointer_cast<MediaSourceCollection>(library_photo_global), video_collection()}) {
        if (!collection)
            continue;
        connections_.push_back(collection->signal_items_destroyed().connect([self_of](const DataObjectList &sources) {
            if (auto album = self_of())
                album->on_sources_destroyed(sources);
        }));
        // Media destroyed in a trash can or an offline bin (emptying the trash) leave too.
        connections_.push_back(
            collection->signal_unlinked_destroyed().connect([self_of](const std::shared_ptr<DataSource> &source) {
                if (auto album = self_of())
                    album->on_sources_destroyed(DataObjectList{source});
            }));
        connections_.push_back(collection->signal_items_altered().connect([self_of](const AlterationMap &items) {
            if (auto album = self_of())
                album->on_media_altered(items);
        }));
    }
    return true;
}

void Album::disconnect_handlers() {
    for (sigc::connection &connection : connections_)
        connection.disconnect();
    connections_.clear();
}

std::string Album::to_string() const {
    return "Album " + row_.name + " (" + std::to_string(members_.get_count()) + " sources)";
}

void Album::on_media_views_contents_altered(const DataObjectList *added, const DataObjectList *removed) {
    if (added == nullptr && removed == nullptr)
        return;
    try {
        if (added != nullptr) {
            for (const std::shared_ptr<DataObject> &view : *added) {
                const std::string source_id = std::static_pointer_cast<DataView>(view)->get_source()->get_source_id();
                if (row_.source_ids->count(source_id) > 0)
                    continue;
                AlbumTable::get_instance()->add_source(row_.album_id, source_id);
                row_.source_ids->insert(source_id);
            }
        }
        if (removed != nullptr) {
            for (const std::shared_ptr<DataObject> &view : *removed) {
                const std::string source_id = std::static_pointer_cast<DataView>(view)->get_source()->get_source_id();
                if (row_.source_ids->count(source_id) == 0)
                    continue;
                AlbumTable::get_instance()->remove_source(row_.album_id, source_id);
                row_.source_ids->erase(source_id);
            }
        }
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    contents_changed_.emit();
}

void Album::on_sources_destroyed(const DataObjectList &sources) {
    detach_many(MediaViewSet::media_of(sources));
}

void Album::on_media_altered(const AlterationMap &items) {
    for (const auto &[object, alteration] : items) {
        auto media = std::dynamic_pointer_cast<MediaSource>(object);
        if (!media || !members_.contains(media))
            continue;
        if (alteration->has_subject("image") || alteration->has_detail("metadata", "orientation")) {
            contents_changed_.emit();
            return;
        }
    }
}

bool Album::rename(const std::string &name) {
    std::optional<std::string> cleaned = prep_album_name(name);
    if (!cleaned)
        return false;
    if (*cleaned == row_.name)
        return true;
    if (album_global && album_global->fetch_by_name(*cleaned))
        return false;
    try {
        AlbumTable::get_instance()->rename(row_.album_id, *cleaned);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to rename %s: %s", to_string().c_str(), err.what().c_str());
        return false;
    }
    const std::string old_name = row_.name;
    row_.name = *cleaned;
    name_collation_key_.reset();
    if (album_global)
        album_global->notify_renamed(std::static_pointer_cast<Album>(shared_from_this()), old_name);
    renamed_.emit();
    return true;
}

std::vector<std::string> Album::get_source_ids() const {
    return std::vector<std::string>(row_.source_ids->begin(), row_.source_ids->end());
}

MediaSourceList Album::get_cover_sources(int count) const {
    MediaSourceList covers;
    if (count <= 0)
        return covers;
    std::vector<int64_t> times;
    for (const std::shared_ptr<MediaSource> &media : get_sources()) {
        const int64_t time = get_effective_exposure_time(media);
        size_t at = 0;
        while (at < times.size() && times[at] >= time)
            ++at;
        covers.insert(covers.begin() + static_cast<std::ptrdiff_t>(at), media);
        times.insert(times.begin() + static_cast<std::ptrdiff_t>(at), time);
        if (covers.size() > static_cast<size_t>(count)) {
            covers.erase(covers.begin() + count);
            times.erase(times.begin() + count);
        }
    }
    return covers;
}

std::shared_ptr<MediaSource> Album::get_cover_source() const {
    MediaSourceList covers = get_cover_sources(1);
    return covers.empty() ? nullptr : covers.front();
}

Glib::RefPtr<Gdk::Pixbuf> Album::get_thumbnail(int scale) {
    std::shared_ptr<MediaSource> cover = get_cover_source();
    return cover ? cover->get_thumbnail(scale) : Glib::RefPtr<Gdk::Pixbuf>();
}

Glib::RefPtr<Gdk::Pixbuf> Album::create_thumbnail(int scale) {
    std::shared_ptr<MediaSource> cover = get_cover_source();
    return cover ? cover->create_thumbnail(scale) : Glib::RefPtr<Gdk::Pixbuf>();
}

PhotoFileFormat Album::get_preferred_thumbnail_format() const {
    std::shared_ptr<MediaSource> cover = get_cover_source();
    return cover ? cover->get_preferred_thumbnail_format() : photo_file_format::get_system_default_format();
}

void Album::destroy() {
    if (being_destroyed_)
        return;
    being_destroyed_ = true;

    disconnect_handlers();
    members_.get_views()->clear();
    try {
        AlbumTable::get_instance()->remove(row_.album_id);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to delete %s: %s", to_string().c_str(), err.what().c_str());
        return;
    }
    internal_mark_for_destroy();
    ThumbnailSource::destroy();
}

// ---- Start-up ----

void Album::init(const InitMonitor &monitor) {
    album_global = AlbumCollection::create();
    std::vector<AlbumRow> rows;
    std::unordered_map<std::string, std::unordered_set<std::string>> memberships;
    try {
        rows = AlbumTable::get_instance()->get_all_rows();
        memberships = AlbumTable::get_instance()->get_all_memberships();
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to load albums: %s", err.what().c_str());
        return;
    }
    const uint64_t count = rows.size();
    for (uint64_t i = 0; i < count; ++i) {
        std::vector<std::string> ids;
        auto it = memberships.find(id_text(rows[i].album_id.id));
        if (it != memberships.end())
            ids.assign(it->second.begin(), it->second.end());
        if (std::shared_ptr<Album> album = create(rows[i], ids))
            album_global->add_loaded(album);
        if (monitor)
            monitor(i, count);
    }
}

void Album::terminate() {}

// ---- The registry ----

std::shared_ptr<AlbumCollection> AlbumCollection::create() {
    return std::shared_ptr<AlbumCollection>(new AlbumCollection());
}

std::vector<std::shared_ptr<Album>> AlbumCollection::get_all() const {
    std::vector<std::shared_ptr<Album>> albums;
    albums.reserve(albums_.size());
    for (const auto &[id, album] : albums_)
        albums.push_back(album);
    return albums;
}

std::shared_ptr<Album> AlbumCollection::fetch(AlbumID album_id) const {
    auto it = albums_.find(id_text(album_id.id));
    return it == albums_.end() ? nullptr : it->second;
}

std::shared_ptr<Album> AlbumCollection::fetch_by_name(const std::string &name) const {
    auto it = album_names_.find(name);
    return it == album_names_.end() ? nullptr : it->second;
}

bool AlbumCollection::exists(const std::string &name) const {
    return album_names_.count(name) > 0;
}

void AlbumCollection::add_loaded(const std::shared_ptr<Album> &album) {
    CHECK_OR_RETURN(album != nullptr);
    albums_[id_text(album->get_album_id().id)] = album;
    album_names_[album->get_name()] = album;
}

void AlbumCollection::add_album(const std::shared_ptr<Album> &album) {
    add_loaded(album);
    album_added_.emit(album);
}

std::shared_ptr<Album> AlbumCollection::create_album(const std::string &name,
                                                     const std::optional<std::vector<std::string>> &ids,
                                                     int64_t time_created) {
    std::optional<std::string> cleaned = Album::prep_album_name(name);
    if (!cleaned || exists(*cleaned))
        return nullptr;
    AlbumRow row;
    try {
        row = AlbumTable::get_instance()->add(*cleaned, time_created);
        if (ids) {
            for (const std::string &source_id : *ids)
                AlbumTable::get_instance()->add_source(row.album_id, source_id);
        }
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to create album \"%s\": %s", cleaned->c_str(), err.what().c_str());
        return nullptr;
    }
    std::shared_ptr<Album> album = Album::create(row, ids);
    if (album)
        add_album(album);
    return album;
}

std::shared_ptr<Album> AlbumCollection::restore(AlbumID album_id, const std::string &name,
                                                const std::vector<std::string> &ids, int64_t time_created) {
    if (std::shared_ptr<Album> album = fetch(album_id))
        return album;
    std::optional<std::string> cleaned = Album::prep_album_name(name);
    if (!cleaned || exists(*cleaned))
        return nullptr;
    AlbumRow row;
    row.album_id = album_id;
    row.name = *cleaned;
    row.time_created = time_created;
    try {
        row = AlbumTable::get_instance()->create_from_row(row);
        for (const std::string &source_id : ids)
            AlbumTable::get_instance()->add_source(row.album_id, source_id);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to restore album \"%s\": %s", cleaned->c_str(), err.what().c_str());
        return nullptr;
    }
    std::shared_ptr<Album> album = Album::create(row, ids);
    if (album)
        add_album(album);
    return album;
}

bool AlbumCollection::destroy(AlbumID album_id) {
    std::shared_ptr<Album> album = fetch(album_id);
    if (!album)
        return false;
    const bool removed = albums_.erase(id_text(album_id.id)) > 0;
    ORV_ASSERT_TEXT(removed, "removed");
    album_names_.erase(album->get_name());
    album_removed_.emit(album);
    album->destroy();
    return true;
}

void AlbumCollection::notify_renamed(const std::shared_ptr<Album> &album, const std::string &old_name) {
    album_names_.erase(old_name);
    album_names_[album->get_name()] = album;
    album_renamed_.emit(album, old_name);
}
