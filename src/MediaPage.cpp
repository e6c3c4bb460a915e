/*
 * Implements the thumbnail grid page for photos and videos: how its items are painted, the zoom
 * slider, and the menu actions that act on the selection. An action handler gathers the selected
 * views or sources, wraps them in a command and runs it through the page's command manager;
 * settings such as titles, zoom and sort change the view directly. The slider adjustment and the
 * sprocket pixbufs are shared by all pages and belong to the main thread, while titles, tags,
 * ratings and sort order are shared through Config. A hidden page does not follow zoom changes, so
 * switched_to pulls size, display flags and sort back into line. post_init must run before sorting
 * is used, because the current sort is read back from the radio actions in the menus.
 */
#include "MediaPage.h"

#include <gdkmm/general.h>
#include <glibmm/i18n.h>

#include <algorithm>

#include <gtkmm/filechooserdialog.h>
#include <gtkmm/label.h>
#include <gtkmm/radioaction.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/stock.h>
#include <gtkmm/toggleaction.h>

#include <gtk/gtk.h>

#include <ctime>
#include <limits>

#include "Album.h"
#include "AppWindow.h"
#include "Application.h"
#include "BackupManager.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "Debug.h"
#include "DesktopIntegration.h"
#include "Dialogs.h"
#include "DragAndDropHandler.h"
#include "MediaViewTracker.h"
#include "Photo.h"
#include "Resources.h"
#include "SearchFilter.h"
#include "Tag.h"
#include "Thumbnail.h"
#include "VideoSupport.h"
#include "contentsearch/ContentSearch.h"
#include "contentsearch/SearchRejections.h"
#include "core/Alteration.h"
#include "core/ThumbnailSource.h"
#include "core/ViewCollection.h"
#include "library/LibraryWindow.h"
#include "util/Cast.h"
#include "util/String.h"
#include "util/Time.h"

static constexpr const char LOG_PREFIX[] = "MediaPage";

// ---- MediaSourceItem ----

namespace {

// Shared by every item, main thread only: the master loaded by the first item and
// the scaled copy kept between paints.
Glib::RefPtr<Gdk::Pixbuf> sprocket_master;
Glib::RefPtr<Gdk::Pixbuf> current_sprocket;

} // namespace

MediaSourceItem::MediaSourceItem(std::shared_ptr<DataSource> source, const Dimensions &initial_pixbuf_dim,
                                 const std::string &title, bool marked_up, Pango::Alignment alignment)
    : CheckerboardItem(std::move(source), initial_pixbuf_dim, title, marked_up, alignment) {
    load_sprocket_master();
}

// For construction on another thread. It leaves sprocket_master alone, since that pointer is main
// thread only, so load_sprocket_master has to be called on the main thread at some point; until
// the master is loaded, paint_image draws the item without sprockets.
MediaSourceItem::MediaSourceItem(OffMainThread, std::shared_ptr<DataSource> source,
                                 const Dimensions &initial_pixbuf_dim, const std::string &title, bool marked_up,
                                 Pango::Alignment alignment)
    : CheckerboardItem(std::move(source), initial_pixbuf_dim, title, marked_up, alignment) {}

// Loads the icon only while the master is empty, so later calls cost one test. If loading yields
// nothing, the next call tries again.
void MediaSourceItem::load_sprocket_master() {
    if (!sprocket_master)
        sprocket_master = Resources::load_icon("sprocket.png", 0);
}

std::shared_ptr<MediaSourceItem> MediaSourceItem::create(const std::shared_ptr<DataSource> &source,
                                                         const Dimensions &initial_pixbuf_dim, const std::string &title,
                                                         bool marked_up, Pango::Alignment alignment) {
    // The source must also be a ThumbnailSource; anything else yields a null item, which callers
    // have to expect.
    CHECK_OR_RETURN_VAL(std::dynamic_pointer_cast<ThumbnailSource>(source) != nullptr, nullptr);
    std::shared_ptr<MediaSourceItem> item(new MediaSourceItem(source, initial_pixbuf_dim, title, marked_up, alignment));
    // construct takes the finished shared_ptr, so it can only run once the item is owned, and it
    // has to run before the item is handed out.
    construct(item);
    return item;
}

Glib::RefPtr<Gdk::Pixbuf> MediaSourceItem::get_current_sprocket() {
    return current_sprocket;
}

Glib::RefPtr<Gdk::Pixbuf> MediaSourceItem::get_sprocket_master() {
    return sprocket_master;
}

// Paints the image through the base class and, when sprockets are enabled and loaded, lays a film
// strip over its left and right edges. The scaled sprocket is shared by all items, so it is
// rebuilt only when an item needs another width; items of different sizes painted in turn rescale
// it each time.
void MediaSourceItem::paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                  const GdkPoint &origin) {
    CHECK_OR_RETURN(pixbuf);
    const Dimensions d = Dimensions::for_pixbuf(pixbuf);
    const bool sprockets = enable_sprockets_ && sprocket_master;
    if (sprockets) {
        // The sprocket grows with the longer side of the image, 360 pixels being full size. A
        // 180x120 image gives 0.5, so a master 40 pixels wide is scaled to 20.
        const double factor = std::max(d.width, d.height) / 360.0;
        const int wanted = static_cast<int>(sprocket_master->get_width() * factor);
        if (wanted > 0 && (!current_sprocket || current_sprocket->get_width() != wanted))
            current_sprocket = sprocket_master->scale_simple(wanted, wanted, Gdk::INTERP_HYPER);
    }
    // Scaling can fail and leave current_sprocket empty, hence the second test before it is used.
    const bool paint = sprockets && current_sprocket;
    // Set before the base class paints, so that it is in force during that call, and put back to 0
    // without sprockets so that an earlier offset does not linger on the item.
    set_horizontal_trinket_offset(paint ? current_sprocket->get_width() : 0);
    // The image goes first: sprockets painted before it would be covered.
    CheckerboardItem::paint_image(ctx, pixbuf, origin);
    if (paint)
        paint_sprockets(ctx, origin, d);
}

void MediaSourceItem::paint_one_sprocket(const Cairo::RefPtr<Cairo::Context> &ctx, const GdkPoint &origin) {
    ctx->save();
    Gdk::Cairo::set_source_pixbuf(ctx, current_sprocket, origin.x, origin.y);
    // paint() covers the whole clip, but a pixbuf source is transparent beyond its own edges, so
    // only the one sprocket shows.
    ctx->paint();
    ctx->restore();
}

// Tiles current_sprocket down both edges of the image. The whole tiles come first, then the bottom
// remainder is filled with a cropped one: at a height of 130 and a sprocket of 20, six tiles are
// drawn on each side and the last 10 rows get the top half of a seventh.
void MediaSourceItem::paint_sprockets(const Cairo::RefPtr<Cairo::Context> &ctx, const GdkPoint &item_origin,
                                      const Dimensions &item_dimensions) {
    CHECK_OR_RETURN(current_sprocket);
    const int sw = current_sprocket->get_width();
    const int sh = current_sprocket->get_height();
    const int x = item_origin.x, y = item_origin.y;
    // Left edge of the right-hand column, placed so that the column ends flush with the image.
    const int right = x + item_dimensions.width - sw;
    const int n = item_dimensions.height / sh;
    for (int i = 0; i < n; i++) {
        paint_one_sprocket(ctx, GdkPoint{x, y + i * sh});
        paint_one_sprocket(ctx, GdkPoint{right, y + i * sh});
    }
    const int rest = item_dimensions.height % sh;
    if (rest > 0) {
        ctx->save();
        for (int column : {x, right}) {
            Gdk::Cairo::set_source_pixbuf(ctx, current_sprocket, column, y + n * sh);
            // The rectangle limits the fill to the remaining rows. Painting the full sprocket here
            // would spill below the image.
            ctx->rectangle(column, y + n * sh, sw, rest);
            ctx->fill();
        }
        ctx->restore();
    }
}

// ---- MediaPageZoomSliderAssembly ----

namespace {

Gtk::Adjustment *global_slider_adjustment = nullptr;

} // namespace

