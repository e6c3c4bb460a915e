/*
 * Keeps the sidebar's Events tree in step with the event collection: events with a start time hang
 * under year and month folders, those without one under Undated, and No Event stands beside them.
 * create() fills the tree from event_global and then listens to the collection and to two
 * settings; the handlers add, move, relabel, prune or reorder entries. Folders are made when first
 * needed and pruned when their last child goes. The icons and the sort direction are file-wide
 * state, so init() has to run before a branch is created.
 */
#include "events/EventsBranch.h"

#include <giomm/themedicon.h>
#include <glib/gi18n-lib.h>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "Debug.h"
#include "Event.h"
#include "core/Alteration.h"
#include "core/DataView.h"
#include "events/EventPage.h"
#include "events/EventsDirectoryPage.h"
#include "util/String.h"
#include "util/Time.h"

static constexpr const char LOG_PREFIX[] = "EventsBranch";

namespace {

Glib::RefPtr<Gio::Icon> open_icon, closed_icon, events_icon, single_event_icon, no_event_icon;
// Read by the four comparators and set only by init() and the settings handler. Entries already in
// the tree keep their places after a change until they are reordered.
bool sort_ascending = false;

// The local broken-down time of a start time (not 0).
struct tm local_time_of(int64_t time) {
    struct tm tm = {};
    const time_t seconds = static_cast<time_t>(time);
    // The local time zone decides the folder: 1704067199 is still 31 December 2023 in UTC, but
    // January 2024 one hour further east.
    localtime_r(&seconds, &tm);
    return tm;
}

EventsEventEntry *event_entry(const SidebarEntryPtr &entry) {
    return dynamic_cast<EventsEventEntry *>(entry.get());
}

// Compares the ids instead of subtracting them, since a 64-bit difference does not fit the int
// result: ids 4294967296 apart would typically come out as equal.
int compare_ids(const Event &a, const Event &b) {
    const int64_t first = a.get_event_id().id;
    const int64_t second = b.get_event_id().id;
    return first < second ? -1 : (first > second ? 1 : 0);
}

} // namespace

// ---- Entries ----

Glib::RefPtr<Gio::Icon> EventsDirectoryEntry::get_sidebar_open_icon() {
    return EventsBranch::get_open_icon();
}

Glib::RefPtr<Gio::Icon> EventsDirectoryEntry::get_sidebar_closed_icon() {
    return EventsBranch::get_closed_icon();
}

std::shared_ptr<EventsMasterDirectoryEntry> EventsMasterDirectoryEntry::create() {
    return std::shared_ptr<EventsMasterDirectoryEntry>(new EventsMasterDirectoryEntry());
}

std::string EventsMasterDirectoryEntry::get_sidebar_name() {
    return _("Events");
}

Glib::RefPtr<Gio::Icon> EventsMasterDirectoryEntry::get_sidebar_icon() {
    return EventsBranch::get_events_icon();
}

Glib::RefPtr<Gio::Icon> EventsMasterDirectoryEntry::get_sidebar_open_icon() {
    return EventsBranch::get_events_icon();
}

Glib::RefPtr<Gio::Icon> EventsMasterDirectoryEntry::get_sidebar_closed_icon() {
    return EventsBranch::get_events_icon();
}

Page *EventsMasterDirectoryEntry::create_page() {
    return MasterEventsDirectoryPage::create();
}

std::shared_ptr<EventsYearDirectoryEntry> EventsYearDirectoryEntry::create(const std::string &name,
                                                                           const struct tm &tm) {
    return std::shared_ptr<EventsYearDirectoryEntry>(new EventsYearDirectoryEntry(name, tm));
}

Page *EventsYearDirectoryEntry::create_page() {
    return SubEventsDirectoryPage::create(SubEventsDirectoryPageDirectoryType::YEAR, get_time());
}

std::shared_ptr<EventsMonthDirectoryEntry> EventsMonthDirectoryEntry::create(const std::string &name,
                                                                             const struct tm &tm) {
    return std::shared_ptr<EventsMonthDirectoryEntry>(new EventsMonthDirectoryEntry(name, tm));
}

