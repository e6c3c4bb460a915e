/*
 * Groups photos and videos into events by day: a medium joins the event whose window of one day,
 * starting at 04:00 local time, holds its exposure time, or gets a new event. An event keeps its
 * members in a view sorted by exposure time, and changes to that view reach it as signals, from
 * which it updates its primary source, the global collection and its starting day. The search for
 * a window runs over an index that hears of each changed starting day, so a change of the first
 * member has to end in refresh_starting_day(). At start-up the global collection must exist before
 * the events are built, since an event reports its members to it while it is being constructed.
 */
#include "Event.h"

#include <glib/gi18n-lib.h>

#include <ctime>
#include <map>
#include <unordered_map>

#include "AppWindow.h"
#include "Config.h"
#include "Debug.h"
#include "Photo.h"
#include "VideoSupport.h"
#include "core/Alteration.h"
#include "core/ViewFilter.h"
#include "core/ViewTypes.h"
#include "db/PhotoTable.h"
#include "db/VideoTable.h"
#include "photos/PhotoFileFormat.h"
#include "util/Cast.h"
#include "util/String.h"
#include "util/Time.h"

static constexpr const char LOG_PREFIX[] = "Event";

namespace {

constexpr int EVENT_NAME_LIMIT = 1024;
constexpr int64_t SECONDS_PER_DAY = 86400;
// The index compares this path with the one in the change signal; the setting can shift the
// effective time of undated media and with it the start of their events.
constexpr const char FILE_DATE_SETTING[] = "/apps/orvantello/preferences/files/use_file_date_for_undated";

std::shared_ptr<EventSourceCollection> the_events;

std::string id_text(int64_t id) {
    gchar *text = g_strdup_printf("%" G_GINT64_FORMAT, id);
    std::string result(text);
    g_free(text);
    return result;
}

// Gives nullptr when the view has no source or its source is not a medium. The object passed in
// must be a DataView, as the cast is not checked.
std::shared_ptr<MediaSource> source_of_view(const std::shared_ptr<DataObject> &view) {
    // Asked of every medium without an event at start: the cast is made once per kind.
    const std::shared_ptr<DataSource> &source = std::static_pointer_cast<DataView>(view)->get_source();
    MediaSource *media = source ? cast_by_kind<MediaSource>(*source) : nullptr;
    // The aliasing constructor shares ownership with the source while pointing at its MediaSource
    // part, so the result keeps the source alive.
    return media ? std::shared_ptr<MediaSource>(source, media) : nullptr;
}

// Views without a medium are left out, so the result can be shorter than the list given.
MediaSourceList views_to_media(const DataObjectList &views) {
    MediaSourceList media;
    media.reserve(views.size());
    for (const std::shared_ptr<DataObject> &view : views) {
        if (std::shared_ptr<MediaSource> source = source_of_view(view))
            media.push_back(source);
    }
    return media;
}

// A vector of MediaSource pointers does not convert to one of DataObject pointers by itself, so
// the elements are copied one by one into the type the collection's notifications take.
DataObjectList as_objects(const MediaSourceList &media) {
    return DataObjectList(media.begin(), media.end());
}

std::shared_ptr<MediaSourceCollection> video_collection() {
    return video_global;
}

std::shared_ptr<MediaSource> fetch_media(const std::string &source_id) {
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    return registry ? registry->fetch_media(source_id) : nullptr;
}

// 04:00 local time of the day of `earliest`, or of the day before when it was
// taken before 04:00 (exactly one day of seconds earlier, daylight saving or not).
int64_t starting_day_start_of(int64_t earliest) {
    const time_t when = static_cast<time_t>(earliest);
    struct tm local = {};
    localtime_r(&when, &local);
    struct tm start = {};
    start.tm_year = local.tm_year;
    start.tm_mon = local.tm_mon;
    start.tm_mday = local.tm_mday;
    start.tm_hour = 4;
    // A negative value lets mktime() work out whether daylight saving applies at 04:00 on that
    // date; the flag of the photo's own time could differ on the day the clocks change.
    start.tm_isdst = -1;
    int64_t result = static_cast<int64_t>(mktime(&start));
    // A photo of 10 May 02:30 first gives 10 May 04:00 and then moves back to 9 May 04:00, so a
    // late night counts with the evening before; one of 10 May 05:00 stays at 10 May 04:00.
    if (local.tm_hour < 4)
        result -= SECONDS_PER_DAY;
    return result;
}

// Both ends are included: a start of 1000 holds the times 1000 to 87399, and 87400 is outside.
// StartingDayIndex::find() uses the same bounds solved for the start, so the two have to change
// together.
bool in_window(int64_t start, int64_t time) {
    return start <= time && time <= start + SECONDS_PER_DAY - 1;
}

// The candidates of one view collection of events by the start of their
// starting days, so that a media's event is found without visiting them all. It
// follows the collection's members, each event's kept start and the file-date
// setting; among the events whose window holds a time it gives the one that
// comes first in the collection's order, as visiting them in turn would.
class StartingDayIndex {
public:
    explicit StartingDayIndex(const std::shared_ptr<ViewCollection> &events) : events_(events) {
        // Filtered views are indexed too, so nothing has to be rebuilt when a filter changes;
        // find() drops those for which index_of() gives a negative position.
        for (const std::shared_ptr<DataObject> &view : events->get_all_unfiltered())
            add(view);
        connections_.push_back(events->signal_items_added().connect([this](const DataObjectList &added) {
            for (const std::shared_ptr<DataObject> &view : added)
                add(view);
        }));
        connections_.push_back(events->signal_items_removed().connect([this](const DataObjectList &removed) {
            for (const std::shared_ptr<DataObject> &view : removed)
                remove(view.get());
        }));
        // Config outlives a single collection, so this connection has to be cut in the destructor
        // like the others.
        connections_.push_back(
            Config::get_instance()->signal_bool_changed().connect([this](const std::string &path, bool) {
                if (path == FILE_DATE_SETTING)
                    rekey_all();
            }));
    }
    // The slots hold a raw this or a raw Entry pointer, so they must be disconnected before the
    // index and its entries go.
    ~StartingDayIndex() {
        for (sigc::connection &connection : connections_)
            connection.disconnect();
        for (auto &[view, entry] : entries_)
            entry->changed.disconnect();
    }
    // A copy would share slots and multimap pointers that still refer to the first index.
    StartingDayIndex(const StartingDayIndex &) = delete;
    StartingDayIndex &operator=(const StartingDayIndex &) = delete;

