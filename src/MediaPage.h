// What every grid of media shares: MediaSourceItem, the tile of one media source
// that can draw film sprockets down both edges of its image (videos), and the zoom
// slider of the media pages, whose one adjustment makes the thumbnail size one
// value for the whole program.
#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/scale.h>
#include <gtkmm/toolitem.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CheckerboardLayout.h"
#include "Page.h"
#include "Rating.h"
#include "core/DataCollection.h"

class DataView;
class MediaSource;
using DataViewList = std::vector<std::shared_ptr<DataView>>;

class MediaSourceItem : public CheckerboardItem {
public:
    // source must be a thumbnail source.
    static std::shared_ptr<MediaSourceItem> create(const std::shared_ptr<DataSource> &source,
                                                   const Dimensions &initial_pixbuf_dim, const std::string &title,
                                                   bool marked_up = false,
                                                   Pango::Alignment alignment = Pango::ALIGN_LEFT);

    // Takes effect at the next paint.
    void set_enable_sprockets(bool enable) { enable_sprockets_ = enable; }
    bool get_enable_sprockets() const { return enable_sprockets_; }

    // The two sprocket strips down the left and right edges of an image of the
    // given size at the origin, ending with a cut sprocket at its bottom edge.
    void paint_sprockets(const Cairo::RefPtr<Cairo::Context> &ctx, const GdkPoint &item_origin,
                         const Dimensions &item_dimensions);
    void paint_one_sprocket(const Cairo::RefPtr<Cairo::Context> &ctx, const GdkPoint &origin);

    // For tests: the sprocket image the last paint used (shared by every item).
    static Glib::RefPtr<Gdk::Pixbuf> get_current_sprocket();
    static Glib::RefPtr<Gdk::Pixbuf> get_sprocket_master();

protected:
    MediaSourceItem(std::shared_ptr<DataSource> source, const Dimensions &initial_pixbuf_dim, const std::string &title,
                    bool marked_up, Pango::Alignment alignment);
    // An item made on a thread other than the main one: the sprocket image that
    // every item shares is loaded afterwards, by load_sprocket_master() on the main
    // thread.
    struct OffMainThread {};
    MediaSourceItem(OffMainThread, std::shared_ptr<DataSource> source, const Dimensions &initial_pixbuf_dim,
                    const std::string &title, bool marked_up, Pango::Alignment alignment);
    // Main thread: loads the shared sprocket image unless it is loaded.
    static void load_sprocket_master();

    void paint_image(const Cairo::RefPtr<Cairo::Context> &ctx, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                     const GdkPoint &origin) override;

private:
    bool enable_sprockets_ = false;
};

// The zoom control at the right end of a media page's toolbar: a zoom-out icon, a
// slider over the shared adjustment and a zoom-in icon.
class MediaPageZoomSliderAssembly : public Gtk::ToolItem {
public:
    MediaPageZoomSliderAssembly();
    ~MediaPageZoomSliderAssembly() override;

    // Slider units are 4 pixels of scale: (value - 72) / 4 in integer division;
    // value must lie in 72..360.
    static double scale_to_slider(int value);
    // 72 + the integer part of value * 4; the result must lie in 72..360.
    static int slider_to_scale(double value);
    // The adjustment every slider shows, made on first use from the stored scale.
    static Gtk::Adjustment &get_global_slider_adjustment();

    int get_scale() const;
    void snap_to_min();
    void snap_to_max();
    // Plus or minus 16 pixels of scale, clamped to 72..360.
    void increase_step();
    void decrease_step();

    // For tests: the parts of the assembly.
    Gtk::HScale &get_slider() { return slider_; }
    Gtk::EventBox &get_zoom_out_box() { return zoom_out_box_; }
    Gtk::EventBox &get_zoom_in_box() { return zoom_in_box_; }

    sigc::signal<void()> &signal_zoom_changed() { return zoom_changed_; }

private:
    bool on_zoom_out_pressed(GdkEventButton *event);
    bool on_zoom_in_pressed(GdkEventButton *event);
    void on_slider_changed();

    Gtk::HBox box_;
    Gtk::EventBox zoom_out_box_;
    Gtk::Image zoom_out_image_;
    Gtk::HScale slider_;
    Gtk::EventBox zoom_in_box_;
    Gtk::Image zoom_in_image_;
    sigc::signal<void()> zoom_changed_;
};

struct BackupManifest;
class DragAndDropHandler;
class MediaViewTracker;
class Thumbnail;
enum class RatingFilter : int;

// How a media page sorts its grid.
enum class MediaPageSortBy : int {
    TITLE = 1,
    EXPOSURE_DATE = 2,
    RATING = 3,
    RELEVANCE = 4,
    MIN = 1,
    MAX = 4,
};

namespace media_page_sort_by {
// "title", "exposure-date", "rating", "relevance".
const char *get_nick(MediaPageSortBy value);
} // namespace media_page_sort_by

// The thumbnail grid of media sources: the actions every grid of photos and videos
// has (export, back-up, trash, ratings, the favourite flag, titles, tags, albums,
// playing videos), the zoom of its thumbnails, its sort order and the display of
// titles, ratings and tags under the thumbnails.
class MediaPage : public CheckerboardPage {
public:
    ~MediaPage() override;