Page *EventsMonthDirectoryEntry::create_page() {
    return SubEventsDirectoryPage::create(SubEventsDirectoryPageDirectoryType::MONTH, get_time());
}

std::shared_ptr<EventsUndatedDirectoryEntry> EventsUndatedDirectoryEntry::create() {
    return std::shared_ptr<EventsUndatedDirectoryEntry>(new EventsUndatedDirectoryEntry());
}

std::string EventsUndatedDirectoryEntry::get_sidebar_name() {
    return _("Undated");
}

Page *EventsUndatedDirectoryEntry::create_page() {
    // The page factory wants a time for every directory type; an undated folder has none, so the
    // epoch fills the place.
    return SubEventsDirectoryPage::create(SubEventsDirectoryPageDirectoryType::UNDATED, local_time_of(0));
}

std::shared_ptr<EventsEventEntry> EventsEventEntry::create(const std::shared_ptr<Event> &event) {
    CHECK_OR_RETURN_VAL(event != nullptr, nullptr);
    return std::shared_ptr<EventsEventEntry>(new EventsEventEntry(event));
}

std::string EventsEventEntry::get_sidebar_name() {
    return event_->get_name();
}

Glib::RefPtr<Gio::Icon> EventsEventEntry::get_sidebar_icon() {
    return EventsBranch::get_single_event_icon();
}

Page *EventsEventEntry::create_page() {
    return EventPage::create(event_);
}

void EventsEventEntry::rename(const std::string &new_name) {
    // A name that cannot be prepared yields none, and the event then keeps its old name without a
    // message from here.
    std::optional<std::string> prepped = Event::prep_event_name(new_name);
    if (!prepped)
        return;
    // Only the event is renamed here. The label in the sidebar follows when the collection reports
    // the name alteration to on_events_altered.
    AppWindow::get_command_manager()->execute(RenameEventCommand::create(event_, *prepped));
}

bool EventsEventEntry::internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) {
    // The command works on views, not on media, so each medium dropped gets a view made just for
    // this; null media are left out.
    DataViewList views;
    for (const auto &medium : media)
        if (medium)
            views.push_back(DataView::create(medium));
    AppWindow::get_command_manager()->execute(SetEventCommand::create(views, event_));
    return true;
}

std::shared_ptr<EventsNoEventEntry> EventsNoEventEntry::create() {
    return std::shared_ptr<EventsNoEventEntry>(new EventsNoEventEntry());
}

std::string EventsNoEventEntry::get_sidebar_name() {
    return _("No Event");
}

Glib::RefPtr<Gio::Icon> EventsNoEventEntry::get_sidebar_icon() {
    return EventsBranch::get_no_event_icon();
}

Page *EventsNoEventEntry::create_page() {
    return NoEventPage::create();
}

// ---- The unit's state ----

void EventsBranch::init() {
    open_icon = Gio::ThemedIcon::create("folder-open");
    closed_icon = Gio::ThemedIcon::create("folder");
    events_icon = Gio::ThemedIcon::create("multiple-events");
    single_event_icon = Gio::ThemedIcon::create("one-event");
    no_event_icon = Gio::ThemedIcon::create("process-stop");
    // Later changes of the setting reach this copy through a branch's on_config_bool_changed, so
    // it is read from the settings only here.
    sort_ascending = Config::get_instance()->get_events_sort_ascending();
}

void EventsBranch::terminate() {
    // The references are dropped explicitly instead of being left to static destruction at exit.
    // From here on the icon getters return null until init() runs again.
    open_icon.reset();
    closed_icon.reset();
    events_icon.reset();
    single_event_icon.reset();
    no_event_icon.reset();
}

Glib::RefPtr<Gio::Icon> EventsBranch::get_open_icon() {
    return open_icon;
}

Glib::RefPtr<Gio::Icon> EventsBranch::get_closed_icon() {
    return closed_icon;
}