    // The indexes are looked up by raw address, which a new collection can reuse after an old one
    // has died. Comparing with the locked weak pointer tells the two apart, and the check for
    // expiry keeps a null argument from matching a dead collection.
    bool follows(const std::shared_ptr<ViewCollection> &events) const {
        return !events_.expired() && events_.lock() == events;
    }
    bool is_orphaned() const { return events_.expired(); }

    // The first visible candidate in collection order whose window holds the time,
    // and its position; nullptr when none does.
    std::shared_ptr<Event> find(int64_t time, int &position) const {
        std::shared_ptr<ViewCollection> events = events_.lock();
        position = -1;
        if (!events)
            return nullptr;
        std::shared_ptr<Event> found;
        // A window holds the time when its start lies between time - 86399 and time. For a time of
        // 100000 the walk covers the starts 13601 to 100000 and ends at the first one beyond.
        auto it = by_start_.lower_bound(time - (SECONDS_PER_DAY - 1));
        for (; it != by_start_.end() && it->first <= time; ++it) {
            // A view can be gone before its entry has been removed; such an entry is passed over.
            std::shared_ptr<DataView> view = it->second->view.lock();
            if (!view)
                continue;
            const int index = events->index_of(view);
            // Several events can share a start or have overlapping windows, and the multimap
            // orders them by start and not by place, so the whole range is walked and the lowest
            // index kept.
            if (index < 0 || (position >= 0 && index >= position))
                continue;
            position = index;
            found = std::static_pointer_cast<Event>(view->get_source());
        }
        return found;
    }

private:
    // Entries are held by unique_ptr and keep their address when the hash map grows. That matters
    // because by_start_ and the slot on the event both refer to them by raw pointer.
    struct Entry {
        // Weak, so that the index does not keep views or their events alive.
        std::weak_ptr<DataView> view;
        // The entry's place in by_start_, empty while the event has no members and so no start.
        // Multimap iterators stay valid when other elements are added or erased.
        std::optional<std::multimap<int64_t, Entry *>::iterator> position;
        sigc::connection changed;
    };

    void add(const std::shared_ptr<DataObject> &object) {
        std::shared_ptr<DataView> view = std::static_pointer_cast<DataView>(object);
        std::shared_ptr<Event> event = std::dynamic_pointer_cast<Event>(view->get_source());
        // A view already known is skipped: inserting it again would fail and destroy the new entry
        // while its slot still pointed at it.
        if (!event || entries_.count(view.get()) > 0)
            return;
        auto entry = std::make_unique<Entry>();
        entry->view = view;
        // Taken before the unique_ptr is moved into the map; the move changes the owner but not
        // the address of the entry.
        Entry *raw = entry.get();
        entry->changed = event->signal_starting_day_changed().connect([this, raw] { rekey(*raw); });
        entries_.emplace(view.get(), std::move(entry));
        // An event that is still empty gets no place here. It gets one through the signal above,
        // once its first member gives it a start.
        rekey(*raw);
    }

    // The pointer serves as a key only and is not dereferenced.
    void remove(const DataObject *view) {
        auto it = entries_.find(view);
        if (it == entries_.end())
            return;
        // The order counts: the slot and the multimap element both point at the entry, so they go
        // before erase() destroys it.
        it->second->changed.disconnect();
        if (it->second->position)
            by_start_.erase(*it->second->position);
        entries_.erase(it);
    }

    void rekey(Entry &entry) {
        // The start is the key of the multimap and cannot be changed in place, so the old element
        // is erased before a new one is inserted. The position is cleared as well, as it would
        // otherwise refer to an erased element if no new start follows.
        if (entry.position) {
            by_start_.erase(*entry.position);
            entry.position.reset();
        }
        // The view owns its event; a view that is gone has no start.
        std::shared_ptr<DataView> view = entry.view.lock();
        if (!view)
            return;
        auto event = std::static_pointer_cast<Event>(view->get_source());
        // get_starting_day_start() brings the kept value up to date without emitting the signal,
        // so calling it from that signal's slot does not recurse.
        if (std::optional<int64_t> start = event->get_starting_day_start())
            entry.position = by_start_.emplace(*start, &entry);
    }

    // Changing the setting alters effective times without the collection or its events having to
    // report anything, so each start is asked for again. Entries of a collection that is gone are
    // left alone.
    void rekey_all() {
        if (events_.expired())
            return;
        for (auto &[view, entry] : entries_)
            rekey(*entry);
    }

