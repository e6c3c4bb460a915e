/*
 * Runs the program's top-level windows: the main window with its shared actions and undo history,
 * the full-screen window that borrows a page from it, and the modal dialogs. Three file-level
 * pointers tie them together: the main window, the current full-screen window and the command
 * manager. A window shows one page at a time; a page change runs through set_current_page() to
 * switched_pages(), where the main window rewires its view signals and refreshes its actions.
 * init() must run before get_instance() or get_command_manager() give anything. The last part
 * handles a library held by another program, pumping events by hand without the main loop.
 */
#include "AppWindow.h"

#include <gdkmm/cursor.h>
#include <glib/gi18n-lib.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/main.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/stock.h>

#include <memory>
#include <optional>
#include <vector>

#include "Application.h"
#include "CommandManager.h"
#include "Config.h"
#include "Debug.h"
#include "Dialogs.h"
#include "MediaDataRepresentation.h"
#include "Page.h"
#include "Resources.h"
#include "core/ViewCollection.h"
#include "db/DatabaseTable.h"
#include "threads/BackgroundJob.h"
#include "util/String.h"
#include "util/System.h"
#include "util/ui.h"

static constexpr const char LOG_PREFIX[] = "AppWindow";

namespace {

// Set by init() and cleared by the destructor, so get_instance() gives null before the first and
// after the second.
AppWindow *the_window = nullptr;
// Non-null while a page is shown full screen. Owned here: end_fullscreen() or the main window's
// destructor deletes the window.
FullscreenWindow *the_fullscreen_window = nullptr;
// A holder made on the first init() and kept for the rest of the process. The destructor empties
// the shared pointer inside it but leaves the holder, so both levels have to be tested before use.
std::shared_ptr<CommandManager> *the_command_manager = nullptr;

constexpr const char WEBSITE_URL[] = "https://orvantello.example.org/";
constexpr const char FAQ_URL[] = "https://orvantello.example.org/faq";

// Falls back to the main window when no parent is given. The result is still null before init(),
// and the dialog then has no owner.
Gtk::Window *dialog_parent(Gtk::Window *parent) {
    return parent != nullptr ? parent : static_cast<Gtk::Window *>(AppWindow::get_instance());
}

// Runs a modal dialog over the parent (or none) and gives its response.
int run_dialog(Gtk::MessageDialog &dialog, Gtk::Window *parent) {
    Gtk::Window *owner = dialog_parent(parent);
    if (owner != nullptr)
        dialog.set_transient_for(*owner);
    dialog.set_modal(true);
    const int response = dialog.run();
    // The dialog object lives on the caller's stack; hiding it here takes it off the screen before
    // the caller acts on the answer.
    dialog.hide();
    return response;
}

} // namespace

// ---------------------------------------------------------------------------
// PageWindow

PageWindow::PageWindow() {
    add_events(Gdk::KEY_PRESS_MASK | Gdk::KEY_RELEASE_MASK | Gdk::STRUCTURE_MASK);
}

// Only forgets the page: neither clear_container() nor switched_pages() is called from here. A
// subclass that needs the page told must do so in its own destructor, as FullscreenWindow does
// through release_page().
PageWindow::~PageWindow() {
    current_page_ = nullptr;
}

// The old page loses its container before the new one gets it, and current_page_ is already the
// new page when switched_pages() runs, so overrides may call get_current_page(). A null page is
// allowed and leaves the window empty.
void PageWindow::set_current_page(Page *page) {
    Page *old_page = current_page_;
    if (old_page != nullptr)
        old_page->clear_container();
    current_page_ = page;
    if (page != nullptr)
        page->set_container(this);
    switched_pages(old_page, page);
}

void PageWindow::clear_current_page() {
    Page *old_page = current_page_;
    if (old_page != nullptr)
        old_page->clear_container();
    current_page_ = nullptr;
    switched_pages(old_page, nullptr);
}

// Hook for subclasses, called after the change with either page possibly null.
void PageWindow::switched_pages(Page *, Page *) {}

// Calls nest through busy_counter_. Two calls here and two to set_normal_cursor() take it 0, 1, 2,
// 1, 0: the watch appears at the first step and the arrow returns at the last. Both calls spin the
// event loop when the cursor changes, so other handlers may run before they return.
void PageWindow::set_busy_cursor() {
    if (busy_counter_++ <= 0) {
        if (get_window())
            get_window()->set_cursor(Gdk::Cursor(Gdk::WATCH));
        spin_event_loop(10);
    }
}

void PageWindow::set_normal_cursor() {
    // A call without a matching set_busy_cursor() is ignored and the counter put back to 0, so it
    // can't cancel out a later busy request.
    if (busy_counter_ <= 0) {
        busy_counter_ = 0;
        return;
    }
    if (--busy_counter_ == 0) {
        if (get_window())
            get_window()->set_cursor(Gdk::Cursor(Gdk::LEFT_PTR));
        // Gives the display a chance to show the new cursor before the caller goes on with its
        // work.
        spin_event_loop(10);
    }
}

