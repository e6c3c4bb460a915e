/*
 * Turns the events of event_global into tiles on a checkerboard page. When a page is set up, it
 * gives its view a start-time order and has it monitor event_global through a view manager, which
 * decides what belongs on the page and makes one tile for each event. A tile keeps its title
 * current by listening to event_global, and holds a key photo preview only while it is exposed.
 * Sorting follows a radio action shared with the window, while renaming and merging go through the
 * command manager. Tiles and pages connect handlers that hold a raw pointer to themselves, so both
 * disconnect them when destroyed.
 */
#include "events/EventsDirectoryPage.h"

#include <gdkmm/general.h>
#include <glib/gi18n-lib.h>
#include <gtkmm/toolbutton.h>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Event.h"
#include "MediaDataRepresentation.h"
#include "ThumbnailCache.h"
#include "core/Alteration.h"
#include "core/ViewCollection.h"
#include "library/LibraryWindow.h"
#include "util/String.h"
#include "util/Time.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "EventsDirectoryPage";

namespace {

// Used for image and border alike, so that their corners keep the same curve.
constexpr double ROUNDING = 6;

// Passed to set_comparator beside the order: only a change of the time metadata bears on an order
// by start time. A null alteration counts as no change.
bool has_time_detail(const std::shared_ptr<DataObject> &, const std::shared_ptr<Alteration> &alteration) {
    return alteration && alteration->has_detail("metadata", "time");
}

// The count goes in twice: once to choose the plural form of the current language, once to fill
// the %d. Both forms therefore need exactly one %d.
std::string count_text(int count, const char *one, const char *many) {
    return printf_text(g_dngettext(GETTEXT_PACKAGE, one, many, static_cast<unsigned long>(count)), count);
}

// No collection gives nullopt, while a collection without events gives an empty list. The page
// passes the first on as a null pointer and the second as a real, empty list.
std::optional<DataObjectList> all_events() {
    if (!event_global)
        return std::nullopt;
    DataObjectList events;
    for (const auto &event : event_global->get_all())
        events.push_back(event);
    return events;
}

} // namespace

// ---- Shared tile painting ----

namespace directory_tile {

// Halfway between the two scales: with 128 and 360, for example, it is 128 + 232 / 2 = 244.
int get_side() {
    const int small = thumbnail_cache_size::get_scale(ThumbnailCacheSize::MEDIUM);
    const int big = thumbnail_cache_size::get_scale(ThumbnailCacheSize::BIG);
    return small + (big - small) / 2;
}

const Scaling &get_squared_scaling() {
    // Built on the first call and kept for the life of the program, so each tile rectangle and
    // each preview request use the same scaling.
    static const Scaling scaling = Scaling::to_fill_viewport(Dimensions(get_side(), get_side()));
    return scaling;
}

void paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                 const GdkPoint &origin) {
    const Dimensions dim = Dimensions::for_pixbuf(pixbuf);
    ctx->save();
    // The backing has to be painted before the pixbuf becomes the source; it then shows through
    // the transparent pixels.
    if (pixbuf->get_has_alpha())
        draw_rounded_corners_filled(ctx, dim, origin, ROUNDING);
    context_rounded_corners(ctx, dim, origin, ROUNDING);
    Gdk::Cairo::set_source_pixbuf(ctx, pixbuf, origin.x, origin.y);
    ctx->paint();
    ctx->restore();
}

void paint_border(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &object_dimensions,
                  const GdkPoint &object_origin, int border_width) {
    // Both the size and the origin are widened by the border width, so the filled shape surrounds
    // the image. The image has to be painted over it afterwards to leave only a rim visible.
    Dimensions dimensions;
    CheckerboardItem::get_border_dimensions(object_dimensions, border_width, dimensions);
    GdkPoint origin;
    CheckerboardItem::get_border_origin(object_origin, border_width, origin);
    draw_rounded_corners_filled(ctx, dimensions, origin, ROUNDING);
}

} // namespace directory_tile

// ---- Event tiles ----