    std::weak_ptr<ViewCollection> events_;
    std::unordered_map<const DataObject *, std::unique_ptr<Entry>> entries_;
    std::multimap<int64_t, Entry *> by_start_;
    std::vector<sigc::connection> connections_;
};

// One index per candidate collection, made on its first use; those of
// collections that are gone are dropped when another is made.
StartingDayIndex &starting_day_index(const std::shared_ptr<ViewCollection> &events) {
    // The map is allocated once and not deleted, so no index destructor runs at program exit. The
    // indexes sit behind unique_ptr, which keeps a returned reference valid when the map grows,
    // until its collection is gone and another index is made.
    static auto *indexes = new std::unordered_map<const ViewCollection *, std::unique_ptr<StartingDayIndex>>();
    auto it = indexes->find(events.get());
    if (it != indexes->end() && it->second->follows(events))
        return *it->second;
    // An old index stored under the same address has to be erased too, since emplace() would keep
    // it and hand it back instead of the new one.
    for (auto old = indexes->begin(); old != indexes->end();) {
        if (old->second->is_orphaned() || old->first == events.get())
            old = indexes->erase(old);
        else
            ++old;
    }
    return *indexes->emplace(events.get(), std::make_unique<StartingDayIndex>(events)).first->second;
}

// The event a media is to join (is_new when it was made for it), or nullptr.
std::shared_ptr<Event> generate_event(const std::shared_ptr<MediaSource> &media,
                                      const std::shared_ptr<ViewCollection> &events_so_far,
                                      const std::optional<std::string> &name, bool &is_new) {
    is_new = false;
    const int64_t exposure_time = get_effective_exposure_time(media);
    // Zero stands for no exposure time. Such a medium can be placed only by a name.
    if (exposure_time == 0 && !name) {
        LOG_DEBUG("Skipping event assignment to %s: no exposure time and no event name", media->to_string().c_str());
        return nullptr;
    }

    int position = -1;
    std::shared_ptr<Event> found = starting_day_index(events_so_far).find(exposure_time, position);
    // Without a window hit the whole collection is searched by name; with a hit at position 5 only
    // positions 0 to 4 are, because a named event further on would lose to the hit anyway.
    if (name) {
        // A named event found earlier in the order comes first.
        const int limit = position < 0 ? events_so_far->get_count() : position;
        for (int index = 0; index < limit; ++index) {
            auto view = std::static_pointer_cast<DataView>(events_so_far->get_at(index));
            auto event = std::dynamic_pointer_cast<Event>(view->get_source());
            // has_name() keeps out events whose name is merely formed from their dates, so a given
            // name does not match a formatted date.
            if (event && event->has_name() && *name == event->get_name()) {
                found = event;
                break;
            }
        }
    }
    if (found)
        return found;

    EventRow row;
    try {
        // The row comes first because it supplies the event id that the Event object is built
        // around.
        row = EventTable::get_instance()->create(media->get_source_id());
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to create event for %s: %s", media->to_string().c_str(), err.what().c_str());
        return nullptr;
    }

    std::shared_ptr<Event> event = Event::create(row);
    if (name)
        event->rename(*name);
    // Added to the candidates at once, so that the next medium of the same day finds this event
    // instead of making another. The index places it by its start as soon as the medium has
    // entered its view.
    events_so_far->add(EventView::create(event));
    // Tells the caller to add the event to the global collection, which it does after the medium
    // has been assigned.
    is_new = true;
    return event;
}

// Chooses what the view of media without an event shows. It is consulted again when an alteration
// matches the one the view was told to watch for in EventSourceCollection::init().
class NoEventViewManager : public ViewManager {
public:
    bool include_in_view(const std::shared_ptr<DataSource> &source) override {
        // Asked of every medium: the cast is made once per kind.
        auto *media = source ? cast_by_kind<MediaSource>(*source) : nullptr;
        if (media && media->get_event_id().is_valid())
            return false;
        return ViewManager::include_in_view(source);
    }
    std::shared_ptr<DataView> create_view(const std::shared_ptr<DataSource> &source) override {
        return ThumbnailView::create(source);
    }
};

} // namespace

// A reference to the pointer above, so that assigning through it in Event::init() replaces what
// the code here sees as well. It is null until then, which is why many methods test it first.
std::shared_ptr<EventSourceCollection> &event_global = the_events;

// ---- Event ----

Event::Event(EventRow row, int64_t object_id) : EventSource(object_id), row_(std::move(row)) {}

// The slots lock a weak pointer and so do nothing once the event is gone; disconnecting also
// removes them from the photo and video collections, which can outlive the event.
Event::~Event() {
    for (sigc::connection &connection : connections_)
        connection.disconnect();
    primary_thumbnail_connection_.disconnect();
}

// Built in two steps because construct() uses shared_event() and weak_from_this(), which work only
// once a shared_ptr owns the object.
std::shared_ptr<Event> Event::create(EventRow row, int64_t object_id) {
    std::shared_ptr<Event> event(new Event(std::move(row), object_id));
    event->construct();
    return event;
}

// Names from the database and from rename() both pass through here, so raw_name_ holds either a
// cleaned text or nothing. With INVALID_IS_NULL a text that fails validation leaves the event
// without a name of its own.
std::optional<std::string> Event::prep_event_name(const std::optional<std::string> &name) {
    using O = PrepareInputTextOptions;
    return prepare_input_text(name, O::VALIDATE | O::INVALID_IS_NULL | O::STRIP | O::STRIP_CRLF | O::NORMALIZE,
                              EVENT_NAME_LIMIT);
}