// Converts a thumbnail scale to a slider position, one slider unit being four scale units. The
// division is between integers, so a remainder is dropped: MIN_SCALE + 18 gives 4, which
// slider_to_scale turns back into MIN_SCALE + 16. The scale must already lie within MIN_SCALE and
// MAX_SCALE, or the assertion fires.
double MediaPageZoomSliderAssembly::scale_to_slider(int value) {
    ORV_ASSERT_TEXT(value >= Thumbnail::MIN_SCALE, "value >= Thumbnail.MIN_SCALE");
    ORV_ASSERT_TEXT(value <= Thumbnail::MAX_SCALE, "value <= Thumbnail.MAX_SCALE");
    return static_cast<double>((value - Thumbnail::MIN_SCALE) / 4);
}

// Inverse of scale_to_slider for scales a multiple of four above MIN_SCALE. Fractional positions
// are cut down to a whole scale: 2.6 * 4 is 10.4, so the result is MIN_SCALE + 10.
int MediaPageZoomSliderAssembly::slider_to_scale(double value) {
    const int res = Thumbnail::MIN_SCALE + static_cast<int>(value * 4);
    ORV_ASSERT_TEXT(res >= Thumbnail::MIN_SCALE, "res >= Thumbnail.MIN_SCALE");
    ORV_ASSERT_TEXT(res <= Thumbnail::MAX_SCALE, "res <= Thumbnail.MAX_SCALE");
    return res;
}

// Creates the one adjustment on first use, starting from the configured thumbnail scale. Since
// every slider shows this object, moving one moves them all, and the current zoom outlives any
// single page. The lower bound 0 stands for MIN_SCALE, and the page size of 0 lets the value reach
// the upper bound.
Gtk::Adjustment &MediaPageZoomSliderAssembly::get_global_slider_adjustment() {
    if (global_slider_adjustment == nullptr) {
        // Never released: every slider of every page shows it.
        global_slider_adjustment =
            new Gtk::Adjustment(scale_to_slider(Config::get_instance()->get_photo_thumbnail_scale()), 0,
                                scale_to_slider(Thumbnail::MAX_SCALE), 1, 10, 0);
    }
    return *global_slider_adjustment;
}

MediaPageZoomSliderAssembly::MediaPageZoomSliderAssembly() : box_(false, 0), slider_(get_global_slider_adjustment()) {
    // The event box sits above its image so that it receives the clicks, and has no visible window
    // so that it draws no background of its own.
    zoom_out_box_.set_above_child(true);
    zoom_out_box_.set_visible_window(false);
    zoom_out_image_.set(Resources::load_icon("zoom-out.png", 16));
    zoom_out_box_.add(zoom_out_image_);
    zoom_out_box_.signal_button_press_event().connect(
        sigc::mem_fun(*this, &MediaPageZoomSliderAssembly::on_zoom_out_pressed));
    box_.pack_start(zoom_out_box_, false, false, 0);

    // The bare number is a slider position, not a size, so it is not shown.
    slider_.set_draw_value(false);
    slider_.set_size_request(200, -1);
    slider_.set_tooltip_text(_("Adjust the size of the thumbnails"));
    slider_.signal_value_changed().connect(sigc::mem_fun(*this, &MediaPageZoomSliderAssembly::on_slider_changed));
    box_.pack_start(slider_, false, false, 0);

    zoom_in_box_.set_above_child(true);
    zoom_in_box_.set_visible_window(false);
    zoom_in_image_.set(Resources::load_icon("zoom-in.png", 16));
    zoom_in_box_.add(zoom_in_image_);
    zoom_in_box_.signal_button_press_event().connect(
        sigc::mem_fun(*this, &MediaPageZoomSliderAssembly::on_zoom_in_pressed));
    box_.pack_start(zoom_in_box_, false, false, 0);

    add(box_);
}

MediaPageZoomSliderAssembly::~MediaPageZoomSliderAssembly() = default;

int MediaPageZoomSliderAssembly::get_scale() const {
    return slider_to_scale(slider_.get_value());
}

void MediaPageZoomSliderAssembly::snap_to_min() {
    slider_.set_value(scale_to_slider(Thumbnail::MIN_SCALE));
}

void MediaPageZoomSliderAssembly::snap_to_max() {
    slider_.set_value(scale_to_slider(Thumbnail::MAX_SCALE));
}

// Moves the zoom up by 16 scale units, four slider units. Near the end the step is shortened by
// the clamp, and at MAX_SCALE nothing is set, so no change signal goes out. The page learns of the
// move through signal_zoom_changed, not from this call.
void MediaPageZoomSliderAssembly::increase_step() {
    const int scale = get_scale();
    const int next = std::clamp(scale + 16, Thumbnail::MIN_SCALE, Thumbnail::MAX_SCALE);
    if (next != scale)
        slider_.set_value(scale_to_slider(next));
}

// Mirror of increase_step, stopping at MIN_SCALE.
void MediaPageZoomSliderAssembly::decrease_step() {
    const int scale = get_scale();
    const int next = std::clamp(scale - 16, Thumbnail::MIN_SCALE, Thumbnail::MAX_SCALE);
    if (next != scale)
        slider_.set_value(scale_to_slider(next));
}

// A click on the small icon jumps right to the smallest size instead of taking one step. Returning
// true ends the handling of the click here.
bool MediaPageZoomSliderAssembly::on_zoom_out_pressed(GdkEventButton *) {
    snap_to_min();
    return true;
}

bool MediaPageZoomSliderAssembly::on_zoom_in_pressed(GdkEventButton *) {
    snap_to_max();
    return true;
}

// Because the adjustment is shared, this runs in every existing assembly whichever slider was
// moved. Pages that are out of view drop the change in set_thumb_size.
void MediaPageZoomSliderAssembly::on_slider_changed() {
    zoom_changed_.emit();
}

// ---- MediaPage ----

int MediaPage::get_global_thumbnail_scale() {
    // Goes through the accessor, so this works before any slider has been built: the first call
    // creates the adjustment from the configured scale.
    return MediaPageZoomSliderAssembly::slider_to_scale(
        MediaPageZoomSliderAssembly::get_global_slider_adjustment().get_value());
}

// ---- MediaPage ----

namespace {

// The path of one radio stands for its whole group: get_current_value and set_current_value work
// on the group whichever member they are called on.
const char SORT_CRITERIA_PATH[] = "/MenuBar/ViewMenu/SortPhotos/SortByTitle";
const char SORT_ORDER_PATH[] = "/MenuBar/ViewMenu/SortPhotos/SortAscending";

// Runs the command through the page's manager.
void run_command(Page &page, const std::shared_ptr<Command> &command) {
    std::shared_ptr<CommandManager> manager = page.get_command_manager();
    CHECK_OR_RETURN(manager && command);
    manager->execute(command);
}

// Sets one property between a freeze and a thaw, so that its notifications are held until the
// value is in place.
void set_view_property(ViewCollection &view, const char *name, const Glib::ValueBase &value) {
    view.freeze_notifications();
    view.set_property(name, value);
    view.thaw_notifications();
}

template <typename T> Glib::Value<T> make_value(T v) {
    Glib::Value<T> value;
    // A Glib::Value has to be initialised with its type before it can take a value.
    value.init(Glib::Value<T>::value_type());
    value.set(v);
    return value;
}

} // namespace

namespace media_page_sort_by {

const char *get_nick(MediaPageSortBy value) {
    switch (value) {
    case MediaPageSortBy::TITLE:
        return "title";
    case MediaPageSortBy::EXPOSURE_DATE:
        return "exposure-date";
    case MediaPageSortBy::RATING:
        return "rating";
    case MediaPageSortBy::RELEVANCE:
        return "relevance";
    }
    // Reached only by a number that matches none of the enumerators, for instance after a cast
    // from an int.
    return "";
}

} // namespace media_page_sort_by

// Takes the display flags from Config so that the grid starts out as the user left it; the toggle
// actions read the same settings for their check marks. The sort and thumbnail size wait for
// post_init.
MediaPage::MediaPage(const std::string &page_name) : CheckerboardPage(page_name) {
    tracker_ = MediaViewTracker::create(get_view());
    altered_connection_ =
        get_view()->signal_items_altered().connect(sigc::mem_fun(*this, &MediaPage::on_media_altered));
    ViewCollection &view = *get_view();
    view.freeze_notifications();
    view.set_property("show-titles", make_value<bool>(Config::get_instance()->get_display_photo_titles()));
    // The subtitle line of an item is what shows its tags, so the tags setting drives this
    // property here and in set_display_tags.
    view.set_property("show-subtitles", make_value<bool>(Config::get_instance()->get_display_photo_tags()));
    view.set_property("show-ratings", make_value<bool>(Config::get_instance()->get_display_photo_ratings()));
    view.thaw_notifications();
    dnd_handler_ = std::make_unique<DragAndDropHandler>(*this);
}