// Emits the key signal directly on the focused text entry and reports whether it took the key.
// Without focus, or with focus on another kind of widget, the answer is false and the normal path
// continues.
bool PageWindow::offer_to_focused_entry(GdkEventKey *event, const char *signal_name) {
    Gtk::Widget *focus = get_focus();
    if (focus == nullptr || !GTK_IS_ENTRY(focus->gobj()))
        return false;
    gboolean handled = FALSE;
    g_signal_emit_by_name(focus->gobj(), signal_name, event, &handled);
    return handled;
}

// The order decides who gets a key: a focused text entry first, then the page, then GTK with its
// accelerators. Typing in an entry would otherwise set off single-key page shortcuts or
// accelerators such as Ctrl+A.
bool PageWindow::on_key_press_event(GdkEventKey *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    if (offer_to_focused_entry(event, "key-press-event"))
        return true;
    if (current_page_ != nullptr && current_page_->notify_app_key_pressed(event))
        return true;
    return Gtk::Window::on_key_press_event(event);
}

bool PageWindow::on_key_release_event(GdkEventKey *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    if (offer_to_focused_entry(event, "key-release-event"))
        return true;
    if (current_page_ != nullptr && current_page_->notify_app_key_released(event))
        return true;
    return Gtk::Window::on_key_release_event(event);
}

// The page is asked first here too. When it answers true, Gtk::Window's own focus handling is
// skipped for this event.
bool PageWindow::on_focus_in_event(GdkEventFocus *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    if (current_page_ != nullptr && current_page_->notify_app_focus_in(event))
        return true;
    return Gtk::Window::on_focus_in_event(event);
}

bool PageWindow::on_focus_out_event(GdkEventFocus *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    if (current_page_ != nullptr && current_page_->notify_app_focus_out(event))
        return true;
    return Gtk::Window::on_focus_out_event(event);
}

// Returning true from the page keeps the event from Gtk::Window. FullscreenWindow and AppWindow do
// their own work around this call.
bool PageWindow::on_configure_event(GdkEventConfigure *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    if (current_page_ != nullptr && current_page_->notify_configure_event(event))
        return true;
    return Gtk::Window::on_configure_event(event);
}

// ---------------------------------------------------------------------------
// FullscreenWindow

FullscreenWindow::FullscreenWindow(Page *page) : ui_(Gtk::UIManager::create()) {
    set_current_page(page);

    Glib::RefPtr<Gio::File> ui_file = Resources::get_ui("fullscreen.ui");
    try {
        ui_->add_ui_from_file(ui_file->get_path());
    } catch (const Glib::Error &err) {
        LOG_ERROR("Error loading UI file %s: %s", ui_file->get_path().c_str(), err.what().c_str());
    }

    Glib::RefPtr<Gtk::ActionGroup> group = Gtk::ActionGroup::create("FullscreenActionGroup");
    // F11 is also the key of the main window's CommonFullscreen action, so the same key enters and
    // leaves full screen.
    group->add(Gtk::Action::create("LeaveFullscreen", Gtk::StockID("gtk-leave-fullscreen"), _("Leave _Fullscreen"),
                                   _("Leave fullscreen")),
               Gtk::AccelKey("F11"), sigc::mem_fun(*this, &FullscreenWindow::on_leave_fullscreen));
    ui_->insert_action_group(group);
    ui_->ensure_update();

    // Adds the page's own accelerators, which would otherwise work only in windows that carry that
    // group.
    add_accel_group(page->get_ui_manager()->get_accel_group());
    add_accel_group(ui_->get_accel_group());

    AppWindow *app = AppWindow::get_instance();
    Gdk::Rectangle monitor;
    if (app != nullptr) {
        Glib::RefPtr<Gdk::Screen> screen = app->get_screen();
        set_screen(screen);
        // Picks the monitor the main window is on, so the page opens where the user was looking.
        // Monitor 0 is used while the main window has no GDK window yet.
        int monitor_number = app->get_window() ? screen->get_monitor_at_window(app->get_window()) : 0;
        screen->get_monitor_geometry(monitor_number, monitor);
    } else {
        get_screen()->get_monitor_geometry(0, monitor);
    }
    // Positions the window on the chosen monitor before fullscreen() is requested, since the
    // window manager fills the monitor the window is on.
    move(monitor.get_x(), monitor.get_y());

    set_border_width(0);
    page->set_cursor_hide_time(2000);
    page->start_cursor_hiding();

    add(*page);
    set_default_size(monitor.get_width(), monitor.get_height());
    fullscreen();
    show_all();
}

FullscreenWindow::~FullscreenWindow() {
    release_page();
}

