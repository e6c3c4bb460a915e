/*
 * Shows all albums as tiles, each with a cover drawn from the album's media and a title with its
 * photo count. The page fills its view from the global album collection, follows that collection's
 * signals, and keeps tile_map_ as the way from an album to its tile. Each tile also listens to its
 * own album to renew title and cover, but builds the cover only while exposed. Menu actions work
 * on the single selected album and go through the command manager, and a text filter narrows the
 * tiles by name.
 */
#include "albums/AlbumsDirectoryPage.h"

#include <glib/gi18n-lib.h>

#include "Album.h"
#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "Debug.h"
#include "Dialogs.h"
#include "MediaDataRepresentation.h"
#include "Resources.h"
#include "core/ViewCollection.h"
#include "events/EventsDirectoryPage.h"
#include "library/LibraryWindow.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "AlbumsDirectoryPage";

namespace {

// Red, green, blue and alpha, one byte each, as Pixbuf::fill expects: a dark, fully opaque grey.
constexpr guint32 COVER_GREY = 0x202020FF;

// Gives null when the object is no DataView or its source is no Album. The pointer doesn't own the
// album, so it is for immediate use only.
Album *album_of(const std::shared_ptr<DataObject> &object) {
    auto *view = dynamic_cast<DataView *>(object.get());
    return view != nullptr ? dynamic_cast<Album *>(view->get_source().get()) : nullptr;
}

// Passes the albums' stored collation keys along with the names, so they need not be built for
// each comparison. A pair that isn't two albums counts as equal.
int64_t compare_album_views(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    Album *first = album_of(a);
    Album *second = album_of(b);
    if (first == nullptr || second == nullptr)
        return 0;
    return string_precollated_compare(first->get_name(), first->get_name_collation_key(), second->get_name(),
                                      second->get_name_collation_key());
}

} // namespace

// ---- Album tiles ----

std::shared_ptr<AlbumsDirectoryItem> AlbumsDirectoryItem::create(const std::shared_ptr<Album> &album) {
    CHECK_OR_RETURN_VAL(album != nullptr, nullptr);
    std::shared_ptr<AlbumsDirectoryItem> item(new AlbumsDirectoryItem(album));
    construct(item);
    // A shared_ptr captured in the handlers would make the tile own itself through its
    // connections, so they get a raw pointer and the destructor disconnects them.
    AlbumsDirectoryItem *self = item.get();
    item->connections_.push_back(album->signal_renamed().connect(
        [self] { self->set_title(get_formatted_title(*self->album_), true, Pango::ALIGN_CENTER); }));
    // A change of contents can alter both the photo count in the title and the media on the cover,
    // whereas a rename touches only the title.
    item->connections_.push_back(album->signal_contents_changed().connect([self] {
        self->set_title(get_formatted_title(*self->album_), true, Pango::ALIGN_CENTER);
        self->refresh_cover();
    }));
    return item;
}

AlbumsDirectoryItem::AlbumsDirectoryItem(const std::shared_ptr<Album> &album)
    : CheckerboardItem(album, Dimensions(directory_tile::get_side(), directory_tile::get_side()),
                       get_formatted_title(*album), true, Pango::ALIGN_CENTER),
      album_(album) {
    // Gives the tile its full size before a cover has been built, so that the layout needn't wait
    // for the pictures.
    clear_image(Dimensions(directory_tile::get_side(), directory_tile::get_side()));
}

AlbumsDirectoryItem::~AlbumsDirectoryItem() {
    for (auto &connection : connections_)
        connection.disconnect();
}

// Builds Pango markup with the name in bold above the count. Both texts are escaped because a name
// such as "Sun & Sea" would otherwise be broken markup. The plural form follows the language; in
// English, 1 gives "1 Photo" and 0 gives "0 Photos".
std::string AlbumsDirectoryItem::get_formatted_title(const Album &album) {
    const int count = album.get_sources_count();
    const std::string count_label =
        printf_text(g_dngettext(GETTEXT_PACKAGE, "%d Photo", "%d Photos", static_cast<unsigned long>(count)), count);
    return printf_text("<b>%s</b>\n%s", guarded_markup_escape_text(album.get_name()).c_str(),
                       guarded_markup_escape_text(count_label).c_str());
}