// Fills the view before connecting to its signals, so loading the stored members does not run
// on_media_added(). What that handler would have told the global collection is therefore sent by
// hand below.
void Event::construct() {
    row_.name = prep_event_name(row_.name);
    event_id_ = row_.event_id;
    raw_name_ = row_.name;

    DataObjectList views;
    MediaSourceList members;
    if (std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance()) {
        for (const std::string &source_id : registry->get_source_ids_for_event_id(event_id_)) {
            // An id that yields no medium is skipped, so the event can hold fewer members than the
            // registry listed.
            std::shared_ptr<MediaSource> media = registry->fetch_media(source_id);
            if (!media)
                continue;
            members.push_back(media);
            views.push_back(ThumbnailView::create(media));
        }
    }

    view_ = ViewCollection::create("ViewCollection for Event " + id_text(event_id_.id));
    // A negative difference puts the first argument earlier: times 100 and 250 give -150.
    // get_start_time(), get_end_time() and the starting day all rely on this ascending order. The
    // second function names the alteration after which an item may have to move.
    view_->set_comparator(
        [](const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) -> int64_t {
            return get_effective_exposure_time(source_of_view(a)) - get_effective_exposure_time(source_of_view(b));
        },
        [](const std::shared_ptr<DataObject> &, const std::shared_ptr<Alteration> &alteration) {
            return alteration->has_detail("metadata", "exposure-time");
        });
    view_->add_many(views);

    std::shared_ptr<Event> self = shared_event();
    if (!views.empty() && event_global) {
        const DataObjectList objects = as_objects(members);
        event_global->notify_container_contents_added(self, objects, false);
        event_global->notify_container_contents_altered(self, &objects, false, nullptr, false);
    }

    // The stored primary is preferred. If there is none or it cannot be fetched, the first member
    // takes over and is written to the row, so the next start finds it there.
    if (row_.primary_source_id)
        primary_source_ = fetch_media(*row_.primary_source_id);
    if (!primary_source_ && view_->get_count() > 0) {
        primary_source_ = source_of_view(view_->get_first());
        EventTable::get_instance()->set_primary_source_id(event_id_, primary_source_->get_source_id());
    }
    connect_primary_source();

    // The slots hold a weak pointer because the event owns the view and the view's signals own the
    // slots; a shared one would close a circle and the event would never be freed. Locking it also
    // keeps the event alive while a handler runs.
    std::weak_ptr<DataObject> weak = weak_from_this();
    auto with_self = [weak](auto action) {
        return [weak, action](auto &&...args) {
            if (auto event = std::static_pointer_cast<Event>(weak.lock()))
                (event.get()->*action)(args...);
        };
    };
    connections_.push_back(view_->signal_items_added().connect(with_self(&Event::on_media_added)));
    connections_.push_back(view_->signal_items_removed().connect(with_self(&Event::on_media_removed)));
    connections_.push_back(view_->signal_items_altered().connect(with_self(&Event::on_media_altered)));
    // A new order can bring another member to the front, and the front member decides the starting
    // day.
    connections_.push_back(view_->signal_ordering_changed().connect([weak] {
        if (auto event = std::static_pointer_cast<Event>(weak.lock()))
            event->refresh_starting_day();
    }));
    // Connected to the photo and the video collection alike, since an event can hold both kinds.
    auto destroyed = [weak](const std::shared_ptr<DataSource> &source) {
        if (auto event = std::static_pointer_cast<Event>(weak.lock()))
            event->on_media_destroyed(source);
    };
    if (library_photo_global)
        connections_.push_back(library_photo_global->signal_item_destroyed().connect(destroyed));
    if (std::shared_ptr<MediaSourceCollection> videos = video_collection())
        connections_.push_back(videos->signal_item_destroyed().connect(destroyed));

    update_indexable_keywords();
    // Sets the kept start that later calls compare with to decide whether the signal is due.
    refresh_starting_day();
}

// Has to run after each change of raw_name_. Names formed from dates are not indexed: without a
// name of its own the event has no keywords.
void Event::update_indexable_keywords() {
    indexable_keywords_ = has_name() ? Indexable::prepare_indexable_string(raw_name_) : std::nullopt;
}

// Has to follow each assignment of primary_source_; dropping the old connection first keeps the
// former primary's thumbnail changes from being passed on as the event's.
void Event::connect_primary_source() {
    primary_thumbnail_connection_.disconnect();
    if (!primary_source_)
        return;
    std::weak_ptr<DataObject> weak = weak_from_this();
    primary_thumbnail_connection_ = primary_source_->signal_thumbnail_altered().connect([weak] {
        if (auto event = std::static_pointer_cast<Event>(weak.lock()))
            event->notify_thumbnail_altered();
    });
}

// Clears only the state in memory; the primary id in the database row is left as it is.
void Event::release_primary_source() {
    primary_thumbnail_connection_.disconnect();
    primary_source_.reset();
}

std::string Event::get_name() const {
    if (has_name())
        return *raw_name_;
    // Media pages and saved searches ask for the name of every member: the
    // formatted dates are kept for as long as the times they come from.
    const int64_t start_time = get_start_time();
    const int64_t end_time = get_end_time();
    std::lock_guard<std::mutex> lock(formed_name_mutex_);
    // The kept name is valid only for the pair of times it was formed from, so a changed member
    // needs no explicit reset here.
    if (formed_name_ && formed_name_->start_time == start_time && formed_name_->end_time == end_time)
        return formed_name_->name;
    std::optional<std::string> daterange = formatted_daterange_of(start_time, end_time);
    std::string name;
    // With no dates to show, the name falls back to the translated text with the event id, such as
    // "Event 12" for id 12.
    if (daterange && !daterange->empty()) {
        name = std::move(*daterange);
    } else {
        gchar *text = g_strdup_printf(_("Event %s"), id_text(event_id_.id).c_str());
        name = text;
        g_free(text);
    }
    formed_name_ = FormedName{start_time, end_time, name};
    return name;
}

std::string Event::to_string() const {
    return "Event [" + id_text(event_id_.id) + "/" + id_text(get_object_id()) + "] " + get_name();
}

std::optional<std::string> Event::get_formatted_daterange() const {
    return formatted_daterange_of(get_start_time(), get_end_time());
}

std::optional<std::string> Event::formatted_daterange_of(int64_t start_time, int64_t end_time) {
    const time_t start = static_cast<time_t>(start_time);
    struct tm start_tm = {};
    localtime_r(&start, &start_tm);
    // Zero stands for no time: when both are zero there is no range, and when only the end is zero
    // the date of the start is used alone.
    if (end_time == 0) {
        if (start_time == 0)
            return std::nullopt;
        return format_local_date(start_tm);
    }
    const time_t end = static_cast<time_t>(end_time);
    struct tm end_tm = {};
    localtime_r(&end, &end_tm);
    // Only the day and the month are compared.
    if (start_tm.tm_mday == end_tm.tm_mday && start_tm.tm_mon == end_tm.tm_mon)
        return format_local_date(start_tm);
    return format_local_datespan(start_tm, end_tm);
}

bool Event::rename(const std::optional<std::string> &name) {
    std::optional<std::string> cleaned = prep_event_name(name);
    // The database is written first; if that fails, the name in memory stays as it was and nobody
    // is notified. A null name clears the stored one, after which get_name() forms it from the
    // dates again.
    const bool renamed = EventTable::get_instance()->rename(event_id_, cleaned ? cleaned->c_str() : nullptr);
    if (renamed) {
        raw_name_ = cleaned;
        row_.name = cleaned;
        // Done before the notification, so that listeners already find the keywords of the new
        // name.
        update_indexable_keywords();
        notify_altered(Alteration::create_from_list("metadata:name, indexable:keywords"));
    }
    return renamed;
}