std::shared_ptr<EventDirectoryItem> EventDirectoryItem::create(const std::shared_ptr<DataSource> &source) {
    auto event = std::dynamic_pointer_cast<Event>(source);
    CHECK_OR_RETURN_VAL(event != nullptr, nullptr);
    std::shared_ptr<EventDirectoryItem> item(new EventDirectoryItem(event));
    // This step takes the shared pointer, which does not exist yet while the constructor runs, so
    // it cannot move in there.
    construct(item);
    // The handler captures a raw pointer because a captured shared pointer would let the
    // connection keep the tile alive. The destructor's disconnect keeps the handler from running
    // on a destroyed tile.
    EventDirectoryItem *self = item.get();
    if (event_global)
        self->events_altered_ = event_global->signal_items_altered().connect(
            [self](const AlterationMap &map) { self->on_events_altered(map); });
    return item;
}

// The event must not be null, as the title is read from it at once. The empty image takes the size
// of the key photo's square, so the tile has its final shape before a preview is loaded.
EventDirectoryItem::EventDirectoryItem(const std::shared_ptr<Event> &event)
    : CheckerboardItem(event, Dimensions(directory_tile::get_side(), directory_tile::get_side()),
                       get_formatted_title(*event), true, Pango::ALIGN_CENTER),
      event_(event) {
    compute_rect();
    clear_image(Dimensions(rect_.width, rect_.height));
}

EventDirectoryItem::~EventDirectoryItem() {
    events_altered_.disconnect();
}

// The result is markup, so name, count and date range are each escaped; a raw "&" in a name would
// otherwise break it. An event with three photos named "Lake" gives "<b>Lake</b>", then "3
// Photos", then its date range if it has one that differs from the name. An event with neither
// photos nor videos uses the photo wording.
std::string EventDirectoryItem::get_formatted_title(const Event &event) {
    const MediaSourceList media = event.get_media();
    const bool photos = MediaSourceCollection::has_photo(media);
    const bool videos = MediaSourceCollection::has_video(media);
    const int count = event.get_media_count();
    std::string count_label;
    if (photos && videos)
        count_label = count_text(count, "%d Photo/Video", "%d Photos/Videos");
    else if (videos)
        count_label = count_text(count, "%d Video", "%d Videos");
    else
        count_label = count_text(count, "%d Photo", "%d Photos");
    const std::optional<std::string> daterange = event.get_formatted_daterange();
    const std::string name = event.get_name();
    if (daterange && *daterange != name)
        return printf_text("<b>%s</b>\n%s\n%s", guarded_markup_escape_text(name).c_str(),
                           guarded_markup_escape_text(count_label).c_str(),
                           guarded_markup_escape_text(*daterange).c_str());
    return printf_text("<b>%s</b>\n%s", guarded_markup_escape_text(name).c_str(),
                       guarded_markup_escape_text(count_label).c_str());
}

GdkRectangle EventDirectoryItem::get_center_square_rect(const MediaSource &media) {
    const Dimensions scaled = directory_tile::get_squared_scaling().get_scaled_dimensions(media.get_dimensions());
    // The shorter side sets the square and the longer one is cropped equally at both ends: a
    // scaled size of 400 x 300 gives a side of 300 at x = (400 - 300) / 2 = 50 and y = 0.
    const int side = std::min(scaled.width, scaled.height);
    return GdkRectangle{std::max(0, scaled.width - side) / 2, std::max(0, scaled.height - side) / 2, side, side};
}

void EventDirectoryItem::compute_rect() {
    std::shared_ptr<MediaSource> primary = event_->get_primary_source();
    // Without a key photo the rectangle is empty, and the cleared image then has size 0 x 0.
    rect_ = primary ? get_center_square_rect(*primary) : GdkRectangle{0, 0, 0, 0};
}