// Cuts the signals into this page before its members go away. The slider handler is a lambda
// holding a plain this, which sigc++ does not disconnect by itself, and a slider can outlive the
// page.
MediaPage::~MediaPage() {
    altered_connection_.disconnect();
    disconnect_slider();
    dnd_handler_.reset();
}

// Second stage of setup, run after construction. The base call has to come first, since
// install_sort reads the criterion and order back from the radio actions in the menus.
void MediaPage::post_init() {
    CheckerboardPage::post_init();
    // The radio actions exist now: the view sorts as they say, at the page's size.
    install_sort();
    set_view_property(*get_view(), "thumbnail-size", make_value<int>(get_thumb_size()));
}

void MediaPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    CheckerboardPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("media.ui");
}

std::vector<ActionEntry> MediaPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = CheckerboardPage::init_collect_action_entries();
    auto add = [&entries](const char *name, const char *stock, std::string label, const char *accel,
                          std::string tooltip, std::function<void()> callback) {
        entries.push_back(ActionEntry{name, stock, std::move(label), accel, std::move(tooltip), std::move(callback)});
    };
    // An entry with a null callback does nothing itself: it only gives a submenu its label.
    add("FileMenu", "", _("_File"), "", "", nullptr);
    add("Export", "gtk-save-as", _("_Export..."), "<Ctrl><Shift>E", "", [this] { on_export(); });
    add("BackupLibrary", "", _("_Back Up Library..."), "", "", [this] { on_backup_library(); });
    add("RestoreLibrary", "", _("_Restore Library Backup..."), "", "", [this] { on_restore_library(); });
    // The selection is tested again inside the callback, so that an activation with nothing
    // selected does nothing.
    add("SendTo", "document-send", _("Send _To..."), "", "", [this] {
        if (get_view()->get_selected_count() > 0)
            DesktopIntegration::send_to(get_selected_media());
    });
    add("EditMenu", "", _("_Edit"), "", "", nullptr);
    add("RemoveFromLibrary", "gtk-remove", _("R_emove From Library"), "<Shift>Delete", "", [this] {
        if (get_view()->get_selected_count() > 0)
            remove_photos_from_library(get_selected_media());
    });
    add("MoveToTrash", "user-trash-full", _("_Move to Trash"), "Delete", "", [this] { on_move_to_trash(); });
    add("PhotosMenu", "", _("_Photos"), "", "", nullptr);
    add("EventsMenu", "", _("Even_ts"), "", "", nullptr);
    add("TagsMenu", "", _("Ta_gs"), "", "", nullptr);
    add("NewEvent", "gtk-new", _("_New Event"), "<Ctrl>N", "", [this] { on_new_event(); });
    add("AddTags", "", _("Add _Tags..."), "<Ctrl>T", "", [this] { on_add_tags(); });
    add("ModifyTags", "", _("Modif_y Tags..."), "<Ctrl>M", "", [this] { on_modify_tags(); });
    add("AlbumsMenu", "", _("_Albums"), "", "", nullptr);
    // Starts an album without contents, whereas the New Album item in the popup of on_add_to_album
    // hands over the selection.
    add("NewAlbum", "", _("New _Album..."), "", "", [] {
        if (LibraryWindow *window = LibraryWindow::get_app())
            window->create_album(std::nullopt);
    });
    add("AddToAlbum", "", _("Add to A_lbum..."), "", "", [this] { on_add_to_album(); });
    add("IncreaseSize", "gtk-zoom-in", _("Zoom _In"), "<Ctrl>plus", _("Increase the magnification of the thumbnails"),
        [this] { on_increase_size(); });
    add("DecreaseSize", "gtk-zoom-out", _("Zoom _Out"), "<Ctrl>minus",
        _("Decrease the magnification of the thumbnails"), [this] { on_decrease_size(); });
    add("Flag", "favorite", _("_Favorite"), "<Ctrl>G", _("_Favorite"), [this] { on_flag_unflag(); });
    add("Rate", "", _("_Set Rating"), "", "", nullptr);
    add("IncreaseRating", "", _("_Increase"), "greater", "", [this] { on_increase_rating(); });
    add("DecreaseRating", "", _("_Decrease"), "less", "", [this] { on_decrease_rating(); });
    add("RateRejected", "", Resources::rating_menu(Rating::REJECTED), "9", "", [this] { on_rate_rejected(); });
    add("RateUnrated", "", Resources::rating_menu(Rating::UNRATED), "0", "", [this] { on_rate_unrated(); });
    add("RateOne", "", Resources::rating_menu(Rating::ONE), "1", "", [this] { on_rate_one(); });
    add("RateTwo", "", Resources::rating_menu(Rating::TWO), "2", "", [this] { on_rate_two(); });
    add("RateThree", "", Resources::rating_menu(Rating::THREE), "3", "", [this] { on_rate_three(); });
    add("RateFour", "", Resources::rating_menu(Rating::FOUR), "4", "", [this] { on_rate_four(); });
    add("RateFive", "", Resources::rating_menu(Rating::FIVE), "5", "", [this] { on_rate_five(); });
    add("RejectContentMatch", "", _("This Isn't a Match"), "",
        _("Exclude the selected photos from this content search"), [this] { on_reject_content_match(); });
    add("EditTitle", "", _("E_dit Title..."), "F2", "", [this] { on_edit_title(); });
    add("ViewMenu", "", _("_View"), "", "", nullptr);
    add("SortPhotos", "", _("Sort _Photos"), "", "", nullptr);
    add("FilterPhotos", "", _("_Filter Photos"), "", "", nullptr);
    add("HelpMenu", "", _("_Help"), "", "", nullptr);
    add("PlayVideo", "gtk-media-play", _("_Play Video"), "<Ctrl>Y",
        _("Open the selected videos in the system video player"), [this] { on_play_video(); });
    return entries;
}

// Adds the toggles for titles, ratings and tags. Each starts in the state stored in Config, the
// same settings the constructor gave to the view, so check marks and grid agree from the
// beginning.
std::vector<ToggleActionEntry> MediaPage::init_collect_toggle_action_entries() {
    std::vector<ToggleActionEntry> entries = CheckerboardPage::init_collect_toggle_action_entries();
    auto add = [this, &entries](const char *name, std::string label, const char *accel, std::string tooltip,
                                bool active, void (MediaPage::*handler)(const Glib::RefPtr<Gtk::Action> &)) {
        ToggleActionEntry entry;
        entry.name = name;
        entry.label = std::move(label);
        entry.accelerator = accel;
        entry.tooltip = std::move(tooltip);
        entry.is_active = active;
        std::string action_name = name;
        // The entry's callback takes no argument, so the action is looked up by name when it
        // fires. The name is captured as a string of its own, and the handler reads the new state
        // from the action.
        entry.callback = [this, action_name, handler] { (this->*handler)(get_action(action_name)); };
        entries.push_back(std::move(entry));
    };
    Config &config = *Config::get_instance();
    add("ViewTitle", _("_Titles"), "<Ctrl><Shift>T", _("Display the title of each photo"),
        config.get_display_photo_titles(), &MediaPage::on_display_titles);
    add("ViewRatings", _("_Ratings"), "<Ctrl><Shift>N", _("Display each photo's rating"),
        config.get_display_photo_ratings(), &MediaPage::on_display_ratings);
    add("ViewTags", _("Ta_gs"), "<Ctrl><Shift>G", _("Display each photo's tags"), config.get_display_photo_tags(),
        &MediaPage::on_display_tags);
    return entries;
}

