/*
 * Builds the albums section of the sidebar and keeps it in step with the global album collection.
 * AlbumsBranch::create adds an entry for each existing album, then follows the added, removed and
 * renamed signals; entry_map_ leads from an album to its entry. The entries don't change albums
 * themselves: a rename, delete or drop becomes a command, and the collection's signals then bring
 * the result back to the branch. The icons are shared by all entries and exist only between init
 * and terminate.
 */
#include "albums/AlbumsBranch.h"

#include <giomm/themedicon.h>
#include <glib/gi18n-lib.h>

#include "Album.h"
#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Resources.h"
#include "albums/AlbumPage.h"
#include "albums/AlbumsDirectoryPage.h"
#include "library/LibraryWindow.h"

static constexpr const char LOG_PREFIX[] = "AlbumsBranch";

namespace {
// Empty until AlbumsBranch::init runs and again after terminate, so an entry asked for its icon
// outside that span returns an empty reference.
Glib::RefPtr<Gio::Icon> albums_icon, albums_open_icon, albums_closed_icon, album_icon;

// Vectors of different shared_ptr types don't convert into each other, so the list is built
// element by element, each pointer being upcast.
DataSourceList as_sources(const std::vector<std::shared_ptr<MediaSource>> &media) {
    return DataSourceList(media.begin(), media.end());
}
} // namespace

// ---- The root ----

std::shared_ptr<AlbumsMasterDirectoryEntry> AlbumsMasterDirectoryEntry::create() {
    return std::shared_ptr<AlbumsMasterDirectoryEntry>(new AlbumsMasterDirectoryEntry());
}

std::string AlbumsMasterDirectoryEntry::get_sidebar_name() {
    return _("Albums");
}

Glib::RefPtr<Gio::Icon> AlbumsMasterDirectoryEntry::get_sidebar_icon() {
    return albums_icon;
}

Glib::RefPtr<Gio::Icon> AlbumsMasterDirectoryEntry::get_sidebar_open_icon() {
    return albums_open_icon;
}

Glib::RefPtr<Gio::Icon> AlbumsMasterDirectoryEntry::get_sidebar_closed_icon() {
    return albums_closed_icon;
}

Page *AlbumsMasterDirectoryEntry::create_page() {
    return AlbumsDirectoryPage::create();
}

bool AlbumsMasterDirectoryEntry::internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) {
    LibraryWindow *window = LibraryWindow::get_app();
    // Without a library window the drop is reported as not taken.
    return window != nullptr && window->create_album(media);
}

// ---- Album entries ----

std::shared_ptr<AlbumsSidebarEntry> AlbumsSidebarEntry::create(const std::shared_ptr<Album> &album) {
    CHECK_OR_RETURN_VAL(album != nullptr, nullptr);
    return std::shared_ptr<AlbumsSidebarEntry>(new AlbumsSidebarEntry(album));
}

std::string AlbumsSidebarEntry::get_sidebar_name() {
    return album_->get_name();
}

Glib::RefPtr<Gio::Icon> AlbumsSidebarEntry::get_sidebar_icon() {
    return album_icon;
}

Page *AlbumsSidebarEntry::create_page() {
    return AlbumsAlbumPage::create(album_);
}

void AlbumsSidebarEntry::rename(const std::string &new_name) {
    // The prepared name is used from here on, so the comparison, the duplicate check and the
    // command all see the same text.
    std::optional<std::string> prepped = Album::prep_album_name(new_name);
    // This test comes before the duplicate check; otherwise an album given its own name again
    // could be reported as clashing with itself.
    if (!prepped || *prepped == album_->get_name())
        return;
    if (album_global && album_global->exists(*prepped)) {
        AppWindow::error_message(Resources::rename_album_exists_message(*prepped));
        return;
    }
    AppWindow::get_command_manager()->execute(RenameAlbumCommand::create(album_, *prepped));
}

void AlbumsSidebarEntry::destroy_source() {
    if (dialogs::confirm_delete_album(*album_))
        AppWindow::get_command_manager()->execute(DeleteAlbumCommand::create(album_));
}

bool AlbumsSidebarEntry::internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) {
    // The final true makes the command add the sources instead of removing them.
    AppWindow::get_command_manager()->execute(
        AlbumAddRemoveSourcesCommand::create(album_, Album::source_ids_of(as_sources(media)), true));
    return true;
}

// ---- The branch ----

void AlbumsBranch::init() {
    albums_icon = Gio::ThemedIcon::create("folder");
    albums_open_icon = Gio::ThemedIcon::create("folder-open");
    albums_closed_icon = Gio::ThemedIcon::create("folder");
    album_icon = Gio::ThemedIcon::create("folder");
}

void AlbumsBranch::terminate() {
    albums_icon.reset();
    albums_open_icon.reset();
    albums_closed_icon.reset();
    album_icon.reset();
}