Glib::RefPtr<Gio::Icon> EventsBranch::get_events_icon() {
    return events_icon;
}

Glib::RefPtr<Gio::Icon> EventsBranch::get_single_event_icon() {
    return single_event_icon;
}

Glib::RefPtr<Gio::Icon> EventsBranch::get_no_event_icon() {
    return no_event_icon;
}

bool EventsBranch::is_sort_ascending() {
    return sort_ascending;
}

// ---- Comparators ----

int EventsBranch::event_year_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    if (a == b)
        return 0;
    // No Event is last in either direction.
    if (dynamic_cast<EventsNoEventEntry *>(a.get()) != nullptr)
        return 1;
    if (dynamic_cast<EventsNoEventEntry *>(b.get()) != nullptr)
        return -1;
    // Descending order is made by swapping the operands, not by negating results. With a = 2019
    // and b = 2021, ascending gives 2019 - 2021 = -2, so a comes first; descending gives 2021 -
    // 2019 = 2, so b does.
    const SidebarEntryPtr &first = sort_ascending ? a : b;
    const SidebarEntryPtr &second = sort_ascending ? b : a;
    // Undated counts as earlier than every year. After the swap that puts it at the top in
    // ascending order, and below the years but above No Event in descending order.
    if (dynamic_cast<EventsUndatedDirectoryEntry *>(first.get()) != nullptr)
        return -1;
    if (dynamic_cast<EventsUndatedDirectoryEntry *>(second.get()) != nullptr)
        return 1;
    auto *year_a = dynamic_cast<EventsYearDirectoryEntry *>(first.get());
    auto *year_b = dynamic_cast<EventsYearDirectoryEntry *>(second.get());
    ORV_ASSERT_TEXT(year_a != nullptr && year_b != nullptr, "a is EventsYearDirectoryEntry");
    const int result = year_a->get_year() - year_b->get_year();
    // Two different folders never stand for the same year, because month_folder_for looks for an
    // existing one before it makes another.
    ORV_ASSERT_TEXT(result != 0, "result != 0");
    return result;
}

int EventsBranch::event_month_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    if (a == b)
        return 0;
    // Used among the children of one year folder, so the month number alone decides and the year
    // need not be compared.
    auto *month_a = dynamic_cast<EventsMonthDirectoryEntry *>((sort_ascending ? a : b).get());
    auto *month_b = dynamic_cast<EventsMonthDirectoryEntry *>((sort_ascending ? b : a).get());
    ORV_ASSERT_TEXT(month_a != nullptr && month_b != nullptr, "a is EventsMonthDirectoryEntry");
    const int result = month_a->get_month() - month_b->get_month();
    ORV_ASSERT_TEXT(result != 0, "result != 0");
    return result;
}

int EventsBranch::event_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    if (a == b)
        return 0;
    EventsEventEntry *entry_a = event_entry(sort_ascending ? a : b);
    EventsEventEntry *entry_b = event_entry(sort_ascending ? b : a);
    ORV_ASSERT_TEXT(entry_a != nullptr && entry_b != nullptr, "a is EventsEventEntry");
    const int64_t start_a = entry_a->get_event()->get_start_time();
    const int64_t start_b = entry_b->get_event()->get_start_time();
    int result = start_a < start_b ? -1 : (start_a > start_b ? 1 : 0);
    // Events may start in the same second; their ids then decide, so that two distinct entries
    // never compare as equal. The swap above applies to the ids as well, so descending order
    // reverses ties too.
    if (result == 0)
        result = compare_ids(*entry_a->get_event(), *entry_b->get_event());
    ORV_ASSERT_TEXT(result != 0, "result != 0");
    return result;
}

