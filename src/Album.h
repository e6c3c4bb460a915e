// Albums: named, user-made sets of photos and videos. An Album keeps its catalogue
// row, its members as views and as a set of source ids (one membership row each),
// and picks its newest members as covers. album_global is the plain registry of
// all albums by id and by name; albums keep trashed and offline members and lose
// only destroyed ones.
#pragma once

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "MediaDataRepresentation.h"
#include "MediaMembers.h"
#include "core/ThumbnailSource.h"
#include "core/ViewCollection.h"
#include "db/AlbumTable.h"

class Album;
class AlbumCollection;

extern std::shared_ptr<AlbumCollection> &album_global;

class Album : public ThumbnailSource, public MediaMembers {
public:
    static constexpr const char TYPENAME[] = "album";
    using InitMonitor = std::function<void(uint64_t, uint64_t)>;

    // Members are looked up in the main collections, then in their trash cans and
    // offline bins; ids of rows the library did not load stay members; only ids
    // that name no row are dropped (and the memberships rewritten). Nullptr when
    // that rewrite fails other than fatally.
    static std::shared_ptr<Album> create(AlbumRow row, const std::optional<std::vector<std::string>> &source_ids);
    ~Album() override;

    static void init(const InitMonitor &monitor = nullptr);
    static void terminate();

    static std::optional<std::string> prep_album_name(const std::string &name);
    static unsigned hash_name_string(const std::string &name);
    static bool equal_name_strings(const std::string &a, const std::string &b);
    static int compare_names(const std::shared_ptr<Album> &a, const std::shared_ptr<Album> &b);
    static std::vector<std::string> source_ids_of(const DataSourceList &sources);

    AlbumID get_album_id() const { return row_.album_id; }
    int64_t get_time_created() const { return row_.time_created; }
    std::string get_name_collation_key() const;
    bool rename(const std::string &name);
    std::vector<std::string> get_source_ids() const;
    // At most count members, newest first; among equal times the first visited first.
    MediaSourceList get_cover_sources(int count) const;
    std::shared_ptr<MediaSource> get_cover_source() const;

    std::string get_name() const override { return row_.name; }
    std::string to_string() const override;
    std::string get_typename() const override { return TYPENAME; }
    int64_t get_instance_id() const override { return row_.album_id.id; }
    void destroy() override;
    Glib::RefPtr<Gdk::Pixbuf> get_thumbnail(int scale) override;
    Glib::RefPtr<Gdk::Pixbuf> create_thumbnail(int scale) override;
    PhotoFileFormat get_preferred_thumbnail_format() const override;

    sigc::signal<void()> &signal_renamed() { return renamed_; }
    sigc::signal<void()> &signal_contents_changed() { return contents_changed_; }

private:
    explicit Album(AlbumRow row);
    bool construct(const std::optional<std::vector<std::string>> &source_ids);
    void disconnect_handlers();
    void on_media_views_contents_altered(const DataObjectList *added, const DataObjectList *removed);
    void on_sources_destroyed(const DataObjectList &sources);
    void on_media_altered(const AlterationMap &items);

    AlbumRow row_;
    mutable std::optional<std::string> name_collation_key_;
    bool being_destroyed_ = false;
    std::vector<sigc::connection> connections_;
    sigc::signal<void()> renamed_;
    sigc::signal<void()> contents_changed_;
};

class AlbumCollection {
public:
    static std::shared_ptr<AlbumCollection> create();

    std::vector<std::shared_ptr<Album>> get_all() const;
    std::shared_ptr<Album> fetch(AlbumID album_id) const;
    std::shared_ptr<Album> fetch_by_name(const std::string &name) const;
    bool exists(const std::string &name) const;
    // None for a name that cleans to none or is taken.
    std::shared_ptr<Album> create_album(const std::string &name, const std::optional<std::vector<std::string>> &ids,
                                        int64_t time_created = 0);
    // The registered album of that id as it is, or the album stored again under it.
    std::shared_ptr<Album> restore(AlbumID album_id, const std::string &name, const std::vector<std::string> &ids,
                                   int64_t time_created);
    bool destroy(AlbumID album_id);
    void add_loaded(const std::shared_ptr<Album> &album);
    void notify_renamed(const std::shared_ptr<Album> &album, const std::string &old_name);

    sigc::signal<void(const std::shared_ptr<Album> &)> &signal_album_added() { return album_added_; }
    sigc::signal<void(const std::shared_ptr<Album> &)> &signal_album_removed() { return album_removed_; }
    sigc::signal<void(const std::shared_ptr<Album> &, const std::string &)> &signal_album_renamed() {
        return album_renamed_;
    }

private:
    struct NameHash {
        size_t operator()(const std::string &name) const { return Album::hash_name_string(name); }
    };
    struct NameEqual {
        bool operator()(const std::string &a, const std::string &b) const { return Album::equal_name_strings(a, b); }
    };

    AlbumCollection() = default;
    void add_album(const std::shared_ptr<Album> &album);

    std::unordered_map<std::string, std::shared_ptr<Album>> albums_;
    std::unordered_map<std::string, std::shared_ptr<Album>, NameHash, NameEqual> album_names_;
    sigc::signal<void(const std::shared_ptr<Album> &)> album_added_;
    sigc::signal<void(const std::shared_ptr<Album> &)> album_removed_;
    sigc::signal<void(const std::shared_ptr<Album> &, const std::string &)> album_renamed_;
};