// Each failure, a missing key photo included, is thrown as a Glib::Error so that one handler logs
// it. Callers get an empty pointer and must test it.
Glib::RefPtr<Gdk::Pixbuf> EventDirectoryItem::fetch_center_square() {
    std::shared_ptr<MediaSource> primary = event_->get_primary_source();
    try {
        if (!primary)
            throw Glib::Error(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no key photo");
        Glib::RefPtr<Gdk::Pixbuf> preview = primary->get_preview_pixbuf(directory_tile::get_squared_scaling());
        if (!preview)
            throw Glib::Error(G_IO_ERROR, G_IO_ERROR_FAILED, "no preview");
        // The rectangle was worked out from the medium's dimensions, not from this pixbuf.
        // Clamping keeps it inside the real preview, as create_subpixbuf requires.
        const GdkRectangle clamped = clamp_rectangle(rect_, Dimensions::for_pixbuf(preview));
        if (clamped.width <= 0 || clamped.height <= 0)
            throw Glib::Error(G_IO_ERROR, G_IO_ERROR_FAILED, "empty preview");
        // The sub-pixbuf shares its pixels with the preview and keeps it alive, so nothing is
        // copied here.
        return Gdk::Pixbuf::create_subpixbuf(preview, clamped.x, clamped.y, clamped.width, clamped.height);
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to fetch preview for %s: %s", event_->to_string().c_str(), err.what().c_str());
    }
    return {};
}

// Loads the preview at the moment the tile comes into sight. If that fails, the cleared image
// stays and the tile still counts as exposed through the base call.
void EventDirectoryItem::on_exposed() {
    if (is_exposed())
        return;
    if (Glib::RefPtr<Gdk::Pixbuf> square = fetch_center_square())
        set_image(square);
    CheckerboardItem::on_exposed();
}

void EventDirectoryItem::on_unexposed() {
    if (!is_exposed())
        return;
    // Drops the pixbuf but keeps its size, so the tile does not change shape when it scrolls out
    // of sight.
    clear_image(Dimensions(rect_.width, rect_.height));
    CheckerboardItem::on_unexposed();
}

// The rectangle comes first, because the key photo may now be another one with other proportions.
// A tile out of sight only takes the new size and loads its image once exposed. An exposed tile
// whose fetch fails is cleared too, rather than left with the old picture.
void EventDirectoryItem::notify_thumbnail_altered() {
    compute_rect();
    Glib::RefPtr<Gdk::Pixbuf> square;
    if (is_exposed())
        square = fetch_center_square();
    if (square)
        set_image(square);
    else
        clear_image(Dimensions(rect_.width, rect_.height));
    CheckerboardItem::notify_thumbnail_altered();
}

void EventDirectoryItem::on_events_altered(const AlterationMap &map) {
    // The signal covers the whole collection, so each tile looks itself up in the map and ignores
    // changes to other events.
    if (map.count(event_) != 0)
        set_title(get_formatted_title(*event_), true, Pango::ALIGN_CENTER);
}

void EventDirectoryItem::paint_border(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &object_dimensions,
                                      const GdkPoint &object_origin, int border_width) {
    directory_tile::paint_border(ctx, object_dimensions, object_origin, border_width);
}

void EventDirectoryItem::paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                     const GdkPoint &origin) {
    directory_tile::paint_image(ctx, pixbuf, origin);
}

// ---- View managers and the search filter ----

std::shared_ptr<DataView>
EventsDirectoryPageEventDirectoryManager::create_view(const std::shared_ptr<DataSource> &source) {
    // Gives null for a source that is not an event.
    return EventDirectoryItem::create(source);
}

// Month and year stay in the raw form of struct tm: January 2024 is month 0 and year 124. They are
// compared with other struct tm fields, so no offset is added. The month is read only for the
// MONTH type.
SubEventsDirectoryPageSubEventDirectoryManager::SubEventsDirectoryPageSubEventDirectoryManager(
    SubEventsDirectoryPageDirectoryType type, const struct tm &time)
    : month_(type == SubEventsDirectoryPageDirectoryType::MONTH ? time.tm_mon : 0), year_(time.tm_year), type_(type) {}

bool SubEventsDirectoryPageSubEventDirectoryManager::include_in_view(const std::shared_ptr<DataSource> &source) {
    if (!EventsDirectoryPageEventDirectoryManager::include_in_view(source))
        return false;
    auto event = std::dynamic_pointer_cast<Event>(source);
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    const int64_t start = event->get_start_time();
    // Filing by the start time alone would put every event of the local year of
    // time zero on the undated page: undated means no start time, as in the sidebar.
    if (type_ == SubEventsDirectoryPageDirectoryType::UNDATED)
        return start == 0;
    if (start == 0)
        return false;
    // The local zone decides the page: 1704065400 is 23:30 UTC on 31 December 2023, but in a zone
    // one hour ahead it is 00:30 on 1 January 2024, so it is filed under year 124, month 0.
    const time_t start_time = static_cast<time_t>(start);
    struct tm tm = {};
    localtime_r(&start_time, &tm);
    if (tm.tm_year != year_)
        return false;
    // The year has matched by now, so a month page holds that month of one year only.
    return type_ != SubEventsDirectoryPageDirectoryType::MONTH || tm.tm_mon == month_;
}