// Gives the page back and tells it that it is leaving. Runs once: end_fullscreen() calls it early,
// and the destructor's later call finds released_ set and returns. When the main window is
// destroyed during full screen, the destructor's call does the work.
void FullscreenWindow::release_page() {
    if (released_)
        return;
    released_ = true;
    // Read before clear_current_page(), which sets the current page to null.
    Page *page = get_current_page();
    clear_current_page();
    // The page outlives this window: it leaves before the window's widgets go.
    if (page != nullptr && page->get_parent() == this)
        remove();
    if (page != nullptr) {
        page->stop_cursor_hiding();
        page->switching_from();
    }
}

bool FullscreenWindow::on_configure_event(GdkEventConfigure *event) {
    const bool result = PageWindow::on_configure_event(event);
    // switched_to() waits for the first configure event, when the window has its geometry, and the
    // flag stops later size changes from repeating it. release_page() makes the matching
    // switching_from() call.
    if (!switched_to_ && get_current_page() != nullptr) {
        get_current_page()->switched_to();
        switched_to_ = true;
    }
    return result;
}

// Escape is taken before a focused entry or the page sees it, so it leaves full screen whatever
// has the focus.
bool FullscreenWindow::on_key_press_event(GdkEventKey *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    const char *name = gdk_keyval_name(event->keyval);
    if (name != nullptr && g_strcmp0(name, "Escape") == 0) {
        on_leave_fullscreen();
        return true;
    }
    return PageWindow::on_key_press_event(event);
}

bool FullscreenWindow::on_delete_event(GdkEventAny *) {
    on_leave_fullscreen();
    // Closing the full-screen window closes the application.
    if (AppWindow *app = AppWindow::get_instance())
        app->on_quit();
    // True stops GTK from destroying the window itself. end_fullscreen() has already queued its
    // deletion, and a second destruction would hit the same object.
    return true;
}

void FullscreenWindow::on_leave_fullscreen() {
    if (AppWindow *app = AppWindow::get_instance())
        app->end_fullscreen();
}

// ---------------------------------------------------------------------------
// AppWindow

AppWindow::AppWindow(Kind kind) : ui_(Gtk::UIManager::create()), kind_(kind) {}

// Second stage of construction, to be run once per window before it is used. g_error() ends the
// program, so a second main window can't be set up while the first one lives.
void AppWindow::init() {
    if (the_window != nullptr)
        g_error("AppWindow: instance == null");
    the_window = this;

    set_title("Orvantello");

    std::vector<Glib::RefPtr<Gdk::Pixbuf>> icons;
    for (const char *name : {"orvantello.svg", "orvantello-16.svg", "orvantello-24.svg"})
        if (Glib::RefPtr<Gdk::Pixbuf> icon = Resources::get_icon(name, 0))
            icons.push_back(icon);
    if (!icons.empty())
        set_icon(icons.front());

    if (kind_ == Kind::LIBRARY)
        Config::get_instance()->get_library_window_state(maximized_, dimensions_);
    else
        Config::get_instance()->get_direct_window_state(maximized_, dimensions_);
    // The normal size is set even when the window is then maximized, so that unmaximizing has a
    // size to go back to.
    set_default_size(dimensions_.width, dimensions_.height);
    if (maximized_)
        maximize();

    // A holder left by an earlier window is fine as long as it is empty, which the destructor sees
    // to. A manager still in it ends the program.
    if (the_command_manager != nullptr && *the_command_manager)
        g_error("AppWindow: command_manager == null");
    if (the_command_manager == nullptr)
        the_command_manager = new std::shared_ptr<CommandManager>;
    *the_command_manager = CommandManager::create(20);
    (*the_command_manager)->signal_altered().connect([this](bool, bool) {
        decorate_undo_action();
        decorate_redo_action();
    });
    // No undo or redo while a command is still running.
    (*the_command_manager)->signal_running_changed().connect([this](bool) {
        decorate_undo_action();
        decorate_redo_action();
    });

    // The groups must be stored before the decorate calls below, because get_common_action()
    // searches this list.
    common_action_groups_ = create_common_action_groups();
    for (const auto &group : common_action_groups_)
        ui_->insert_action_group(group, 0);
    try {
        // GtkUIManager connects an accelerator only for actions that some UI definition names, so
        // the shared groups get a generated one. A failure is logged and the window still comes
        // up.
        ui_->add_ui_from_string(build_dummy_ui_string(common_action_groups_));
    } catch (const Glib::Error &err) {
        LOG_ERROR("Unable to add AppWindow UI: %s", err.what().c_str());
    }
    // Merges at once; GtkUIManager otherwise leaves the work to an idle handler.
    ui_->ensure_update();
    add_accel_group(ui_->get_accel_group());
    decorate_undo_action();
    decorate_redo_action();
}

// View signals are cut first, because their handlers hold a raw pointer to this window.
AppWindow::~AppWindow() {
    for (auto &connection : view_connections_)
        connection.disconnect();
    if (the_fullscreen_window != nullptr) {
        FullscreenWindow *fullscreen = the_fullscreen_window;
        // Cleared before the deletion, so whatever the page does while it is released sees no
        // full-screen window through get_fullscreen().
        the_fullscreen_window = nullptr;
        delete fullscreen;
    }
    if (the_window == this) {
        the_window = nullptr;
        // The process has one undo history per main window.
        if (the_command_manager != nullptr)
            the_command_manager->reset();
    }
}

