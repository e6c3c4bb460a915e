// The "Albums" sidebar section: its root opens the directory of all albums and
// makes a new album of media dropped on it; below it one entry per album sorted
// by name, which renames, deletes and fills its album through undoable commands
// and opens the album's page.
#pragma once

#include <giomm/icon.h>
#include <sigc++/connection.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sidebar/Branch.h"
#include "sidebar/Entry.h"

class Album;

class AlbumsMasterDirectoryEntry : public SidebarSimplePageEntry,
                                   public SidebarExpandableEntry,
                                   public SidebarInternalDropTargetEntry {
public:
    static std::shared_ptr<AlbumsMasterDirectoryEntry> create();
    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_open_icon() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_closed_icon() override;
    // A new album of the media, named by the user.
    bool internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) override;

protected:
    AlbumsMasterDirectoryEntry() = default;
    Page *create_page() override;
};

class AlbumsSidebarEntry : public SidebarSimplePageEntry,
                           public SidebarRenameableEntry,
                           public SidebarDestroyableEntry,
                           public SidebarInternalDropTargetEntry {
public:
    static std::shared_ptr<AlbumsSidebarEntry> create(const std::shared_ptr<Album> &album);
    const std::shared_ptr<Album> &for_album() const { return album_; }

    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;
    // Another album's name shows why nothing changes; the album's own name or a
    // name that cleans to nothing changes nothing.
    void rename(const std::string &new_name) override;
    void destroy_source() override;
    // The media join the album in one undoable command.
    bool internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) override;

protected:
    Page *create_page() override;

private:
    explicit AlbumsSidebarEntry(const std::shared_ptr<Album> &album) : album_(album) {}
    std::shared_ptr<Album> album_;
};

class AlbumsBranch : public SidebarBranch {
public:
    // The unit's icons.
    static void init();
    static void terminate();
    static Glib::RefPtr<Gio::Icon> get_albums_icon();
    static Glib::RefPtr<Gio::Icon> get_albums_open_icon();
    static Glib::RefPtr<Gio::Icon> get_albums_closed_icon();
    static Glib::RefPtr<Gio::Icon> get_album_icon();

    static std::shared_ptr<AlbumsBranch> create();
    ~AlbumsBranch() override;

    std::shared_ptr<AlbumsMasterDirectoryEntry> get_master_entry() const;
    std::shared_ptr<AlbumsSidebarEntry> get_entry_for_album(const std::shared_ptr<Album> &album) const;
    static int comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b);

private:
    AlbumsBranch();
    void add_album(const std::shared_ptr<Album> &album);
    void on_album_removed(const std::shared_ptr<Album> &album);
    void on_album_renamed(const std::shared_ptr<Album> &album);

    std::unordered_map<const Album *, std::shared_ptr<AlbumsSidebarEntry>> entry_map_;
    std::vector<sigc::connection> connections_;
};
