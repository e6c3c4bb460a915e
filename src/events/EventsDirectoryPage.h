// The events directory pages: grids whose tiles are events (a rounded square cut
// from the middle of the key photo under the name, the count of media and the
// date range), of every event or of one year, one month or the undated events.
// They follow the window's events sort order, merge and rename events, and
// filter by the words of the search bar. The rounded painting and the tile side
// are shared with the album tiles.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/radioaction.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CheckerboardLayout.h"
#include "Dimensions.h"
#include "Page.h"
#include "SearchFilter.h"
#include "core/ViewFilter.h"

class Event;
class MediaSource;

enum class SubEventsDirectoryPageDirectoryType { YEAR = 0, MONTH = 1, UNDATED = 2 };

// What the event and album tiles share: their side (halfway between the two
// thumbnail sizes), the scaling that fills that square, and the painting with
// rounded corners.
namespace directory_tile {
int get_side();
const Scaling &get_squared_scaling();
void paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                 const GdkPoint &origin);
void paint_border(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &object_dimensions,
                  const GdkPoint &object_origin, int border_width);
} // namespace directory_tile

class EventDirectoryItem : public CheckerboardItem {
public:
    static std::shared_ptr<EventDirectoryItem> create(const std::shared_ptr<DataSource> &source);
    ~EventDirectoryItem() override;

    // The title's markup: name, count text and (when it is not the name) the date range.
    static std::string get_formatted_title(const Event &event);
    // The middle square of the medium's preview at the squared scaling.
    static GdkRectangle get_center_square_rect(const MediaSource &media);

    const std::shared_ptr<Event> &get_event() const { return event_; }
    const GdkRectangle &get_center_square() const { return rect_; }
    void notify_thumbnail_altered() override;

protected:
    void on_exposed() override;
    void on_unexposed() override;
    void paint_border(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &object_dimensions,
                      const GdkPoint &object_origin, int border_width) override;
    void paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                     const GdkPoint &origin) override;

private:
    explicit EventDirectoryItem(const std::shared_ptr<Event> &event);
    void compute_rect();
    // The key photo's middle square; logs and gives none on failure.
    Glib::RefPtr<Gdk::Pixbuf> fetch_center_square();
    void on_events_altered(const AlterationMap &map);

    std::shared_ptr<Event> event_;
    GdkRectangle rect_{0, 0, 0, 0};
    sigc::connection events_altered_;
};

class EventsDirectoryPageEventDirectoryManager : public ViewManager {
public:
    std::shared_ptr<DataView> create_view(const std::shared_ptr<DataSource> &source) override;
};

class SubEventsDirectoryPageSubEventDirectoryManager : public EventsDirectoryPageEventDirectoryManager {
public:
    SubEventsDirectoryPageSubEventDirectoryManager(SubEventsDirectoryPageDirectoryType type, const struct tm &time);
    // Year and month of the local start time; the undated page holds exactly the
    // events without a start time, and no year or month page holds one.
    bool include_in_view(const std::shared_ptr<DataSource> &source) override;

private:
    int32_t month_ = 0;
    int32_t year_ = 0;
    SubEventsDirectoryPageDirectoryType type_;
};

// Text search over the events' keywords: every word must occur.
class EventsDirectoryPageEventsDirectorySearchViewFilter : public SearchViewFilter {
public:
    static std::shared_ptr<EventsDirectoryPageEventsDirectorySearchViewFilter> create() {
        return std::shared_ptr<EventsDirectoryPageEventsDirectorySearchViewFilter>(
            new EventsDirectoryPageEventsDirectorySearchViewFilter());
    }
    SearchFilterCriteria get_criteria() override;
    bool predicate(const DataView &view) override;

private:
    EventsDirectoryPageEventsDirectorySearchViewFilter() = default;
};

class EventsDirectoryPage : public CheckerboardPage {
public:
    ~EventsDirectoryPage() override;

    std::string get_view_empty_message() override;
    std::string get_filter_no_match_message() override;
    void on_item_activated(const std::shared_ptr<CheckerboardItem> &item, CheckerboardPageActivator activator,
                           const CheckerboardPageKeyboardModifiers &modifiers) override;
    std::shared_ptr<SearchViewFilter> get_search_view_filter() override;

    // The start-time order, oldest first or newest first.
    static Comparator<DataObject> get_comparator(bool ascending);

protected:
    friend class Page;
    EventsDirectoryPage(const std::string &page_name, std::shared_ptr<ViewManager> manager,
                        std::optional<DataObjectList> initial_events);

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;

private:
    void on_sort_changed(const Glib::RefPtr<Gtk::RadioAction> &current);
    void on_rename();
    void on_merge();

    std::shared_ptr<ViewManager> manager_;
    std::optional<DataObjectList> initial_events_;
    std::shared_ptr<EventsDirectoryPageEventsDirectorySearchViewFilter> search_filter_ =
        EventsDirectoryPageEventsDirectorySearchViewFilter::create();
    Glib::RefPtr<Gtk::RadioAction> sort_action_;
    sigc::connection sort_changed_;
};

class MasterEventsDirectoryPage : public EventsDirectoryPage {
public:
    static MasterEventsDirectoryPage *create();

protected:
    friend class Page;
    MasterEventsDirectoryPage();
};

class SubEventsDirectoryPage : public EventsDirectoryPage {
public:
    static SubEventsDirectoryPage *create(SubEventsDirectoryPageDirectoryType type, const struct tm &time);
    static std::string page_name_for(SubEventsDirectoryPageDirectoryType type, const struct tm &time);

protected:
    friend class Page;
    SubEventsDirectoryPage(SubEventsDirectoryPageDirectoryType type, const struct tm &time);
};
