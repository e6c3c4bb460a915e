// The top-level windows: PageWindow holds the page it shows and hands it key,
// focus and configure events first; FullscreenWindow shows one page full screen on
// the monitor of the application window; AppWindow is the one main window (the
// library window or the single-file viewer) with the common actions, the undo and
// redo stacks and the dialogs every subsystem uses.
#pragma once

#include <giomm/file.h>
#include <gtkmm/actiongroup.h>
#include <gtkmm/builder.h>
#include <gtkmm/uimanager.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "Dimensions.h"

class CommandManager;
class DatabaseError;
class FullscreenWindow;
class Page;

class PageWindow : public Gtk::Window {
public:
    ~PageWindow() override;

    Page *get_current_page() const { return current_page_; }
    virtual void set_current_page(Page *page);
    virtual void clear_current_page();
    // Called with the old and the new page (either may be none) after a change.
    virtual void switched_pages(Page *old_page, Page *new_page);

    // A nestable busy pointer around long operations on the main thread.
    void set_busy_cursor();
    void set_normal_cursor();
    int get_busy_counter() const { return busy_counter_; }

protected:
    PageWindow();

    bool on_key_press_event(GdkEventKey *event) override;
    bool on_key_release_event(GdkEventKey *event) override;
    bool on_focus_in_event(GdkEventFocus *event) override;
    bool on_focus_out_event(GdkEventFocus *event) override;
    bool on_configure_event(GdkEventConfigure *event) override;

private:
    // The focused text entry's own handling of a key event: true when it took it.
    bool offer_to_focused_entry(GdkEventKey *event, const char *signal_name);

    Page *current_page_ = nullptr;
    int busy_counter_ = 0;
};

class FullscreenWindow : public PageWindow {
public:
    // Shows page full screen on the monitor of the application window; only
    // AppWindow::go_fullscreen() makes one.
    explicit FullscreenWindow(Page *page);
    ~FullscreenWindow() override;

    bool is_switched_to() const { return switched_to_; }
    // Gives the page up: it stops hiding the pointer and is told it is switched
    // from. Runs once, when the window goes away.
    void release_page();

protected:
    bool on_configure_event(GdkEventConfigure *event) override;
    bool on_key_press_event(GdkEventKey *event) override;
    bool on_delete_event(GdkEventAny *event) override;

private:
    void on_leave_fullscreen();

    Glib::RefPtr<Gtk::UIManager> ui_;
    bool switched_to_ = false;
    bool released_ = false;
};

class AppWindow : public PageWindow {
public:
    // Which window-state setting the window reads and keeps.
    enum class Kind { LIBRARY, DIRECT };

    ~AppWindow() override;

    // The main window, or none before it exists.
    static AppWindow *get_instance();
    static bool has_instance() { return get_instance() != nullptr; }
    static FullscreenWindow *get_fullscreen();
    static std::shared_ptr<CommandManager> get_command_manager();

    // Dialogs. The parent is the given window, else the main window, else none.
    static void error_message(const std::string &message, Gtk::Window *parent = nullptr);
    static void error_message_with_title(const std::string &title, const std::string &message,
                                         Gtk::Window *parent = nullptr);
    static bool negate_affirm_question(const std::string &message, const std::string &negative,
                                       const std::string &affirmative, const std::string &title = "",
                                       Gtk::Window *parent = nullptr);
    static int negate_affirm_cancel_question(const std::string &message, const std::string &negative,
                                             const std::string &affirmative, const std::string &title = "",
                                             Gtk::Window *parent = nullptr);
    // The message is markup: callers escape what they interpolate.
    static int affirm_cancel_question(const std::string &message, const std::string &affirmative,
                                      const std::string &title = "", Gtk::Window *parent = nullptr);
    // The message is plain text.
    static int negate_affirm_all_cancel_question(const std::string &message, const std::string &negative,
                                                 const std::string &affirmative, const std::string &affirmative_all,
                                                 const std::string &title = "", Gtk::Window *parent = nullptr);