    // The scale the shared slider stands at (made from the setting on first use).
    static int get_global_thumbnail_scale();

    // --- Zoom
    int get_thumb_size();
    void set_thumb_size(int new_scale);
    void increase_zoom_level();
    void decrease_zoom_level();
    static MediaPageZoomSliderAssembly *create_zoom_slider_assembly();
    void connect_slider(MediaPageZoomSliderAssembly *slider);
    void disconnect_slider();
    MediaPageZoomSliderAssembly *get_connected_slider() const { return connected_slider_; }

    // --- Sort
    MediaPageSortBy get_sort_criteria();
    // 0 ascending, 1 descending.
    int get_sort_order();
    bool is_sort_ascending() { return get_sort_order() == 0; }
    Comparator<DataObject> get_sort_comparator();
    ComparatorPredicate get_sort_comparator_predicate();
    static std::string get_sortby_path(MediaPageSortBy sort_by);
    void sync_sort();
    // The content-search scores changed (or went).
    void refresh_content_sort();
    // Scored photos first, the higher score first; equal scores compare equal;
    // everything that is not a photo comes after every photo and is equal among
    // itself. score gives a photo id's score, or none.
    static int64_t relevance_comparator(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b,
                                        const std::function<std::optional<float>(int64_t)> &score);

    // --- Display
    void set_display_ratings(bool display);
    void set_display_titles(bool display) override;

    void on_play_video();
    // The File menu's back-up and restore flows.
    void on_backup_library();
    void on_restore_library();
    // "orvantello-backup-YYYY-MM-DD.ovb" for today.
    static std::string suggested_backup_name();
    // What the restore asks before it stages the backup.
    static std::string restore_question(const BackupManifest &manifest);
    // A modal message box over the main window, titled "Orvantello".
    static void show_library_message(Gtk::MessageType message_type, const std::string &message);

    virtual void on_zoom_changed();
    virtual void on_export() = 0;
    virtual void on_increase_size();
    virtual void on_decrease_size();
    virtual void on_increase_rating();
    virtual void on_decrease_rating();
    virtual void on_set_rating(Rating rating);
    virtual void on_rate_rejected();
    virtual void on_rate_unrated();
    virtual void on_rate_one();
    virtual void on_rate_two();
    virtual void on_rate_three();
    virtual void on_rate_four();
    virtual void on_rate_five();
    virtual void on_move_to_trash();
    virtual void on_edit_title();
    virtual void on_display_titles(const Glib::RefPtr<Gtk::Action> &action);
    virtual void on_display_ratings(const Glib::RefPtr<Gtk::Action> &action);
    virtual void on_display_tags(const Glib::RefPtr<Gtk::Action> &action);
    // The stored sort of this kind of page.
    virtual void get_config_photos_sort(bool &sort_order, int &sort_by) = 0;
    virtual void set_config_photos_sort(bool sort_order, int sort_by) = 0;
    virtual void on_sort_changed();
    virtual std::optional<std::string> get_content_query_key();
    virtual std::shared_ptr<DataView> create_thumbnail(const std::shared_ptr<DataSource> &source);

    // The handler of the drags out of the page.
    DragAndDropHandler *get_drag_handler() const { return dnd_handler_.get(); }

    std::shared_ptr<CoreViewTracker> get_view_tracker() override;
    void switched_to() override;

protected:
    // Page::create runs the two phases.
    friend class Page;
    explicit MediaPage(const std::string &page_name);

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    std::vector<ToggleActionEntry> init_collect_toggle_action_entries() override;
    void register_radio_actions(const Glib::RefPtr<Gtk::ActionGroup> &action_group) override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;
    bool on_app_key_pressed(GdkEventKey *event) override;
    bool on_mousewheel_up(GdkEventScroll *event) override;
    bool on_mousewheel_down(GdkEventScroll *event) override;

    DataViewList get_selected_views() const;
    std::vector<std::shared_ptr<MediaSource>> get_selected_media() const;
    void update_flag_action(int selected_count);

private:
    void set_display_tags(bool display);
    void update_rating_sensitivities();
    bool can_rate_selected(Rating rating) const;
    void on_media_altered(const AlterationMap &map);
    // The Ctrl+Shift rating keys: the rating the search bar shows and applies.
    void set_rating_filter(RatingFilter filter, const char *action_name);
    void install_sort();
    Glib::RefPtr<Gtk::RadioAction> get_radio(const std::string &path);
    void on_flag_unflag();
    void on_add_tags();
    void on_modify_tags();
    void on_add_to_album();
    void on_reject_content_match();
    void on_new_event();

    MediaPageZoomSliderAssembly *connected_slider_ = nullptr;
    sigc::connection slider_connection_;
    std::unique_ptr<DragAndDropHandler> dnd_handler_;
    std::unique_ptr<Gtk::Menu> add_to_album_menu_;
    std::shared_ptr<MediaViewTracker> tracker_;
    sigc::connection altered_connection_;
};