// Builds two radio groups, one for the criterion and one for the direction, with the stored choice
// selected. Later code does not keep the choice in a member: it asks these radios.
void MediaPage::register_radio_actions(const Glib::RefPtr<Gtk::ActionGroup> &action_group) {
    bool sort_order = true;
    int sort_by = static_cast<int>(MediaPageSortBy::EXPOSURE_DATE);
    get_config_photos_sort(sort_order, sort_by);
    // A stored number outside the enumeration would match no radio, so it falls back to exposure
    // date.
    if (sort_by < static_cast<int>(MediaPageSortBy::MIN) || sort_by > static_cast<int>(MediaPageSortBy::MAX))
        sort_by = static_cast<int>(MediaPageSortBy::EXPOSURE_DATE);

    struct Radio {
        const char *name;
        const char *stock;
        std::string label;
        std::string tooltip;
        int value;
    };
    // Creates the radios of one group and selects the one whose value equals current. The shared
    // group object is what ties them together, so exactly one can be active at a time.
    auto add_group = [&](const std::vector<Radio> &radios, int current) {
        Gtk::RadioAction::Group group;
        Glib::RefPtr<Gtk::RadioAction> first;
        for (const Radio &radio : radios) {
            Glib::RefPtr<Gtk::RadioAction> action =
                Gtk::RadioAction::create(group, radio.name, radio.label, radio.tooltip);
            if (*radio.stock)
                action->property_stock_id() = Gtk::StockID(radio.stock);
            // set_current_value finds a member by this value, so it must be set before the
            // selection below.
            action->property_value() = radio.value;
            action_group->add(action);
            if (!first)
                first = action;
        }
        // Selected before the handler is connected, so that building the menu does not run
        // on_sort_changed, which would sort the view and write the configuration too early.
        first->set_current_value(current);
        // GTK emits changed on the members of the group whichever one is chosen, so one connection
        // on the first is enough; one per radio would sort the view several times.
        first->signal_changed().connect([this](const Glib::RefPtr<Gtk::RadioAction> &) { on_sort_changed(); });
    };
    // These values are cast straight to MediaPageSortBy in get_sort_criteria and are also what the
    // configuration stores, so they must stay equal to the enumerators.
    add_group({{"SortByTitle", "", _("By _Title"), _("Sort photos by title"), 1},
               {"SortByExposureDate", "", _("By Exposure _Date"), _("Sort photos by exposure date"), 2},
               {"SortByRating", "", _("By _Rating"), _("Sort photos by rating"), 3},
               {"SortByRelevance", "", _("Best _Match"), _("Sort photos by content-search relevance"), 4}},
              sort_by);
    // 0 is ascending and 1 descending; sync_sort uses the same mapping when it applies the stored
    // order.
    add_group({{"SortAscending", "gtk-sort-ascending", _("_Ascending"), _("Sort photos in an ascending order"), 0},
               {"SortDescending", "gtk-sort-descending", _("D_escending"), _("Sort photos in a descending order"), 1}},
              sort_order ? 0 : 1);
    CheckerboardPage::register_radio_actions(action_group);
}

DataViewList MediaPage::get_selected_views() const {
    DataViewList views;
    for (const auto &object : get_view()->get_selected())
        if (auto view = std::dynamic_pointer_cast<DataView>(object))
            views.push_back(view);
    return views;
}

// Returns the selected sources that are media and skips the rest. The result can therefore be
// empty although the selected count is above zero, which is why some handlers test both.
std::vector<std::shared_ptr<MediaSource>> MediaPage::get_selected_media() const {
    std::vector<std::shared_ptr<MediaSource>> media;
    for (const auto &source : get_view()->get_selected_sources())
        if (auto m = std::dynamic_pointer_cast<MediaSource>(source))
            media.push_back(m);
    return media;
}

// ---- Sensitivity

void MediaPage::update_actions(int selected_count, int count) {
    // These actions need nothing more than a selection of at least one item.
    const bool any = selected_count > 0;
    for (const char *name : {"Export", "EditTitle", "RemoveFromLibrary", "MoveToTrash", "AddToAlbum", "Rate"})
        set_action_sensitive(name, any);
    const int size = get_thumb_size();
    set_action_sensitive("IncreaseSize", size < Thumbnail::MAX_SCALE);
    set_action_sensitive("DecreaseSize", size > Thumbnail::MIN_SCALE);
    if (DesktopIntegration::is_send_to_installed())
        set_action_sensitive("SendTo", any);
    else
        set_action_visible("SendTo", false);
    update_rating_sensitivities();

    bool one_video = false;
    // A single selected item is required before index 0 is read; several videos at once leave Play
    // disabled.
    if (selected_count == 1)
        one_video = std::dynamic_pointer_cast<Video>(get_view()->get_selected_source_at(0)) != nullptr;
    set_action_sensitive("PlayVideo", one_video);

    // Sorting by best match makes sense only while a content search has scores, so its radio is
    // hidden otherwise.
    set_action_visible("SortByRelevance", content_search::has_relevance_scores());

    // The key names the current content search. Without one there is no match to reject, so the
    // action is hidden; with one, its label quotes the key and it is enabled by the selection.
    const std::optional<std::string> key = get_content_query_key();
    set_action_details("RejectContentMatch", printf_text(_("This Isn't a Match for \"%s\""), key ? key->c_str() : ""),
                       std::string(_("Exclude the selected photos from this content search")), any && key);
    set_action_visible("RejectContentMatch", key.has_value());
    if (key)
        set_action_sensitive("RejectContentMatch", any);

    update_flag_action(selected_count);
    CheckerboardPage::update_actions(selected_count, count);
}

// Tells whether setting this rating would change anything: one selected item with another rating
// is enough. With ratings 3, 3 and 5 the answer for THREE is true, with 3 and 3 it is false. An
// empty selection gives false, which disables the rating actions.
bool MediaPage::can_rate_selected(Rating rating) const {
    for (const auto &media : get_selected_media())
        if (media->get_rating() != rating)
            return true;
    return false;
}

void MediaPage::update_rating_sensitivities() {
    const std::pair<const char *, Rating> actions[] = {
        {"RateRejected", Rating::REJECTED}, {"RateUnrated", Rating::UNRATED}, {"RateOne", Rating::ONE},
        {"RateTwo", Rating::TWO},           {"RateThree", Rating::THREE},     {"RateFour", Rating::FOUR},
        {"RateFive", Rating::FIVE}};
    for (const auto &[name, rating] : actions)
        set_action_sensitive(name, can_rate_selected(rating));
    // One item that can still move is enough to enable the action, even if others in the selection
    // are already at the limit.
    bool can_increase = false, can_decrease = false;
    for (const auto &media : get_selected_media()) {
        can_increase = can_increase || rating::can_increase(media->get_rating());
        can_decrease = can_decrease || rating::can_decrease(media->get_rating());
    }
    set_action_sensitive("IncreaseRating", can_increase);
    set_action_sensitive("DecreaseRating", can_decrease);
}

// Picks the label from what on_flag_unflag would do: it offers removal only if no selected
// flaggable item is unflagged, so a mixed selection still reads as adding to favorites. Items that
// are not Flaggable have no say.
void MediaPage::update_flag_action(int selected_count) {
    bool all_flagged = selected_count > 0;
    if (all_flagged) {
        for (const auto &media : get_selected_media()) {
            auto flaggable = std::dynamic_pointer_cast<Flaggable>(media);
            if (flaggable && !flaggable->is_flagged()) {
                all_flagged = false;
                break;
            }
        }
    }
    const std::string text = all_flagged ? _("Remove from _Favorites") : _("_Favorite");
    set_action_details("Flag", text, text, selected_count > 0);
}

void MediaPage::on_media_altered(const AlterationMap &map) {
    for (const auto &[object, alteration] : map) {
        // The flag can change without the selection changing, so the label has to be refreshed
        // here. One such alteration is enough, as update_flag_action looks at the whole selection
        // anyway.
        if (alteration && alteration->has_detail("metadata", "flagged")) {
            update_flag_action(get_view()->get_selected_count());
            return;
        }
    }
}

// ---- Keys and the wheel