int64_t Event::get_creation_time() const {
    return EventTable::get_instance()->get_time_created(event_id_);
}

bool Event::set_primary_source(const std::shared_ptr<MediaSource> &media) {
    CHECK_OR_RETURN_VAL(media != nullptr, false);
    // The primary has to be a member: on_media_removed() looks for it only among the removed
    // members when it decides whether to choose another.
    ORV_ASSERT_TEXT(view_->has_view_for_source(media), "view.has_view_for_source(source)");
    // A failed write leaves the former primary and its connection in place.
    if (!EventTable::get_instance()->set_primary_source_id(event_id_, media->get_source_id()))
        return false;
    primary_source_ = media;
    connect_primary_source();
    notify_thumbnail_altered();
    return true;
}

// Gives an empty pointer when there is no primary or when its preview fails, so callers have to
// test the result.
Glib::RefPtr<Gdk::Pixbuf> Event::get_preview_pixbuf(const Scaling &scaling) {
    if (!primary_source_)
        return {};
    try {
        return primary_source_->get_preview_pixbuf(scaling);
    } catch (const Glib::Error &) {
        return {};
    }
}

// Only the view is changed here; the view's signal leads to on_media_added(), which does the
// notifying and refreshes the starting day. This does not change which event the medium itself
// names, as set_event() is not called.
void Event::attach(const std::shared_ptr<MediaSource> &media) {
    CHECK_OR_RETURN(media != nullptr);
    view_->add(ThumbnailView::create(media));
}

void Event::attach_many(const MediaSourceList &media) {
    DataObjectList views;
    views.reserve(media.size());
    for (const std::shared_ptr<MediaSource> &source : media)
        views.push_back(ThumbnailView::create(source));
    view_->add_many(views);
}

void Event::detach(const std::shared_ptr<MediaSource> &media) {
    CHECK_OR_RETURN(media != nullptr);
    // A medium that is not a member has no view here, and the call does nothing.
    if (std::shared_ptr<DataView> view = view_->get_view_for_source(media))
        view_->remove_marked(view_->mark(view));
}

void Event::detach_many(const MediaSourceList &media) {
    DataObjectList views;
    // Media that are not members are passed over, and if none is left the view is not touched.
    for (const std::shared_ptr<MediaSource> &source : media) {
        if (std::shared_ptr<DataView> view = view_->get_view_for_source(source))
            views.push_back(view);
    }
    if (!views.empty())
        view_->remove_marked(view_->mark_many(views));
}

bool Event::contains_media_type(const std::string &media_type) const {
    for (const std::shared_ptr<DataObject> &view : view_->get_all()) {
        if (std::static_pointer_cast<DataView>(view)->get_source()->get_typename() == media_type)
            return true;
    }
    return false;
}

void Event::mirror_photos(const std::shared_ptr<ViewCollection> &view, ViewFactory view_constructor) {
    CHECK_OR_RETURN(view != nullptr);
    view->mirror(view_, std::move(view_constructor));
}

// Undated members have time 0 and sort to the front, so they are skipped: times 0, 0, 500, 900
// give a start of 500. Zero is returned when no member is dated.
int64_t Event::get_start_time() const {
    for (const std::shared_ptr<DataObject> &view : view_->get_all()) {
        const int64_t time = get_effective_exposure_time(source_of_view(view));
        if (time != 0)
            return time;
    }
    return 0;
}

int64_t Event::get_end_time() const {
    // The view is sorted by time, so its last member is the latest; an empty event gives 0.
    std::shared_ptr<DataView> last = view_->get_last();
    return last ? get_effective_exposure_time(source_of_view(last)) : 0;
}

int64_t Event::get_total_filesize() const {
    int64_t total = 0;
    for (const std::shared_ptr<DataObject> &view : view_->get_all())
        total += source_of_view(view)->get_filesize();
    return total;
}

int Event::get_media_count() const {
    return view_->get_count();
}

MediaSourceList Event::get_media() const {
    MediaSourceList media;
    media.reserve(view_->get_count());
    for (const std::shared_ptr<DataObject> &view : view_->get_all())
        media.push_back(source_of_view(view));
    return media;
}

void Event::on_media_added(const DataObjectList &views) {
    const MediaSourceList media = views_to_media(views);
    const DataObjectList objects = as_objects(media);
    std::shared_ptr<Event> self = shared_event();
    if (event_global) {
        // relinking_ is true while establish_link() or establish_link_many() runs, which lets the
        // collection tell a restored link from an ordinary addition.
        event_global->notify_container_contents_added(self, objects, relinking_);
        event_global->notify_container_contents_altered(self, &objects, relinking_, nullptr, false);
    }
    notify_altered(Alteration::create_from_list("contents:added, metadata:time"));
    refresh_starting_day();
}

void Event::on_media_removed(const DataObjectList &views) {
    const MediaSourceList media = views_to_media(views);
    const DataObjectList objects = as_objects(media);
    // Held to the end of the method, because evaporate() below may drop the collection's own
    // pointer to the event.
    std::shared_ptr<Event> self = shared_event();
    if (event_global) {
        event_global->notify_container_contents_removed(self, objects, unlinking_);
        event_global->notify_container_contents_altered(self, nullptr, false, &objects, unlinking_);
    }

    if (primary_source_) {
        for (const std::shared_ptr<MediaSource> &source : media) {
            if (source != primary_source_)
                continue;
            // The removed views are already out of the view, so the count is that of the remaining
            // members. With none left there is nothing to choose from and the primary is only
            // released; otherwise the earliest remaining member takes its place.
            if (view_->get_count() == 0)
                release_primary_source();
            else
                set_primary_source(source_of_view(view_->get_first()));
            // Needed once the primary has been replaced: going on would compare the remaining
            // media with the new primary.
            break;
        }
    }

    refresh_starting_day();
    // An event without members is handed to the collection to evaporate instead of being reported
    // as altered.
    if (view_->get_count() > 0)
        notify_altered(Alteration::create_from_list("contents:removed, metadata:time"));
    else if (event_global)
        event_global->evaporate(self);
}