SearchFilterCriteria EventsDirectoryPageEventsDirectorySearchViewFilter::get_criteria() {
    return SearchFilterCriteria::TEXT;
}

bool EventsDirectoryPageEventsDirectorySearchViewFilter::predicate(const DataView &view) {
    auto *event = dynamic_cast<Event *>(view.get_source().get());
    ORV_ASSERT_TEXT(event != nullptr, "view.get_source() is Event");
    if (!has_search_filter())
        return true;
    // Words are looked up as plain substrings, so "lak" finds "lake"; no case folding happens
    // here. An event without keywords is hidden as soon as a filter is active.
    const std::optional<std::string> keywords = event->get_indexable_keywords();
    if (!keywords || keywords->empty())
        return false;
    for (const std::string &word : get_search_filter_words())
        if (keywords->find(word) == std::string::npos)
            return false;
    return true;
}

// ---- The pages ----

Comparator<DataObject> EventsDirectoryPage::get_comparator(bool ascending) {
    return [ascending](const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) -> int64_t {
        auto *first = dynamic_cast<DataView *>(a.get());
        auto *second = dynamic_cast<DataView *>(b.get());
        if (first == nullptr || second == nullptr)
            return 0;
        auto *event_a = dynamic_cast<EventSource *>(first->get_source().get());
        auto *event_b = dynamic_cast<EventSource *>(second->get_source().get());
        if (event_a == nullptr || event_b == nullptr)
            return 0;
        // Stays in 64 bits so that a large gap is not cut off. Starts of 100 and 250 give -150
        // when ascending and 150 when descending. An event without a start time counts as 0.
        const int64_t difference = event_a->get_start_time() - event_b->get_start_time();
        return ascending ? difference : -difference;
    };
}

EventsDirectoryPage::EventsDirectoryPage(const std::string &page_name, std::shared_ptr<ViewManager> manager,
                                         std::optional<DataObjectList> initial_events)
    : CheckerboardPage(page_name), manager_(std::move(manager)), initial_events_(std::move(initial_events)) {}

EventsDirectoryPage::~EventsDirectoryPage() {
    sort_changed_.disconnect();
}

void EventsDirectoryPage::post_init() {
    CheckerboardPage::post_init();
    // The order is set before monitoring starts, so the first events already arrive in a sorted
    // view.
    get_view()->set_comparator(get_comparator(Config::get_instance()->get_events_sort_ascending()), has_time_detail);
    if (event_global)
        get_view()->monitor_source_collection(event_global, manager_, nullptr,
                                              initial_events_ ? &*initial_events_ : nullptr);
    // The list was lent by pointer to the call above, so it may be released only after it.
    initial_events_.reset();
    init_item_context_menu("/EventsDirectoryContextMenu");

    // The toolbar takes over the managed button. Tied to the Merge action, the button follows its
    // sensitivity and triggers it without a handler of its own.
    auto *merge_button = Gtk::manage(new Gtk::ToolButton(Gtk::StockID("orvantello-merge-events")));
    if (Glib::RefPtr<Gtk::Action> merge = get_action("Merge"))
        gtk_activatable_set_related_action(GTK_ACTIVATABLE(merge_button->gobj()), merge->gobj());
    get_toolbar()->insert(*merge_button, -1);

    // The window keeps the setting and its radio group in step; the page follows
    // the group.
    sort_action_ = Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(get_common_action("CommonSortEventsAscending"));
    ORV_ASSERT_TEXT(sort_action_, "action != null");
    sort_changed_ = sort_action_->signal_changed().connect(
        [this](const Glib::RefPtr<Gtk::RadioAction> &current) { on_sort_changed(current); });
}

void EventsDirectoryPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    ui_filenames.push_back("events_directory.ui");
    CheckerboardPage::init_collect_ui_filenames(ui_filenames);
}

std::vector<ActionEntry> EventsDirectoryPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = CheckerboardPage::init_collect_action_entries();
    entries.push_back({"FileMenu", "", _("_File"), "", "", nullptr});
    entries.push_back({"ViewMenu", "", _("_View"), "", "", nullptr});
    entries.push_back({"HelpMenu", "", _("_Help"), "", "", nullptr});
    entries.push_back({"EditMenu", "", _("_Edit"), "", "", nullptr});
    entries.push_back({"EventsMenu", "", _("Even_ts"), "", "", nullptr});
    // The names "Rename" and "Merge" are looked up again in update_actions and post_init, so a
    // change here has to be made there too. The entries above have no handler, as they only open
    // menus.
    entries.push_back({"Rename", "", _("Re_name Event..."), "F2", "", [this] { on_rename(); }});
    entries.push_back({"Merge", "orvantello-merge-events", _("_Merge Events"), "", "", [this] { on_merge(); }});
    return entries;
}