AppWindow *AppWindow::get_instance() {
    return the_window;
}

FullscreenWindow *AppWindow::get_fullscreen() {
    return the_fullscreen_window;
}

// The result may be empty before init() and after the main window is gone, so callers test it.
std::shared_ptr<CommandManager> AppWindow::get_command_manager() {
    return the_command_manager != nullptr ? *the_command_manager : nullptr;
}

// Builds the actions shared by the pages and returns them as a list, which init() inserts into the
// UI manager. The undo and redo handlers look up the manager at the moment of use and do nothing
// when there is none.
std::vector<Glib::RefPtr<Gtk::ActionGroup>> AppWindow::create_common_action_groups() {
    common_action_group_ = Gtk::ActionGroup::create("AppWindowGlobalActionGroup");
    auto &group = common_action_group_;
    group->add(Gtk::Action::create("CommonQuit", Gtk::Stock::QUIT, _("_Quit")), Gtk::AccelKey("<Ctrl>Q"),
               sigc::mem_fun(*this, &AppWindow::on_quit));
    group->add(Gtk::Action::create("CommonAbout", Gtk::Stock::ABOUT, _("_About")),
               sigc::mem_fun(*this, &AppWindow::on_about));
    group->add(Gtk::Action::create("CommonFullscreen", Gtk::Stock::FULLSCREEN, _("Fulls_creen")), Gtk::AccelKey("F11"),
               sigc::mem_fun(*this, &AppWindow::on_fullscreen));
    group->add(Gtk::Action::create("CommonHelpContents", Gtk::Stock::HELP, _("_Contents")), Gtk::AccelKey("F1"),
               sigc::mem_fun(*this, &AppWindow::on_help_contents));
    group->add(Gtk::Action::create("CommonHelpFAQ", _("_Frequently Asked Questions")),
               sigc::mem_fun(*this, &AppWindow::on_help_faq));
    group->add(Gtk::Action::create("CommonUndo", Gtk::Stock::UNDO, _("_Undo")), Gtk::AccelKey("<Ctrl>Z"), [] {
        if (auto manager = get_command_manager())
            manager->undo();
    });
    group->add(Gtk::Action::create("CommonRedo", Gtk::Stock::REDO, _("_Redo")), Gtk::AccelKey("<Ctrl><Shift>Z"), [] {
        if (auto manager = get_command_manager())
            manager->redo();
    });
    group->add(Gtk::Action::create("CommonJumpToFile", Gtk::Stock::JUMP_TO, _("Show in File Mana_ger")),
               Gtk::AccelKey("<Ctrl><Shift>M"), sigc::mem_fun(*this, &AppWindow::on_jump_to_file));
    group->add(Gtk::Action::create("CommonSelectAll", Gtk::Stock::SELECT_ALL, _("Select _All")),
               Gtk::AccelKey("<Ctrl>A"), sigc::mem_fun(*this, &AppWindow::on_select_all));
    // Has no label or stock icon; it is meant to be reached by its accelerator.
    group->add(Gtk::Action::create("CommonSelectNone"), Gtk::AccelKey("<Ctrl><Shift>A"),
               sigc::mem_fun(*this, &AppWindow::on_select_none));
    return {group};
}

void AppWindow::on_quit() {
    Application::get_instance()->exit();
}

void AppWindow::replace_common_placeholders(const Glib::RefPtr<Gtk::UIManager> &) {}

// Sets the coarse state by page type: the select actions need a CheckerboardPage. A null page
// casts to null and turns both off. update_common_actions() then refines this by the item counts.
void AppWindow::update_common_action_availability(Page *, Page *new_page) {
    const bool is_checkerboard = dynamic_cast<CheckerboardPage *>(new_page) != nullptr;
    set_common_action_sensitive("CommonSelectAll", is_checkerboard);
    set_common_action_sensitive("CommonSelectNone", is_checkerboard);
}

// With 12 items and 1 selected on a CheckerboardPage, "select all" and "show in file manager" are
// both enabled. Selecting a second item disables the latter, since it needs exactly one file.
void AppWindow::update_common_actions(Page *page, int selected_count, int count) {
    if (dynamic_cast<CheckerboardPage *>(page) != nullptr)
        set_common_action_sensitive("CommonSelectAll", count > 0);
    set_common_action_sensitive("CommonJumpToFile", selected_count == 1);
    decorate_undo_action();
    decorate_redo_action();
}

