// The page framework: Page, the base of every screen a PageWindow shows, with its
// menus and actions from UI files, the menu items other code injects, and the
// input dispatch that turns GDK events into the page's handlers; the bare
// CheckerboardPage (the thumbnail grid completes it); SinglePhotoPage, which shows
// one picture scaled into its canvas and plays a transition between pictures.
#pragma once

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdkmm/cursor.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm/actiongroup.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/uimanager.h>
#include <gtkmm/viewport.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dimensions.h"
#include "core/DataCollection.h"
#include "util/ui.h"

class CommandManager;
class FullscreenWindow;
class OneShotScheduler;
class PageWindow;
class TransitionClock;
class ViewCollection;

// Merges the resources' UI file of this name into the manager; a file that cannot
// be loaded shows "Error loading UI file %s: %s" (its path and the error) in the
// error dialog and ends the program through the panic path. Pages and the sidebar
// load their menus this way.
void merge_ui_file_or_panic(const Glib::RefPtr<Gtk::UIManager> &ui, const std::string &name);

// An action of a page's table: name, stock icon, label, accelerator, tooltip and
// handler (labels and tooltips already translated); empty texts mean none.
struct ActionEntry {
    std::string name;
    std::string stock_id;
    std::string label;
    std::string accelerator;
    std::string tooltip;
    std::function<void()> callback;
};

// A toggle action with its initial state; the handler runs on every toggle.
struct ToggleActionEntry : ActionEntry {
    bool is_active = false;
};

// Menu items that other code adds to a page's menus at a UI path.
class InjectionGroup {
public:
    struct Element {
        std::string name;
        std::string action;
        Gtk::UIManagerItemType kind;
    };

    static std::shared_ptr<InjectionGroup> create(const std::string &path);

    const std::string &get_path() const { return path_; }
    const std::vector<Element> &get_elements() const { return elements_; }
    // The action is the name when none is given.
    void add_menu_item(const std::string &name, const std::string &action = "");
    void add_menu(const std::string &name, const std::string &action = "");
    void add_separator();

private:
    explicit InjectionGroup(std::string path) : path_(std::move(path)) {}

    std::string path_;
    std::vector<Element> elements_;
};

class Page : public Gtk::ScrolledWindow {
public:
    // Every page is made in two phases: the constructors, then its UI through the
    // collect operations, then post_init() (base first).
    template <class T, class... Args> static T *create(Args &&...args) {
        T *page = new T(std::forward<Args>(args)...);
        page->init_ui();
        page->post_init();
        return page;
    }

    ~Page() override;

    // Does its work once: detaches the event source and the view, closes the view,
    // drops the container and the UI widgets, cancels the pending update.
    void destroy_page();
    bool is_destroyed() const { return destroyed_; }
    // Emitted once, when destroy_page() begins (also from the destructor).
    sigc::signal<void()> &signal_page_destroyed() { return page_destroyed_; }

    Glib::RefPtr<Gtk::UIManager> get_ui_manager() const { return ui_; }
    const std::string &get_page_name() const { return page_name_; }
    std::string to_string() const { return page_name_; }
    virtual void set_page_name(const std::string &name);
    const std::shared_ptr<ViewCollection> &get_view() const { return view_; }
    Gtk::Window *get_container() const { return container_; }
    virtual void set_container(Gtk::Window *container);
    virtual void clear_container();
    bool is_in_view() const { return in_view_; }
    PageWindow *get_page_window() const;
    std::shared_ptr<CommandManager> get_command_manager() const;

    virtual Gtk::MenuBar *get_menubar();
    virtual Gtk::Toolbar *get_toolbar();
    virtual Gtk::Widget *get_page_header();
    virtual Gtk::Menu *get_page_context_menu();
    virtual void switching_from();
    virtual void switched_to();
    virtual void switching_to_fullscreen(FullscreenWindow *window);
    virtual void returning_from_fullscreen(FullscreenWindow *window);