// Fills one cell of the cover with the middle of the media's preview, cropped to the cell's shape
// so that nothing is stretched. A 400x300 preview in a 100x200 cell has aspect 1.33 against 0.5,
// so the crop is 150x300, taken from x = 125, and is then scaled to 100x200.
void AlbumsDirectoryItem::draw_media(const Glib::RefPtr<Gdk::Pixbuf> &cover, MediaSource &media, int x, int y,
                                     int width, int height) {
    Glib::RefPtr<Gdk::Pixbuf> preview;
    try {
        preview = media.get_preview_pixbuf(directory_tile::get_squared_scaling());
    } catch (const Glib::Error &) {
        // Media whose preview can't be made leave their cell grey, and the rest of the cover is
        // still drawn.
        return;
    }
    if (!preview || preview->get_width() < 1 || preview->get_height() < 1 || width < 1 || height < 1)
        return;
    const int pw = preview->get_width();
    const int ph = preview->get_height();
    const double cell_aspect = static_cast<double>(width) / height;
    const double preview_aspect = static_cast<double>(pw) / ph;
    int crop_width, crop_height;
    if (preview_aspect > cell_aspect) {
        crop_width = static_cast<int>(ph * cell_aspect);
        crop_height = ph;
    } else {
        // The preview is narrower than the cell or of equal shape, so the full width stays and the
        // height is cut: 400x300 in a 200x100 cell gives a 400x200 crop from y = 50.
        crop_width = pw;
        crop_height = static_cast<int>(pw / cell_aspect);
    }
    // The casts cut off fractions and can reach 0, as with a preview 1 pixel high in a cell of
    // aspect 0.5. At least one pixel must remain to be scaled.
    crop_width = std::clamp(crop_width, 1, pw);
    crop_height = std::clamp(crop_height, 1, ph);
    // The region shares the preview's pixels instead of copying them, so it must only be read.
    Glib::RefPtr<Gdk::Pixbuf> region =
        Gdk::Pixbuf::create_subpixbuf(preview, (pw - crop_width) / 2, (ph - crop_height) / 2, crop_width, crop_height);
    Glib::RefPtr<Gdk::Pixbuf> scaled = region->scale_simple(width, height, Gdk::INTERP_BILINEAR);
    // The offsets equal the destination corner, so the scaled picture's top left pixel lands at x,
    // y. Its size is already right, hence the scale of 1, and transparent parts let the grey show
    // through.
    scaled->composite(cover, x, y, width, height, x, y, 1, 1, Gdk::INTERP_BILINEAR, 255);
}

Glib::RefPtr<Gdk::Pixbuf> AlbumsDirectoryItem::create_cover_pixbuf(const Album &album) {
    const int side = directory_tile::get_side();
    const int half = side / 2;
    // Takes up the odd pixel: a side of 181 splits into 90 and 91, leaving no uncovered strip.
    const int rest = side - half;
    Glib::RefPtr<Gdk::Pixbuf> cover = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, side, side);
    cover->fill(COVER_GREY);
    // Asks for one or four media by the user's setting. An album may have fewer, so the layout
    // follows the number returned, and an empty album keeps the plain grey.
    const MediaSourceList media =
        album.get_cover_sources(Config::get_instance()->get_albums_show_multiple_images() ? 4 : 1);
    switch (media.size()) {
    case 0:
        break;
    case 1:
        draw_media(cover, *media[0], 0, 0, side, side);
        break;
    case 2:
        draw_media(cover, *media[0], 0, 0, half, side);
        draw_media(cover, *media[1], half, 0, rest, side);
        break;
    // The first picture takes the whole left half; the other two are stacked on the right.
    case 3:
        draw_media(cover, *media[0], 0, 0, half, side);
        draw_media(cover, *media[1], half, 0, rest, half);
        draw_media(cover, *media[2], half, half, rest, rest);
        break;
    // Reached with at least four media, so all four indexes exist.
    default:
        draw_media(cover, *media[0], 0, 0, half, half);
        draw_media(cover, *media[1], half, 0, rest, half);
        draw_media(cover, *media[2], 0, half, half, rest);
        draw_media(cover, *media[3], half, half, rest, rest);
        break;
    }
    return cover;
}

// Only exposed tiles get a real cover, as drawing one means fetching previews. Others fall back to
// a blank of the same size and are drawn when on_exposed runs.
void AlbumsDirectoryItem::refresh_cover() {
    if (is_exposed())
        set_image(create_cover_pixbuf(*album_));
    else
        clear_image(Dimensions(directory_tile::get_side(), directory_tile::get_side()));
}

void AlbumsDirectoryItem::notify_thumbnail_altered() {
    refresh_cover();
    CheckerboardItem::notify_thumbnail_altered();
}

void AlbumsDirectoryItem::on_exposed() {
    if (is_exposed())
        return;
    // refresh_cover would not work here: is_exposed() is still false at this point, so it would
    // clear the image instead of drawing it.
    set_image(create_cover_pixbuf(*album_));
    CheckerboardItem::on_exposed();
}