// Gives the first match over the groups. An unknown name is logged and yields an empty pointer,
// which the setters below skip.
Glib::RefPtr<Gtk::Action> AppWindow::get_common_action(const std::string &name) const {
    for (const auto &group : common_action_groups_)
        if (Glib::RefPtr<Gtk::Action> action = group->get_action(name))
            return action;
    LOG_WARNING("No common action found: %s", name.c_str());
    return {};
}

void AppWindow::set_common_action_sensitive(const std::string &name, bool sensitive) {
    if (Glib::RefPtr<Gtk::Action> action = get_common_action(name))
        action->set_sensitive(sensitive);
}

void AppWindow::set_common_action_important(const std::string &name, bool important) {
    if (Glib::RefPtr<Gtk::Action> action = get_common_action(name))
        action->set_is_important(important);
}

void AppWindow::set_common_action_visible(const std::string &name, bool visible) {
    if (Glib::RefPtr<Gtk::Action> action = get_common_action(name))
        action->set_visible(visible);
}

// Shows what undo or redo would act on. With the prefix "_Undo" and a command named "Rotate" the
// label becomes "_Undo Rotate". With nothing to act on, the bare prefix stays and the action is
// disabled.
void AppWindow::decorate_command_manager_action(const std::string &name, const std::string &prefix, bool undo) {
    Glib::RefPtr<Gtk::Action> action = get_common_action(name);
    if (!action)
        return;
    std::shared_ptr<CommandManager> manager = get_command_manager();
    std::shared_ptr<const CommandDescription> description;
    if (manager)
        description = undo ? manager->get_undo_description() : manager->get_redo_description();
    if (description) {
        action->property_label() = prefix + " " + description->get_name();
        action->property_tooltip() = description->get_explanation();
        // The manager can't be empty here, since the description came from it. The label stays
        // while a command runs; only the action is disabled.
        action->set_sensitive(!manager->is_running());
    } else {
        action->property_label() = prefix;
        action->property_tooltip() = "";
        action->set_sensitive(false);
    }
}

void AppWindow::decorate_undo_action() {
    decorate_command_manager_action("CommonUndo", _("_Undo"), true);
}

void AppWindow::decorate_redo_action() {
    decorate_command_manager_action("CommonRedo", _("_Redo"), false);
}

// Moves the window's attention from one page's view to the next. The old connections go first, or
// changes in a view no longer shown would keep refreshing the actions.
void AppWindow::switched_pages(Page *old_page, Page *new_page) {
    update_common_action_availability(old_page, new_page);
    for (auto &connection : view_connections_)
        connection.disconnect();
    view_connections_.clear();
    if (new_page != nullptr) {
        const auto &view = new_page->get_view();
        view_connections_.push_back(view->signal_contents_altered().connect(
            [this](const DataObjectList *, const DataObjectList *) { on_update_common_actions(); }));
        view_connections_.push_back(
            view->signal_selection_group_altered().connect([this] { on_update_common_actions(); }));
        view_connections_.push_back(
            view->signal_items_state_changed().connect([this](const DataObjectList &) { on_update_common_actions(); }));
        // The signals report later changes only, so the state for the new page is worked out once
        // here.
        update_common_actions(new_page, view->get_selected_count(), view->get_count());
    }
    PageWindow::switched_pages(old_page, new_page);
}

void AppWindow::on_update_common_actions() {
    Page *page = get_current_page();
    if (page != nullptr)
        update_common_actions(page, page->get_view()->get_selected_count(), page->get_view()->get_count());
}

bool AppWindow::on_configure_event(GdkEventConfigure *event) {
    if (get_window() && get_window()->get_state() == Gdk::WINDOW_STATE_MAXIMIZED)
        maximized_ = !maximized_;
    // The size is noted only while maximized_ is false, so dimensions_ keeps the normal size
    // instead of the maximized one.
    if (!maximized_) {
        int width = 0, height = 0;
        get_size(width, height);
        dimensions_ = Dimensions(width, height);
    }
    return PageWindow::on_configure_event(event);
}

bool AppWindow::on_delete_event(GdkEventAny *) {
    // Closing the main window ends the program.
    LOG_DEBUG("The main window was asked to close");
    on_quit();
    // True keeps GTK from destroying the window; on_quit() has handed the shutdown to Application.
    return true;
}

// A second call while already full screen just brings that window forward, and its page argument
// is ignored.
void AppWindow::go_fullscreen(Page *page) {
    if (the_fullscreen_window != nullptr) {
        the_fullscreen_window->present();
        return;
    }
    // Read before hide(), because the window manager may place the window elsewhere when it is
    // shown again. end_fullscreen() moves it back.
    get_position(position_x_, position_y_);
    hide();
    auto *fullscreen = new FullscreenWindow(page);
    if (get_current_page() != nullptr)
        get_current_page()->switching_to_fullscreen(fullscreen);
    // Set after the page's switching_to_fullscreen() call, so get_fullscreen() is still null
    // during that call and during the constructor.
    the_fullscreen_window = fullscreen;
    fullscreen->present();
}