    void init_toolbar(const std::string &path);
    Glib::RefPtr<Gtk::Action> get_action(const std::string &name) const;
    Glib::RefPtr<Gtk::Action> get_common_action(const std::string &name, bool log_warning = true) const;
    void set_action_sensitive(const std::string &name, bool sensitive);
    void set_action_important(const std::string &name, bool important);
    // Visibility and sensitivity together.
    void set_action_visible(const std::string &name, bool visible);
    void set_action_short_label(const std::string &name, const std::string &short_label);
    void set_action_details(const std::string &name, const std::optional<std::string> &label,
                            const std::optional<std::string> &tooltip, bool sensitive);
    void activate_action(const std::string &name);
    void set_common_action_sensitive(const std::string &name, bool sensitive);
    void set_common_action_label(const std::string &name, const std::string &label);
    void set_common_action_important(const std::string &name, bool important);
    void activate_common_action(const std::string &name);

    // Input, called by the page's window and its event source.
    void set_event_source(Gtk::Widget &widget);
    Gtk::Widget *get_event_source() const { return event_source_; }
    bool get_event_source_pointer(int &x, int &y, Gdk::ModifierType &mask);
    // A pointer coordinate that X wrapped around 16 bits during a drag: one more
    // than 32766 away from the press coordinate gets 65535 added; none recorded
    // (negative) changes nothing.
    static int correct_wrapped_coordinate(int value, int press);
    bool get_ctrl_pressed() const { return ctrl_pressed_; }
    bool get_alt_pressed() const { return alt_pressed_; }
    bool get_shift_pressed() const { return shift_pressed_; }
    bool get_super_pressed() const { return super_pressed_; }
    bool notify_app_key_pressed(GdkEventKey *event);
    bool notify_app_key_released(GdkEventKey *event);
    bool notify_app_focus_in(GdkEventFocus *event);
    bool notify_app_focus_out(GdkEventFocus *event);
    bool notify_configure_event(GdkEventConfigure *event);
    void set_cursor_hide_time(int hide_time_ms) { cursor_hide_time_ms_ = hide_time_ms; }
    void start_cursor_hiding();
    void stop_cursor_hiding();
    void suspend_cursor_hiding();
    void restore_cursor_hiding();
    bool is_cursor_hidden() const { return cursor_hidden_; }
    Gdk::CursorType get_page_cursor() const { return cursor_type_; }
    virtual void set_page_cursor(Gdk::CursorType type);
    void enable_drag_source(Gdk::DragAction actions, const std::vector<Gtk::TargetEntry> &targets);
    void disable_drag_source();
    bool is_dnd_enabled() const { return dnd_enabled_; }
    bool popup_context_menu(Gtk::Menu *menu, GdkEventButton *event);

    // The time source of the configure-burst timer (milliseconds); tests replace it.
    void set_time_source(std::function<uint64_t()> source) { time_source_ = std::move(source); }

    // The drags of the event source, re-emitted on the page.
    sigc::signal<void(const Glib::RefPtr<Gdk::DragContext> &)> &signal_page_drag_begin() { return drag_begin_; }
    sigc::signal<void(const Glib::RefPtr<Gdk::DragContext> &, Gtk::SelectionData &, guint, guint)> &
    signal_page_drag_data_get() {
        return drag_data_get_;
    }
    sigc::signal<void(const Glib::RefPtr<Gdk::DragContext> &)> &signal_page_drag_data_delete() {
        return drag_data_delete_;
    }
    sigc::signal<void(const Glib::RefPtr<Gdk::DragContext> &)> &signal_page_drag_end() { return drag_end_; }

protected:
    explicit Page(const std::string &page_name);

    // The UI: file names, actions and injections collected here, after the
    // constructors have run.
    void init_ui();
    // After the UI exists: toolbar paths, context menus. Overrides chain up first.
    virtual void post_init();

