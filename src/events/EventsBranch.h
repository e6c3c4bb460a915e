// The "Events" sidebar section: every event of the library filed by the local
// date of its start time into year and month folders, the events without a start
// time in "Undated", and "No Event" while media belong to no event. It follows
// event_global and the settings; its entries open the events directory pages, the
// page of one event and the page of the media without an event.
#pragma once

#include <giomm/icon.h>
#include <sigc++/connection.h>

#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DataCollection.h"
#include "sidebar/Branch.h"
#include "sidebar/Entry.h"

class Event;

// A folder of the section: its icons open and closed (folder icons by default).
class EventsDirectoryEntry : public SidebarSimplePageEntry, public SidebarExpandableEntry {
public:
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override { return {}; }
    Glib::RefPtr<Gio::Icon> get_sidebar_open_icon() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_closed_icon() override;
};

class EventsMasterDirectoryEntry : public EventsDirectoryEntry {
public:
    static std::shared_ptr<EventsMasterDirectoryEntry> create();
    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_open_icon() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_closed_icon() override;

protected:
    Page *create_page() override;
};

// A year or month folder: its name and the local time it was made from.
class EventsDatedDirectoryEntry : public EventsDirectoryEntry {
public:
    std::string get_sidebar_name() override { return name_; }
    // The calendar year.
    int get_year() const { return tm_.tm_year + 1900; }
    const struct tm &get_time() const { return tm_; }

protected:
    EventsDatedDirectoryEntry(std::string name, const struct tm &tm) : name_(std::move(name)), tm_(tm) {}

private:
    std::string name_;
    struct tm tm_;
};

class EventsYearDirectoryEntry : public EventsDatedDirectoryEntry {
public:
    static std::shared_ptr<EventsYearDirectoryEntry> create(const std::string &name, const struct tm &tm);

protected:
    using EventsDatedDirectoryEntry::EventsDatedDirectoryEntry;
    Page *create_page() override;
};

class EventsMonthDirectoryEntry : public EventsDatedDirectoryEntry {
public:
    static std::shared_ptr<EventsMonthDirectoryEntry> create(const std::string &name, const struct tm &tm);
    // 1 to 12.
    int get_month() const { return get_time().tm_mon + 1; }

protected:
    using EventsDatedDirectoryEntry::EventsDatedDirectoryEntry;
    Page *create_page() override;
};

class EventsUndatedDirectoryEntry : public EventsDirectoryEntry {
public:
    static std::shared_ptr<EventsUndatedDirectoryEntry> create();
    std::string get_sidebar_name() override;

protected:
    EventsUndatedDirectoryEntry() = default;
    Page *create_page() override;
};

class EventsEventEntry : public SidebarSimplePageEntry,
                         public SidebarRenameableEntry,
                         public SidebarInternalDropTargetEntry {
public:
    static std::shared_ptr<EventsEventEntry> create(const std::shared_ptr<Event> &event);
    const std::shared_ptr<Event> &get_event() const { return event_; }

    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;
    // A name that cleans to none changes nothing; otherwise an undoable rename.
    void rename(const std::string &new_name) override;
    // The media move into the event as one undoable command.
    bool internal_drop_received(const std::vector<std::shared_ptr<MediaSource>> &media) override;

protected:
    Page *create_page() override;

private:
    explicit EventsEventEntry(const std::shared_ptr<Event> &event) : event_(event) {}
    std::shared_ptr<Event> event_;
};

class EventsNoEventEntry : public SidebarSimplePageEntry {
public:
    static std::shared_ptr<EventsNoEventEntry> create();
    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;

protected:
    EventsNoEventEntry() = default;
    Page *create_page() override;
};

class EventsBranch : public SidebarBranch {
public:
    // The unit's icons and the sort direction, read once from the settings.
    static void init();
    static void terminate();
    static Glib::RefPtr<Gio::Icon> get_open_icon();
    static Glib::RefPtr<Gio::Icon> get_closed_icon();
    static Glib::RefPtr<Gio::Icon> get_events_icon();
    static Glib::RefPtr<Gio::Icon> get_single_event_icon();
    static Glib::RefPtr<Gio::Icon> get_no_event_icon();
    // Whether the section sorts oldest first.
    static bool is_sort_ascending();

    // The branch with every event of event_global filed, following it from now on.
    static std::shared_ptr<EventsBranch> create();
    ~EventsBranch() override;

    std::shared_ptr<EventsMasterDirectoryEntry> get_master_entry() const;
    std::shared_ptr<EventsEventEntry> get_entry_for_event(const std::shared_ptr<Event> &event) const;
    const std::shared_ptr<EventsUndatedDirectoryEntry> &get_undated_entry() const { return undated_entry_; }
    const std::shared_ptr<EventsNoEventEntry> &get_no_event_entry() const { return no_event_entry_; }

    static int event_year_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b);
    static int event_month_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b);
    static int event_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b);
    static int undated_event_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b);

private:
    EventsBranch();
    std::shared_ptr<EventsYearDirectoryEntry> find_event_year(const struct tm &tm) const;
    std::shared_ptr<EventsMonthDirectoryEntry> find_event_month(const struct tm &tm,
                                                                std::shared_ptr<EventsYearDirectoryEntry> &year) const;
    void add_event(const std::shared_ptr<Event> &event);
    void move_event(const std::shared_ptr<Event> &event);
    void remove_event(const std::shared_ptr<Event> &event);
    void graft_event(const SidebarEntryPtr &parent, const std::shared_ptr<Event> &event);
    void reparent_event(const std::shared_ptr<Event> &event, const SidebarEntryPtr &new_parent);
    void prune_empty_folders(SidebarEntryPtr folder);
    void ensure_undated_shown();
    // The month folder of the local time, made (with its year) when missing.
    SidebarEntryPtr month_folder_for(const struct tm &tm);
    void show_no_events(bool show);
    void on_events_added_removed(const DataObjectList *added, const DataObjectList *removed);
    void on_events_altered(const AlterationMap &map);
    void on_no_event_collection_altered();
    void on_config_bool_changed(const std::string &path, bool value);

    std::unordered_map<const Event *, std::shared_ptr<EventsEventEntry>> entry_map_;
    std::shared_ptr<EventsUndatedDirectoryEntry> undated_entry_;
    std::shared_ptr<EventsNoEventEntry> no_event_entry_;
    std::vector<sigc::connection> connections_;
};