// Does nothing when no full-screen window exists, so Escape, F11 and closing the window may all
// come here. The main window is shown again before the full-screen one is hidden, and its page
// hears of the return while the full-screen window still holds its own page.
void AppWindow::end_fullscreen() {
    FullscreenWindow *fullscreen = the_fullscreen_window;
    if (fullscreen == nullptr)
        return;
    move(position_x_, position_y_);
    show_all();
    if (get_current_page() != nullptr)
        get_current_page()->returning_from_fullscreen(fullscreen);
    fullscreen->hide();
    the_fullscreen_window = nullptr;
    // Takes the page out now instead of at the queued deletion, so the page is free for other use
    // as soon as this function returns.
    fullscreen->release_page();
    // The window may be inside one of its own handlers: it goes once they return.
    Glib::signal_idle().connect_once([fullscreen] { delete fullscreen; });
    present();
}

// Catches nothing itself; the menu handlers wrap it and turn a Glib::Error into a dialog.
void AppWindow::show_uri(const std::string &url) {
    sys_show_uri(get_screen(), url);
}

void AppWindow::show_file_uri(const Glib::RefPtr<Gio::File> &file) {
    show_uri(file->get_uri());
}

void AppWindow::on_about() {
    Gtk::AboutDialog dialog;
    dialog.set_transient_for(*this);
    dialog.set_version("0.1.0");
    dialog.set_comments(get_app_role());
    dialog.set_copyright(_("Copyright the Orvantello developers"));
    dialog.set_website(WEBSITE_URL);
    dialog.set_website_label(_("Visit the Orvantello web site"));
    dialog.set_license(_("Orvantello is free software; you can redistribute it and/or modify it under the terms of "
                         "the GNU Lesser General Public License as published by the Free Software Foundation; "
                         "either version 2.1 of the License, or (at your option) any later version."));
    std::vector<Glib::ustring> authors;
    // The list ends at a null pointer.
    for (const char *const *author = Resources::AUTHORS; *author != nullptr; ++author)
        authors.emplace_back(*author);
    dialog.set_authors(authors);
    if (Glib::RefPtr<Gdk::Pixbuf> logo = Resources::get_icon("orvantello-street.jpg", 0))
        dialog.set_logo(logo);
    // GTK's about dialog leaves the translator credit out when this text comes back untranslated.
    dialog.set_translator_credits(_("translator-credits"));
    dialog.run();
}

void AppWindow::on_help_contents() {
    try {
        Resources::launch_help(get_screen(), std::nullopt);
    } catch (const Glib::Error &err) {
        error_message(printf_text(_("Unable to display help: %s"), err.what().c_str()));
    }
}

void AppWindow::on_help_faq() {
    try {
        show_uri(FAQ_URL);
    } catch (const Glib::Error &err) {
        error_message(printf_text(_("Unable to display FAQ: %s"), err.what().c_str()));
    }
}

// Opens the folder that holds the selected item's master file. The selection is checked again
// here, and a selected source that isn't a MediaSource is passed over silently.
void AppWindow::on_jump_to_file() {
    Page *page = get_current_page();
    if (page == nullptr || page->get_view()->get_selected_count() != 1)
        return;
    auto media = std::dynamic_pointer_cast<MediaSource>(page->get_view()->get_selected_source_at(0));
    if (!media)
        return;
    try {
        show_file_uri(media->get_master_file()->get_parent());
    } catch (const Glib::Error &err) {
        error_message(Resources::jump_to_file_failed(err.what()));
    }
}

void AppWindow::on_select_all() {
    if (auto *page = dynamic_cast<CheckerboardPage *>(get_current_page()))
        page->get_view()->select_all();
}

void AppWindow::on_select_none() {
    if (auto *page = dynamic_cast<CheckerboardPage *>(get_current_page()))
        page->get_view()->unselect_all();
}

// An empty id list loads the whole file; otherwise just the named objects and their children are
// built. After a load error the caller still gets a builder, but can't count on finding its
// objects in it.
Glib::RefPtr<Gtk::Builder> AppWindow::create_builder(const std::string &file_name,
                                                     const std::vector<Glib::ustring> &object_ids) {
    Glib::RefPtr<Gtk::Builder> builder = Gtk::Builder::create();
    const std::string path = Resources::get_ui(file_name)->get_path();
    try {
        if (object_ids.empty())
            builder->add_from_file(path);
        else
            builder->add_from_file(path, object_ids);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to create Gtk.Builder: %s\n", err.what().c_str());
    }
    return builder;
}

// ---------------------------------------------------------------------------
// Dialogs

void AppWindow::error_message(const std::string &message, Gtk::Window *parent) {
    error_message_with_title("Orvantello", message, parent);
}

