/*
 * Implements the pages an application window shows: a base that owns the UI manager, actions,
 * toolbar, input and cursor handling, and two scrolling pages built on it, one painting a single
 * photo and one showing a grid of items. Subclasses fill in the hooks that init_ui collects; the
 * first realize then sets up the actions and ties them to the page's view collection. Raw GTK
 * events from one event source widget are sorted by the base and handed to handlers that
 * subclasses replace. Being in view is state the base keeps between switched_to and
 * switching_from, and painting depends on it. Teardown goes through destroy_page, which the
 * destructors call and which does its work once.
 */
#include "Page.h"

#include <gdkmm/general.h>
#include <glib/gi18n-lib.h>
#include <gtkmm/main.h>
#include <gtkmm/toggleaction.h>

#include "AppWindow.h"
#include "Application.h"
#include "CheckerboardLayout.h"
#include "PhotoPage.h"
#include "Debug.h"
#include "Resources.h"
#include "SearchFilter.h"
#include "core/ViewCollection.h"
#include "plugins/Plugins.h"
#include "slideshow/TransitionEffects.h"
#include "util/OneShotScheduler.h"
#include "util/String.h"
#include "util/Time.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "Page";

namespace {

// A pointer coordinate far from the press point wrapped around X's 16 bits.
constexpr int COORDINATE_WRAP_DISTANCE = 32766;
// Added to a coordinate that correct_wrapped_coordinate judges to have wrapped into the negative
// range.
constexpr int COORDINATE_WRAP = 65535;
// How often a move or resize in progress is checked for its end, against the quiet time below: the
// finished handlers run at the first check at least 400 ms after the last configure event.
constexpr unsigned CONFIGURE_CHECK_MSEC = 50;
constexpr uint64_t CONFIGURE_QUIET_MSEC = 400;

// The slot keeps its own copy of the callback and tests it on activation, because calling an empty
// std::function throws. An entry may therefore come without a callback and still be a valid
// action.
void add_entry_action(const Glib::RefPtr<Gtk::ActionGroup> &group, const Glib::RefPtr<Gtk::Action> &action,
                      const std::string &accelerator, const std::function<void()> &callback) {
    sigc::slot<void> slot = [callback] {
        if (callback)
            callback();
    };
    if (accelerator.empty())
        group->add(action, slot);
    else
        group->add(action, Gtk::AccelKey(accelerator), slot);
}

} // namespace

// ---------------------------------------------------------------------------
// InjectionGroup

std::shared_ptr<InjectionGroup> InjectionGroup::create(const std::string &path) {
    return std::shared_ptr<InjectionGroup>(new InjectionGroup(path));
}

// An empty action means the action has the same name as the item, so add_menu_item("Print", "")
// refers to the action "Print". init_ui later adds the collected elements to the UI in the order
// they were pushed.
void InjectionGroup::add_menu_item(const std::string &name, const std::string &action) {
    elements_.push_back({name, action.empty() ? name : action, Gtk::UI_MANAGER_MENUITEM});
}

void InjectionGroup::add_menu(const std::string &name, const std::string &action) {
    elements_.push_back({name, action.empty() ? name : action, Gtk::UI_MANAGER_MENU});
}

// A separator needs neither name nor action, so both stay empty.
void InjectionGroup::add_separator() {
    elements_.push_back({"", "", Gtk::UI_MANAGER_SEPARATOR});
}

// ---------------------------------------------------------------------------
// Page: construction, UI and actions

Page::Page(const std::string &page_name)
    : ui_(Gtk::UIManager::create()), page_name_(page_name), toolbar_(new Gtk::Toolbar),
      time_source_([] { return now_ms(); }) {
    view_ = ViewCollection::create("ViewCollection for Page " + page_name);
    // -1 means that button 1 is not down. get_event_source_pointer tests for it before it corrects
    // wrapped coordinates.
    last_down_x_ = last_down_y_ = -1;
    set_can_focus(true);
    // GTK sends this signal for the keyboard's menu key, so the context menu can be opened without
    // a mouse press.
    signal_popup_menu().connect([this] { return on_context_keypress(); });
}

// A page cannot work without its UI description, so a file that fails to load is reported to the
// user and the application then gives up instead of running on with missing menus.
void merge_ui_file_or_panic(const Glib::RefPtr<Gtk::UIManager> &ui, const std::string &name) {
    Glib::RefPtr<Gio::File> file = Resources::get_ui(name);
    try {
        ui->add_ui_from_file(file->get_path());
    } catch (const Glib::Error &err) {
        AppWindow::error_message(
            printf_text(_("Error loading UI file %s: %s"), file->get_path().c_str(), err.what().c_str()));
        Application::panic();
    }
}

// Builds the page's UI from what the collecting hooks return. This is a step apart from the
// constructor, since a base constructor cannot reach the overrides of a subclass that is not yet
// built. The page's widgets can be looked up by path once it is done.
void Page::init_ui() {
    std::vector<std::string> ui_filenames;
    init_collect_ui_filenames(ui_filenames);
    if (ui_filenames.empty())
        LOG_MESSAGE("No UI file specified for %s", page_name_.c_str());
    for (const std::string &name : ui_filenames)
        merge_ui_file_or_panic(ui_, name);

    action_group_ = Gtk::ActionGroup::create("PageActionGroup");
    for (const ActionEntry &entry : init_collect_action_entries()) {
        Glib::RefPtr<Gtk::Action> action = Gtk::Action::create(entry.name, entry.label, entry.tooltip);
        if (!entry.stock_id.empty())
            action->property_stock_id() = Gtk::StockID(entry.stock_id);
        // The stock id is set before the action joins the group, so the action is complete by the
        // time the group and its accelerators know it.
        add_entry_action(action_group_, action, entry.accelerator, entry.callback);
    }
    for (const ToggleActionEntry &entry : init_collect_toggle_action_entries()) {
        Glib::RefPtr<Gtk::ToggleAction> action =
            Gtk::ToggleAction::create(entry.name, entry.label, entry.tooltip, entry.is_active);
        if (!entry.stock_id.empty())
            action->property_stock_id() = Gtk::StockID(entry.stock_id);
        add_entry_action(action_group_, action, entry.accelerator, entry.callback);
    }
    // Radio actions join the same group as the plain and toggle actions, so get_action finds them
    // as well.
    register_radio_actions(action_group_);

    // Without an application window the page simply has no common actions.
    if (AppWindow *window = AppWindow::get_instance())
        common_action_groups_ = window->get_common_action_groups();

    // Every group goes in at index 0 and pushes the earlier ones back. The UI manager therefore
    // looks through the common groups first, the last one inserted at the front, and through the
    // page's own group at the end.
    ui_->insert_action_group(action_group_, 0);
    for (const auto &group : common_action_groups_)
        ui_->insert_action_group(group, 0);

    for (const auto &group : init_collect_injection_groups())
        for (const InjectionGroup::Element &element : group->get_elements())
            ui_->add_ui(ui_->new_merge_id(), group->get_path(), element.name, element.action, element.kind, false);

    if (AppWindow *window = AppWindow::get_instance())
        window->replace_common_placeholders(ui_);
    // The UI manager normally builds its widgets later, from an idle handler. Forcing it here lets
    // get_menubar, init_toolbar and the context menu setup find their widgets right away.
    ui_->ensure_update();

    // Action setup waits for realize, so that it runs after the subclass is fully built. A widget
    // can be realized more than once; attach_view_signals guards against that.
    signal_realize().connect(sigc::mem_fun(*this, &Page::attach_view_signals));
}

void Page::post_init() {}

Page::~Page() {
    // Does nothing when a subclass destructor has already called it. Subclasses call it themselves
    // because their own members must still exist while signals and widgets are taken down.
    destroy_page();
    if (own_toolbar_)
        delete toolbar_;
}

// Takes the page apart in a fixed order: listeners hear of it while the page is still whole, then
// input and view signals are cut, and the view is closed after that so that its closing cannot
// trigger action updates. The flag set at the end turns later calls into no-ops.
void Page::destroy_page() {
    if (destroyed_)
        return;
    page_destroyed_.emit();
    detach_event_source();
    detach_view_signals();
    view_->close();
    clear_container();
    // Top-level widgets of a UI manager have to be destroyed explicitly; dropping the reference to
    // the manager is not enough for that.
    for (Gtk::UIManagerItemType kind : {Gtk::UI_MANAGER_MENUBAR, Gtk::UI_MANAGER_TOOLBAR, Gtk::UI_MANAGER_POPUP})
        for (Gtk::Widget *widget : ui_->get_toplevels(kind))
            gtk_widget_destroy(widget->gobj());
    if (toolbar_ != nullptr && !own_toolbar_)
        gtk_widget_destroy(GTK_WIDGET(toolbar_->gobj()));
    // The scheduler's callback and the two timers point back at this page, so none of them may
    // stay pending once it is torn down.
    if (update_actions_scheduler_)
        update_actions_scheduler_->cancel();
    configure_timer_.disconnect();
    hide_timer_.disconnect();
    destroyed_ = true;
    LOG_DEBUG("Page %s Destroyed", page_name_.c_str());
}

void Page::set_page_name(const std::string &name) {
    page_name_ = name;
}

void Page::set_container(Gtk::Window *container) {
    // A container can be set when there is none; moving the page to another window needs
    // clear_container first, or the program ends here.
    if (container_ != nullptr)
        g_error("Page: container == null");
    container_ = container;
}

void Page::clear_container() {
    container_ = nullptr;
}

// Walks up the parent chain to the nearest enclosing PageWindow. Gives nullptr while the page is
// not inside one.
PageWindow *Page::get_page_window() const {
    for (Gtk::Widget *widget = const_cast<Page *>(this)->get_parent(); widget != nullptr; widget = widget->get_parent())
        if (auto *window = dynamic_cast<PageWindow *>(widget))
            return window;
    return nullptr;
}

std::shared_ptr<CommandManager> Page::get_command_manager() const {
    return AppWindow::get_command_manager();
}