bool MediaPage::on_app_key_pressed(GdkEventKey *event) {
    // GDK has no name for some key values; those go on to the base class.
    const char *name = gdk_keyval_name(event->keyval);
    if (!name)
        return CheckerboardPage::on_app_key_pressed(event);
    const std::string key = name;
    // Extra keys for actions that already have an accelerator, mainly the number pad and the
    // unshifted forms of plus and minus. They activate the action itself instead of calling the
    // handler.
    static const std::pair<const char *, const char *> activations[] = {{"equal", "IncreaseSize"},
                                                                        {"plus", "IncreaseSize"},
                                                                        {"KP_Add", "IncreaseSize"},
                                                                        {"minus", "DecreaseSize"},
                                                                        {"underscore", "DecreaseSize"},
                                                                        {"KP_Subtract", "DecreaseSize"},
                                                                        {"period", "IncreaseRating"},
                                                                        {"comma", "DecreaseRating"},
                                                                        {"KP_1", "RateOne"},
                                                                        {"KP_2", "RateTwo"},
                                                                        {"KP_3", "RateThree"},
                                                                        {"KP_4", "RateFour"},
                                                                        {"KP_5", "RateFive"},
                                                                        {"KP_0", "RateUnrated"},
                                                                        {"KP_9", "RateRejected"},
                                                                        {"slash", "Flag"}};
    for (const auto &[k, action] : activations) {
        if (key == k) {
            activate_action(action);
            return true;
        }
    }
    static const struct {
        const char *key;
        RatingFilter filter;
        const char *action; // the search bar's radio action of that choice
    } filters[] = {{"exclam", RatingFilter::ONE_OR_HIGHER, "CommonDisplayOneOrHigher"},
                   {"at", RatingFilter::TWO_OR_HIGHER, "CommonDisplayTwoOrHigher"},
                   {"numbersign", RatingFilter::THREE_OR_HIGHER, "CommonDisplayThreeOrHigher"},
                   {"dollar", RatingFilter::FOUR_OR_HIGHER, "CommonDisplayFourOrHigher"},
                   {"percent", RatingFilter::FIVE_OR_HIGHER, "CommonDisplayFiveOrHigher"},
                   {"parenright", RatingFilter::UNRATED_OR_HIGHER, "CommonDisplayUnratedOrHigher"},
                   {"parenleft", RatingFilter::REJECTED_OR_HIGHER, "CommonDisplayRejectedOrHigher"},
                   {"asterisk", RatingFilter::REJECTED_ONLY, "CommonDisplayRejectedOnly"}};
    for (const auto &f : filters) {
        if (key == f.key) {
            // Only Ctrl applies the filter, yet the key counts as handled either way, so the base
            // class does not see these characters on their own.
            if (get_ctrl_pressed())
                set_rating_filter(f.filter, f.action);
            return true;
        }
    }
    return CheckerboardPage::on_app_key_pressed(event);
}

void MediaPage::set_rating_filter(RatingFilter filter, const char *action_name) {
    // The bar's radio action holds the rating the bar writes into the filter at its
    // every update: choosing it there refilters the grid and lights the stars, and
    // the choice survives the bar's next update.
    if (auto action = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_common_action(action_name, false))) {
        // Activating a radio that is already active changes nothing, so pressing the same key
        // twice does not refilter.
        action->set_active(true);
        return;
    }
    // A page outside the library window has no bar: it refilters by itself.
    if (std::shared_ptr<SearchViewFilter> search = get_search_view_filter()) {
        // The new rating is stored before the refresh is signalled, so that listeners filter by
        // it.
        search->set_rating_filter(filter);
        search->signal_refresh().emit();
    }
}

bool MediaPage::on_mousewheel_up(GdkEventScroll *event) {
    // Ctrl with the wheel zooms and consumes the event; a plain turn is left to the base class.
    // on_mousewheel_down does the same in the other direction.
    if (event->state & GDK_CONTROL_MASK) {
        increase_zoom_level();
        return true;
    }
    return CheckerboardPage::on_mousewheel_up(event);
}

bool MediaPage::on_mousewheel_down(GdkEventScroll *event) {
    if (event->state & GDK_CONTROL_MASK) {
        decrease_zoom_level();
        return true;
    }
    return CheckerboardPage::on_mousewheel_down(event);
}

// ---- Zoom

int MediaPage::get_thumb_size() {
    CheckerboardLayout &layout = get_checkerboard_layout();
    // A scale of zero or less means the layout has not been given one yet, so the configured size
    // is installed on first request. This getter can therefore modify the layout.
    if (layout.get_scale() <= 0)
        layout.set_scale(Config::get_instance()->get_photo_thumbnail_scale());
    return layout.get_scale();
}

// Applies a size to the grid. An unchanged size is dropped to avoid needless work, and a page out
// of view ignores the call and catches up in switched_to. The layout scale and the view's
// thumbnail-size must be set together: get_thumb_size reads the first, and new thumbnails are
// created from it.
void MediaPage::set_thumb_size(int new_scale) {
    if (new_scale == get_thumb_size() || !is_in_view())
        return;
    new_scale = std::clamp(new_scale, Thumbnail::MIN_SCALE, Thumbnail::MAX_SCALE);
    get_checkerboard_layout().set_scale(new_scale);
    set_view_property(*get_view(), "thumbnail-size", make_value<int>(new_scale));
    // Repeated from update_actions, since a zoom changes no selection and the limits may just have
    // been reached or left.
    set_action_sensitive("IncreaseSize", new_scale < Thumbnail::MAX_SCALE);
    set_action_sensitive("DecreaseSize", new_scale > Thumbnail::MIN_SCALE);
}

// With a slider attached, only the slider is moved, and its signal returns through on_zoom_changed
// to set_thumb_size. Without one, the page advances the shared adjustment itself, so that other
// pages pick the size up when they are shown, and then resizes its own grid.
void MediaPage::increase_zoom_level() {
    if (connected_slider_) {
        connected_slider_->increase_step();
        return;
    }
    const int new_size = std::clamp(get_thumb_size() + 16, Thumbnail::MIN_SCALE, Thumbnail::MAX_SCALE);
    if (new_size != get_global_thumbnail_scale())
        MediaPageZoomSliderAssembly::get_global_slider_adjustment().set_value(
            MediaPageZoomSliderAssembly::scale_to_slider(new_size));
    set_thumb_size(new_size);
}

void MediaPage::decrease_zoom_level() {
    if (connected_slider_) {
        connected_slider_->decrease_step();
        return;
    }
    // Same path as in increase_zoom_level: shared adjustment first, then this page.
    const int new_size = std::clamp(get_thumb_size() - 16, Thumbnail::MIN_SCALE, Thumbnail::MAX_SCALE);
    if (new_size != get_global_thumbnail_scale())
        MediaPageZoomSliderAssembly::get_global_slider_adjustment().set_value(
            MediaPageZoomSliderAssembly::scale_to_slider(new_size));
    set_thumb_size(new_size);
}

MediaPageZoomSliderAssembly *MediaPage::create_zoom_slider_assembly() {
    // A managed widget belongs to the container it is added to and dies with it. The page holds
    // only a plain pointer to a connected slider, so it must be disconnected before its container
    // goes.
    return Gtk::manage(new MediaPageZoomSliderAssembly());
}

// Drops any earlier slider first, so that one move does not resize the grid twice. Passing null
// just leaves the page without a slider, and the zoom methods then use the shared adjustment
// directly.
void MediaPage::connect_slider(MediaPageZoomSliderAssembly *slider) {
    disconnect_slider();
    connected_slider_ = slider;
    if (slider)
        slider_connection_ = slider->signal_zoom_changed().connect([this] { on_zoom_changed(); });
}

void MediaPage::disconnect_slider() {
    slider_connection_.disconnect();
    connected_slider_ = nullptr;
}

void MediaPage::on_zoom_changed() {
    // The pointer is tested because disconnect_slider clears it.
    if (connected_slider_)
        set_thumb_size(connected_slider_->get_scale());
}

void MediaPage::on_increase_size() {
    increase_zoom_level();
}

void MediaPage::on_decrease_size() {
    decrease_zoom_level();
}

// ---- Ratings, trash, titles, flags

void MediaPage::on_increase_rating() {
    if (get_view()->get_selected_count() == 0)
        return;
    run_command(*this, SetRatingCommand::create_inc_dec(get_selected_views(), true));
    // The selection is the same after the command and on_media_altered reacts only to flags, so
    // the rating actions have to be refreshed here or they would still reflect the old ratings.
    update_rating_sensitivities();
}

void MediaPage::on_decrease_rating() {
    if (get_view()->get_selected_count() == 0)
        return;
    run_command(*this, SetRatingCommand::create_inc_dec(get_selected_views(), false));
    update_rating_sensitivities();
}

