/*
 * Shows the media of one album and turns the page's menu choices into commands on that album.
 * post_init fills the view by mirroring the album's sources, each wrapped by create_thumbnail, and
 * listens for renames; the destructor undoes both. update_actions builds the action texts from the
 * album's name and the selection, so it runs again after a rename. Deleting and removing media go
 * through the command manager, while renaming is handed to the library window's sidebar.
 */
#include "albums/AlbumPage.h"

#include "Album.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Resources.h"
#include "core/ViewCollection.h"
#include "library/LibraryWindow.h"

static constexpr const char LOG_PREFIX[] = "AlbumPage";

AlbumsAlbumPage *AlbumsAlbumPage::create(const std::shared_ptr<Album> &album) {
    CHECK_OR_RETURN_VAL(album != nullptr, nullptr);
    return Page::create<AlbumsAlbumPage>(album);
}

AlbumsAlbumPage::AlbumsAlbumPage(const std::shared_ptr<Album> &album)
    : CollectionPage(album->get_name()), album_(album) {}

AlbumsAlbumPage::~AlbumsAlbumPage() {
    // The rename handler and the thumbnail factory both capture this as a raw pointer, so both
    // links must end before the page is gone.
    renamed_.disconnect();
    get_view()->halt_mirroring();
}

void AlbumsAlbumPage::post_init() {
    CollectionPage::post_init();
    album_->mirror_sources(get_view(),
                           [this](const std::shared_ptr<DataSource> &source) { return create_thumbnail(source); });
    // The name appears in the page title and in all three action texts, so both are rebuilt. The
    // signal brings no counts, so they are read from the view.
    renamed_ = album_->signal_renamed().connect([this] {
        set_page_name(album_->get_name());
        update_actions(get_view()->get_selected_count(), get_view()->get_count());
    });
    init_page_context_menu("/AlbumContextMenu");
}

void AlbumsAlbumPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    CollectionPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("albums.ui");
}

std::vector<ActionEntry> AlbumsAlbumPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = CollectionPage::init_collect_action_entries();
    // The texts that users see come from update_actions, because they contain the album's name and
    // the selected count.
    entries.push_back({"RenameAlbum", "", "translatable", "", "", [this] { on_rename_album(); }});
    entries.push_back({"DeleteAlbum", "", "translatable", "", "", [this] { on_delete_album(); }});
    entries.push_back({"RemoveFromAlbum", "", "translatable", "", "", [this] { on_remove_from_album(); }});
    return entries;
}

void AlbumsAlbumPage::update_actions(int selected_count, int count) {
    const std::string name = album_->get_name();
    set_action_details("RenameAlbum", Resources::rename_album_menu(name), Resources::rename_album_tooltip(name), true);
    set_action_details("DeleteAlbum", Resources::delete_album_menu(name),
                       Resources::delete_album_tooltip(name, album_->get_sources_count()), true);
    // Renaming and deleting concern the album itself and stay enabled with nothing selected;
    // removal needs at least one selected item.
    set_action_details("RemoveFromAlbum", Resources::remove_from_album_menu(name, selected_count),
                       Resources::remove_from_album_tooltip(name, selected_count), selected_count > 0);
    CollectionPage::update_actions(selected_count, count);
}

void AlbumsAlbumPage::on_rename_album() {
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->rename_album_in_sidebar(album_);
}

void AlbumsAlbumPage::on_delete_album() {
    if (dialogs::confirm_delete_album(*album_))
        get_command_manager()->execute(DeleteAlbumCommand::create(album_));
}

void AlbumsAlbumPage::on_remove_from_album() {
    // Returning here keeps a command with no sources out of the command manager.
    if (get_view()->get_selected_count() == 0)
        return;
    // The final false makes the command remove the sources; a drop on the album's sidebar entry
    // passes true to add them.
    get_command_manager()->execute(
        AlbumAddRemoveSourcesCommand::create(album_, Album::source_ids_of(get_view()->get_selected_sources()), false));
}

void AlbumsAlbumPage::get_config_photos_sort(bool &sort_order, int &sort_by) {
    Config::get_instance()->get_event_photos_sort(sort_order, sort_by);
}

void AlbumsAlbumPage::set_config_photos_sort(bool sort_order, int sort_by) {
    Config::get_instance()->set_event_photos_sort(sort_order, sort_by);
}