Gtk::MenuBar *Page::get_menubar() {
    auto *menubar = dynamic_cast<Gtk::MenuBar *>(ui_->get_widget("/MenuBar"));
    // g_error does not return, so callers can use the result without a null check.
    if (menubar == nullptr)
        g_error("Page %s: the UI has no menu bar at /MenuBar", page_name_.c_str());
    return menubar;
}

Gtk::Toolbar *Page::get_toolbar() {
    return toolbar_;
}

Gtk::Widget *Page::get_page_header() {
    return nullptr;
}

Gtk::Menu *Page::get_page_context_menu() {
    return nullptr;
}

void Page::switching_from() {
    in_view_ = false;
}

void Page::switched_to() {
    in_view_ = true;
    // Modifier keys may have been pressed or released while another page was showing, so the flags
    // are brought up to date on arrival.
    update_modifiers();
}

void Page::switching_to_fullscreen(FullscreenWindow *) {}

void Page::returning_from_fullscreen(FullscreenWindow *) {}

void Page::init_collect_ui_filenames(std::vector<std::string> &) {}

std::vector<ActionEntry> Page::init_collect_action_entries() {
    return {};
}

std::vector<ToggleActionEntry> Page::init_collect_toggle_action_entries() {
    return {};
}

void Page::register_radio_actions(const Glib::RefPtr<Gtk::ActionGroup> &) {}

std::vector<std::shared_ptr<InjectionGroup>> Page::init_collect_injection_groups() {
    return {};
}

void Page::init_actions(int, int) {}

void Page::update_actions(int, int) {}

// Replaces the toolbar with the one the UI description holds at the path. When no toolbar is there
// the present one stays, so get_toolbar keeps giving a usable widget.
void Page::init_toolbar(const std::string &path) {
    auto *toolbar = dynamic_cast<Gtk::Toolbar *>(ui_->get_widget(path));
    if (toolbar == nullptr)
        return;
    if (own_toolbar_)
        delete toolbar_;
    toolbar_ = toolbar;
    // The new toolbar belongs to the UI manager. With the flag off, the destructor does not delete
    // it, and destroy_page destroys it through GTK instead.
    own_toolbar_ = false;
}

// The page's own actions are tried first, so they win over common ones of the same name. The
// common lookup is told not to warn, which leaves one warning for a name found in neither place.
// Callers must expect an empty reference.
Glib::RefPtr<Gtk::Action> Page::get_action(const std::string &name) const {
    if (action_group_)
        if (Glib::RefPtr<Gtk::Action> action = action_group_->get_action(name))
            return action;
    if (Glib::RefPtr<Gtk::Action> action = get_common_action(name, false))
        return action;
    LOG_WARNING("Page %s: Unable to locate action %s", page_name_.c_str(), name.c_str());
    return {};
}

Glib::RefPtr<Gtk::Action> Page::get_common_action(const std::string &name, bool log_warning) const {
    for (const auto &group : common_action_groups_)
        if (Glib::RefPtr<Gtk::Action> action = group->get_action(name))
            return action;
    if (log_warning)
        LOG_WARNING("Page %s: Unable to locate common action %s", page_name_.c_str(), name.c_str());
    return {};
}

void Page::set_action_sensitive(const std::string &name, bool sensitive) {
    if (Glib::RefPtr<Gtk::Action> action = get_action(name))
        action->set_sensitive(sensitive);
}

void Page::set_action_important(const std::string &name, bool important) {
    if (Glib::RefPtr<Gtk::Action> action = get_action(name))
        action->set_is_important(important);
}

// Sensitivity follows visibility, because an invisible action that stays sensitive could still be
// activated by its accelerator. A caller that wants an action visible but greyed out has to call
// set_action_sensitive afterwards.
void Page::set_action_visible(const std::string &name, bool visible) {
    if (Glib::RefPtr<Gtk::Action> action = get_action(name)) {
        action->set_visible(visible);
        action->set_sensitive(visible);
    }
}

void Page::set_action_short_label(const std::string &name, const std::string &short_label) {
    if (Glib::RefPtr<Gtk::Action> action = get_action(name))
        action->property_short_label() = short_label;
}

// A label or tooltip of nullopt leaves the present text alone, while an empty string replaces it.
// Sensitivity is set in both cases.
void Page::set_action_details(const std::string &name, const std::optional<std::string> &label,
                              const std::optional<std::string> &tooltip, bool sensitive) {
    Glib::RefPtr<Gtk::Action> action = get_action(name);
    if (!action)
        return;
    if (label)
        action->property_label() = *label;
    if (tooltip)
        action->property_tooltip() = *tooltip;
    action->set_sensitive(sensitive);
}

void Page::activate_action(const std::string &name) {
    if (Glib::RefPtr<Gtk::Action> action = get_action(name))
        action->activate();
}

void Page::set_common_action_sensitive(const std::string &name, bool sensitive) {
    if (Glib::RefPtr<Gtk::Action> action = get_common_action(name))
        action->set_sensitive(sensitive);
}

void Page::set_common_action_label(const std::string &name, const std::string &label) {
    if (Glib::RefPtr<Gtk::Action> action = get_common_action(name))
        action->property_label() = label;
}

void Page::set_common_action_important(const std::string &name, bool important) {
    if (Glib::RefPtr<Gtk::Action> action = get_common_action(name))
        action->set_is_important(important);
}

void Page::activate_common_action(const std::string &name) {
    if (Glib::RefPtr<Gtk::Action> action = get_common_action(name))
        action->activate();
}

// Runs on realize. init_actions comes before update_actions so that the one-time setup is done
// when the first state is computed; both get the number of selected items and then the total. The
// flag makes a second realize harmless.
void Page::attach_view_signals() {
    if (view_signals_attached_)
        return;
    init_actions(view_->get_selected_count(), view_->get_count());
    update_actions(view_->get_selected_count(), view_->get_count());
    view_connections_.push_back(
        view_->signal_items_state_changed().connect([this](const DataObjectList &) { on_update_actions(); }));
    view_connections_.push_back(view_->signal_selection_group_altered().connect([this] { on_update_actions(); }));
    view_connections_.push_back(
        view_->signal_items_visibility_changed().connect([this](const DataObjectList &) { on_update_actions(); }));
    view_connections_.push_back(view_->signal_contents_altered().connect(
        [this](const DataObjectList *, const DataObjectList *) { on_update_actions(); }));
    // Switching a plugin on or off can change which actions make sense, although nothing in the
    // view has changed.
    view_connections_.push_back(PluginsNotifier::get_instance()->signal_pluggable_activation().connect(
        [this](const std::shared_ptr<VespPluggable> &, bool) { on_update_actions(); }));
    view_signals_attached_ = true;
}

void Page::detach_view_signals() {
    for (auto &connection : view_connections_)
        connection.disconnect();
    view_connections_.clear();
    view_signals_attached_ = false;
}

// Action updates go through a scheduler, made on first use, instead of running inside the signal
// that asked for them. The callback reads the counts itself, so it works with the view as it is
// when it runs, and it checks destroyed_ because it holds a plain pointer to the page.
void Page::on_update_actions() {
    if (!update_actions_scheduler_)
        update_actions_scheduler_ = OneShotScheduler::create("Update actions scheduler for " + page_name_, [this] {
            if (!destroyed_)
                update_actions(view_->get_selected_count(), view_->get_count());
        });
    update_actions_scheduler_->at_priority_idle(300);
}

// ---------------------------------------------------------------------------
// Page: input