// Common end of the on_rate_* handlers: gives the whole selection one rating through a command,
// then refreshes which ratings can still be chosen.
void MediaPage::on_set_rating(Rating rating) {
    if (get_view()->get_selected_count() == 0)
        return;
    run_command(*this, SetRatingCommand::create(get_selected_views(), rating));
    update_rating_sensitivities();
}

void MediaPage::on_rate_rejected() {
    on_set_rating(Rating::REJECTED);
}
void MediaPage::on_rate_unrated() {
    on_set_rating(Rating::UNRATED);
}
void MediaPage::on_rate_one() {
    on_set_rating(Rating::ONE);
}
void MediaPage::on_rate_two() {
    on_set_rating(Rating::TWO);
}
void MediaPage::on_rate_three() {
    on_set_rating(Rating::THREE);
}
void MediaPage::on_rate_four() {
    on_set_rating(Rating::FOUR);
}
void MediaPage::on_rate_five() {
    on_set_rating(Rating::FIVE);
}

void MediaPage::on_move_to_trash() {
    if (get_view()->get_selected_count() == 0)
        return;
    run_command(*this, TrashUntrashPhotosCommand::create(get_selected_media(), true));
}

// Asks for one title and gives it to the whole selection, starting the dialog with the title of
// the first item. No value from the dialog means nothing is changed; an empty string still counts
// as a value and is passed on.
void MediaPage::on_edit_title() {
    if (get_view()->get_selected_count() == 0)
        return;
    std::vector<std::shared_ptr<MediaSource>> sources = get_selected_media();
    if (sources.empty())
        return;
    std::optional<std::string> title = EditTitleDialog(sources.front()->get_title()).execute();
    if (title)
        run_command(*this, EditMultipleTitlesCommand::create(sources, *title));
}

// One unflagged item makes the command flag the entire selection; it removes flags only when there
// is none. With two favorites and one other photo selected, the first use flags all three and the
// next clears all three. The action's label follows the same rule.
void MediaPage::on_flag_unflag() {
    if (get_view()->get_selected_count() == 0)
        return;
    DataSourceList sources;
    bool flag = false;
    for (const auto &media : get_selected_media()) {
        sources.push_back(media);
        auto flaggable = std::dynamic_pointer_cast<Flaggable>(media);
        if (flaggable && !flaggable->is_flagged())
            flag = true;
    }
    run_command(*this, FlagUnflagCommand::create(sources, flag));
}

void MediaPage::on_new_event() {
    if (get_view()->get_selected_count() > 0)
        run_command(*this, NewEventCommand::create(get_selected_views()));
}

void MediaPage::on_add_tags() {
    if (get_view()->get_selected_count() == 0)
        return;
    std::optional<std::vector<std::string>> names = AddTagsDialog().execute();
    if (names)
        run_command(*this, AddTagsCommand::create(*names, get_selected_media()));
}

// Works on exactly one item, because the dialog starts from the tags of that item and its answer
// replaces them.
void MediaPage::on_modify_tags() {
    if (get_view()->get_selected_count() != 1)
        return;
    std::vector<std::shared_ptr<MediaSource>> sources = get_selected_media();
    if (sources.empty())
        return;
    std::optional<std::vector<std::shared_ptr<Tag>>> tags = ModifyTagsDialog(sources.front()).execute();
    if (tags)
        run_command(*this, ModifyTagsCommand::create(sources.front(), *tags));
}

// Shows a popup with one entry per album and a last one for a new album. The handlers keep their
// own copy of the selected sources, so the photos chosen when the menu opened are used even if the
// selection changes before the click.
void MediaPage::on_add_to_album() {
    if (get_view()->get_selected_count() == 0)
        return;
    std::vector<std::shared_ptr<MediaSource>> sources = get_selected_media();
    // popup() returns at once, so the menu has to live in a member: a local one would be destroyed
    // before the user could choose. Opening it again replaces the previous menu and its entries.
    add_to_album_menu_ = std::make_unique<Gtk::Menu>();
    bool any_album = false;
    if (album_global) {
        for (const auto &album : album_global->get_all()) {
            auto *item = Gtk::manage(new Gtk::MenuItem(album->get_name()));
            // Keeps the id, not the album, and looks it up again on activation. An album removed
            // while the menu is open is then not found and the entry does nothing.
            item->signal_activate().connect([this, album_id = album->get_album_id(), sources] {
                std::shared_ptr<Album> target = album_global ? album_global->fetch(album_id) : nullptr;
                if (!target)
                    return;
                DataSourceList list(sources.begin(), sources.end());
                run_command(*this, AlbumAddRemoveSourcesCommand::create(target, Album::source_ids_of(list), true));
            });
            add_to_album_menu_->append(*item);
            any_album = true;
        }
    }
    // The separator is needed only if at least one album stands above it.
    if (any_album)
        add_to_album_menu_->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
    auto *new_album = Gtk::manage(new Gtk::MenuItem(_("New _Album..."), true));
    new_album->signal_activate().connect([sources] {
        if (LibraryWindow *window = LibraryWindow::get_app())
            window->create_album(sources);
    });
    add_to_album_menu_->append(*new_album);
    add_to_album_menu_->show_all();
    add_to_album_menu_->popup(0, gtk_get_current_event_time());
}

// Records the selected photos as wrong results for the current search key. Sources that are not
// LibraryPhoto are left out, so with only videos selected no command is run.
void MediaPage::on_reject_content_match() {
    const std::optional<std::string> key = get_content_query_key();
    if (!key)
        return;
    std::vector<std::shared_ptr<Photo>> photos;
    for (const std::shared_ptr<MediaSource> &media : get_selected_media())
        if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(media))
            photos.push_back(photo);
    if (photos.empty())
        return;
    run_command(*this, ContentSearchRejectSearchMatchCommand::create(photos, *key));
}

// ---- Display

void MediaPage::on_display_titles(const Glib::RefPtr<Gtk::Action> &action) {
    auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(action);
    CHECK_OR_RETURN(toggle);
    const bool display = toggle->get_active();
    set_display_titles(display);
    Config::get_instance()->set_display_photo_titles(display);
}

void MediaPage::on_display_ratings(const Glib::RefPtr<Gtk::Action> &action) {
    auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(action);
    CHECK_OR_RETURN(toggle);
    const bool display = toggle->get_active();
    set_display_ratings(display);
    Config::get_instance()->set_display_photo_ratings(display);
}

void MediaPage::on_display_tags(const Glib::RefPtr<Gtk::Action> &action) {
    auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(action);
    CHECK_OR_RETURN(toggle);
    const bool display = toggle->get_active();
    set_display_tags(display);
    Config::get_instance()->set_display_photo_tags(display);
}

namespace {

void set_toggle(Page &page, const char *name, bool active) {
    // The comparison stops a loop. set_active fires the toggle's callback, which calls the
    // set_display_ method again; by then the states agree and nothing more is fired.
    if (auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(page.get_action(name)))
        if (toggle->get_active() != active)
            toggle->set_active(active);
}

} // namespace

void MediaPage::set_display_titles(bool display) {
    CheckerboardPage::set_display_titles(display);
    set_toggle(*this, "ViewTitle", display);
}

void MediaPage::set_display_ratings(bool display) {
    set_view_property(*get_view(), "show-ratings", make_value<bool>(display));
    set_toggle(*this, "ViewRatings", display);
}

// Sets the view first, then brings the menu toggle in line, so the method serves both the toggle's
// own handler and switched_to.
void MediaPage::set_display_tags(bool display) {
    set_view_property(*get_view(), "show-subtitles", make_value<bool>(display));
    set_toggle(*this, "ViewTags", display);
}

// Catches up with what changed while another page was shown: zoom from the shared adjustment,
// display flags and sort from Config.
void MediaPage::switched_to() {
    CheckerboardPage::switched_to();
    if (get_global_thumbnail_scale() != get_thumb_size())
        set_thumb_size(get_global_thumbnail_scale());
    Config &config = *Config::get_instance();
    // Held across all three setters so that the view reports them together. Ratings and tags
    // freeze and thaw again inside, so the calls are nested and must stay paired.
    get_view()->freeze_notifications();
    set_display_titles(config.get_display_photo_titles());
    set_display_ratings(config.get_display_photo_ratings());
    set_display_tags(config.get_display_photo_tags());
    get_view()->thaw_notifications();
    sync_sort();
}