int EventsBranch::undated_event_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    if (a == b)
        return 0;
    EventsEventEntry *entry_a = event_entry(sort_ascending ? a : b);
    EventsEventEntry *entry_b = event_entry(sort_ascending ? b : a);
    ORV_ASSERT_TEXT(entry_a != nullptr && entry_b != nullptr, "a is EventsEventEntry");
    // Undated events have no start time to go by, so their names are collated. The sort direction
    // applies here too: descending lists the names backwards.
    const int result = utf8_cs_compare(entry_a->get_event()->get_name(), entry_b->get_event()->get_name());
    if (result != 0)
        return result;
    // Names that collate alike still need a strict order among siblings.
    return compare_ids(*entry_a->get_event(), *entry_b->get_event());
}

// ---- The branch ----

std::shared_ptr<EventsBranch> EventsBranch::create() {
    std::shared_ptr<EventsBranch> branch(new EventsBranch());
    branch->apply_options();
    if (event_global) {
        // The events already present are added by hand, since the signals connected below report
        // only later changes.
        for (const auto &object : event_global->get_all())
            if (auto event = std::dynamic_pointer_cast<Event>(object))
                branch->add_event(event);
        branch->show_no_events(event_global->has_no_event_objects());
        // The handlers capture a plain pointer: a shared one, stored in the branch's own
        // connections, would be held by the branch itself. The destructor disconnects them, so
        // none outlives the branch.
        EventsBranch *raw = branch.get();
        branch->connections_.push_back(event_global->signal_contents_altered().connect(
            [raw](const DataObjectList *added, const DataObjectList *removed) {
                raw->on_events_added_removed(added, removed);
            }));
        branch->connections_.push_back(event_global->signal_items_altered().connect(
            [raw](const AlterationMap &map) { raw->on_events_altered(map); }));
        branch->connections_.push_back(event_global->signal_no_event_collection_altered().connect(
            [raw] { raw->on_no_event_collection_altered(); }));
    }
    EventsBranch *raw = branch.get();
    branch->connections_.push_back(Config::get_instance()->signal_bool_changed().connect(
        [raw](const std::string &path, bool value) { raw->on_config_bool_changed(path, value); }));
    return branch;
}

// The Undated and No Event entries are created once and kept as members, but are not yet in the
// tree. They are grafted and pruned as needed, and the same objects return each time.
EventsBranch::EventsBranch()
    : SidebarBranch(EventsMasterDirectoryEntry::create(), SidebarBranchOptions::STARTUP_EXPAND_TO_FIRST_CHILD,
                    &EventsBranch::event_year_comparator, nullptr),
      undated_entry_(EventsUndatedDirectoryEntry::create()), no_event_entry_(EventsNoEventEntry::create()) {}

EventsBranch::~EventsBranch() {
    for (auto &connection : connections_)
        connection.disconnect();
}

std::shared_ptr<EventsMasterDirectoryEntry> EventsBranch::get_master_entry() const {
    return std::dynamic_pointer_cast<EventsMasterDirectoryEntry>(get_root());
}

// Returns null for an event that has no entry in the branch, and so also for a null event.
std::shared_ptr<EventsEventEntry> EventsBranch::get_entry_for_event(const std::shared_ptr<Event> &event) const {
    auto found = entry_map_.find(event.get());
    return found == entry_map_.end() ? nullptr : found->second;
}

std::shared_ptr<EventsYearDirectoryEntry> EventsBranch::find_event_year(const struct tm &tm) const {
    // tm_year counts from 1900, so 124 stands for 2024.
    const int year = tm.tm_year + 1900;
    return std::dynamic_pointer_cast<EventsYearDirectoryEntry>(
        find_first_child(get_root(), [year](const SidebarEntryPtr &entry) {
            // The root's children also include Undated and No Event, which fail the cast and are
            // skipped.
            auto *folder = dynamic_cast<EventsYearDirectoryEntry *>(entry.get());
            return folder != nullptr && folder->get_year() == year;
        }));
}