void Page::set_event_source(Gtk::Widget &widget) {
    // A page has one event source at a time; detach_event_source must come before another one is
    // set.
    if (event_source_ != nullptr)
        g_error("Page %s: event_source == null", page_name_.c_str());
    event_source_ = &widget;
    widget.set_can_focus(true);
    // The hint mask makes GDK send few motion events and wait for the pointer to be queried before
    // sending more. on_motion_internal does that query for events marked as hints.
    widget.add_events(Gdk::POINTER_MOTION_MASK | Gdk::POINTER_MOTION_HINT_MASK | Gdk::BUTTON_MOTION_MASK |
                      Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    // The false argument connects ahead of the widget's own handler, so a page handler that
    // returns true keeps the event from it.
    event_source_connections_.push_back(
        widget.signal_button_press_event().connect(sigc::mem_fun(*this, &Page::on_button_pressed_internal), false));
    event_source_connections_.push_back(
        widget.signal_button_release_event().connect(sigc::mem_fun(*this, &Page::on_button_released_internal), false));
    event_source_connections_.push_back(
        widget.signal_motion_notify_event().connect(sigc::mem_fun(*this, &Page::on_motion_internal), false));
    event_source_connections_.push_back(
        widget.signal_scroll_event().connect(sigc::mem_fun(*this, &Page::on_mousewheel_internal), false));
    event_source_connections_.push_back(
        widget.signal_realize().connect(sigc::mem_fun(*this, &Page::on_event_source_realize)));
}

void Page::detach_event_source() {
    if (event_source_ == nullptr)
        return;
    for (auto &connection : event_source_connections_)
        connection.disconnect();
    event_source_connections_.clear();
    // Must come before event_source_ is cleared, since disable_drag_source ends the program when
    // dragging is enabled but the source is gone.
    disable_drag_source();
    event_source_ = nullptr;
}

// Gives the pointer's position relative to the event source, and the state of buttons and
// modifiers. Before the source has a window it returns false with zeros in all three, so the
// outputs are set in either case.
bool Page::get_event_source_pointer(int &x, int &y, Gdk::ModifierType &mask) {
    x = y = 0;
    mask = Gdk::ModifierType(0);
    if (event_source_ == nullptr || !event_source_->get_window())
        return false;
    // With the motion hint mask, this call also tells GDK that the next motion event may be sent.
    event_source_->get_window()->get_pointer(x, y, mask);
    // The correction needs the press point to compare with, so it applies while button 1 is down.
    if (last_down_x_ >= 0 && last_down_y_ >= 0) {
        x = correct_wrapped_coordinate(x, last_down_x_);
        y = correct_wrapped_coordinate(y, last_down_y_);
    }
    return true;
}

// A drag that leaves the range of 16 bits comes back as a far-off negative value. A press at 32700
// and a reading of -32736 lie 65436 apart, more than the limit of 32766, so the reading becomes
// 32799. A reading close to the press is returned unchanged.
int Page::correct_wrapped_coordinate(int value, int press) {
    if (press < 0)
        return value;
    return std::abs(value - press) > COORDINATE_WRAP_DISTANCE ? value + COORDINATE_WRAP : value;
}

bool Page::on_button_pressed_internal(GdkEventButton *event) {
    switch (event->button) {
    case 1:
        // Taking the focus on a click sends the following key presses to this widget.
        if (event_source_ != nullptr)
            event_source_->grab_focus();
        // Stored before the handler is called, so that a handler asking for the pointer position
        // already gets the correction.
        last_down_x_ = static_cast<int>(event->x);
        last_down_y_ = static_cast<int>(event->y);
        return on_left_click(event);
    case 2:
        return on_middle_click(event);
    case 3:
        return on_right_click(event);
    default:
        return false;
    }
}

bool Page::on_button_released_internal(GdkEventButton *event) {
    switch (event->button) {
    case 1:
        // The press point is forgotten before the handler runs, which means pointer queries made
        // during the release are no longer corrected.
        last_down_x_ = last_down_y_ = -1;
        return on_left_released(event);
    case 2:
        return on_middle_released(event);
    case 3:
        return on_right_released(event);
    default:
        return false;
    }
}

bool Page::on_motion_internal(GdkEventMotion *event) {
    int x = 0, y = 0;
    Gdk::ModifierType mask;
    // A hint says that the pointer moved but its coordinates may be out of date, so the position
    // is queried. Other events carry position and state themselves.
    if (event->is_hint) {
        get_event_source_pointer(x, y, mask);
    } else {
        x = static_cast<int>(event->x);
        y = static_cast<int>(event->y);
        mask = Gdk::ModifierType(event->state);
    }
    return on_motion(event, x, y, mask);
}

bool Page::on_mousewheel_internal(GdkEventScroll *event) {
    switch (event->direction) {
    case GDK_SCROLL_UP:
        return on_mousewheel_up(event);
    case GDK_SCROLL_DOWN:
        return on_mousewheel_down(event);
    case GDK_SCROLL_LEFT:
        return on_mousewheel_left(event);
    case GDK_SCROLL_RIGHT:
        return on_mousewheel_right(event);
    default:
        return false;
    }
}

// Asks for the state at this moment instead of reading it from an event, because update_modifiers
// has no event to read. Without a window the result is no modifiers.
Gdk::ModifierType Page::get_modifiers() const {
    AppWindow *window = AppWindow::get_instance();
    int x = 0, y = 0;
    Gdk::ModifierType mask = Gdk::ModifierType(0);
    if (window != nullptr && window->get_window())
        window->get_window()->get_pointer(x, y, mask);
    return mask;
}

// Sorts a key by its name, so the left and right keys count as one modifier, and Meta counts as
// Alt. A key value without a name must be caught first, since a std::string cannot be made from a
// null pointer.
Page::Modifier Page::modifier_of(const GdkEventKey *event) {
    const char *name = gdk_keyval_name(event->keyval);
    if (name == nullptr)
        return Modifier::NONE;
    const std::string key(name);
    if (key == "Control_L" || key == "Control_R")
        return Modifier::CTRL;
    if (key == "Meta_L" || key == "Meta_R" || key == "Alt_L" || key == "Alt_R")
        return Modifier::ALT;
    if (key == "Shift_L" || key == "Shift_R")
        return Modifier::SHIFT;
    if (key == "Super_L" || key == "Super_R")
        return Modifier::SUPER;
    return Modifier::NONE;
}

// The four tracked modifiers: their mask, flag and handlers.
struct Page::ModifierKey {
    Modifier which;
    Gdk::ModifierType mask;
    // Pointers to members let one loop serve all four modifiers: this->*key->flag is, for
    // instance, ctrl_pressed_ of the page at hand.
    bool Page::*flag;
    bool (Page::*pressed)(GdkEventKey *);
    bool (Page::*released)(GdkEventKey *);
};

// The last row, with a null flag, ends the table. The loops stop at it, so new modifiers belong
// above it.
const Page::ModifierKey *Page::modifier_keys() {
    static const ModifierKey keys[] = {
        {Modifier::CTRL, Gdk::CONTROL_MASK, &Page::ctrl_pressed_, &Page::on_ctrl_pressed, &Page::on_ctrl_released},
        {Modifier::ALT, Gdk::MOD1_MASK, &Page::alt_pressed_, &Page::on_alt_pressed, &Page::on_alt_released},
        {Modifier::SHIFT, Gdk::SHIFT_MASK, &Page::shift_pressed_, &Page::on_shift_pressed, &Page::on_shift_released},
        {Modifier::SUPER, Gdk::MOD4_MASK, &Page::super_pressed_, &Page::on_super_pressed, &Page::on_super_released},
        {Modifier::NONE, Gdk::ModifierType(0), nullptr, nullptr, nullptr},
    };
    return keys;
}

// Tracks the modifier keys and passes other keys straight to the application key handlers. With
// both Ctrl keys down, releasing one leaves the mask set, so held is still true, the release is
// ignored and ctrl_pressed_ stays on until the second key goes up.
bool Page::notify_app_key(GdkEventKey *event, bool press) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    const Gdk::ModifierType state = get_modifiers();
    const Modifier which = modifier_of(event);
    for (const ModifierKey *key = modifier_keys(); key->flag != nullptr; ++key) {
        if (key->which != which)
            continue;
        const bool held = (state & key->mask) != 0;
        // A press counts once the pointer state shows it, a release once it no
        // longer does; repeats of either change nothing.
        if (held != press || this->*key->flag == press)
            return false;
        // Set before the handler is called, so the handler sees the new state when it reads the
        // flag.
        this->*key->flag = press;
        return (this->*(press ? key->pressed : key->released))(event);
    }
    return press ? on_app_key_pressed(event) : on_app_key_released(event);
}

bool Page::notify_app_key_pressed(GdkEventKey *event) {
    return notify_app_key(event, true);
}

bool Page::notify_app_key_released(GdkEventKey *event) {
    return notify_app_key(event, false);
}

// Compares the flags with the real keyboard state and calls the handlers for what differs. There
// is no key event behind these calls, so the pressed and released handlers get nullptr and must
// not rely on the event. While they run, the flags still hold the old values; the second loop
// writes the new ones.
void Page::update_modifiers() {
    const Gdk::ModifierType state = get_modifiers();
    for (const ModifierKey *key = modifier_keys(); key->flag != nullptr; ++key) {
        const bool held = (state & key->mask) != 0;
        if (this->*key->flag && !held)
            (this->*key->released)(nullptr);
        else if (!(this->*key->flag) && held)
            (this->*key->pressed)(nullptr);
    }
    for (const ModifierKey *key = modifier_keys(); key->flag != nullptr; ++key)
        this->*key->flag = (state & key->mask) != 0;
}

bool Page::notify_app_focus_in(GdkEventFocus *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    // Keys released while another window had the focus sent no event here, so a flag could
    // otherwise stay on.
    update_modifiers();
    return false;
}

bool Page::notify_app_focus_out(GdkEventFocus *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    return false;
}

// Turns a stream of configure events into start, ongoing and finished calls for moves and resizes.
// A last_configure_ms_ of 0 means that no such stream is running; the first event then makes the
// start calls and starts the timer. Going from 800x600 to 900x600 at the same position counts as a
// resize and not as a move.
bool Page::notify_configure_event(GdkEventConfigure *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    const Gdk::Rectangle rect(event->x, event->y, event->width, event->height);
    const bool moved = rect.get_x() != last_configure_.get_x() || rect.get_y() != last_configure_.get_y();
    const bool resized =
        rect.get_width() != last_configure_.get_width() || rect.get_height() != last_configure_.get_height();
    if (last_configure_ms_ == 0) {
        if (moved) {
            on_move_start(rect);
            report_move_finished_ = true;
        }
        if (resized) {
            on_resize_start(rect);
            report_resize_finished_ = true;
        }
        configure_timer_.disconnect();
        configure_timer_ =
            Glib::signal_timeout().connect(sigc::mem_fun(*this, &Page::check_configure_halted), CONFIGURE_CHECK_MSEC);
    }
    if (moved)
        on_move(rect);
    if (resized)
        on_resize(rect);
    // Updated after the comparisons and handlers, so that the next event is measured against this
    // one. The time stamp pushes the end of the stream further away.
    last_configure_ = rect;
    last_configure_ms_ = time_source_();
    return on_configure(event, rect);
}

// GTK has no event for the end of a move or resize, so a pause stands for it. With the last event
// at 1000 ms, a check at 1350 ms returns true to be called again, and one at 1400 ms makes the
// finished calls and returns false, which removes the timer.
bool Page::check_configure_halted() {
    if (destroyed_)
        return false;
    if (time_source_() - last_configure_ms_ < CONFIGURE_QUIET_MSEC)
        return true;
    const Gdk::Rectangle allocation = get_allocation();
    if (report_move_finished_)
        on_move_finished(allocation);
    if (report_resize_finished_)
        on_resize_finished(allocation);
    // Back to 0, so the next configure event starts a new stream.
    last_configure_ms_ = 0;
    report_move_finished_ = report_resize_finished_ = false;
    return false;
}

// The type is remembered even while the cursor is hidden or the window is missing;
// check_cursor_hiding applies it when the cursor comes back.
void Page::set_page_cursor(Gdk::CursorType type) {
    cursor_type_ = type;
    if (!cursor_hidden_ && event_source_ != nullptr && event_source_->get_window())
        event_source_->get_window()->set_cursor(Gdk::Cursor(type));
}