    virtual void init_collect_ui_filenames(std::vector<std::string> &ui_filenames);
    virtual std::vector<ActionEntry> init_collect_action_entries();
    virtual std::vector<ToggleActionEntry> init_collect_toggle_action_entries();
    virtual void register_radio_actions(const Glib::RefPtr<Gtk::ActionGroup> &action_group);
    virtual std::vector<std::shared_ptr<InjectionGroup>> init_collect_injection_groups();
    virtual void init_actions(int selected_count, int count);
    virtual void update_actions(int selected_count, int count);

    virtual bool source_drag_failed(const Glib::RefPtr<Gdk::DragContext> &context, Gtk::DragResult result);
    virtual bool on_left_click(GdkEventButton *event);
    virtual bool on_middle_click(GdkEventButton *event);
    virtual bool on_right_click(GdkEventButton *event);
    virtual bool on_left_released(GdkEventButton *event);
    virtual bool on_middle_released(GdkEventButton *event);
    virtual bool on_right_released(GdkEventButton *event);
    virtual bool on_ctrl_pressed(GdkEventKey *event);
    virtual bool on_ctrl_released(GdkEventKey *event);
    virtual bool on_alt_pressed(GdkEventKey *event);
    virtual bool on_alt_released(GdkEventKey *event);
    virtual bool on_shift_pressed(GdkEventKey *event);
    virtual bool on_shift_released(GdkEventKey *event);
    virtual bool on_super_pressed(GdkEventKey *event);
    virtual bool on_super_released(GdkEventKey *event);
    virtual bool on_app_key_pressed(GdkEventKey *event);
    virtual bool on_app_key_released(GdkEventKey *event);
    virtual void on_move(const Gdk::Rectangle &rect);
    virtual void on_move_start(const Gdk::Rectangle &rect);
    virtual void on_move_finished(const Gdk::Rectangle &rect);
    virtual void on_resize(const Gdk::Rectangle &rect);
    virtual void on_resize_start(const Gdk::Rectangle &rect);
    virtual void on_resize_finished(const Gdk::Rectangle &rect);
    virtual bool on_configure(GdkEventConfigure *event, const Gdk::Rectangle &rect);
    virtual bool on_motion(GdkEventMotion *event, int x, int y, Gdk::ModifierType mask);
    virtual bool on_mousewheel_up(GdkEventScroll *event);
    virtual bool on_mousewheel_down(GdkEventScroll *event);
    virtual bool on_mousewheel_left(GdkEventScroll *event);
    virtual bool on_mousewheel_right(GdkEventScroll *event);
    virtual bool on_context_keypress();
    virtual bool on_context_buttonpress(GdkEventButton *event);
    virtual bool on_context_invoked();

    // The pointer dispatch of the event source.
    bool on_button_pressed_internal(GdkEventButton *event);
    bool on_button_released_internal(GdkEventButton *event);
    bool on_motion_internal(GdkEventMotion *event);
    bool on_mousewheel_internal(GdkEventScroll *event);

    // The modifier state of the main window's pointer; tests replace it.
    virtual Gdk::ModifierType get_modifiers() const;
    void update_modifiers();

private:
    enum class Modifier { NONE, CTRL, ALT, SHIFT, SUPER };
    struct ModifierKey;
    static const ModifierKey *modifier_keys();
    static Modifier modifier_of(const GdkEventKey *event);
    bool notify_app_key(GdkEventKey *event, bool press);

    void attach_view_signals();
    void detach_view_signals();
    void on_update_actions();
    void detach_event_source();
    bool check_configure_halted();
    void check_cursor_hiding();
    bool on_hide_cursor();
    void on_event_source_realize();

    Glib::RefPtr<Gtk::UIManager> ui_;
    std::string page_name_;
    std::shared_ptr<ViewCollection> view_;
    Gtk::Window *container_ = nullptr;
    Gtk::Toolbar *toolbar_ = nullptr;
    bool own_toolbar_ = true;
    Glib::RefPtr<Gtk::ActionGroup> action_group_;
    std::vector<Glib::RefPtr<Gtk::ActionGroup>> common_action_groups_;
    std::shared_ptr<OneShotScheduler> update_actions_scheduler_;
    std::vector<sigc::connection> view_connections_;
    bool view_signals_attached_ = false;
    bool in_view_ = false;
    bool destroyed_ = false;
    sigc::signal<void()> page_destroyed_;