std::shared_ptr<EventsMonthDirectoryEntry>
EventsBranch::find_event_month(const struct tm &tm, std::shared_ptr<EventsYearDirectoryEntry> &year) const {
    // The year is handed back even when the month is not found, so that the caller can tell a
    // missing month from a missing year and create only what is lacking.
    year = find_event_year(tm);
    if (!year)
        return nullptr;
    // tm_mon counts from 0, so January's 0 becomes 1.
    const int month = tm.tm_mon + 1;
    return std::dynamic_pointer_cast<EventsMonthDirectoryEntry>(
        find_first_child(year, [month](const SidebarEntryPtr &entry) {
            auto *folder = dynamic_cast<EventsMonthDirectoryEntry *>(entry.get());
            return folder != nullptr && folder->get_month() == month;
        }));
}

void EventsBranch::ensure_undated_shown() {
    // The folder leaves the tree whenever its last event goes, so this has to run before anything
    // is put under it. The comparator given here orders its children, not the folder itself.
    if (!has_entry(undated_entry_))
        graft(get_root(), undated_entry_, &EventsBranch::undated_event_comparator);
}

SidebarEntryPtr EventsBranch::month_folder_for(const struct tm &tm) {
    // For the first event of March 2024 neither folder exists: 2024 is grafted under the root,
    // then March under 2024. A later event in April 2024 finds the year and adds only the month.
    // The year goes in first because the month needs a parent that is in the tree.
    std::shared_ptr<EventsYearDirectoryEntry> year;
    std::shared_ptr<EventsMonthDirectoryEntry> month = find_event_month(tm, year);
    if (month)
        return month;
    if (!year) {
        year = EventsYearDirectoryEntry::create(format_calendar(_("%Y"), tm), tm);
        // Each graft names the order of the new folder's own children: months by number within a
        // year, events by start time within a month.
        graft(get_root(), year, &EventsBranch::event_month_comparator);
    }
    month = EventsMonthDirectoryEntry::create(format_calendar(_("%B"), tm), tm);
    graft(year, month, &EventsBranch::event_comparator);
    return month;
}

void EventsBranch::add_event(const std::shared_ptr<Event> &event) {
    const int64_t start = event->get_start_time();
    // A start time of 0 means undated, so it must not reach local_time_of, which would file the
    // event around the start of 1970.
    if (start == 0) {
        ensure_undated_shown();
        graft_event(undated_entry_, event);
        return;
    }
    graft_event(month_folder_for(local_time_of(start)), event);
}

void EventsBranch::graft_event(const SidebarEntryPtr &parent, const std::shared_ptr<Event> &event) {
    std::shared_ptr<EventsEventEntry> entry = EventsEventEntry::create(event);
    // The map is what later finds the entry for moving, renaming or removing. It is keyed by the
    // event's address and must hold exactly the events that have an entry in the tree.
    entry_map_[event.get()] = entry;
    graft(parent, entry);
}

void EventsBranch::move_event(const std::shared_ptr<Event> &event) {
    const int64_t start = event->get_start_time();
    if (start == 0) {
        ensure_undated_shown();
        // The target folder is in the tree before the event is moved, as reparent_event relies on
        // it.
        reparent_event(event, undated_entry_);
        return;
    }
    reparent_event(event, month_folder_for(local_time_of(start)));
}

void EventsBranch::reparent_event(const std::shared_ptr<Event> &event, const SidebarEntryPtr &new_parent) {
    auto found = entry_map_.find(event.get());
    // Only events that were added before may be moved; an unknown one is a programming error, not
    // a reason to add it.
    ORV_ASSERT_TEXT(found != entry_map_.end(), "entry != null");
    std::shared_ptr<EventsEventEntry> entry = found->second;
    // The old parent has to be read before the move, as afterwards the entry only knows its new
    // one.
    SidebarEntryPtr old_parent = get_parent(entry);
    ORV_ASSERT_TEXT(old_parent != nullptr, "old_parent != null");
    reparent(new_parent, entry);
    // Pruning comes last. When the only event of 2024 moves from March to April, April already
    // hangs under 2024, so March goes but the year stays. When the folder does not change, it
    // still holds the event and nothing is pruned.
    prune_empty_folders(old_parent);
}