void Page::on_event_source_realize() {
    if (!event_source_->get_window())
        g_error("Page %s: the event source has no window", page_name_.c_str());
    // A window without a cursor of its own shows its parent's, so the search goes upwards until it
    // finds one. That type is what gets restored after hiding.
    for (GdkWindow *window = event_source_->get_window()->gobj(); window != nullptr;
         window = gdk_window_get_parent(window)) {
        if (GdkCursor *cursor = gdk_window_get_cursor(window)) {
            cursor_type_ = Gdk::CursorType(gdk_cursor_get_cursor_type(cursor));
            break;
        }
    }
}

// Called on pointer motion: shows a hidden cursor again and restarts the wait for hiding it. A
// hide time of 0 turns hiding off, and no timer is started.
void Page::check_cursor_hiding() {
    if (cursor_hidden_) {
        // Has to be cleared first, because set_page_cursor leaves the window's cursor alone while
        // this flag is on.
        cursor_hidden_ = false;
        set_page_cursor(cursor_type_);
    }
    if (cursor_hide_time_ms_ != 0) {
        hide_timer_.disconnect();
        hide_timer_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &Page::on_hide_cursor),
                                                     static_cast<unsigned>(cursor_hide_time_ms_));
    }
}

bool Page::on_hide_cursor() {
    cursor_hidden_ = true;
    if (event_source_ != nullptr && event_source_->get_window())
        event_source_->get_window()->set_cursor(Gdk::Cursor(Gdk::BLANK_CURSOR));
    // Returning false makes the timer fire once; the next check_cursor_hiding starts a new one.
    return false;
}

void Page::start_cursor_hiding() {
    check_cursor_hiding();
}

// Stops the pending timer and leaves the hide time as it is, so a later check_cursor_hiding starts
// the wait again.
void Page::stop_cursor_hiding() {
    hide_timer_.disconnect();
}

// Keeps the hide time for restore_cursor_hiding and sets it to 0, so that pointer motion starts no
// timer in between. The two calls belong in pairs: a second suspend before the restore would save
// the 0.
void Page::suspend_cursor_hiding() {
    saved_cursor_hide_time_ms_ = cursor_hide_time_ms_;
    cursor_hide_time_ms_ = 0;
    hide_timer_.disconnect();
}

void Page::restore_cursor_hiding() {
    cursor_hide_time_ms_ = saved_cursor_hide_time_ms_;
    check_cursor_hiding();
}

// Makes the event source draggable with button 1 and passes its drag signals on through the page's
// own, so listeners need not know the widget. Needs an event source; a repeated call changes
// nothing.
void Page::enable_drag_source(Gdk::DragAction actions, const std::vector<Gtk::TargetEntry> &targets) {
    if (dnd_enabled_)
        return;
    if (event_source_ == nullptr)
        g_error("Page %s: event_source != null", page_name_.c_str());
    event_source_->drag_source_set(targets, Gdk::BUTTON1_MASK, actions);
    drag_connections_.push_back(event_source_->signal_drag_begin().connect(
        [this](const Glib::RefPtr<Gdk::DragContext> &context) { drag_begin_.emit(context); }));
    drag_connections_.push_back(event_source_->signal_drag_data_get().connect(
        [this](const Glib::RefPtr<Gdk::DragContext> &context, Gtk::SelectionData &data, guint info, guint time) {
            drag_data_get_.emit(context, data, info, time);
        }));
    drag_connections_.push_back(event_source_->signal_drag_data_delete().connect(
        [this](const Glib::RefPtr<Gdk::DragContext> &context) { drag_data_delete_.emit(context); }));
    drag_connections_.push_back(event_source_->signal_drag_end().connect(
        [this](const Glib::RefPtr<Gdk::DragContext> &context) { drag_end_.emit(context); }));
    // This one returns a value, so it goes to a handler a subclass can replace: true means the
    // failure was dealt with, false leaves GTK's default reaction.
    drag_connections_.push_back(event_source_->signal_drag_failed().connect(
        [this](const Glib::RefPtr<Gdk::DragContext> &context, Gtk::DragResult result) {
            return source_drag_failed(context, result);
        }));
    dnd_enabled_ = true;
}

void Page::disable_drag_source() {
    if (!dnd_enabled_)
        return;
    if (event_source_ == nullptr)
        g_error("Page %s: event_source != null", page_name_.c_str());
    for (auto &connection : drag_connections_)
        connection.disconnect();
    drag_connections_.clear();
    event_source_->drag_source_unset();
    dnd_enabled_ = false;
}

// Returns whether a menu was shown. A missing menu or a refusal by on_context_invoked gives false,
// so callers may pass the result of a menu lookup without checking it.
bool Page::popup_context_menu(Gtk::Menu *menu, GdkEventButton *event) {
    if (menu == nullptr)
        return false;
    if (!on_context_invoked())
        return false;
    // For a mouse press GTK needs the button and time of the event. From the keyboard there is
    // none, so button 0 and the time of the current event are used.
    if (event != nullptr)
        menu->popup(event->button, event->time);
    else
        menu->popup(0, gtk_get_current_event_time());
    return true;
}

bool Page::source_drag_failed(const Glib::RefPtr<Gdk::DragContext> &, Gtk::DragResult) {
    return false;
}
// The base handlers that follow decline their event: false lets GTK carry on with it. A subclass
// returns true from its own version to stop the event there.
bool Page::on_left_click(GdkEventButton *) {
    return false;
}
bool Page::on_middle_click(GdkEventButton *) {
    return false;
}
bool Page::on_right_click(GdkEventButton *) {
    return false;
}
bool Page::on_left_released(GdkEventButton *) {
    return false;
}
bool Page::on_middle_released(GdkEventButton *) {
    return false;
}
bool Page::on_right_released(GdkEventButton *) {
    return false;
}
// The eight modifier handlers can be called with a null event, from update_modifiers.
bool Page::on_ctrl_pressed(GdkEventKey *) {
    return false;
}
bool Page::on_ctrl_released(GdkEventKey *) {
    return false;
}
bool Page::on_alt_pressed(GdkEventKey *) {
    return false;
}
bool Page::on_alt_released(GdkEventKey *) {
    return false;
}
bool Page::on_shift_pressed(GdkEventKey *) {
    return false;
}
bool Page::on_shift_released(GdkEventKey *) {
    return false;
}
bool Page::on_super_pressed(GdkEventKey *) {
    return false;
}
bool Page::on_super_released(GdkEventKey *) {
    return false;
}
bool Page::on_app_key_pressed(GdkEventKey *) {
    return false;
}
bool Page::on_app_key_released(GdkEventKey *) {
    return false;
}
void Page::on_move(const Gdk::Rectangle &) {}
void Page::on_move_start(const Gdk::Rectangle &) {}
void Page::on_move_finished(const Gdk::Rectangle &) {}
void Page::on_resize(const Gdk::Rectangle &) {}
void Page::on_resize_start(const Gdk::Rectangle &) {}
void Page::on_resize_finished(const Gdk::Rectangle &) {}
bool Page::on_configure(GdkEventConfigure *, const Gdk::Rectangle &) {
    return false;
}
// Motion keeps the cursor visible. A subclass with its own version that wants cursor hiding has to
// call this one or check_cursor_hiding.
bool Page::on_motion(GdkEventMotion *, int, int, Gdk::ModifierType) {
    check_cursor_hiding();
    return false;
}
bool Page::on_mousewheel_up(GdkEventScroll *) {
    return false;
}
bool Page::on_mousewheel_down(GdkEventScroll *) {
    return false;
}
bool Page::on_mousewheel_left(GdkEventScroll *) {
    return false;
}
bool Page::on_mousewheel_right(GdkEventScroll *) {
    return false;
}
bool Page::on_context_keypress() {
    return false;
}
bool Page::on_context_buttonpress(GdkEventButton *) {
    return false;
}
// Returning false here keeps popup_context_menu from showing the menu.
bool Page::on_context_invoked() {
    return true;
}

// ---------------------------------------------------------------------------
// SinglePhotoPage

const char *single_photo_page_update_reason::get_nick(SinglePhotoPageUpdateReason reason) {
    switch (reason) {
    case SinglePhotoPageUpdateReason::NEW_PIXBUF:
        return "new-pixbuf";
    case SinglePhotoPageUpdateReason::QUALITY_IMPROVEMENT:
        return "quality-improvement";
    case SinglePhotoPageUpdateReason::RESIZED_CANVAS:
        return "resized-canvas";
    }
    return nullptr;
}

SinglePhotoPage::SinglePhotoPage(const std::string &page_name, bool scale_up_to_viewport)
    : Page(page_name), hadjustment_(0, 0, 0), vadjustment_(0, 0, 0), viewport_(hadjustment_, vadjustment_),
      scale_up_to_viewport_(scale_up_to_viewport) {
    // The null clock means that transition_clock_ is set from the start; paint calls it without a
    // check.
    transition_clock_ = TransitionEffectsManager::get_instance()->create_null_transition_clock();

    set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    set_border_width(0);
    set_shadow_type(Gtk::SHADOW_NONE);
    viewport_.set_shadow_type(Gtk::SHADOW_NONE);
    viewport_.set_border_width(0);
    viewport_.add(canvas_);
    add(viewport_);

    // The page composes its picture in pixmap_ and copies it to the window in one go, so GTK's own
    // double buffering would add a second copy for nothing.
    canvas_.set_double_buffered(false);
    canvas_.add_events(Gdk::EXPOSURE_MASK | Gdk::STRUCTURE_MASK | Gdk::SUBSTRUCTURE_MASK);

    viewport_.signal_size_allocate().connect(sigc::mem_fun(*this, &SinglePhotoPage::on_viewport_resize));
    canvas_.signal_expose_event().connect(sigc::mem_fun(*this, &SinglePhotoPage::on_canvas_exposed), false);
    set_event_source(canvas_);
}