    Gtk::Widget *event_source_ = nullptr;
    std::vector<sigc::connection> event_source_connections_;
    std::vector<sigc::connection> drag_connections_;
    int last_down_x_ = -1, last_down_y_ = -1;
    bool ctrl_pressed_ = false, alt_pressed_ = false, shift_pressed_ = false, super_pressed_ = false;
    Gdk::Rectangle last_configure_;
    uint64_t last_configure_ms_ = 0;
    bool report_move_finished_ = false, report_resize_finished_ = false;
    sigc::connection configure_timer_;
    Gdk::CursorType cursor_type_ = Gdk::LEFT_PTR;
    bool cursor_hidden_ = false;
    int cursor_hide_time_ms_ = 0;
    int saved_cursor_hide_time_ms_ = 0;
    sigc::connection hide_timer_;
    bool dnd_enabled_ = false;
    std::function<uint64_t()> time_source_;

    sigc::signal<void(const Glib::RefPtr<Gdk::DragContext> &)> drag_begin_;
    sigc::signal<void(const Glib::RefPtr<Gdk::DragContext> &, Gtk::SelectionData &, guint, guint)> drag_data_get_;
    sigc::signal<void(const Glib::RefPtr<Gdk::DragContext> &)> drag_data_delete_;
    sigc::signal<void(const Glib::RefPtr<Gdk::DragContext> &)> drag_end_;
};

class CheckerboardItem;
class CheckerboardLayout;
class CoreViewTracker;
class DataView;
class SearchViewFilter;

// How an item of a grid was activated.
enum class CheckerboardPageActivator { KEYBOARD = 0, MOUSE = 1 };

namespace checkerboard_page_activator {
// "keyboard", "mouse".
const char *get_nick(CheckerboardPageActivator value);
} // namespace checkerboard_page_activator

// The modifier keys held at an activation.
struct CheckerboardPageKeyboardModifiers {
    bool ctrl_pressed = false;
    bool alt_pressed = false;
    bool shift_pressed = false;
    bool super_pressed = false;
    // From the page's tracked modifier flags.
    explicit CheckerboardPageKeyboardModifiers(const Page &page);
    CheckerboardPageKeyboardModifiers() = default;
};

// A page the search bar can filter: it names the filter the bar edits.
class SearchablePage {
public:
    virtual ~SearchablePage();
    virtual std::shared_ptr<SearchViewFilter> get_search_view_filter() = 0;
};

// The thumbnail-grid page: its items in a CheckerboardLayout inside a viewport,
// with the cursor and the selection anchor, selection by mouse, keyboard and
// rubber band (scrolling the grid while the pointer is held outside), activation,
// the hover highlight, the context menus and the empty-view messages.
class CheckerboardPage : public Page, public SearchablePage {
public:
    ~CheckerboardPage() override;

    void init_item_context_menu(const std::string &path);
    void init_page_context_menu(const std::string &path);
    // The page menu when nothing is selected, else the item menu.
    Gtk::Menu *get_context_menu();
    CheckerboardLayout &get_checkerboard_layout() const { return *layout_; }
    std::shared_ptr<CheckerboardItem> get_item_at_pixel(double x, double y) const;
    void set_page_message(const std::string &message);
    void unset_page_message();
    // Makes an item of the view the cursor, selects only it and scrolls it into view.
    void cursor_to_item(const std::shared_ptr<CheckerboardItem> &item);
    void move_cursor(CompassPoint point);
    // Adds the item to the selection and makes it cursor and anchor.
    void set_cursor(const std::shared_ptr<CheckerboardItem> &item);
    // Adds every view from the first of the two met up to the other (view order).
    void select_between_items(const std::shared_ptr<CheckerboardItem> &start,
                              const std::shared_ptr<CheckerboardItem> &end);
    void select_anchor_to_cursor(Gdk::ModifierType state);
    std::shared_ptr<CheckerboardItem> get_anchor() const { return anchor_; }
    std::shared_ptr<CheckerboardItem> get_cursor() const { return cursor_; }
    std::shared_ptr<CheckerboardItem> get_highlighted() const { return highlighted_; }
    bool is_autoscroll_scheduled() const { return autoscroll_scheduled_; }