// Blocks until the user answers. The body is built from title and message and read as Pango
// markup.
void AppWindow::error_message_with_title(const std::string &title, const std::string &message, Gtk::Window *parent) {
    // Without a display (a tool or a test without one) the error still reaches the log.
    if (gdk_display_get_default() == nullptr) {
        LOG_WARNING("%s: %s", title.c_str(), message.c_str());
        return;
    }
    Gtk::MessageDialog dialog(build_alert_body_text(title, message), true, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
    // The title is part of the body; the window carries the product name.
    dialog.set_title("Orvantello");
    run_dialog(dialog, parent);
}

bool AppWindow::negate_affirm_question(const std::string &message, const std::string &negative,
                                       const std::string &affirmative, const std::string &title, Gtk::Window *parent) {
    Gtk::MessageDialog dialog(build_alert_body_text(title, message), true, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE,
                              true);
    dialog.add_button(negative, Gtk::RESPONSE_NO);
    dialog.add_button(affirmative, Gtk::RESPONSE_YES);
    // Closing the dialog gives another response than YES, so it counts as the negative answer.
    return run_dialog(dialog, parent) == Gtk::RESPONSE_YES;
}

// Returns the raw GTK response. Closing the window yields GTK's delete-event response, not CANCEL,
// so callers should go by YES and NO and treat the rest as cancel.
int AppWindow::negate_affirm_cancel_question(const std::string &message, const std::string &negative,
                                             const std::string &affirmative, const std::string &title,
                                             Gtk::Window *parent) {
    Gtk::MessageDialog dialog(build_alert_body_text(title, message), true, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE,
                              true);
    // The window carries the product name, as the program's other questions do.
    dialog.set_title("Orvantello");
    dialog.add_button(negative, Gtk::RESPONSE_NO);
    dialog.add_button(affirmative, Gtk::RESPONSE_YES);
    dialog.add_button(_("_Cancel"), Gtk::RESPONSE_CANCEL);
    return run_dialog(dialog, parent);
}

int AppWindow::affirm_cancel_question(const std::string &message, const std::string &affirmative,
                                      const std::string &title, Gtk::Window *parent) {
    // The message goes in as Pango markup without passing through build_alert_body_text(), so a
    // literal "&" or "<" must arrive escaped.
    Gtk::MessageDialog dialog(message, true, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
    dialog.set_title(title.empty() ? "Orvantello" : title);
    dialog.add_button(affirmative, Gtk::RESPONSE_YES);
    dialog.add_button(_("_Cancel"), Gtk::RESPONSE_CANCEL);
    return run_dialog(dialog, parent);
}

int AppWindow::negate_affirm_all_cancel_question(const std::string &message, const std::string &negative,
                                                 const std::string &affirmative, const std::string &affirmative_all,
                                                 const std::string &title, Gtk::Window *parent) {
    // Markup is off here, unlike in the question above, so the message is shown as written. APPLY
    // stands for the answer "yes to all".
    Gtk::MessageDialog dialog(message, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
    dialog.set_title(title.empty() ? "Orvantello" : title);
    dialog.add_button(negative, Gtk::RESPONSE_NO);
    dialog.add_button(affirmative, Gtk::RESPONSE_YES);
    dialog.add_button(affirmative_all, Gtk::RESPONSE_APPLY);
    dialog.add_button(_("_Cancel"), Gtk::RESPONSE_CANCEL);
    return run_dialog(dialog, parent);
}

void AppWindow::panic(const std::string &msg) {
    // Logged before the dialog, which blocks until it is answered, so the text is recorded
    // whatever happens next.
    LOG_CRITICAL("%s", msg.c_str());
    // GTK belongs to the main thread: a worker's panic is the logged text alone.
    if (is_main_thread() && gdk_display_get_default() != nullptr)
        error_message_with_title("Orvantello", msg, nullptr);
    Application::panic();
}

namespace {

// The library-in-use notice while it is shown, with the events of other windows
// that came meanwhile. Main thread only.
struct LibraryInUseNotice {
    // Kept over several waits, so the notice stays on screen instead of flickering with each call.
    std::unique_ptr<Gtk::MessageDialog> dialog;
    // Owned events, in order of arrival. end_library_in_use() puts them back in the queue and
    // frees them.
    std::vector<GdkEvent *> held;
    // Set by the dialog's response handler and taken by the wait loop.
    std::optional<int> response;
    // Logged in this wait already.
    bool told = false;
};

// Allocated once and not destroyed at exit, so no widget is torn down after GTK has gone. The
// response handler may therefore keep a reference to it.
LibraryInUseNotice &library_in_use_notice() {
    static LibraryInUseNotice *notice = new LibraryInUseNotice();
    return *notice;
}

void tell_library_in_use(LibraryInUseNotice &notice, const Glib::ustring &text) {
    if (notice.told)
        return;
    notice.told = true;
    LOG_WARNING("%s", text.c_str());
}

// An event may belong to a child GDK window, such as a button's, so the top-level windows are
// compared. Events without a window don't match and are held back.
bool is_event_of(const GdkEvent *event, Gtk::Window &window) {
    Glib::RefPtr<Gdk::Window> own = window.get_window();
    return own && event->any.window != nullptr && gdk_window_get_toplevel(event->any.window) == own->gobj();
}

} // namespace

// Waits up to wait_ms and says what to do next. The caller is expected to call it again while it
// gets WAITING; the dialog then stays up from one call to the next. Once the library is free,
// end_library_in_use() takes the notice down.
AppWindow::LibraryInUse AppWindow::wait_on_library_in_use(int wait_ms) {
    const Glib::ustring primary = _("The photo library is in use by another program.");
    const Glib::ustring secondary =
        _("Orvantello goes on by itself as soon as the other program lets the library go. Close that program, or "
          "quit Orvantello.");
    LibraryInUseNotice &notice = library_in_use_notice();
    // Off the main thread, or without a display, no dialog is possible: the call just sleeps, so
    // 250 ms becomes 250000 microseconds. On the main thread the notice is at least logged.
    if (!is_main_thread() || gdk_display_get_default() == nullptr) {
        if (is_main_thread())
            tell_library_in_use(notice, primary + " " + secondary);
        g_usleep(static_cast<gulong>(wait_ms) * 1000);
        return LibraryInUse::WAITING;
    }

    if (!notice.dialog) {
        tell_library_in_use(notice, primary + " " + secondary);
        notice.dialog = std::make_unique<Gtk::MessageDialog>(primary, false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE);
        Gtk::MessageDialog &dialog = *notice.dialog;
        dialog.set_secondary_text(secondary);
        dialog.set_title("Orvantello");
        dialog.add_button(_("_Quit"), Gtk::RESPONSE_CLOSE);
        dialog.add_button(_("_Retry"), Gtk::RESPONSE_OK);
        dialog.set_default_response(Gtk::RESPONSE_OK);
        if (AppWindow *window = get_instance())
            dialog.set_transient_for(*window);
        // Its own grab, over that of a modal dialog the wait may have come from.
        dialog.set_modal(true);
        // Only records the answer. The loop below reads it, since no gtk_dialog_run() is waiting
        // for it.
        dialog.signal_response().connect([&notice](int response) { notice.response = response; });
        // Closed by the window manager: the response is given, the window kept.
        dialog.signal_delete_event().connect([](GdkEventAny *) { return true; });
        dialog.show();
    }

    // Only the notice's own events are handled; the program's main loop does not
    // run, so none of its sources is dispatched.
    const gint64 until = g_get_monotonic_time() + static_cast<gint64>(wait_ms) * 1000;
    // The body runs at least once, so events are handled even with a wait of 0.
    do {
        while (GdkEvent *event = gdk_event_get()) {
            if (notice.dialog && is_event_of(event, *notice.dialog)) {
                gtk_main_do_event(event);
                gdk_event_free(event);
            } else {
                // Not freed and not dispatched: a click meant for another window is kept until the
                // wait is over, because its handler could reach for the library that is still in
                // use.
                notice.held.push_back(event);
            }
        }
        // Repainting normally comes from the main loop, which isn't running, so the notice is
        // redrawn by hand.
        if (notice.dialog && notice.dialog->get_window())
            gdk_window_process_updates(notice.dialog->get_window()->gobj(), TRUE);
        gdk_flush();
        if (notice.response)
            break;
        // Sleeps 10 ms between passes, so a 250 ms wait makes about 25 of them instead of
        // spinning.
        g_usleep(10000);
    } while (g_get_monotonic_time() < until);

    const std::optional<int> response = notice.response;
    // Taken out so that the next call doesn't act on an old answer.
    notice.response.reset();
    if (!response)
        return LibraryInUse::WAITING;
    // Quit leaves the notice and the held events as they are. Another response, including closing
    // the notice, counts as a retry.
    if (*response == Gtk::RESPONSE_CLOSE)
        return LibraryInUse::QUIT;
    // The notice goes before the retry. If the library is still in use, the next wait logs it and
    // builds the dialog afresh.
    end_library_in_use();
    return LibraryInUse::RETRY;
}

// Ends the wait and may be called when none was running, as there is then nothing to clear. On
// other threads it does nothing, because the notice belongs to the main thread.
void AppWindow::end_library_in_use() {
    if (!is_main_thread())
        return;
    LibraryInUseNotice &notice = library_in_use_notice();
    notice.told = false;
    notice.response.reset();
    notice.dialog.reset();
    for (GdkEvent *event : notice.held) {
        // gdk_event_put() queues a copy, so the held event is still ours to free. Going through
        // the list from the front keeps the events in their original order.
        gdk_event_put(event);
        gdk_event_free(event);
    }
    notice.held.clear();
}

// Treats a database error as fatal: the error text is added to the message and goes through
// panic(), so it is logged even where no dialog can be shown.
void AppWindow::database_error(const DatabaseError &err) {
    panic(
        printf_text(_("A fatal error occurred when accessing Orvantello's library.  Orvantello cannot continue.\n\n%s"),
                    err.what().c_str()));
}