SinglePhotoPage::~SinglePhotoPage() {
    // Dropped first: the repaint callback given to the transition clock holds a weak pointer to
    // this and stays quiet once it is gone, even if the cancel below triggers it.
    lifetime_.reset();
    if (transition_clock_ && transition_clock_->is_in_progress())
        transition_clock_->cancel();
    destroy_page();
}

void SinglePhotoPage::set_source_color(const Cairo::RefPtr<Cairo::Context> &ctx, bool white) {
    const Gdk::Color color = white ? canvas_.get_style()->get_white() : canvas_.get_style()->get_black();
    ctx->set_source_rgb(color.get_red_p(), color.get_green_p(), color.get_blue_p());
}

// Shows a new image. max_dim is the size the image is taken to have at most, which may differ from
// the size of the pixbuf handed in. With a direction, the change from the old picture can be
// animated.
void SinglePhotoPage::set_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &unscaled, const Dimensions &max_dim,
                                 std::optional<Direction> direction) {
    CHECK_OR_RETURN(unscaled);
    // The zoom state is rebuilt for the new image but keeps its factor and centre, so the zoom
    // carries over from the previous picture.
    static_zoom_state_ = ZoomState(max_dim, pixmap_dim_, static_zoom_state_.get_interpolation_factor(),
                                   static_zoom_state_.get_viewport_center());
    // Cancelled before the pixbufs are swapped, so that a transition still running does not go on
    // with the previous pair of pictures.
    cancel_transition();
    unscaled_ = unscaled;
    max_dim_ = max_dim;
    // The outgoing picture is kept for the transition. Clearing scaled_ afterwards is what makes
    // internal_repaint see a new image.
    old_scaled_ = scaled_;
    scaled_.reset();
    // Creates the canvas window if there is none yet; internal_repaint returns without painting
    // when it is missing.
    gtk_widget_realize(GTK_WIDGET(canvas_.gobj()));
    repaint(direction);
}

void SinglePhotoPage::repaint(std::optional<Direction> direction) {
    internal_repaint(false, direction);
}

void SinglePhotoPage::blank_display() {
    unscaled_.reset();
    max_dim_ = Dimensions();
    scaled_.reset();
    pixmap_.clear();
    pixmap_ctx_.clear();
    text_ctx_.clear();
    gtk_widget_realize(GTK_WIDGET(canvas_.gobj()));
    // With the pixmap gone, the expose handler fills the canvas with black.
    invalidate_all();
}

void SinglePhotoPage::set_transition(const std::string &effect_id, int duration_msec) {
    cancel_transition();
    auto manager = TransitionEffectsManager::get_instance();
    transition_clock_ = manager->create_transition_clock(effect_id);
    // An effect that cannot be created falls back to the null clock, so the clock pointer is valid
    // again afterwards.
    if (!transition_clock_)
        transition_clock_ = manager->create_null_transition_clock();
    transition_duration_ms_ = duration_msec;
}

bool SinglePhotoPage::is_transition_in_progress() const {
    return transition_clock_ && transition_clock_->is_in_progress();
}

void SinglePhotoPage::cancel_transition() {
    if (is_transition_in_progress())
        transition_clock_->cancel();
}

bool SinglePhotoPage::is_inside_pixbuf(int x, int y) const {
    return coord_in_rectangle(x, y, *scaled_pos_.gobj());
}

// Draws into the pixmap in the white set by init_pixmap; the text reaches the screen when the
// canvas is next exposed. Before there is a pixmap, the call does nothing.
void SinglePhotoPage::paint_text(const Glib::RefPtr<Pango::Layout> &layout, int x, int y) {
    if (!text_ctx_)
        return;
    text_ctx_->move_to(x, y);
    layout->show_in_cairo_context(text_ctx_);
}

// In fullscreen the scaling is taken from the screen, otherwise from the space the viewport has.
Scaling SinglePhotoPage::get_canvas_scaling() {
    if (auto *fullscreen = dynamic_cast<FullscreenWindow *>(get_container()))
        return Scaling::for_screen(*fullscreen, scale_up_to_viewport_);
    return Scaling::for_widget(viewport_, scale_up_to_viewport_);
}

void SinglePhotoPage::invalidate(const Gdk::Rectangle &rect) {
    if (canvas_.get_window())
        canvas_.get_window()->invalidate_rect(rect, false);
}

void SinglePhotoPage::invalidate_all() {
    if (canvas_.get_window())
        canvas_.get_window()->invalidate(false);
}

ZoomState SinglePhotoPage::get_zoom_state() const {
    if (!const_cast<SinglePhotoPage *>(this)->is_zoom_supported())
        g_error("SinglePhotoPage: is_zoom_supported()");
    return static_zoom_state_;
}

// Stores the state without repainting; the caller does that when it wants to see it.
void SinglePhotoPage::set_zoom_state(const ZoomState &zoom_state) {
    if (!is_zoom_supported())
        g_error("SinglePhotoPage: is_zoom_supported()");
    static_zoom_state_ = zoom_state;
}

// While the zoom is changing, the zoom buffer supplies its quicker preview, as speed matters more
// than detail here. Panning keeps the factor and asks for the full image.
void SinglePhotoPage::on_interactive_zoom(const ZoomState &interactive_zoom_state) {
    paint_interactive(interactive_zoom_state, false);
}

void SinglePhotoPage::on_interactive_pan(const ZoomState &interactive_zoom_state) {
    paint_interactive(interactive_zoom_state, true);
}

// Renders a passing zoom state and copies it directly to the window instead of waiting for an
// expose event. static_zoom_state_ is not touched, and the quality flag is put back, so a later
// repaint returns to the settled state.
void SinglePhotoPage::paint_interactive(const ZoomState &zoom_state, bool high_quality) {
    if (!is_zoom_supported())
        g_error("SinglePhotoPage: is_zoom_supported()");
    if (!pixmap_ || !canvas_.get_window())
        return;
    set_source_color(pixmap_ctx_, false);
    pixmap_ctx_->rectangle(0, 0, pixmap_dim_.width, pixmap_dim_.height);
    pixmap_ctx_->fill();
    const bool old_quality = zoom_high_quality_;
    zoom_high_quality_ = high_quality;
    render_zoomed_to_pixmap(zoom_state);
    zoom_high_quality_ = old_quality;
    Cairo::RefPtr<Cairo::Context> ctx = canvas_.get_window()->create_cairo_context();
    ctx->set_source(pixmap_, 0, 0);
    ctx->paint();
}

bool SinglePhotoPage::is_zoom_supported() {
    return false;
}

void SinglePhotoPage::cancel_zoom() {
    if (!pixmap_ctx_)
        return;
    set_source_color(pixmap_ctx_, false);
    pixmap_ctx_->rectangle(0, 0, pixmap_dim_.width, pixmap_dim_.height);
    pixmap_ctx_->fill();
}

// There is one saved state: a second save replaces it, and a restore uses it up, so another
// restore does nothing.
void SinglePhotoPage::save_zoom_state() {
    saved_zoom_state_ = static_zoom_state_;
    has_saved_zoom_state_ = true;
}

void SinglePhotoPage::restore_zoom_state() {
    if (!has_saved_zoom_state_)
        return;
    static_zoom_state_ = saved_zoom_state_;
    repaint();
    has_saved_zoom_state_ = false;
}

// Without a buffer, render_zoomed_to_pixmap cuts the visible part out of the unscaled pixbuf
// itself.
ZoomBuffer *SinglePhotoPage::get_zoom_buffer() {
    return nullptr;
}

void SinglePhotoPage::set_container(Gtk::Window *container) {
    Page::set_container(container);
    if (dynamic_cast<FullscreenWindow *>(container) != nullptr)
        set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
}

void SinglePhotoPage::switched_to() {
    // The base call has to come first, since it marks the page as in view; otherwise the repaint
    // would drop the pixmap instead of painting it.
    Page::switched_to();
    if (unscaled_)
        repaint();
}

// During the resize the repaints ran in fast mode. This one turns fast mode off, so a zoomed view
// drawn from a zoom buffer gets the full image again.
void SinglePhotoPage::on_resize_finished(const Gdk::Rectangle &rect) {
    Page::on_resize_finished(rect);
    repaint();
}

bool SinglePhotoPage::on_context_keypress() {
    return popup_context_menu(get_page_context_menu(), nullptr);
}

void SinglePhotoPage::new_surface(const Cairo::RefPtr<Cairo::Context> &, const Dimensions &) {}

void SinglePhotoPage::updated_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &, SinglePhotoPageUpdateReason,
                                     const Dimensions &) {}

// Paints one frame. Without zoom, the transition clock may paint it and says so by returning true;
// otherwise the scaled picture goes on a black ground at its place.
void SinglePhotoPage::paint(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &ctx_dim) {
    if (!is_zoom_supported() || static_zoom_state_.is_default()) {
        if (transition_clock_->paint(ctx, ctx_dim.width, ctx_dim.height))
            return;
        set_source_color(ctx, false);
        ctx->rectangle(0, 0, pixmap_dim_.width, pixmap_dim_.height);
        ctx->fill();
        if (scaled_) {
            Gdk::Cairo::set_source_pixbuf(ctx, scaled_, scaled_pos_.get_x(), scaled_pos_.get_y());
            ctx->paint();
        }
    } else {
        set_source_color(ctx, false);
        ctx->rectangle(0, 0, pixmap_dim_.width, pixmap_dim_.height);
        ctx->fill();
        // Draws through pixmap_ctx_ and not through ctx, which is the same context when
        // repaint_pixmap makes the call.
        render_zoomed_to_pixmap(static_zoom_state_);
    }
}

// Creates the off-screen image with two contexts on it, one for pictures and one for text, so that
// the white text colour survives changes to the picture context's source. The scaled picture was
// made for the previous size and is dropped with it.
void SinglePhotoPage::init_pixmap(int width, int height) {
    pixmap_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    pixmap_dim_ = Dimensions(width, height);
    pixmap_ctx_ = Cairo::Context::create(pixmap_);
    scaled_.reset();
    text_ctx_ = Cairo::Context::create(pixmap_);
    set_source_color(text_ctx_, true);
    new_surface(pixmap_ctx_, pixmap_dim_);
}