    virtual Gtk::Menu *get_item_context_menu();
    virtual std::string get_view_empty_message();
    virtual std::string get_filter_no_match_message();
    virtual void on_item_activated(const std::shared_ptr<CheckerboardItem> &item, CheckerboardPageActivator activator,
                                   const CheckerboardPageKeyboardModifiers &modifiers);
    // Every grid page names its search filter; this one logs a critical message.
    std::shared_ptr<SearchViewFilter> get_search_view_filter() override;
    virtual std::shared_ptr<CoreViewTracker> get_view_tracker();
    virtual bool on_mouse_over(const std::shared_ptr<CheckerboardItem> &item, int x, int y, Gdk::ModifierType mask);
    virtual void set_display_titles(bool display);

    void set_page_name(const std::string &name) override;
    Gtk::Menu *get_page_context_menu() override;
    void switching_from() override;
    void switched_to() override;

protected:
    explicit CheckerboardPage(const std::string &page_name);

    bool on_left_click(GdkEventButton *event) override;
    bool on_right_click(GdkEventButton *event) override;
    bool on_left_released(GdkEventButton *event) override;
    bool on_motion(GdkEventMotion *event, int x, int y, Gdk::ModifierType mask) override;
    bool on_context_keypress() override;
    bool on_key_press_event(GdkEventKey *event) override;

    std::shared_ptr<CheckerboardItem> anchor_;
    std::shared_ptr<CheckerboardItem> cursor_;

private:
    void update_view_filter_message();
    void forget_items(const DataObjectList &items);
    void on_contents_altered(const DataObjectList *added, const DataObjectList *removed);
    void scroll_to_item(const std::shared_ptr<CheckerboardItem> &item);
    void updated_selection_band();
    bool on_autoscroll();

    std::unique_ptr<CheckerboardLayout> layout_;
    Gtk::Viewport viewport_;
    Gtk::Menu *item_context_menu_ = nullptr;
    Gtk::Menu *page_context_menu_ = nullptr;
    std::shared_ptr<CheckerboardItem> highlighted_;
    bool autoscroll_scheduled_ = false;
    sigc::connection autoscroll_timer_;
    std::shared_ptr<CheckerboardItem> activated_item_;
    std::optional<std::vector<std::shared_ptr<CheckerboardItem>>> previously_selected_;
    sigc::connection refresh_connection_;
    std::vector<sigc::connection> view_connections_;
};

enum class SinglePhotoPageUpdateReason { NEW_PIXBUF = 0, QUALITY_IMPROVEMENT = 1, RESIZED_CANVAS = 2 };

namespace single_photo_page_update_reason {
// "new-pixbuf", "quality-improvement", "resized-canvas".
const char *get_nick(SinglePhotoPageUpdateReason reason);
} // namespace single_photo_page_update_reason

class ZoomBuffer;

class SinglePhotoPage : public Page {
public:
    ~SinglePhotoPage() override;