void Event::on_media_altered(const AlterationMap &items) {
    for (const auto &[view, alteration] : items) {
        if (alteration->has_detail("metadata", "exposure-time")) {
            // Without a name of its own the event is named by its dates, so a changed time changes
            // the name too. The loop stops at the first match, which makes one notification do for
            // the whole batch.
            notify_altered(Alteration::create_from_list(has_name() ? "metadata:time" : "metadata:time, metadata:name"));
            break;
        }
    }
    refresh_starting_day();
}

// Called for media destroyed anywhere in the library; those that are not members have no view here
// and are ignored.
void Event::on_media_destroyed(const std::shared_ptr<DataSource> &source) {
    if (std::shared_ptr<DataView> view = view_->get_view_for_source(source))
        view_->remove_marked(view_->mark(view));
}

std::optional<int64_t> Event::get_starting_day_start() {
    // The view does not exist until construct() has made it, so that case is treated like an empty
    // event.
    std::shared_ptr<DataView> first = view_ ? view_->get_first() : nullptr;
    if (!first) {
        starting_day_member_ = nullptr;
        starting_day_start_.reset();
        return std::nullopt;
    }
    // The front member counts even when its time is 0, as in is_in_starting_day(), whereas
    // get_start_time() skips such members.
    std::shared_ptr<MediaSource> earliest = source_of_view(first);
    const int64_t time = get_effective_exposure_time(earliest);
    // The conversion to local time is repeated only when the front member or its time has changed.
    // The member's raw pointer is kept for this comparison alone and is not dereferenced.
    if (!starting_day_start_ || starting_day_member_ != earliest.get() || starting_day_time_ != time) {
        starting_day_member_ = earliest.get();
        starting_day_time_ = time;
        starting_day_start_ = starting_day_start_of(time);
    }
    return starting_day_start_;
}

void Event::refresh_starting_day() {
    // Copied first, because the call in the next line overwrites the kept value. If the first
    // photo moves from 09:00 to 11:00 on the same day, the start stays the same and no signal goes
    // out; if it moves to 02:00, the start goes back a day and the index is told.
    const std::optional<int64_t> before = starting_day_start_;
    if (get_starting_day_start() != before)
        starting_day_changed_.emit();
}

Glib::RefPtr<Gdk::Pixbuf> Event::get_thumbnail(int scale) {
    return primary_source_ ? primary_source_->get_thumbnail(scale) : Glib::RefPtr<Gdk::Pixbuf>();
}

Glib::RefPtr<Gdk::Pixbuf> Event::create_thumbnail(int scale) {
    return primary_source_ ? primary_source_->create_thumbnail(scale) : Glib::RefPtr<Gdk::Pixbuf>();
}

// An event without a primary is represented by its own source id.
std::string Event::get_representative_id() const {
    return primary_source_ ? primary_source_->get_source_id() : get_source_id();
}

PhotoFileFormat Event::get_preferred_thumbnail_format() const {
    return primary_source_ ? primary_source_->get_preferred_thumbnail_format()
                           : photo_file_format::get_system_default_format();
}

void Event::notify_relinking(SourceCollection &collection) {
    // There must be a member, as the first one becomes the primary when the old primary was
    // released.
    ORV_ASSERT_TEXT(get_media_count() > 0, "get_media_count() > 0");
    if (!primary_source_)
        set_primary_source(source_of_view(view_->get_first()));
    EventSource::notify_relinking(collection);
}

bool Event::has_links() const {
    return event_global && event_global->attached_have_backlink(*get_backlink());
}

std::shared_ptr<SourceBacklink> Event::get_backlink() const {
    return SourceBacklink::create_from_source(*this);
}

void Event::break_link(const std::shared_ptr<DataSource> &source) {
    // set_event() takes the medium out of the event's view, and on_media_removed() reads the flag
    // while that call is running, so it has to be set before the call and cleared after it.
    unlinking_ = true;
    if (auto media = std::dynamic_pointer_cast<MediaSource>(source))
        media->set_event(nullptr);
    unlinking_ = false;
}

void Event::establish_link(const std::shared_ptr<DataSource> &source) {
    // Read by on_media_added() in the same way while set_event() is running.
    relinking_ = true;
    if (auto media = std::dynamic_pointer_cast<MediaSource>(source))
        media->set_event(shared_event());
    relinking_ = false;
}

// A null event takes the media out of their event. Photos and videos are split because each
// collection has its own transaction controller, so the two kinds are moved in separate
// transactions.
void Event::link_many(const DataObjectList &sources, const std::shared_ptr<Event> &event) {
    const MediaSourceList media = MediaViewSet::media_of(sources);
    std::vector<std::shared_ptr<LibraryPhoto>> library_photos;
    std::vector<std::shared_ptr<Video>> library_videos;
    MediaSourceCollection::filter_media(media, &library_photos, &library_videos);
    const MediaSourceList photos(library_photos.begin(), library_photos.end());
    const MediaSourceList videos(library_videos.begin(), library_videos.end());
    auto move = [&](const MediaSourceList &media, const std::shared_ptr<MediaSourceCollection> &collection) {
        if (media.empty() || !collection)
            return;
        try {
            MediaSource::set_many_to_event(media, event, collection->get_transaction_controller());
        } catch (const Glib::Error &err) {
            // The error is shown and not passed on, so a failure with the photos does not keep the
            // videos from being moved.
            AppWindow::error_message(err.what());
        }
    };
    move(photos, library_photo_global);
    move(videos, video_collection());
}

void Event::break_link_many(const DataObjectList &sources) {
    unlinking_ = true;
    link_many(sources, nullptr);
    unlinking_ = false;
}

void Event::establish_link_many(const DataObjectList &sources) {
    relinking_ = true;
    link_many(sources, shared_event());
    relinking_ = false;
}