// Brings the pixmap, the scaled picture and its position up to date and then paints, directly or
// by way of a transition. Each part is rebuilt when it is missing, so a repaint with nothing
// changed is cheap.
void SinglePhotoPage::internal_repaint(bool fast, std::optional<Direction> direction) {
    // A page out of view gives up its large surfaces; switched_to repaints and so makes them anew.
    if (!is_in_view()) {
        pixmap_.clear();
        pixmap_ctx_.clear();
        text_ctx_.clear();
        scaled_.reset();
        return;
    }
    const Gtk::Allocation allocation = viewport_.get_allocation();
    const int width = allocation.get_width(), height = allocation.get_height();
    if (!unscaled_ || !canvas_.get_window() || width <= 0 || height <= 0)
        return;

    // Read before init_pixmap, which clears scaled_ as well. This is how a new image is told from
    // a resized canvas when the reason is reported below.
    const bool new_pixbuf = !scaled_;
    // The old position is saved before it is recomputed, because both the transition and
    // updated_pixbuf need it.
    const Gdk::Rectangle old_pos = scaled_pos_;
    const Dimensions old_dim(old_pos.get_width(), old_pos.get_height());

    if (pixmap_ && (pixmap_dim_.width != width || pixmap_dim_.height != height)) {
        pixmap_.clear();
        pixmap_ctx_.clear();
        text_ctx_.clear();
    }
    bool made_pixmap = false;
    if (!pixmap_) {
        init_pixmap(width, height);
        made_pixmap = true;
    }

    if (made_pixmap || new_pixbuf) {
        Dimensions shown;
        // A photo smaller than the canvas keeps its own size unless scaling up is wanted: 640x480
        // on a 1000x800 canvas is shown at 640x480 and placed at (180, 160). The test uses
        // max_dim_ because the pixbuf at hand may have another size.
        if (!scale_up_to_viewport_ && max_dim_.has_area() && max_dim_.width < width && max_dim_.height < height)
            shown = max_dim_;
        else
            shown = Dimensions::for_pixbuf(unscaled_).get_scaled_proportional(Dimensions(width, height));
        scaled_pos_ = Gdk::Rectangle((width - shown.width) / 2, (height - shown.height) / 2, shown.width, shown.height);
    }

    if (!scaled_) {
        // Fast mode uses the coarse filter, since a resize in progress rescales again and again.
        scaled_ = resize_pixbuf(unscaled_, Dimensions(scaled_pos_.get_width(), scaled_pos_.get_height()),
                                fast ? Gdk::INTERP_NEAREST : Gdk::INTERP_BILINEAR);
        const SinglePhotoPageUpdateReason reason =
            new_pixbuf ? SinglePhotoPageUpdateReason::NEW_PIXBUF : SinglePhotoPageUpdateReason::RESIZED_CANVAS;
        static_zoom_state_ = ZoomState(max_dim_, pixmap_dim_, static_zoom_state_.get_interpolation_factor(),
                                       static_zoom_state_.get_viewport_center());
        updated_pixbuf(scaled_, reason, old_dim);
    }

    zoom_high_quality_ = !fast;

    if (direction && !transition_clock_->is_in_progress()) {
        auto visuals = VespTransitionsVisuals::create(old_scaled_, old_pos, scaled_, scaled_pos_,
                                                      canvas_.get_style()->get_black());
        // The clock calls back for its frames, possibly after this page is gone, so the callback
        // holds a weak pointer and tests it before it touches the page.
        transition_clock_->start(visuals, direction_to_transition_direction(*direction), transition_duration_ms_,
                                 [this, alive = std::weak_ptr<int>(lifetime_)] {
                                     if (alive.lock())
                                         repaint_pixmap();
                                 });
    }
    // A running transition repaints through the callback. The null clock, or one that is already
    // done, leaves the painting to this line.
    if (!transition_clock_->is_in_progress())
        repaint_pixmap();
}

void SinglePhotoPage::repaint_pixmap() {
    if (!pixmap_ctx_)
        return;
    paint(pixmap_ctx_, pixmap_dim_);
    invalidate_all();
}

// Draws the visible part of a zoomed photo into the pixmap, from the zoom buffer if there is one
// and otherwise by cropping and scaling the unscaled pixbuf.
void SinglePhotoPage::render_zoomed_to_pixmap(const ZoomState &zoom_state) {
    const GdkRectangle view_rect = zoom_state.get_viewing_rectangle_wrt_content();
    Glib::RefPtr<Gdk::Pixbuf> zoomed;
    if (get_zoom_buffer() == nullptr && unscaled_) {
        const GdkRectangle projection = zoom_state.get_viewing_rectangle_projection(unscaled_);
        // Cropping or scaling to an empty size would fail, so nothing is drawn then.
        if (projection.width <= 0 || projection.height <= 0 || view_rect.width <= 0 || view_rect.height <= 0)
            return;
        // The part shares its pixels with unscaled_, so cropping costs no copy; scaling it makes a
        // new pixbuf.
        Glib::RefPtr<Gdk::Pixbuf> part =
            Gdk::Pixbuf::create_subpixbuf(unscaled_, projection.x, projection.y, projection.width, projection.height);
        zoomed = part->scale_simple(view_rect.width, view_rect.height, Gdk::INTERP_BILINEAR);
    } else if (ZoomBuffer *buffer = get_zoom_buffer()) {
        zoomed = zoom_high_quality_ ? buffer->get_zoomed_image(zoom_state) : buffer->get_zoom_preview_image(zoom_state);
    }
    if (!zoomed || !pixmap_ctx_)
        return;
    // Centres a result smaller than the pixmap: 600 wide on 1000 starts at 200. A larger one
    // starts at 0.
    const int x = std::max(0, (pixmap_dim_.width - zoomed->get_width()) / 2);
    const int y = std::max(0, (pixmap_dim_.height - zoomed->get_height()) / 2);
    Gdk::Cairo::set_source_pixbuf(pixmap_ctx_, zoomed, x, y);
    pixmap_ctx_->paint();
}

void SinglePhotoPage::on_viewport_resize(Gtk::Allocation &) {
    internal_repaint(true, std::nullopt);
}

bool SinglePhotoPage::on_canvas_exposed(GdkEventExpose *event) {
    // A count above 0 says that more expose events follow. The whole canvas is copied at the last
    // one, so the earlier ones can be skipped.
    if (event->count > 0)
        return false;
    Glib::RefPtr<Gdk::Window> window = canvas_.get_window();
    if (!window)
        return true;
    Cairo::RefPtr<Cairo::Context> ctx = window->create_cairo_context();
    if (pixmap_) {
        ctx->set_source(pixmap_, 0, 0);
    } else {
        set_source_color(ctx, false);
    }
    ctx->paint();
    return true;
}

// ---- CheckerboardPage ----

namespace checkerboard_page_activator {
const char *get_nick(CheckerboardPageActivator value) {
    switch (value) {
    case CheckerboardPageActivator::KEYBOARD:
        return "keyboard";
    case CheckerboardPageActivator::MOUSE:
        return "mouse";
    }
    return nullptr;
}
} // namespace checkerboard_page_activator

CheckerboardPageKeyboardModifiers::CheckerboardPageKeyboardModifiers(const Page &page)
    : ctrl_pressed(page.get_ctrl_pressed()), alt_pressed(page.get_alt_pressed()),
      shift_pressed(page.get_shift_pressed()), super_pressed(page.get_super_pressed()) {}

namespace {
// The space kept above or below an item scrolled into view.
constexpr int SCROLL_MARGIN = 12;
constexpr int AUTOSCROLL_MS = 50;
// One step per tick of 50 ms gives about 1000 pixels a second.
constexpr int AUTOSCROLL_STEP = 50;

// Makes a copy, so a caller can mark these objects and change the selection without walking the
// live set.
DataObjectList selected_objects(const ViewCollection &view) {
    DataObjectList list;
    for (const auto &object : view.get_selected())
        list.push_back(object);
    return list;
}

// Gives an empty pointer for an object of another kind, and for an empty input.
std::shared_ptr<CheckerboardItem> as_item(const std::shared_ptr<DataObject> &object) {
    return std::dynamic_pointer_cast<CheckerboardItem>(object);
}
} // namespace

CheckerboardPage::CheckerboardPage(const std::string &page_name)
    : Page(page_name), layout_(std::make_unique<CheckerboardLayout>(get_view())),
      viewport_(*get_hadjustment(), *get_vadjustment()) {
    layout_->set_name(page_name);
    set_event_source(*layout_);
    set_border_width(0);
    set_shadow_type(Gtk::SHADOW_NONE);
    viewport_.set_border_width(0);
    viewport_.set_shadow_type(Gtk::SHADOW_NONE);
    viewport_.add(*layout_);
    layout_->set_adjustments(*get_hadjustment(), *get_vadjustment());
    add(viewport_);

    const std::shared_ptr<ViewCollection> &view = get_view();
    // An item that gets hidden must no longer serve as anchor, cursor or highlight.
    view_connections_.push_back(
        view->signal_items_hidden().connect([this](const DataObjectList &hidden) { forget_items(hidden); }));
    view_connections_.push_back(
        view->signal_contents_altered().connect(sigc::mem_fun(*this, &CheckerboardPage::on_contents_altered)));
    view_connections_.push_back(
        view->signal_items_state_changed().connect([this](const DataObjectList &) { update_view_filter_message(); }));
    view_connections_.push_back(view->signal_items_visibility_changed().connect(
        [this](const DataObjectList &) { update_view_filter_message(); }));
    set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
}

CheckerboardPage::~CheckerboardPage() {
    // A pending autoscroll tick must not reach a page that is going away.
    autoscroll_timer_.disconnect();
    refresh_connection_.disconnect();
    // Disconnected before destroy_page closes the view, so that its last signals do not reach a
    // half-destroyed page.
    for (sigc::connection &connection : view_connections_)
        connection.disconnect();
    destroy_page();
    // Layout and viewport are members of this class and go away with it, so they are taken out of
    // their containers first.
    viewport_.remove();
    remove();
}