    // Logs the message at the critical level, shows it (on the main thread only:
    // GTK may not be used elsewhere) and ends the program with status 1.
    [[noreturn]] static void panic(const std::string &msg);
    // The exit for a catalogue error that the caller cannot handle: panics with
    // the fatal library-access text and the error's message.
    [[noreturn]] static void database_error(const DatabaseError &err);

    // The notice that another program holds the photo library, for a catalogue
    // statement of the main thread that waits for it. The first call logs it and
    // shows it (Retry and Quit, over the main window when there is one); each
    // call handles the notice's own input for about wait_ms and gives what the
    // user answered. Nothing else of the program runs meanwhile: the events of
    // every other window are held and handed back when the notice goes, so no
    // handler of the program can come in while the statement waits. Retry takes
    // the notice away. Without a display or off the main thread the call only
    // logs (once) and sleeps.
    enum class LibraryInUse { WAITING, RETRY, QUIT };
    static LibraryInUse wait_on_library_in_use(int wait_ms);
    // Takes the notice away, when it is shown, and hands the held events back.
    static void end_library_in_use();

    // A builder loaded from the UI file of that name (a failure is logged; the
    // builder holds what loaded); with object ids, only those objects and their
    // children are made, not every window the file defines.
    static Glib::RefPtr<Gtk::Builder> create_builder(const std::string &file_name,
                                                     const std::vector<Glib::ustring> &object_ids = {});

    virtual void on_fullscreen() = 0;
    virtual std::string get_app_role() = 0;
    // The default ends the main loop.
    virtual void on_quit();
    virtual void replace_common_placeholders(const Glib::RefPtr<Gtk::UIManager> &ui);
    virtual void update_common_action_availability(Page *old_page, Page *new_page);
    virtual void update_common_actions(Page *page, int selected_count, int count);

    Glib::RefPtr<Gtk::UIManager> get_ui() const { return ui_; }
    const std::vector<Glib::RefPtr<Gtk::ActionGroup>> &get_common_action_groups() const {
        return common_action_groups_;
    }
    Glib::RefPtr<Gtk::Action> get_common_action(const std::string &name) const;
    void set_common_action_sensitive(const std::string &name, bool sensitive);
    void set_common_action_important(const std::string &name, bool important);
    void set_common_action_visible(const std::string &name, bool visible);
    void decorate_undo_action();
    void decorate_redo_action();

    void go_fullscreen(Page *page);
    void end_fullscreen();
    // Throw GTK's error when the desktop cannot show it.
    void show_uri(const std::string &url);
    void show_file_uri(const Glib::RefPtr<Gio::File> &file);

    void on_about();
    void on_help_contents();
    void on_help_faq();
    void on_jump_to_file();
    void on_select_all();
    void on_select_none();

    bool is_maximized() const { return maximized_; }
    const Dimensions &get_dimensions() const { return dimensions_; }

    void switched_pages(Page *old_page, Page *new_page) override;

protected:
    // The second phase: every window is made through create(), which runs init()
    // once the object is complete.
    explicit AppWindow(Kind kind);
    void init();

    template <class T, class... Args> static T *create(Args &&...args) {
        T *window = new T(std::forward<Args>(args)...);
        window->init();
        return window;
    }

    // The common action groups; the default holds the common actions alone.
    virtual std::vector<Glib::RefPtr<Gtk::ActionGroup>> create_common_action_groups();

    bool on_configure_event(GdkEventConfigure *event) override;
    bool on_delete_event(GdkEventAny *event) override;

    Glib::RefPtr<Gtk::UIManager> ui_;
    std::vector<Glib::RefPtr<Gtk::ActionGroup>> common_action_groups_;
    bool maximized_ = false;
    Dimensions dimensions_;
    int position_x_ = 0, position_y_ = 0;

private:
    void on_update_common_actions();
    void decorate_command_manager_action(const std::string &name, const std::string &prefix, bool undo);

    Kind kind_;
    Glib::RefPtr<Gtk::ActionGroup> common_action_group_;
    std::vector<sigc::connection> view_connections_;
};
