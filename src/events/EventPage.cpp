/*
 * Builds two pages on top of CollectionPage, one for the media of a single event and one for the
 * media without an event. The event's page has its view mirror the event's own media, follows the
 * event's name through the collection's signal, and hands key photo and rename requests on to the
 * event and the library window. The page without an event instead watches the whole photo and
 * video collections and has its view manager filter each medium.
 */
#include "events/EventPage.h"

#include <glib/gi18n-lib.h>

#include "Config.h"
#include "Debug.h"
#include "Event.h"
#include "MediaDataRepresentation.h"
#include "Photo.h"
#include "VideoSupport.h"
#include "core/Alteration.h"
#include "core/ViewCollection.h"
#include "library/LibraryWindow.h"

static constexpr const char LOG_PREFIX[] = "EventPage";

EventPage *EventPage::create(const std::shared_ptr<Event> &event) {
    // The constructor reads the event's name while initialising its base class, so a null event
    // has to be turned away here; the caller then gets a null page.
    CHECK_OR_RETURN_VAL(event != nullptr, nullptr);
    return Page::create<EventPage>(event);
}

EventPage::EventPage(const std::shared_ptr<Event> &event) : CollectionPage(event->get_name()), event_(event) {}

EventPage::~EventPage() {
    // The signal handler and the thumbnail callback given to the mirror both capture this page, so
    // they are cut off before it is gone.
    events_altered_.disconnect();
    get_view()->halt_mirroring();
}

void EventPage::post_init() {
    CollectionPage::post_init();
    event_->mirror_photos(get_view(),
                          [this](const std::shared_ptr<DataSource> &source) { return create_thumbnail(source); });
    init_page_context_menu("/EventContextMenu");
    if (event_global)
        events_altered_ = event_global->signal_items_altered().connect([this](const AlterationMap &map) {
            // The signal covers the whole event collection, so alterations that concern only other
            // events are passed over.
            if (map.count(event_) != 0)
                set_page_name(event_->get_name());
        });
}

void EventPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    CollectionPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("event.ui");
}

std::vector<ActionEntry> EventPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = CollectionPage::init_collect_action_entries();
    entries.push_back({"MakePrimary", "orvantello-make-primary", _("Make _Key Photo for Event"), "", "",
                       [this] { on_make_primary(); }});
    entries.push_back({"Rename", "", _("Re_name Event..."), "", "", [this] { on_rename(); }});
    return entries;
}

void EventPage::update_actions(int selected_count, int count) {
    set_action_sensitive("MakePrimary", selected_count == 1);
    // The page already shows its event.
    if (Glib::RefPtr<Gtk::Action> jump = get_common_action("CommonJumpToEvent", false))
        jump->set_visible(false);
    CollectionPage::update_actions(selected_count, count);
}

void EventPage::on_make_primary() {
    // update_actions enables the action for exactly one selected item; the count is tested again
    // because index 0 is read next.
    if (get_view()->get_selected_count() != 1)
        return;
    if (auto media = std::dynamic_pointer_cast<MediaSource>(get_view()->get_selected_source_at(0)))
        event_->set_primary_source(media);
}

void EventPage::on_rename() {
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->rename_event_in_sidebar(event_);
}

void EventPage::get_config_photos_sort(bool &sort_order, int &sort_by) {
    Config::get_instance()->get_event_photos_sort(sort_order, sort_by);
}

void EventPage::set_config_photos_sort(bool sort_order, int sort_by) {
    Config::get_instance()->set_event_photos_sort(sort_order, sort_by);
}

// ---- The media without an event ----

bool NoEventPageNoEventViewManager::include_in_view(const std::shared_ptr<DataSource> &source) {
    // A source that is no medium, or whose event id is valid, is refused before the base class
    // applies its own test.
    auto media = std::dynamic_pointer_cast<MediaSource>(source);
    if (!media || media->get_event_id().is_valid())
        return false;
    return CollectionViewManager::include_in_view(source);
}

NoEventPage *NoEventPage::create() {
    return Page::create<NoEventPage>();
}

NoEventPage::NoEventPage() : CollectionPage(_("No Event")) {}

void NoEventPage::post_init() {
    CollectionPage::post_init();
    // A medium can gain or lose its event while the page is open, so both monitors get this kind
    // of alteration along with the filter. It is created once and shared by later pages.
    static const std::shared_ptr<Alteration> event_alteration = Alteration::create("metadata", "event");
    auto manager = std::make_shared<NoEventPageNoEventViewManager>(*this);
    if (library_photo_global)
        get_view()->monitor_source_collection(library_photo_global, manager, event_alteration);
    if (video_global)
        get_view()->monitor_source_collection(video_global, manager, event_alteration);
}

void NoEventPage::get_config_photos_sort(bool &sort_order, int &sort_by) {
    Config::get_instance()->get_event_photos_sort(sort_order, sort_by);
}

void NoEventPage::set_config_photos_sort(bool sort_order, int sort_by) {
    Config::get_instance()->set_event_photos_sort(sort_order, sort_by);
}
