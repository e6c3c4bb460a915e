// Events: containers of the media that belong together in time, normally those of
// one day. An Event keeps its catalogue row (name, key media) and the view
// collection of its members in exposure order; event_global holds every event
// and a view of the media that belong to none. Generation groups media without
// an event by starting days: the 24 hours from 04:00 local time of the day of an
// event's earliest member.
#pragma once

#include <sigc++/sigc++.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MediaDataRepresentation.h"
#include "core/ContainerSourceCollection.h"
#include "core/SourceProxy.h"
#include "core/SourceTypes.h"
#include "core/ViewCollection.h"
#include "db/EventTable.h"

class Event;
class EventSourceCollection;

extern std::shared_ptr<EventSourceCollection> &event_global;

class Event : public EventSource, public ContainerSource, public Proxyable, public Indexable {
public:
    static constexpr const char TYPENAME[] = "event";
    // Progress of the start-up load: index, count.
    using InitMonitor = std::function<void(uint64_t, uint64_t)>;

    // row is cleaned and its members are found through the media registry; an
    // object id of -1 takes a new one.
    static std::shared_ptr<Event> create(EventRow row, int64_t object_id = -1);
    ~Event() override;

    // Start-up: builds event_global from the catalogue (replacing any earlier one).
    static void init(const InitMonitor &monitor = nullptr);
    static void terminate();

    // A user's name cleaned (an empty name stays empty), or none for invalid text.
    static std::optional<std::string> prep_event_name(const std::optional<std::string> &name);

    // Whether the time lies in the event's starting day (false without members).
    static bool is_in_starting_day(const std::shared_ptr<Event> &event, int64_t time);
    // Puts a media without an event into the first candidate whose starting day
    // holds it (or whose name equals the given one), or into a new event.
    static void generate_single_event(const std::shared_ptr<MediaSource> &media,
                                      const std::shared_ptr<ViewCollection> &events_so_far,
                                      const std::optional<std::string> &name = std::nullopt);
    static void generate_many_events(const MediaSourceList &media,
                                     const std::shared_ptr<ViewCollection> &events_so_far);
    // Dated media without an event join the events of event_global or new ones.
    static void generate_events_for_unassigned(const MediaSourceList &media);
    // A new event without members whose key media is the given media.
    static std::shared_ptr<Event> create_empty_event(const std::shared_ptr<MediaSource> &media);

    EventID get_event_id() const { return event_id_; }
    bool has_name() const { return raw_name_ && !raw_name_->empty(); }
    std::optional<std::string> get_raw_name() const { return raw_name_; }
    bool rename(const std::optional<std::string> &name);
    std::optional<std::string> get_formatted_daterange() const;
    int64_t get_creation_time() const;
    std::shared_ptr<MediaSource> get_primary_source() const { return primary_source_; }
    bool set_primary_source(const std::shared_ptr<MediaSource> &media);
    // None when there is no key media or its preview fails.
    Glib::RefPtr<Gdk::Pixbuf> get_preview_pixbuf(const Scaling &scaling);

    void attach(const std::shared_ptr<MediaSource> &media);
    void attach_many(const MediaSourceList &media);
    void detach(const std::shared_ptr<MediaSource> &media);
    void detach_many(const MediaSourceList &media);
    bool contains_media_type(const std::string &media_type) const;
    void mirror_photos(const std::shared_ptr<ViewCollection> &view, ViewFactory view_constructor);

    // DataObject
    std::string get_name() const override;
    std::string to_string() const override;
    // DataSource
    void notify_relinking(SourceCollection &collection) override;
    std::string get_typename() const override { return TYPENAME; }
    int64_t get_instance_id() const override { return event_id_.id; }
    std::shared_ptr<SourceSnapshot> save_snapshot() override;
    bool equals(const std::shared_ptr<DataSource> &other) const override;
    void destroy() override;
    // ThumbnailSource
    Glib::RefPtr<Gdk::Pixbuf> get_thumbnail(int scale) override;
    Glib::RefPtr<Gdk::Pixbuf> create_thumbnail(int scale) override;
    std::string get_representative_id() const override;
    PhotoFileFormat get_preferred_thumbnail_format() const override;
    // EventSource
    int64_t get_start_time() const override;
    int64_t get_end_time() const override;
    int64_t get_total_filesize() const override;
    int get_media_count() const override;
    MediaSourceList get_media() const override;
    // ContainerSource
    bool has_links() const override;
    std::shared_ptr<SourceBacklink> get_backlink() const override;
    void break_link(const std::shared_ptr<DataSource> &source) override;
    void break_link_many(const DataObjectList &sources) override;
    void establish_link(const std::shared_ptr<DataSource> &source) override;
    void establish_link_many(const DataObjectList &sources) override;
    // Proxyable
    std::shared_ptr<SourceProxy> get_proxy() override;
    // Indexable
    std::optional<std::string> get_indexable_keywords() const final { return indexable_keywords_; }
    // The same text without a copy, for a search that asks it of many objects.
    const std::optional<std::string> &indexable_keywords() const { return indexable_keywords_; }