    // Shows the picture, whose real size (or the size it may be shown at) is
    // max_dim; with a direction, through the page's transition.
    void set_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &unscaled, const Dimensions &max_dim,
                    std::optional<Direction> direction = std::nullopt);
    // Repaints at full quality, with a transition when a direction is given.
    void repaint(std::optional<Direction> direction = std::nullopt);
    void blank_display();
    // An unknown effect id gives the null effect.
    void set_transition(const std::string &effect_id, int duration_msec);
    bool is_transition_in_progress() const;
    void cancel_transition();
    const std::shared_ptr<TransitionClock> &get_transition_clock() const { return transition_clock_; }

    Glib::RefPtr<Gdk::Pixbuf> get_unscaled_pixbuf() const { return unscaled_; }
    Glib::RefPtr<Gdk::Pixbuf> get_scaled_pixbuf() const { return scaled_; }
    Gdk::Rectangle get_scaled_pixbuf_position() const { return scaled_pos_; }
    bool is_inside_pixbuf(int x, int y) const;
    Cairo::RefPtr<Cairo::ImageSurface> get_surface() const { return pixmap_; }
    Dimensions get_surface_dim() const { return pixmap_dim_; }
    Cairo::RefPtr<Cairo::Context> get_cairo_context() const { return pixmap_ctx_; }
    void paint_text(const Glib::RefPtr<Pango::Layout> &layout, int x, int y);
    Scaling get_canvas_scaling();
    void invalidate(const Gdk::Rectangle &rect);
    void invalidate_all();
    ZoomState get_zoom_state() const;
    void set_zoom_state(const ZoomState &zoom_state);
    ZoomState get_saved_zoom_state() const { return saved_zoom_state_; }
    void on_interactive_zoom(const ZoomState &interactive_zoom_state);
    void on_interactive_pan(const ZoomState &interactive_zoom_state);

    virtual bool is_zoom_supported();
    virtual void cancel_zoom();
    virtual void save_zoom_state();
    virtual void restore_zoom_state();
    virtual ZoomBuffer *get_zoom_buffer();

    void set_container(Gtk::Window *container) override;
    void switched_to() override;

    Gtk::DrawingArea &get_canvas() { return canvas_; }
    Gtk::Viewport &get_viewport() { return viewport_; }

protected:
    SinglePhotoPage(const std::string &page_name, bool scale_up_to_viewport);

    virtual void new_surface(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &ctx_dim);
    virtual void updated_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, SinglePhotoPageUpdateReason reason,
                                const Dimensions &old_dim);
    virtual void paint(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &ctx_dim);

    void on_resize_finished(const Gdk::Rectangle &rect) override;
    bool on_context_keypress() override;

private:
    void internal_repaint(bool fast, std::optional<Direction> direction);
    void init_pixmap(int width, int height);
    void repaint_pixmap();
    void render_zoomed_to_pixmap(const ZoomState &zoom_state);
    // A zoom step (the preview) or a pan step (full quality) straight onto the canvas.
    void paint_interactive(const ZoomState &zoom_state, bool high_quality);
    void on_viewport_resize(Gtk::Allocation &allocation);
    bool on_canvas_exposed(GdkEventExpose *event);
    void set_source_color(const Cairo::RefPtr<Cairo::Context> &ctx, bool white);

    Gtk::Adjustment hadjustment_;
    Gtk::Adjustment vadjustment_;
    Gtk::Viewport viewport_;
    Gtk::DrawingArea canvas_;
    bool scale_up_to_viewport_;
    std::shared_ptr<TransitionClock> transition_clock_;
    int transition_duration_ms_ = 0;
    Cairo::RefPtr<Cairo::ImageSurface> pixmap_;
    Cairo::RefPtr<Cairo::Context> pixmap_ctx_;
    Cairo::RefPtr<Cairo::Context> text_ctx_;
    Dimensions pixmap_dim_;
    Glib::RefPtr<Gdk::Pixbuf> unscaled_;
    Dimensions max_dim_;
    Glib::RefPtr<Gdk::Pixbuf> scaled_;
    Glib::RefPtr<Gdk::Pixbuf> old_scaled_;
    Gdk::Rectangle scaled_pos_;
    ZoomState static_zoom_state_;
    bool zoom_high_quality_ = true;
    ZoomState saved_zoom_state_;
    bool has_saved_zoom_state_ = false;
    // Expires with the page: a clock that outlives it repaints nothing.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};