void Event::destroy() {
    // Comes first, so the view no longer follows any source collection while the event is taken
    // apart.
    view_->halt_all_monitoring();
    try {
        EventTable::get_instance()->remove(event_id_);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    // Photo and video rows refer to the event by its id, so both tables have to let go of it as
    // well.
    PhotoTable::get_instance()->drop_event(event_id_);
    VideoTable::get_instance()->drop_event(event_id_);
    EventSource::destroy();
}

bool Event::equals(const std::shared_ptr<DataSource> &other) const {
    if (auto event = std::dynamic_pointer_cast<Event>(other)) {
        // Two different objects must not stand for the same event id; the answer itself is left to
        // the base class.
        if (event.get() != this)
            ORV_ASSERT_TEXT(event_id_.id != event->event_id_.id, "event_id.id != event.event_id.id");
    }
    return EventSource::equals(other);
}

std::shared_ptr<SourceSnapshot> Event::save_snapshot() {
    return EventEventSnapshot::create(*this);
}

std::shared_ptr<SourceProxy> Event::get_proxy() {
    return EventEventProxy::create(shared_event());
}

// ---- Generation ----

bool Event::is_in_starting_day(const std::shared_ptr<Event> &event, int64_t time) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    if (event->get_media_count() == 0)
        return false;
    // Worked out afresh from the front member. If that was taken on 10 May at 02:30, the window
    // runs from 9 May 04:00 up to just before 10 May 04:00, and a photo of 10 May 09:00 is
    // outside.
    const int64_t earliest = get_effective_exposure_time(source_of_view(event->view_->get_first()));
    return in_window(starting_day_start_of(earliest), time);
}

void Event::generate_single_event(const std::shared_ptr<MediaSource> &media,
                                  const std::shared_ptr<ViewCollection> &events_so_far,
                                  const std::optional<std::string> &name) {
    CHECK_OR_RETURN(media != nullptr);
    CHECK_OR_RETURN(events_so_far != nullptr);
    if (media->get_event())
        return;
    bool is_new = false;
    std::shared_ptr<Event> event = generate_event(media, events_so_far, name, is_new);
    if (!event)
        return;
    // Assigned before the event enters the global collection, so that those who hear of the new
    // event find it with its medium already in place.
    media->set_event(event);
    if (is_new && event_global)
        event_global->add(event);
}

void Event::generate_many_events(const MediaSourceList &media, const std::shared_ptr<ViewCollection> &events_so_far) {
    CHECK_OR_RETURN(events_so_far != nullptr);
    // New events are gathered and added to the global collection together at the end. Within the
    // loop they are found through events_so_far, to which generate_event() has already added them.
    DataObjectList new_events;
    for (const std::shared_ptr<MediaSource> &source : media) {
        if (!source || source->get_event())
            continue;
        bool is_new = false;
        // No name is given, so undated media are skipped. With media from 09:00, 11:00 and 02:00
        // of the next night, the first makes an event starting at 04:00 and the other two fall
        // into its window.
        std::shared_ptr<Event> event = generate_event(source, events_so_far, std::nullopt, is_new);
        if (!event)
            continue;
        source->set_event(event);
        if (is_new)
            new_events.push_back(event);
    }
    if (!new_events.empty() && event_global)
        event_global->add_many(new_events);
}

void Event::generate_events_for_unassigned(const MediaSourceList &media) {
    MediaSourceList selected;
    for (const std::shared_ptr<MediaSource> &source : media) {
        // Only media that are now dated and still have no event are taken; with none of them the
        // candidate views below are not built.
        if (source && !source->get_event() && get_effective_exposure_time(source) != 0)
            selected.push_back(source);
    }
    if (selected.empty() || !event_global)
        return;

    // A collection for this call alone. Its index is made on the first search and dropped, once
    // the collection is gone, when another index is made.
    std::shared_ptr<ViewCollection> events = ViewCollection::create("Events for newly dated photos");
    DataObjectList views;
    for (const std::shared_ptr<DataObject> &event : event_global->get_all())
        views.push_back(EventView::create(std::static_pointer_cast<DataSource>(event)));
    events->add_many(views);
    generate_many_events(selected, events);
}

// The medium only supplies the id the row is created with; it is not assigned to the event here,
// so the caller has to do that.
std::shared_ptr<Event> Event::create_empty_event(const std::shared_ptr<MediaSource> &media) {
    CHECK_OR_RETURN_VAL(media != nullptr, nullptr);
    EventRow row;
    try {
        row = EventTable::get_instance()->create(media->get_source_id());
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to create empty event for %s: %s", media->to_string().c_str(), err.what().c_str());
        return nullptr;
    }
    std::shared_ptr<Event> event = create(row);
    if (event_global)
        event_global->add(event);
    LOG_DEBUG("Created empty event %s", event->to_string().c_str());
    return event;
}

// ---- Start-up ----

void Event::init(const InitMonitor &monitor) {
    // Has to exist before the loop, because construct() reports the members of each event to it.
    event_global = EventSourceCollection::create();

    const std::vector<EventRow> rows = EventTable::get_instance()->get_events();
    DataObjectList linked;
    ContainerList unlinked;
    const uint64_t count = rows.size();
    for (uint64_t i = 0; i < count; ++i) {
        std::shared_ptr<Event> event = create(rows[i]);
        if (monitor)
            monitor(i, count);
        // An event whose media could not be found is kept as unlinked and not shown among the
        // others. Its backlinks are restored first, so that media coming back can be tied to it
        // again.
        if (event->get_media_count() > 0) {
            linked.push_back(event);
        } else {
            event->rehydrate_backlinks(event_global.get(), std::nullopt);
            unlinked.push_back(event);
        }
    }
    event_global->add_many(linked);
    event_global->init_add_many_unlinked(unlinked);
}

void Event::terminate() {}

// ---- The collection ----

namespace {
// The cast is not checked, so the collection must be given nothing but events.
int64_t event_key(const DataSource &source) {
    return static_cast<const Event &>(source).get_event_id().id;
}
} // namespace

EventSourceCollection::EventSourceCollection()
    : ContainerSourceCollection("event", "EventSourceCollection", &event_key) {}

EventSourceCollection::~EventSourceCollection() = default;