// These limits match the checks at the start of on_rename and on_merge.
void EventsDirectoryPage::update_actions(int selected_count, int count) {
    set_action_sensitive("Merge", selected_count > 1);
    set_action_important("Merge", true);
    set_action_sensitive("Rename", selected_count == 1);
    CheckerboardPage::update_actions(selected_count, count);
}

std::string EventsDirectoryPage::get_view_empty_message() {
    return _("No events");
}

std::string EventsDirectoryPage::get_filter_no_match_message() {
    return _("No events found");
}

void EventsDirectoryPage::on_item_activated(const std::shared_ptr<CheckerboardItem> &item, CheckerboardPageActivator,
                                            const CheckerboardPageKeyboardModifiers &) {
    auto tile = std::dynamic_pointer_cast<EventDirectoryItem>(item);
    if (!tile)
        return;
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->switch_to_event(tile->get_event());
}

std::shared_ptr<SearchViewFilter> EventsDirectoryPage::get_search_view_filter() {
    return search_filter_;
}

void EventsDirectoryPage::on_sort_changed(const Glib::RefPtr<Gtk::RadioAction> &current) {
    // Value 0 of the radio group means oldest first. Only this page's view is reordered here; the
    // setting is not written.
    const bool ascending = current->get_current_value() == 0;
    get_view()->set_comparator(get_comparator(ascending), has_time_detail);
}

void EventsDirectoryPage::on_rename() {
    if (get_view()->get_selected_count() != 1)
        return;
    auto event = std::dynamic_pointer_cast<Event>(get_view()->get_selected_source_at(0));
    if (!event)
        return;
    // The dialog starts from the raw name, not the one shown on the tile. No result from it leaves
    // the event unchanged.
    EventRenameDialog dialog(event->get_raw_name());
    if (std::optional<std::string> name = dialog.execute())
        get_command_manager()->execute(RenameEventCommand::create(event, *name));
}

void EventsDirectoryPage::on_merge() {
    if (get_view()->get_selected_count() < 2)
        return;
    DataViewList views;
    for (const auto &object : get_view()->get_selected())
        if (auto view = std::dynamic_pointer_cast<DataView>(object))
            views.push_back(view);
    get_command_manager()->execute(MergeEventsCommand::create(views));
}

MasterEventsDirectoryPage *MasterEventsDirectoryPage::create() {
    return Page::create<MasterEventsDirectoryPage>();
}

// The events are listed when the page is constructed and kept until post_init passes them to the
// view.
MasterEventsDirectoryPage::MasterEventsDirectoryPage()
    : EventsDirectoryPage(_("Events"), std::make_shared<EventsDirectoryPageEventDirectoryManager>(), all_events()) {}

// The time is ignored for UNDATED. A month page is named by the month alone, without its year.
std::string SubEventsDirectoryPage::page_name_for(SubEventsDirectoryPageDirectoryType type, const struct tm &time) {
    switch (type) {
    case SubEventsDirectoryPageDirectoryType::YEAR:
        return format_calendar(_("%Y"), time);
    case SubEventsDirectoryPageDirectoryType::MONTH:
        return format_calendar(_("%B"), time);
    case SubEventsDirectoryPageDirectoryType::UNDATED:
        break;
    }
    return _("Undated");
}

SubEventsDirectoryPage *SubEventsDirectoryPage::create(SubEventsDirectoryPageDirectoryType type,
                                                       const struct tm &time) {
    return Page::create<SubEventsDirectoryPage>(type, time);
}

// Passes no initial list, so the view gets a null pointer and the manager's include_in_view picks
// the events.
SubEventsDirectoryPage::SubEventsDirectoryPage(SubEventsDirectoryPageDirectoryType type, const struct tm &time)
    : EventsDirectoryPage(page_name_for(type, time),
                          std::make_shared<SubEventsDirectoryPageSubEventDirectoryManager>(type, time), std::nullopt) {}