// Stays null when the path holds no menu, in which case popup_context_menu shows nothing.
void CheckerboardPage::init_item_context_menu(const std::string &path) {
    item_context_menu_ = dynamic_cast<Gtk::Menu *>(get_ui_manager()->get_widget(path));
}

void CheckerboardPage::init_page_context_menu(const std::string &path) {
    page_context_menu_ = dynamic_cast<Gtk::Menu *>(get_ui_manager()->get_widget(path));
}

// The selection decides which menu fits, so callers must have settled it before they ask.
Gtk::Menu *CheckerboardPage::get_context_menu() {
    return get_view()->get_selected_count() == 0 ? get_page_context_menu() : get_item_context_menu();
}

Gtk::Menu *CheckerboardPage::get_item_context_menu() {
    return item_context_menu_;
}

Gtk::Menu *CheckerboardPage::get_page_context_menu() {
    return page_context_menu_;
}

std::string CheckerboardPage::get_view_empty_message() {
    return _("No photos/videos");
}

std::string CheckerboardPage::get_filter_no_match_message() {
    return _("No photos/videos found");
}

void CheckerboardPage::on_item_activated(const std::shared_ptr<CheckerboardItem> &, CheckerboardPageActivator,
                                         const CheckerboardPageKeyboardModifiers &) {}

SearchablePage::~SearchablePage() = default;

std::shared_ptr<SearchViewFilter> CheckerboardPage::get_search_view_filter() {
    // A subclass is expected to bring its own filter. switched_to copes with the null returned
    // here and then listens to no filter.
    LOG_CRITICAL("Type `%s' does not implement abstract method `checkerboard_page_get_search_view_filter'",
                 typeid(*this).name());
    return nullptr;
}

std::shared_ptr<CoreViewTracker> CheckerboardPage::get_view_tracker() {
    return nullptr;
}

void CheckerboardPage::set_display_titles(bool display) {
    Glib::Value<bool> value;
    value.init(Glib::Value<bool>::value_type());
    value.set(display);
    get_view()->freeze_notifications();
    get_view()->set_property("show-titles", value);
    get_view()->thaw_notifications();
}

void CheckerboardPage::set_page_name(const std::string &name) {
    Page::set_page_name(name);
    layout_->set_name(name);
}

std::shared_ptr<CheckerboardItem> CheckerboardPage::get_item_at_pixel(double x, double y) const {
    return layout_->get_item_at_pixel(x, y);
}

void CheckerboardPage::set_page_message(const std::string &message) {
    layout_->set_message(message);
    if (is_in_view())
        queue_draw();
}

void CheckerboardPage::unset_page_message() {
    layout_->unset_message();
    if (is_in_view())
        queue_draw();
}

// Chooses what an empty grid says: items exist but the filter hides them, or there is nothing at
// all. As soon as one item is visible the message goes away.
void CheckerboardPage::update_view_filter_message() {
    const std::shared_ptr<ViewCollection> &view = get_view();
    if (view->are_items_filtered_out() && view->get_count() == 0)
        set_page_message(get_filter_no_match_message());
    else if (view->get_count() == 0)
        set_page_message(get_view_empty_message());
    else
        unset_page_message();
}

// Compares object identity through raw pointers, since the list holds the objects under a
// different pointer type. Without this the page would keep using items that the layout no longer
// shows.
void CheckerboardPage::forget_items(const DataObjectList &items) {
    for (const auto &object : items) {
        if (anchor_ && anchor_.get() == object.get())
            anchor_.reset();
        if (cursor_ && cursor_.get() == object.get())
            cursor_.reset();
        if (highlighted_ && highlighted_.get() == object.get())
            highlighted_.reset();
    }
}

void CheckerboardPage::on_contents_altered(const DataObjectList *, const DataObjectList *removed) {
    // A view that left the collection is forgotten as a hidden one is, and a band
    // drag no longer restores it.
    if (removed != nullptr) {
        forget_items(*removed);
        if (previously_selected_) {
            auto &list = *previously_selected_;
            for (const auto &object : *removed)
                list.erase(std::remove_if(list.begin(), list.end(),
                                          [&](const auto &item) { return item.get() == object.get(); }),
                           list.end());
        }
        // An item removed between the double click and the release must not be activated any more.
        if (activated_item_)
            for (const auto &object : *removed)
                if (activated_item_.get() == object.get())
                    activated_item_.reset();
    }
    update_view_filter_message();
}

void CheckerboardPage::switched_to() {
    layout_->set_in_view(true);
    // Connected while the page is in view; switching_from cuts it again.
    if (std::shared_ptr<SearchViewFilter> filter = get_search_view_filter())
        refresh_connection_ = filter->signal_refresh().connect([this] { update_view_filter_message(); });
    update_view_filter_message();
    // Leaving a page clears its selection, so a selection found here was made while the page was
    // away, and it is brought into sight.
    if (get_view()->get_selected_count() > 0)
        if (auto item = as_item(get_view()->get_selected_at(0)))
            scroll_to_item(item);
    Page::switched_to();
}

void CheckerboardPage::switching_from() {
    layout_->set_in_view(false);
    refresh_connection_.disconnect();
    get_view()->unselect_all();
    Page::switching_from();
}

// Scrolls as little as needed to show the item. With a view of 400 pixels at 500, an item starting
// at 450 moves the view to 438, and one from 950 to 1050 moves it to 1050 - 400 + 12 = 662. An
// item that is fully visible moves nothing.
void CheckerboardPage::scroll_to_item(const std::shared_ptr<CheckerboardItem> &item) {
    Gtk::Adjustment &vadj = *get_vadjustment();
    const int top = item->allocation.y;
    const int bottom = item->allocation.y + item->allocation.height;
    if (get_adjustment_relation(vadj, top) == AdjustmentRelation::IN_RANGE &&
        get_adjustment_relation(vadj, bottom) == AdjustmentRelation::IN_RANGE)
        return;
    if (static_cast<int>(vadj.get_value()) > top)
        vadj.set_value(top - SCROLL_MARGIN);
    else
        vadj.set_value(bottom - static_cast<int>(vadj.get_page_size()) + SCROLL_MARGIN);
}

// Makes the item the cursor and the whole selection. The anchor stays where it was, which lets
// select_anchor_to_cursor extend a range from it afterwards.
void CheckerboardPage::cursor_to_item(const std::shared_ptr<CheckerboardItem> &item) {
    ORV_ASSERT(item && get_view()->contains(item));
    cursor_ = item;
    get_view()->unselect_all();
    auto marker = get_view()->start_marking();
    marker->mark(item);
    get_view()->select_marked(marker);
    scroll_to_item(item);
}

// Moves from the cursor to its neighbour in the given direction, and stays put at the edge of the
// grid. With nothing selected, or no cursor, it starts at the item in the top left corner.
void CheckerboardPage::move_cursor(CompassPoint point) {
    if (get_view()->get_count() == 0)
        return;
    if (get_view()->get_selected_count() != 0 && cursor_) {
        if (auto item = layout_->get_item_relative_to(cursor_, point))
            cursor_to_item(item);
        return;
    }
    auto item = layout_->get_item_at_coordinate(0, 0);
    if (!item) {
        anchor_.reset();
        return;
    }
    cursor_to_item(item);
    // A fresh start also sets the anchor, so a range with Shift has a place to begin.
    anchor_ = item;
}

// Adds the item to the selection without clearing the rest, unlike cursor_to_item.
void CheckerboardPage::set_cursor(const std::shared_ptr<CheckerboardItem> &item) {
    CHECK_OR_RETURN(item != nullptr);
    auto marker = get_view()->start_marking();
    marker->mark(item);
    get_view()->select_marked(marker);
    cursor_ = item;
    anchor_ = item;
}

// Marks the items between the two in view order, both ends included, whichever comes first. In a
// view of A, B, C, D with start D and end B, the walk meets B first, waits for D and marks B, C
// and D. With start and end the same, one item is marked.
void CheckerboardPage::select_between_items(const std::shared_ptr<CheckerboardItem> &start,
                                            const std::shared_ptr<CheckerboardItem> &end) {
    auto marker = get_view()->start_marking();
    bool passed_start = false;
    const DataObject *other = nullptr;
    for (const auto &object : get_view()->get_all()) {
        if (!passed_start) {
            if (object.get() == start.get())
                other = end.get();
            else if (object.get() == end.get())
                other = start.get();
            else
                continue;
            passed_start = true;
            marker->mark(object);
            if (object.get() == other)
                break;
            continue;
        }
        marker->mark(object);
        if (object.get() == other)
            break;
    }
    get_view()->select_marked(marker);
}

// Runs after a cursor key. With Shift, the range from the anchor to the new cursor is selected
// afresh, so it can shrink as well as grow; without it, the anchor moves along with the cursor.
void CheckerboardPage::select_anchor_to_cursor(Gdk::ModifierType state) {
    if (!cursor_ || !anchor_)
        return;
    if (state == Gdk::SHIFT_MASK) {
        get_view()->unselect_all();
        select_between_items(anchor_, cursor_);
    } else {
        anchor_ = cursor_;
    }
}