void EventsBranch::prune_empty_folders(SidebarEntryPtr folder) {
    // Climbs from the emptied folder towards the root. If March 2024 was the year's only month,
    // March is pruned, then 2024 is found empty and pruned as well. The root is never pruned, even
    // when it has no children left.
    while (folder != get_root() && get_child_count(folder) == 0) {
        // The parent is looked up while the folder is still in the tree; after the prune there
        // would be no way up.
        SidebarEntryPtr grandparent = get_parent(folder);
        ORV_ASSERT_TEXT(grandparent != nullptr, "grandparent != null");
        prune(folder);
        folder = grandparent;
    }
}

void EventsBranch::remove_event(const std::shared_ptr<Event> &event) {
    auto found = entry_map_.find(event.get());
    ORV_ASSERT_TEXT(found != entry_map_.end(), "removed");
    // This reference keeps the entry alive once the map lets go of it, since its parent and the
    // prune still need it.
    std::shared_ptr<EventsEventEntry> entry = found->second;
    entry_map_.erase(found);
    SidebarEntryPtr parent = get_parent(entry);
    ORV_ASSERT_TEXT(parent != nullptr, "parent != null");
    prune(entry);
    prune_empty_folders(parent);
}

void EventsBranch::show_no_events(bool show) {
    // Signals may repeat a state that is already shown, so the entry is grafted or pruned only on
    // a real change.
    const bool shown = has_entry(no_event_entry_);
    if (show && !shown)
        graft(get_root(), no_event_entry_);
    else if (!show && shown)
        prune(no_event_entry_);
}

void EventsBranch::on_events_added_removed(const DataObjectList *added, const DataObjectList *removed) {
    // Either list may be null. Additions come first, so a folder that loses its last event while
    // gaining another in the same change is not pruned and made again.
    if (added != nullptr)
        for (const auto &object : *added)
            if (auto event = std::dynamic_pointer_cast<Event>(object))
                add_event(event);
    if (removed != nullptr)
        for (const auto &object : *removed)
            if (auto event = std::dynamic_pointer_cast<Event>(object))
                remove_event(event);
}

void EventsBranch::on_events_altered(const AlterationMap &map) {
    for (const auto &[object, alteration] : map) {
        auto event = std::dynamic_pointer_cast<Event>(object);
        if (!event || !alteration)
            continue;
        // A new start time can mean another month, another year or a change to or from Undated, so
        // the event is filed anew.
        if (alteration->has_detail("metadata", "time")) {
            move_event(event);
        } else if (alteration->has_detail("metadata", "name")) {
            std::shared_ptr<EventsEventEntry> entry = get_entry_for_event(event);
            ORV_ASSERT_TEXT(entry != nullptr, "entry != null");
            const std::string name = event->get_name();
            // Within a month folder a new name changes only the label and the tooltip, because the
            // order there rests on start time and id.
            entry->signal_sidebar_name_changed().emit(name);
            entry->signal_sidebar_tooltip_changed().emit(name);
            // Undated events are ordered by name: a new name is a new place.
            if (get_parent(entry) == undated_entry_)
                reorder(entry);
        }
    }
}

void EventsBranch::on_no_event_collection_altered() {
    show_no_events(event_global && event_global->has_no_event_objects());
}

void EventsBranch::on_config_bool_changed(const std::string &path, bool value) {
    if (path == "/apps/orvantello/preferences/files/use_file_date_for_undated") {
        // This setting can change which events count as undated, so every event is filed again by
        // its present start time.
        std::vector<std::shared_ptr<Event>> events;
        for (const auto &[event, entry] : entry_map_)
            events.push_back(entry->get_event());
        for (const auto &event : events)
            move_event(event);
        // Start times may also have changed for events that stay in their folder, so the order is
        // renewed after all moves are done.
        reorder_all();
    } else if (path == "/apps/orvantello/preferences/ui/events_sort_ascending") {
        if (value == sort_ascending)
            return;
        // Has to be set before the reordering, because the comparators read it.
        sort_ascending = value;
        reorder_all();
    }
}