void AlbumsDirectoryItem::on_unexposed() {
    if (!is_exposed())
        return;
    // The blank keeps the tile's size while letting go of the cover. It is set directly because
    // is_exposed() still holds and refresh_cover would draw the cover again.
    clear_image(Dimensions(directory_tile::get_side(), directory_tile::get_side()));
    CheckerboardItem::on_unexposed();
}

void AlbumsDirectoryItem::paint_border(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &object_dimensions,
                                       const GdkPoint &object_origin, int border_width) {
    directory_tile::paint_border(ctx, object_dimensions, object_origin, border_width);
}

void AlbumsDirectoryItem::paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                      const GdkPoint &origin) {
    directory_tile::paint_image(ctx, pixbuf, origin);
}

// ---- The search filter ----

SearchFilterCriteria AlbumsDirectoryPageAlbumSearchViewFilter::get_criteria() {
    return SearchFilterCriteria::TEXT;
}

// Keeps an album when its name contains each search word, in any order and also inside longer
// words: "sea" and "20" both match "Seaside 2020". Without a search, all albums pass.
bool AlbumsDirectoryPageAlbumSearchViewFilter::predicate(const DataView &view) {
    auto *album = dynamic_cast<Album *>(view.get_source().get());
    if (album == nullptr)
        return false;
    if (!has_search_filter())
        return true;
    // Only the name is lowered here, so the search words must already be in lower case to match.
    const std::string name = utf8_strdown(album->get_name());
    for (const std::string &word : get_search_filter_words())
        if (name.find(word) == std::string::npos)
            return false;
    return true;
}

// ---- The page ----

AlbumsDirectoryPage *AlbumsDirectoryPage::create() {
    return Page::create<AlbumsDirectoryPage>();
}

AlbumsDirectoryPage::AlbumsDirectoryPage() : CheckerboardPage(_("Albums")) {}

AlbumsDirectoryPage::~AlbumsDirectoryPage() {
    // The handlers capture this page as a raw pointer and must not outlive it.
    for (auto &connection : connections_)
        connection.disconnect();
}

void AlbumsDirectoryPage::post_init() {
    CheckerboardPage::post_init();
    // The order is set before the first tile is added, so the view has its comparator from the
    // start.
    install_comparator();
    if (album_global) {
        for (const auto &album : album_global->get_all())
            add_album(album);
        connections_.push_back(album_global->signal_album_added().connect(
            [this](const std::shared_ptr<Album> &album) { add_album(album); }));
        connections_.push_back(album_global->signal_album_removed().connect(
            [this](const std::shared_ptr<Album> &album) { on_album_removed(album); }));
        // A new name can change the order, so the comparator is installed again to have the tiles
        // sorted afresh.
        connections_.push_back(album_global->signal_album_renamed().connect(
            [this](const std::shared_ptr<Album> &, const std::string &) { install_comparator(); }));
    }
    init_item_context_menu("/AlbumsDirectoryContextMenu");
    init_page_context_menu("/AlbumsDirectoryContextMenu");
}

void AlbumsDirectoryPage::install_comparator() {
    get_view()->set_comparator(compare_album_views);
}

void AlbumsDirectoryPage::add_album(const std::shared_ptr<Album> &album) {
    // Keeps one tile per album, even if an album is announced twice.
    if (tile_map_.count(album.get()) != 0)
        return;
    std::shared_ptr<AlbumsDirectoryItem> item = AlbumsDirectoryItem::create(album);
    // The address serves as key and stays valid because the tile holds a shared_ptr to its album.
    tile_map_[album.get()] = item;
    get_view()->add(item);
}

void AlbumsDirectoryPage::on_album_removed(const std::shared_ptr<Album> &album) {
    auto found = tile_map_.find(album.get());
    // An album without a tile is ignored, so a repeated removal does nothing.
    if (found == tile_map_.end())
        return;
    tile_map_.erase(found);
    // The view holds its own reference to the tile, so erasing the map entry isn't enough. The
    // view removes items through a marker, here with a single item marked.
    if (std::shared_ptr<DataView> view = get_view()->get_view_for_source(album)) {
        std::shared_ptr<Marker> marker = get_view()->start_marking();
        marker->mark(view);
        get_view()->remove_marked(marker);
    }
}

std::shared_ptr<AlbumsDirectoryItem>
AlbumsDirectoryPage::get_item_for_album(const std::shared_ptr<Album> &album) const {
    auto found = tile_map_.find(album.get());
    return found == tile_map_.end() ? nullptr : found->second;
}

void AlbumsDirectoryPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    ui_filenames.push_back("albums_directory.ui");
    CheckerboardPage::init_collect_ui_filenames(ui_filenames);
}