std::shared_ptr<CoreViewTracker> MediaPage::get_view_tracker() {
    return tracker_;
}

std::optional<std::string> MediaPage::get_content_query_key() {
    std::shared_ptr<SearchViewFilter> filter = get_search_view_filter();
    if (!filter)
        return std::nullopt;
    return filter->get_content_search_key();
}

// Builds the grid item for a source at the page's current size. Null comes back for a null source
// or one that is not a medium.
std::shared_ptr<DataView> MediaPage::create_thumbnail(const std::shared_ptr<DataSource> &source) {
    // Made for every medium of the page: the cast is made once per kind.
    MediaSource *media = source ? cast_by_kind<MediaSource>(*source) : nullptr;
    CHECK_OR_RETURN_VAL(media, nullptr);
    // The aliasing constructor points at the MediaSource but shares ownership with source, so no
    // second control block arises and no further dynamic cast is needed.
    return Thumbnail::create(std::shared_ptr<MediaSource>(source, media), get_thumb_size());
}

// ---- Sort

Glib::RefPtr<Gtk::RadioAction> MediaPage::get_radio(const std::string &path) {
    Glib::RefPtr<Gtk::RadioAction> radio =
        Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(get_ui_manager()->get_action(path));
    if (!radio)
        LOG_ERROR("No radio action at %s", path.c_str());
    return radio;
}

MediaPageSortBy MediaPage::get_sort_criteria() {
    // With the menu entry missing, the page sorts by exposure date instead of failing.
    Glib::RefPtr<Gtk::RadioAction> radio = get_radio(SORT_CRITERIA_PATH);
    return radio ? static_cast<MediaPageSortBy>(radio->get_current_value()) : MediaPageSortBy::EXPOSURE_DATE;
}

int MediaPage::get_sort_order() {
    Glib::RefPtr<Gtk::RadioAction> radio = get_radio(SORT_ORDER_PATH);
    // Without the radio the result is 0, which is ascending.
    return radio ? radio->get_current_value() : 0;
}

// Puts the higher score first; a negative result means a comes before b. The scores arrive through
// a function, so the comparison does not depend on where they are kept. With 0.8 against 0.3 the
// result is -1; with a photo against a video it is -1 as well, whatever the score.
int64_t MediaPage::relevance_comparator(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b,
                                        const std::function<std::optional<float>(int64_t)> &score) {
    auto photo_of = [](const std::shared_ptr<DataObject> &object) -> std::shared_ptr<Photo> {
        auto thumbnail = std::dynamic_pointer_cast<Thumbnail>(object);
        return thumbnail ? std::dynamic_pointer_cast<Photo>(thumbnail->get_media_source()) : nullptr;
    };
    std::shared_ptr<Photo> pa = photo_of(a), pb = photo_of(b);
    // Photos before everything else; non-photos equal among themselves.
    if (!pa || !pb)
        return (pa ? -1 : 0) + (pb ? 1 : 0);
    // An unscored photo counts as the lowest score.
    const float sa = score(pa->get_photo_id().id).value_or(-std::numeric_limits<float>::infinity());
    const float sb = score(pb->get_photo_id().id).value_or(-std::numeric_limits<float>::infinity());
    // Compared rather than subtracted: 0.8 - 0.3 would be cut to 0 in the integer result, and two
    // unscored photos would give infinity minus infinity, which is not a number.
    if (sa > sb)
        return -1;
    if (sa < sb)
        return 1;
    return 0;
}

// Turns the radio state into a comparator, as it is at the time of the call. The result does not
// follow later menu changes, so install_sort must run again after each.
Comparator<DataObject> MediaPage::get_sort_comparator() {
    const bool ascending = is_sort_ascending();
    switch (get_sort_criteria()) {
    case MediaPageSortBy::TITLE:
        return ascending ? Thumbnail::title_ascending_comparator : Thumbnail::title_descending_comparator;
    case MediaPageSortBy::EXPOSURE_DATE:
        return ascending ? Thumbnail::exposure_time_ascending_comparator
                         : Thumbnail::exposure_time_desending_comparator;
    case MediaPageSortBy::RATING:
        return ascending ? Thumbnail::rating_ascending_comparator : Thumbnail::rating_descending_comparator;
    // Ignores the direction: the best match stays first even when descending or ascending is
    // switched.
    case MediaPageSortBy::RELEVANCE:
        return [](const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
            return relevance_comparator(a, b, content_search::get_relevance_score);
        };
    }
    LOG_ERROR("Unknown sort criteria: %i", static_cast<int>(get_sort_criteria()));
    return Thumbnail::exposure_time_ascending_comparator;
}

// Companion of get_sort_comparator: it must switch on the same criterion, so that the view judges
// alterations by the property it is sorted by.
ComparatorPredicate MediaPage::get_sort_comparator_predicate() {
    switch (get_sort_criteria()) {
    case MediaPageSortBy::TITLE:
        return Thumbnail::title_comparator_predicate;
    case MediaPageSortBy::EXPOSURE_DATE:
        return Thumbnail::exposure_time_comparator_predicate;
    case MediaPageSortBy::RATING:
        return Thumbnail::rating_comparator_predicate;
    case MediaPageSortBy::RELEVANCE:
        // The scores come from the content search, not from the item, so an alteration of the item
        // does not move it. New scores reach the order through refresh_content_sort.
        return [](const std::shared_ptr<DataObject> &, const std::shared_ptr<Alteration> &) { return false; };
    }
    LOG_ERROR("Unknown sort criteria: %d", static_cast<int>(get_sort_criteria()));
    return Thumbnail::exposure_time_comparator_predicate;
}

std::string MediaPage::get_sortby_path(MediaPageSortBy sort_by) {
    switch (sort_by) {
    case MediaPageSortBy::TITLE:
        return "/MenuBar/ViewMenu/SortPhotos/SortByTitle";
    case MediaPageSortBy::EXPOSURE_DATE:
        return "/MenuBar/ViewMenu/SortPhotos/SortByExposureDate";
    case MediaPageSortBy::RATING:
        return "/MenuBar/ViewMenu/SortPhotos/SortByRating";
    case MediaPageSortBy::RELEVANCE:
        return "/MenuBar/ViewMenu/SortPhotos/SortByRelevance";
    }
    LOG_ERROR("Unknown sort criteria: %d", static_cast<int>(sort_by));
    return "";
}

// Hands comparator and predicate to the view in one call, both read from the same radios, so the
// two cannot drift apart.
void MediaPage::install_sort() {
    get_view()->set_comparator(get_sort_comparator(), get_sort_comparator_predicate());
}

// Runs when either radio group changes. Relevance is not stored, as it means nothing without a
// running search; the configuration keeps the last ordinary criterion, to which
// refresh_content_sort returns.
void MediaPage::on_sort_changed() {
    install_sort();
    const MediaPageSortBy criterion = get_sort_criteria();
    if (criterion != MediaPageSortBy::RELEVANCE)
        set_config_photos_sort(is_sort_ascending(), static_cast<int>(criterion));
}

// Brings the radios to the stored sort, which another page may have changed. A page left on
// relevance goes back to the stored criterion here, since relevance is not written to the
// configuration.
void MediaPage::sync_sort() {
    bool sort_order = true;
    int sort_by = static_cast<int>(MediaPageSortBy::EXPOSURE_DATE);
    // Both values are read before a radio is touched. Changing the criterion runs on_sort_changed,
    // which stores it along with the direction still shown on this page; the order read here then
    // corrects that when the second radio is set.
    get_config_photos_sort(sort_order, sort_by);
    bool changed = false;
    Glib::RefPtr<Gtk::RadioAction> criterion = get_radio(get_sortby_path(static_cast<MediaPageSortBy>(sort_by)));
    if (criterion && criterion->get_current_value() != sort_by) {
        criterion->set_current_value(sort_by);
        changed = true;
    }
    Glib::RefPtr<Gtk::RadioAction> order = get_radio(SORT_ORDER_PATH);
    const int wanted = sort_order ? 0 : 1;
    if (order && order->get_current_value() != wanted) {
        order->set_current_value(wanted);
        changed = true;
    }
    if (changed)
        install_sort();
}

