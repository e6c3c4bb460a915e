// The page of one event (its photos and videos, making one of them the key photo,
// renaming the event in the sidebar) and the page of the media that belong to no
// event. Both share the event pages' photo sort.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CollectionPage.h"

class Event;

class EventPage : public CollectionPage {
public:
    static EventPage *create(const std::shared_ptr<Event> &event);
    ~EventPage() override;

    const std::shared_ptr<Event> &get_event() const { return event_; }
    void get_config_photos_sort(bool &sort_order, int &sort_by) override;
    void set_config_photos_sort(bool sort_order, int sort_by) override;

protected:
    friend class Page;
    explicit EventPage(const std::shared_ptr<Event> &event);

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;

private:
    void on_make_primary();
    void on_rename();

    std::shared_ptr<Event> event_;
    sigc::connection events_altered_;
};

// Shows a medium exactly while it belongs to no event.
class NoEventPageNoEventViewManager : public CollectionViewManager {
public:
    using CollectionViewManager::CollectionViewManager;
    bool include_in_view(const std::shared_ptr<DataSource> &source) override;
};

class NoEventPage : public CollectionPage {
public:
    static NoEventPage *create();

    void get_config_photos_sort(bool &sort_order, int &sort_by) override;
    void set_config_photos_sort(bool sort_order, int sort_by) override;

protected:
    friend class Page;
    NoEventPage();
    void post_init() override;
};