std::shared_ptr<EventSourceCollection> EventSourceCollection::create() {
    std::shared_ptr<EventSourceCollection> collection(new EventSourceCollection());
    // A collection that is still null is not attached, and nothing here attaches it later, so the
    // photo and video collections have to be set up beforehand.
    if (library_photo_global)
        collection->attach_collection(library_photo_global);
    if (std::shared_ptr<MediaSourceCollection> videos = video_collection())
        collection->attach_collection(videos);
    collection->init();
    return collection;
}

void EventSourceCollection::init() {
    no_event_ = ViewCollection::create("No Event View Collection");
    auto manager = std::make_shared<NoEventViewManager>();
    // Whether a medium belongs in this view depends on its event, so a change of metadata:event is
    // what makes the view ask the manager again.
    const std::shared_ptr<Alteration> prereq = Alteration::create("metadata", "event");
    if (library_photo_global)
        no_event_->monitor_source_collection(library_photo_global, manager, prereq);
    if (std::shared_ptr<MediaSourceCollection> videos = video_collection())
        no_event_->monitor_source_collection(videos, manager, prereq);
    // The lists of what was added and removed are not passed on; listeners have to ask for the
    // current media themselves.
    no_event_->signal_contents_altered().connect(
        [this](const DataObjectList *, const DataObjectList *) { no_event_collection_altered_.emit(); });
}

std::shared_ptr<Event> EventSourceCollection::fetch(EventID event_id) const {
    return std::static_pointer_cast<Event>(fetch_by_key(event_id.id));
}

MediaSourceList EventSourceCollection::get_no_event_objects() const {
    return views_to_media(DataObjectList(no_event_->get_all().begin(), no_event_->get_all().end()));
}

// Stops at the first medium found, without building the list that get_no_event_objects() returns.
bool EventSourceCollection::has_no_event_objects() const {
    for (const auto &view : no_event_->get_all())
        if (source_of_view(view))
            return true;
    return false;
}

bool EventSourceCollection::holds_type_of_source(const DataSource &source) const {
    return dynamic_cast<const Event *>(&source) != nullptr;
}

std::optional<ContainerList>
EventSourceCollection::get_containers_holding_source(const std::shared_ptr<DataSource> &source) {
    auto media = std::dynamic_pointer_cast<MediaSource>(source);
    std::shared_ptr<Event> event = media ? media->get_event() : nullptr;
    // A medium names one event at most, so the answer is either nothing or a list of one.
    if (!event)
        return std::nullopt;
    return ContainerList{event};
}

std::shared_ptr<DataSource> EventSourceCollection::convert_backlink_to_container(const SourceBacklink &backlink) {
    const EventID event_id(backlink.get_instance_id());
    // Events in the collection are tried first, then those in the holding tank, which fetch() may
    // not find. The result is null when the event is in neither.
    if (std::shared_ptr<Event> event = fetch(event_id))
        return event;
    for (const std::shared_ptr<DataSource> &container : get_holding_tank()) {
        auto event = std::static_pointer_cast<Event>(container);
        if (event->get_event_id() == event_id)
            return event;
    }
    return nullptr;
}

// ---- Snapshot and proxy ----

std::shared_ptr<EventEventSnapshot> EventEventSnapshot::create(const Event &event) {
    std::shared_ptr<EventEventSnapshot> snapshot(new EventEventSnapshot());
    if (std::optional<EventRow> row = EventTable::get_instance()->get_row(event.get_event_id()))
        snapshot->row_ = *row;
    snapshot->primary_source_ = event.get_primary_source();
    snapshot->attached_sources_ = event.get_media();
    // Captured raw because a shared pointer would sit in the snapshot's own connections and keep
    // it alive for good; the destructor disconnects the slots before the pointer goes stale.
    EventEventSnapshot *raw = snapshot.get();
    auto destroyed = [raw](const std::shared_ptr<DataSource> &source) { raw->on_attached_source_destroyed(source); };
    if (library_photo_global)
        snapshot->connections_.push_back(library_photo_global->signal_item_destroyed().connect(destroyed));
    if (std::shared_ptr<MediaSourceCollection> videos = video_collection())
        snapshot->connections_.push_back(videos->signal_item_destroyed().connect(destroyed));
    return snapshot;
}

EventEventSnapshot::~EventEventSnapshot() {
    for (sigc::connection &connection : connections_)
        connection.disconnect();
}

void EventEventSnapshot::on_attached_source_destroyed(const std::shared_ptr<DataSource> &source) {
    // A broken snapshot has dropped its media and announced it already, so later destructions are
    // ignored.
    if (is_broken())
        return;
    // Losing the primary or a single member breaks the snapshot, as the event could no longer be
    // restored as it was.
    if (source == primary_source_ ||
        std::find(attached_sources_.begin(), attached_sources_.end(), source) != attached_sources_.end())
        notify_broken();
}

void EventEventSnapshot::notify_broken() {
    // The row and the media are released before the base class is told, so a broken snapshot does
    // not keep destroyed media alive.
    row_ = EventRow();
    primary_source_.reset();
    attached_sources_.clear();
    SourceSnapshot::notify_broken();
}

std::shared_ptr<EventEventProxy> EventEventProxy::create(const std::shared_ptr<Event> &event) {
    return std::shared_ptr<EventEventProxy>(new EventEventProxy(event));
}

std::shared_ptr<DataSource> EventEventProxy::reconstitute(int64_t object_id,
                                                          const std::shared_ptr<SourceSnapshot> &snapshot) {
    auto event_snapshot = std::dynamic_pointer_cast<EventEventSnapshot>(snapshot);
    // The proxy can rebuild an event from its own kind of snapshot only; any other kind gives a
    // null pointer here.
    ORV_ASSERT_TEXT(event_snapshot != nullptr, "snapshot is EventEventSnapshot");
    EventRow row = event_snapshot->get_row();
    // The new row's id replaces the one in the snapshot and can differ from it, while the object
    // id passed in is kept for the rebuilt event.
    row.event_id = EventTable::get_instance()->create_from_row(row);
    std::shared_ptr<Event> event = Event::create(row, object_id);
    event_global->add(event);
    ORV_ASSERT_TEXT(event_global->contains(event), "global.contains(event)");
    LOG_DEBUG("Reconstituted event %s", event->to_string().c_str());
    return event;
}