std::vector<ActionEntry> AlbumsDirectoryPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = CheckerboardPage::init_collect_action_entries();
    // The menu titles have no callback because they only open their submenus.
    entries.push_back({"FileMenu", "", _("_File"), "", "", nullptr});
    entries.push_back({"EditMenu", "", _("_Edit"), "", "", nullptr});
    entries.push_back({"ViewMenu", "", _("_View"), "", "", nullptr});
    entries.push_back({"AlbumsMenu", "", _("_Albums"), "", "", nullptr});
    entries.push_back({"HelpMenu", "", _("_Help"), "", "", nullptr});
    entries.push_back({"NewAlbum", "", _("New _Album..."), "", "", [this] { on_new_album(); }});
    entries.push_back({"RenameAlbum", "", _("Rename Album"), "F2", "", [this] { on_rename_album(); }});
    entries.push_back({"DeleteAlbum", "", _("Delete Album"), "", "", [this] { on_delete_album(); }});
    return entries;
}

std::vector<ToggleActionEntry> AlbumsDirectoryPage::init_collect_toggle_action_entries() {
    std::vector<ToggleActionEntry> entries = CheckerboardPage::init_collect_toggle_action_entries();
    ToggleActionEntry multiple;
    multiple.name = "ShowMultipleAlbumImages";
    multiple.label = _("Multiple _Images in Album Covers");
    multiple.tooltip = _("Show a collage of album photos instead of a single cover");
    multiple.callback = [this] { on_show_multiple_images(); };
    // Starts the toggle from the saved setting, so the menu agrees with the covers that
    // create_cover_pixbuf draws.
    multiple.is_active = Config::get_instance()->get_albums_show_multiple_images();
    entries.push_back(multiple);
    return entries;
}

void AlbumsDirectoryPage::update_actions(int selected_count, int count) {
    // Exactly one, to match get_selected_album, which gives null for none or several.
    set_action_sensitive("RenameAlbum", selected_count == 1);
    set_action_sensitive("DeleteAlbum", selected_count == 1);
    CheckerboardPage::update_actions(selected_count, count);
}

std::string AlbumsDirectoryPage::get_view_empty_message() {
    return _("No albums");
}

std::string AlbumsDirectoryPage::get_filter_no_match_message() {
    return _("No albums found");
}

void AlbumsDirectoryPage::on_item_activated(const std::shared_ptr<CheckerboardItem> &item, CheckerboardPageActivator,
                                            const CheckerboardPageKeyboardModifiers &) {
    auto tile = std::dynamic_pointer_cast<AlbumsDirectoryItem>(item);
    // Items that aren't album tiles have no album to switch to.
    if (!tile)
        return;
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->switch_to_album(tile->get_album());
}

std::shared_ptr<SearchViewFilter> AlbumsDirectoryPage::get_search_view_filter() {
    return search_filter_;
}

// The handlers call this and check for null themselves, so they do nothing for an empty or
// multiple selection even if triggered while their action is disabled.
std::shared_ptr<Album> AlbumsDirectoryPage::get_selected_album() const {
    if (get_view()->get_selected_count() != 1)
        return nullptr;
    return std::dynamic_pointer_cast<Album>(get_view()->get_selected_source_at(0));
}

void AlbumsDirectoryPage::on_new_album() {
    // Passing nullopt asks for an album without any media to start with; a drop on the sidebar
    // root calls the same method with the dropped media.
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->create_album(std::nullopt);
}

void AlbumsDirectoryPage::on_rename_album() {
    // The shared_ptr keeps the album alive while the dialog is open, whatever happens to the
    // selection meanwhile.
    std::shared_ptr<Album> album = get_selected_album();
    if (!album)
        return;
    AlbumNameDialog dialog(_("Rename Album"), album->get_name());
    std::optional<std::string> name = dialog.execute();
    // No name from the dialog, or an unchanged one, ends here, before the duplicate check could
    // find the album's own name.
    if (!name || *name == album->get_name())
        return;
    if (album_global && album_global->exists(*name)) {
        AppWindow::error_message(Resources::rename_album_exists_message(*name));
        return;
    }
    get_command_manager()->execute(RenameAlbumCommand::create(album, *name));
}

void AlbumsDirectoryPage::on_delete_album() {
    std::shared_ptr<Album> album = get_selected_album();
    if (album && dialogs::confirm_delete_album(*album))
        get_command_manager()->execute(DeleteAlbumCommand::create(album));
}

void AlbumsDirectoryPage::on_show_multiple_images() {
    auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_action("ShowMultipleAlbumImages"));
    if (!toggle)
        return;
    // Saved before the loop because each cover reads this setting as it is drawn. Unexposed tiles
    // only get a blank now and pick up the new layout when exposed.
    Config::get_instance()->set_albums_show_multiple_images(toggle->get_active());
    for (const auto &[album, item] : tile_map_)
        item->refresh_cover();
}