bool CheckerboardPage::on_left_click(GdkEventButton *event) {
    // GTK also reports a triple click, which is left alone here.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS)
        return false;
    // Other bits, such as Caps Lock or a held button, are masked out so that the comparisons below
    // are exact.
    const auto state = Gdk::ModifierType(event->state) & (Gdk::SHIFT_MASK | Gdk::CONTROL_MASK);
    const std::shared_ptr<ViewCollection> &view = get_view();
    auto item = get_item_at_pixel(event->x, event->y);
    if (!item) {
        // A press on empty space starts a band drag. Ctrl keeps the present selection, and what is
        // left of it is remembered so that updated_selection_band can combine the band with it.
        if (state != Gdk::CONTROL_MASK)
            view->unselect_all();
        std::vector<std::shared_ptr<CheckerboardItem>> selected;
        for (const auto &object : view->get_selected())
            if (auto selected_item = as_item(object))
                selected.push_back(selected_item);
        previously_selected_ = std::move(selected);
        layout_->set_drag_select_origin(static_cast<int>(event->x), static_cast<int>(event->y));
        return true;
    }

    auto control_and_shift = [&] {
        if (!anchor_)
            anchor_ = item;
        select_between_items(anchor_, item);
        cursor_ = item;
    };
    if (state == Gdk::CONTROL_MASK) {
        auto marker = view->start_marking();
        marker->mark(item);
        view->toggle_marked(marker);
        // When the toggle took the item out of the selection, anchor and cursor stay where they
        // were.
        if (item->is_selected()) {
            anchor_ = item;
            cursor_ = item;
        }
    } else if (state == Gdk::SHIFT_MASK) {
        view->unselect_all();
        control_and_shift();
    } else if (state == (Gdk::SHIFT_MASK | Gdk::CONTROL_MASK)) {
        control_and_shift();
    } else if (event->type == GDK_2BUTTON_PRESS) {
        // Noted here and carried out in on_left_released, once the button is up.
        activated_item_ = item;
        anchor_ = item;
        cursor_ = item;
    } else {
        // A press on an item that is already selected keeps the others selected, so that the whole
        // selection can be dragged. The release narrows it to one item.
        if (!item->is_selected()) {
            auto all = view->start_marking();
            all->mark_many(selected_objects(*view));
            auto one = view->start_marking();
            one->mark(item);
            view->unselect_and_select_marked(all, one);
        }
        anchor_ = item;
        cursor_ = item;
    }
    // With something selected the result is false, so the press goes on to GTK's drag source,
    // which needs it to start a drag.
    return view->get_selected_count() == 0;
}

bool CheckerboardPage::on_left_released(GdkEventButton *event) {
    previously_selected_.reset();
    if (layout_->is_drag_select_active()) {
        layout_->clear_drag_select();
        // The band set the cursor, so later ranges with Shift begin there.
        anchor_ = cursor_;
        return true;
    }
    // Clicks with Shift or Ctrl were fully handled on the press; narrowing the selection now would
    // undo them.
    if ((event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK)) != 0)
        return false;
    if (activated_item_) {
        // Moved out of the member first, so that the page holds no activated item while the
        // handler runs.
        auto item = std::move(activated_item_);
        activated_item_.reset();
        on_item_activated(item, CheckerboardPageActivator::MOUSE, CheckerboardPageKeyboardModifiers(*this));
        return true;
    }
    auto item = get_item_at_pixel(event->x, event->y);
    if (!item)
        return true;
    // A release on the pressed item ends a plain click and leaves that item alone selected. A
    // release on a different item clears the selection.
    if (item == cursor_) {
        if (item->is_selected())
            get_view()->unselect_all_but(item);
    } else {
        get_view()->unselect_all();
    }
    return true;
}

bool CheckerboardPage::on_right_click(GdkEventButton *event) {
    if (event->type != GDK_BUTTON_PRESS)
        return false;
    const auto state = Gdk::ModifierType(event->state) & (Gdk::SHIFT_MASK | Gdk::CONTROL_MASK);
    const std::shared_ptr<ViewCollection> &view = get_view();
    if (auto item = get_item_at_pixel(event->x, event->y)) {
        if (state == Gdk::CONTROL_MASK) {
            auto marker = view->start_marking();
            marker->mark(item);
            view->toggle_marked(marker);
        } else if (state == Gdk::ModifierType(0) && !item->is_selected()) {
            auto all = view->start_marking();
            all->mark_many(selected_objects(*view));
            auto one = view->start_marking();
            one->mark(item);
            view->unselect_and_select_marked(all, one);
        }
    } else {
        view->unselect_all();
    }
    // Comes last, because get_context_menu chooses the menu from the selection set above.
    return popup_context_menu(get_context_menu(), event);
}

bool CheckerboardPage::on_context_keypress() {
    return popup_context_menu(get_context_menu(), nullptr);
}

// Keeps at most one item bright: the previous one is dimmed before the next is lit, and empty
// space dims it without a successor.
bool CheckerboardPage::on_mouse_over(const std::shared_ptr<CheckerboardItem> &item, int, int, Gdk::ModifierType) {
    if (!item) {
        if (highlighted_)
            highlighted_->unbrighten();
        highlighted_.reset();
        return true;
    }
    if (item == highlighted_)
        return true;
    if (highlighted_)
        highlighted_->unbrighten();
    item->brighten();
    highlighted_ = item;
    return true;
}

bool CheckerboardPage::on_motion(GdkEventMotion *, int x, int y, Gdk::ModifierType mask) {
    auto item = get_item_at_pixel(x, y);
    if (!on_mouse_over(item, x, y, mask))
        return false;
    if (!layout_->is_drag_select_active())
        return false;
    layout_->set_drag_select_endpoint(x, y);
    updated_selection_band();
    // The flag keeps further motion events from starting a second timer while one is running.
    if (!autoscroll_scheduled_ && get_adjustment_relation(*get_vadjustment(), y) != AdjustmentRelation::IN_RANGE) {
        autoscroll_timer_ =
            Glib::signal_timeout().connect(sigc::mem_fun(*this, &CheckerboardPage::on_autoscroll), AUTOSCROLL_MS);
        autoscroll_scheduled_ = true;
    }
    return true;
}

// Works out the selection from the one saved at the press, with the items in the band toggled. If
// A and B were selected and the band covers B and C, the result is A and C. Since it starts from
// the saved list on every call, an item the band leaves again gets its old state back.
void CheckerboardPage::updated_selection_band() {
    ORV_ASSERT(layout_->is_drag_select_active());
    ORV_ASSERT(previously_selected_.has_value());
    auto band = layout_->items_in_selection_band();
    if (!band)
        return;
    const std::shared_ptr<ViewCollection> &view = get_view();
    auto to_unselect = view->start_marking();
    to_unselect->mark_many(selected_objects(*view));
    auto to_select = view->start_marking();
    // The saved items are first taken as staying selected; the loop over the band then flips those
    // it covers.
    for (const auto &item : *previously_selected_) {
        to_unselect->unmark(item);
        to_select->mark(item);
    }
    cursor_.reset();
    for (const auto &item : *band) {
        if (to_select->toggle(item))
            to_unselect->unmark(item);
        else
            to_unselect->mark(item);
        // The first item in the band becomes the cursor.
        if (!cursor_)
            cursor_ = item;
    }
    view->select_marked(to_select);
    view->unselect_marked(to_unselect);
}

// Runs on a timer while a band drag has its pointer outside the visible part. It ends itself, and
// clears the flag so that on_motion can start it again, when the drag is over or the pointer is
// back in range.
bool CheckerboardPage::on_autoscroll() {
    if (!layout_->is_drag_select_active()) {
        autoscroll_scheduled_ = false;
        return false;
    }
    int x = 0, y = 0;
    Gdk::ModifierType mask;
    get_event_source_pointer(x, y, mask);
    Gtk::Adjustment &vadj = *get_vadjustment();
    int value = static_cast<int>(vadj.get_value());
    switch (get_adjustment_relation(vadj, y)) {
    case AdjustmentRelation::IN_RANGE:
        autoscroll_scheduled_ = false;
        return false;
    // The pointer's coordinate exceeds the visible range, so it is past the bottom edge and the
    // view moves down. With the view at 100 and 400 pixels high, it goes to 150 and the band is
    // stretched to 550.
    case AdjustmentRelation::ABOVE:
        value += AUTOSCROLL_STEP;
        layout_->set_drag_select_endpoint(x, value + static_cast<int>(vadj.get_page_size()));
        break;
    case AdjustmentRelation::BELOW:
        value -= AUTOSCROLL_STEP;
        layout_->set_drag_select_endpoint(x, value);
        break;
    }
    value = std::min(value, static_cast<int>(vadj.get_upper()) - static_cast<int>(vadj.get_page_size()));
    // The lower bound is applied last and therefore wins for content shorter than the page: 300 -
    // 400 gives -100, which is raised to the lower limit.
    value = std::max(value, static_cast<int>(vadj.get_lower()));
    vadj.set_value(value);
    updated_selection_band();
    return true;
}

// Handles the cursor keys, Home, End and Return; the rest goes to the base class. A cursor key
// counts as handled even if the cursor could not move, so it does not scroll the page instead.
bool CheckerboardPage::on_key_press_event(GdkEventKey *event) {
    const char *name = gdk_keyval_name(event->keyval);
    const std::string key = name != nullptr ? name : "";
    const std::shared_ptr<ViewCollection> &view = get_view();
    bool moved = true;
    if (key == "Up" || key == "KP_Up") {
        move_cursor(CompassPoint::NORTH);
    } else if (key == "Down" || key == "KP_Down") {
        move_cursor(CompassPoint::SOUTH);
    } else if (key == "Left" || key == "KP_Left") {
        move_cursor(CompassPoint::WEST);
    } else if (key == "Right" || key == "KP_Right") {
        move_cursor(CompassPoint::EAST);
    } else if (key == "Home" || key == "KP_Home") {
        if (auto first = as_item(view->get_first()))
            cursor_to_item(first);
    } else if (key == "End" || key == "KP_End") {
        if (auto last = as_item(view->get_last()))
            cursor_to_item(last);
    } else if ((key == "Return" || key == "KP_Enter") && view->get_selected_count() == 1) {
        if (auto item = as_item(view->get_selected_at(0)))
            on_item_activated(item, CheckerboardPageActivator::KEYBOARD, CheckerboardPageKeyboardModifiers(*this));
        return true;
    } else {
        moved = false;
    }
    if (!moved)
        return Page::on_key_press_event(event);
    // Done after the cursor has moved, because the range runs to its new place.
    select_anchor_to_cursor(Gdk::ModifierType(event->state) & Gdk::SHIFT_MASK);
    return true;
}