Glib::RefPtr<Gio::Icon> AlbumsBranch::get_albums_icon() {
    return albums_icon;
}

Glib::RefPtr<Gio::Icon> AlbumsBranch::get_albums_open_icon() {
    return albums_open_icon;
}

Glib::RefPtr<Gio::Icon> AlbumsBranch::get_albums_closed_icon() {
    return albums_closed_icon;
}

Glib::RefPtr<Gio::Icon> AlbumsBranch::get_album_icon() {
    return album_icon;
}

std::shared_ptr<AlbumsBranch> AlbumsBranch::create() {
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<AlbumsBranch> branch(new AlbumsBranch());
    branch->apply_options();
    if (album_global) {
        // The albums already present are added by hand, since the added signal only tells of later
        // ones.
        for (const auto &album : album_global->get_all())
            branch->add_album(album);
        // The handlers hold a raw pointer on purpose. A shared_ptr captured in a connection would
        // keep the branch alive, and the destructor that disconnects it would never run.
        AlbumsBranch *raw = branch.get();
        branch->connections_.push_back(album_global->signal_album_added().connect(
            [raw](const std::shared_ptr<Album> &album) { raw->add_album(album); }));
        branch->connections_.push_back(album_global->signal_album_removed().connect(
            [raw](const std::shared_ptr<Album> &album) { raw->on_album_removed(album); }));
        branch->connections_.push_back(album_global->signal_album_renamed().connect(
            [raw](const std::shared_ptr<Album> &album, const std::string &) { raw->on_album_renamed(album); }));
    }
    return branch;
}

AlbumsBranch::AlbumsBranch()
    : SidebarBranch(AlbumsMasterDirectoryEntry::create(),
                    SidebarBranchOptions::AUTO_OPEN_ON_NEW_CHILD | SidebarBranchOptions::STARTUP_EXPAND_TO_FIRST_CHILD,
                    &AlbumsBranch::comparator, nullptr) {}

// The handlers point at this branch without owning it, so none may stay connected after it is
// destroyed.
AlbumsBranch::~AlbumsBranch() {
    for (auto &connection : connections_)
        connection.disconnect();
}

// Orders the entries below the root by album name. Both arguments must be album entries; for
// anything else the check returns 0, which means equal.
int AlbumsBranch::comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    if (a == b)
        return 0;
    auto *first = dynamic_cast<AlbumsSidebarEntry *>(a.get());
    auto *second = dynamic_cast<AlbumsSidebarEntry *>(b.get());
    CHECK_OR_RETURN_VAL(first != nullptr && second != nullptr, 0);
    return Album::compare_names(first->for_album(), second->for_album());
}

std::shared_ptr<AlbumsMasterDirectoryEntry> AlbumsBranch::get_master_entry() const {
    return std::dynamic_pointer_cast<AlbumsMasterDirectoryEntry>(get_root());
}

// Returns null for an album that has no entry, so callers must test the result.
std::shared_ptr<AlbumsSidebarEntry> AlbumsBranch::get_entry_for_album(const std::shared_ptr<Album> &album) const {
    auto found = entry_map_.find(album.get());
    return found == entry_map_.end() ? nullptr : found->second;
}

// Expects an album that has no entry yet: a second call would replace the mapped entry while the
// first one stayed grafted, and on_album_removed would then prune only the newer.
void AlbumsBranch::add_album(const std::shared_ptr<Album> &album) {
    std::shared_ptr<AlbumsSidebarEntry> entry = AlbumsSidebarEntry::create(album);
    // The key is a bare address. It stays valid because the mapped entry holds a shared_ptr to the
    // same album.
    entry_map_[album.get()] = entry;
    graft(get_root(), entry);
}

void AlbumsBranch::on_album_removed(const std::shared_ptr<Album> &album) {
    auto found = entry_map_.find(album.get());
    ORV_ASSERT_TEXT(found != entry_map_.end(), "entry != null");
    // Erasing drops the map's reference and invalidates the iterator, so the entry is copied out
    // first to remain usable for prune.
    std::shared_ptr<AlbumsSidebarEntry> entry = found->second;
    entry_map_.erase(found);
    prune(entry);
}

void AlbumsBranch::on_album_renamed(const std::shared_ptr<Album> &album) {
    std::shared_ptr<AlbumsSidebarEntry> entry = get_entry_for_album(album);
    ORV_ASSERT_TEXT(entry != nullptr, "entry != null");
    // The album already has its new name here, so the name and the tooltip can be read from it
    // directly.
    entry->signal_sidebar_name_changed().emit(album->get_name());
    entry->signal_sidebar_tooltip_changed().emit(entry->get_sidebar_tooltip());
    // The position depends on the name, so the entry must be sorted again: with "Beach" and "City"
    // beside it, an entry renamed from "Alps" to "Zoo" moves from first to last.
    reorder(entry);
}