// Call this when the content search gains, changes or loses its scores. New scores under relevance
// need the comparator installed again to reorder the grid; lost scores send the page back to the
// stored sort. Under another criterion only the menu entry is shown or hidden.
void MediaPage::refresh_content_sort() {
    const bool has_scores = content_search::has_relevance_scores();
    set_action_visible("SortByRelevance", has_scores);
    if (get_sort_criteria() != MediaPageSortBy::RELEVANCE)
        return;
    if (has_scores) {
        install_sort();
        return;
    }
    bool sort_order = true;
    int sort_by = static_cast<int>(MediaPageSortBy::EXPOSURE_DATE);
    get_config_photos_sort(sort_order, sort_by);
    if (Glib::RefPtr<Gtk::RadioAction> radio = get_radio(SORT_CRITERIA_PATH))
        radio->set_current_value(sort_by);
    // Called directly as well, so that the view is sorted anew even if setting the radio raised no
    // signal.
    on_sort_changed();
}

// ---- Videos and messages

void MediaPage::on_play_video() {
    if (get_view()->get_selected_count() != 1)
        return;
    auto video = std::dynamic_pointer_cast<Video>(get_view()->get_selected_source_at(0));
    if (!video)
        return;
    // GLib fills this in on failure and leaves it to the caller to free, which happens after the
    // message has been shown.
    GError *error = nullptr;
    const std::string uri = video->get_file()->get_uri();
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        AppWindow::error_message(
            printf_text(_("Orvantello was unable to play the selected video:\n%s"), error ? error->message : ""));
        if (error)
            g_error_free(error);
    }
}

// Shows a message and blocks until it is answered. The text goes in through a "%s" format, so a
// percent sign in a file name or error is printed as it stands.
void MediaPage::show_library_message(Gtk::MessageType message_type, const std::string &message) {
    GtkWidget *dialog = gtk_message_dialog_new(
        AppWindow::get_instance() ? GTK_WINDOW(AppWindow::get_instance()->gobj()) : nullptr, GTK_DIALOG_MODAL,
        static_cast<GtkMessageType>(message_type), GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Orvantello");
    gtk_dialog_run(GTK_DIALOG(dialog));
    // gtk_dialog_run only ends the loop; the top-level window stays until it is destroyed.
    gtk_widget_destroy(dialog);
}

namespace {

Gtk::Window *app_window() {
    return AppWindow::get_instance();
}

// Owned by the chooser it is added to.
Gtk::FileFilter &backup_filter() {
    Gtk::FileFilter *filter = Gtk::manage(new Gtk::FileFilter());
    filter->set_name(_("Orvantello backup files"));
    filter->add_pattern("*.ovb");
    return *filter;
}

// Calls must come in pairs, and the pointer is restored before a result dialog opens. Without an
// application window nothing happens.
void set_busy(bool busy) {
    if (AppWindow *window = AppWindow::get_instance()) {
        if (busy)
            window->set_busy_cursor();
        else
            window->set_normal_cursor();
    }
}

} // namespace

// Year, month and day in that order make the files sort by age in a folder listing. Two backups on
// one day get the same suggestion, so the save dialog asks before it overwrites.
std::string MediaPage::suggested_backup_name() {
    const time_t now = time(nullptr);
    struct tm today = {};
    localtime_r(&now, &today);
    return printf_text("orvantello-backup-%s%s", format_calendar("%Y-%m-%d", today).c_str(), ".ovb");
}

// Builds the text shown before a restore. A negative photo_count means the number is not known,
// and the sentence then leaves it out; a count of 0 is still shown.
std::string MediaPage::restore_question(const BackupManifest &manifest) {
    std::string text = manifest.photo_count >= 0
                           ? printf_text(_("This backup was created on %s by Orvantello %s and contains %d photos."),
                                         manifest.created.c_str(), manifest.app_version.c_str(), manifest.photo_count)
                           : printf_text(_("This backup was created on %s by Orvantello %s."), manifest.created.c_str(),
                                         manifest.app_version.c_str());
    text += "\n\n";
    text += _("Restoring it replaces your current catalogue and settings. Orvantello keeps the current catalogue as "
              "photo.db.pre-restore-<date> in its data folder. Your original photo files are not changed.");
    text += "\n\n";
    text += _("Orvantello will close now. Start it again to finish restoring the backup.");
    return text;
}

// Asks for a target, writes the backup in one blocking call under a busy pointer, and reports the
// outcome. Cancelling or an empty file name ends it with nothing written.
void MediaPage::on_backup_library() {
    Gtk::FileChooserDialog chooser(_("Back Up Library"), Gtk::FILE_CHOOSER_ACTION_SAVE);
    if (Gtk::Window *parent = app_window())
        chooser.set_transient_for(*parent);
    chooser.add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    chooser.add_button(Gtk::Stock::SAVE, Gtk::RESPONSE_ACCEPT);
    chooser.set_do_overwrite_confirmation(true);
    chooser.set_current_name(suggested_backup_name());
    chooser.add_filter(backup_filter());
    Gtk::Label note(_("The backup contains the photo catalogue and settings. Original photo files are not included."));
    note.set_line_wrap(true);
    note.set_max_width_chars(50);
    // The chooser does not show the widgets it is given, so the note has to be made visible
    // itself.
    note.show();
    chooser.set_extra_widget(note);
    const int response = chooser.run();
    const std::string filename = chooser.get_filename();
    // The chooser lives until the end of the method, so it is hidden by hand. Otherwise it would
    // stay on screen during the backup and behind the result message.
    chooser.hide();
    if (response != Gtk::RESPONSE_ACCEPT || filename.empty())
        return;

    set_busy(true);
    Backup::ErrorMessage error;
    const bool written = Backup::export_to(Gio::File::create_for_path(filename), error);
    set_busy(false);
    if (written)
        show_library_message(Gtk::MESSAGE_INFO, printf_text(_("Library backup written to:\n%s"), filename.c_str()));
    else
        show_library_message(Gtk::MESSAGE_ERROR, printf_text(_("Unable to back up the library: %s"),
                                                             error ? error->c_str() : _("unknown error")));
}

// Restores in stages: choose a file, read its manifest, ask, then stage the restore and quit.
// Nothing is staged until the manifest has been read and the question answered with OK, and the
// program exits only if staging succeeded; a failure leaves it running with the current catalogue.
void MediaPage::on_restore_library() {
    Gtk::FileChooserDialog chooser(_("Restore Library Backup"), Gtk::FILE_CHOOSER_ACTION_OPEN);
    if (Gtk::Window *parent = app_window())
        chooser.set_transient_for(*parent);
    chooser.add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    chooser.add_button(Gtk::Stock::OPEN, Gtk::RESPONSE_ACCEPT);
    chooser.add_filter(backup_filter());
    const int response = chooser.run();
    const std::string filename = chooser.get_filename();
    chooser.hide();
    if (response != Gtk::RESPONSE_ACCEPT || filename.empty())
        return;

    Glib::RefPtr<Gio::File> file = Gio::File::create_for_path(filename);
    std::shared_ptr<BackupManifest> manifest;
    Backup::ErrorMessage error;
    // A missing manifest counts as a failure even if the call reports success, because the
    // question below dereferences it.
    if (!Backup::read_manifest(file, manifest, error) || !manifest) {
        show_library_message(Gtk::MESSAGE_ERROR, printf_text(_("This is not a valid Orvantello backup: %s"),
                                                             error ? error->c_str() : _("unknown error")));
        return;
    }

    GtkWidget *question =
        gtk_message_dialog_new(app_window() ? GTK_WINDOW(app_window()->gobj()) : nullptr, GTK_DIALOG_MODAL,
                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s", restore_question(*manifest).c_str());
    gtk_window_set_title(GTK_WINDOW(question), "Orvantello");
    const int answer = gtk_dialog_run(GTK_DIALOG(question));
    gtk_widget_destroy(question);
    // Closing the dialog with Escape or the window button gives another response than OK, so it
    // counts as a refusal.
    if (answer != GTK_RESPONSE_OK)
        return;

    set_busy(true);
    // Cleared so that a message left by read_manifest cannot be shown as the reason for a failed
    // staging.
    error.reset();
    const bool staged = Backup::stage_restore(file, error);
    set_busy(false);
    if (staged)
        Application::get_instance()->exit();
    else
        show_library_message(Gtk::MESSAGE_ERROR, printf_text(_("Unable to restore the backup: %s"),
                                                             error ? error->c_str() : _("unknown error")));
}