    // The start of the event's starting day as generation computes it, kept while
    // the earliest member and its effective exposure time stay; none without members.
    std::optional<int64_t> get_starting_day_start();
    // Emitted when the kept start changes (to none included).
    sigc::signal<void()> &signal_starting_day_changed() { return starting_day_changed_; }

protected:
    Event(EventRow row, int64_t object_id);

private:
    friend class EventSourceCollection;
    friend class EventEventProxy;

    void construct();
    static std::optional<std::string> formatted_daterange_of(int64_t start_time, int64_t end_time);
    void update_indexable_keywords();
    void release_primary_source();
    void connect_primary_source();
    void on_media_added(const DataObjectList &views);
    void on_media_removed(const DataObjectList &views);
    void on_media_altered(const AlterationMap &items);
    void on_media_destroyed(const std::shared_ptr<DataSource> &source);
    // Computes the kept start again when the earliest member or its time changed.
    void refresh_starting_day();
    void link_many(const DataObjectList &sources, const std::shared_ptr<Event> &event);
    std::shared_ptr<Event> shared_event() { return std::static_pointer_cast<Event>(shared_from_this()); }

    EventRow row_;
    EventID event_id_;
    std::optional<std::string> raw_name_;
    std::shared_ptr<MediaSource> primary_source_;
    sigc::connection primary_thumbnail_connection_;
    std::shared_ptr<ViewCollection> view_;
    bool unlinking_ = false;
    bool relinking_ = false;
    std::optional<std::string> indexable_keywords_;
    std::vector<sigc::connection> connections_;

    // The name of an unnamed event, formed from its start and end times and kept
    // with them: formed again only when either differs.
    struct FormedName {
        int64_t start_time = 0;
        int64_t end_time = 0;
        std::string name;
    };
    mutable std::mutex formed_name_mutex_;
    mutable std::optional<FormedName> formed_name_;

    // The kept starting day: the earliest member and its time it was computed from.
    const MediaSource *starting_day_member_ = nullptr;
    int64_t starting_day_time_ = 0;
    std::optional<int64_t> starting_day_start_;
    sigc::signal<void()> starting_day_changed_;
};

class EventSourceCollection : public ContainerSourceCollection {
public:
    static std::shared_ptr<EventSourceCollection> create();
    ~EventSourceCollection() override;

    // The live event with the id; events waiting in the holding tank are not found.
    std::shared_ptr<Event> fetch(EventID event_id) const;
    // The media of no event, in view order.
    MediaSourceList get_no_event_objects() const;
    // Whether there is any: the sidebar asks at every change of them.
    bool has_no_event_objects() const;

    bool holds_type_of_source(const DataSource &source) const override;
    std::optional<ContainerList> get_containers_holding_source(const std::shared_ptr<DataSource> &source) override;
    std::shared_ptr<DataSource> convert_backlink_to_container(const SourceBacklink &backlink) override;

    sigc::signal<void()> &signal_no_event_collection_altered() { return no_event_collection_altered_; }

private:
    EventSourceCollection();
    void init();

    std::shared_ptr<ViewCollection> no_event_;
    sigc::signal<void()> no_event_collection_altered_;
};

class EventEventSnapshot : public SourceSnapshot {
public:
    static std::shared_ptr<EventEventSnapshot> create(const Event &event);
    ~EventEventSnapshot() override;

    const EventRow &get_row() const { return row_; }
    void notify_broken() override;

private:
    EventEventSnapshot() = default;
    void on_attached_source_destroyed(const std::shared_ptr<DataSource> &source);

    EventRow row_;
    std::shared_ptr<MediaSource> primary_source_;
    MediaSourceList attached_sources_;
    std::vector<sigc::connection> connections_;
};

class EventEventProxy : public SourceProxy {
public:
    static std::shared_ptr<EventEventProxy> create(const std::shared_ptr<Event> &event);
    std::shared_ptr<DataSource> reconstitute(int64_t object_id,
                                             const std::shared_ptr<SourceSnapshot> &snapshot) override;

private:
    explicit EventEventProxy(const std::shared_ptr<Event> &event) : SourceProxy(event) {}
};
