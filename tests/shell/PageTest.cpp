// The windows and the page framework on real windows, with in-process events.
#include "support/TestPaths.h"
#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/main.h>
#include <gtkmm/stock.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "CommandManager.h"
#include "Page.h"
#include "Resources.h"
#include "SearchFilter.h"
#include "core/DataView.h"
#include "core/SourceTestDoubles.h"
#include "core/ViewCollection.h"
#include "plugins/Plugins.h"
#include "slideshow/Slideshow.h"
#include "slideshow/TransitionEffects.h"
#include "support/TestAppWindow.h"
#include "support/TestSearchFilter.h"
#include "support/TestSupport.h"

using orvtest::TestAppWindow;

namespace {

// A page that records its hooks; its modifier state is the test's.
class RecordingPage : public Page {
public:
    // The default name shows up in the warning "Page recording: Unable to locate action Nothing"
    // that ActionLookupOrderAndInjections matches, so the two must change together.
    explicit RecordingPage(const std::string &name = "recording") : Page(name) {}

    // Hook names in the order the hooks ran. Tests compare the whole list or count one name in it,
    // and clear it to start a new phase.
    std::vector<std::string> calls;
    // Kept apart from `calls`, so that action updates do not disturb a test that compares the
    // exact list of hooks.
    int update_actions_count = 0;
    // What get_modifiers() hands to the page. A test changes it between two key events to play the
    // moment at which the pointer state catches up.
    Gdk::ModifierType modifiers = Gdk::ModifierType(0);
    Gdk::Rectangle finished_rect;
    bool accept_keys = false;

    void record(const std::string &call) { calls.push_back(call); }
    int count(const std::string &call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

protected:
    // "PageThing" exists on the page alone, while "CommonQuit" shares its name with a common
    // action, so a test can tell which of the two a lookup reached. The callbacks capture `this`
    // and may run only while the page lives.
    std::vector<ActionEntry> init_collect_action_entries() override {
        return {{"PageThing", "gtk-open", "_Thing", "", "A thing", [this] { record("thing"); }},
                {"CommonQuit", "gtk-quit", "Page's _Quit", "", "", [this] { record("page-quit"); }}};
    }
    // The group's path must match the popup that SetUp writes into test-page.ui. That popup is
    // empty there, so what it holds comes from these items. "OtherThing" is the item's name in the
    // path and "CommonAbout" the action behind it, so the widget is found at
    // /PagePopup/OtherThing.
    std::vector<std::shared_ptr<InjectionGroup>> init_collect_injection_groups() override {
        auto group = InjectionGroup::create("/PagePopup");
        group->add_menu_item("PageThing");
        group->add_separator();
        group->add_menu_item("OtherThing", "CommonAbout");
        return {group};
    }
    void init_collect_ui_filenames(std::vector<std::string> &names) override { names.push_back("test-page.ui"); }
    void update_actions(int, int) override { ++update_actions_count; }
    // Replaces the real pointer state, so key handling can be tested without a key being held
    // down.
    Gdk::ModifierType get_modifiers() const override { return modifiers; }
    // The true comes back from notify_app_key_pressed, which lets a test tell a Control press that
    // was acted on from one that was ignored.
    bool on_ctrl_pressed(GdkEventKey *) override {
        record("ctrl-pressed");
        return true;
    }
    bool on_ctrl_released(GdkEventKey *) override {
        record("ctrl-released");
        return true;
    }
    bool on_app_key_pressed(GdkEventKey *) override {
        record("key");
        return accept_keys;
    }
    void on_move_start(const Gdk::Rectangle &) override { record("move-start"); }
    void on_resize_start(const Gdk::Rectangle &) override { record("resize-start"); }
    void on_move_finished(const Gdk::Rectangle &rect) override {
        record("move-finished");
        finished_rect = rect;
    }
    void on_resize_finished(const Gdk::Rectangle &) override { record("resize-finished"); }
    // The base class runs first, so a recorded call means its part is already done.
    void switched_to() override {
        Page::switched_to();
        record("switched-to");
    }
    void switching_from() override {
        Page::switching_from();
        record("switching-from");
    }
};

// A checkerboard page with a search filter of its own, for the cases where common actions depend
// on the number of items and on the selection.
class GridPage : public CheckerboardPage {
public:
    GridPage() : CheckerboardPage("grid") {}
    std::shared_ptr<SearchViewFilter> get_search_view_filter() override { return filter; }
    std::shared_ptr<SearchViewFilter> filter = orvtest::TestSearchFilter::create();
};

// Gives each case its own program folder, the initialised subsystems and one application window.
// The fixture owns the pages; the cases work with plain pointers to them.
class ShellPageTest : public testing::Test {
protected:
    // The order matters: the display comes before GTK, the folder's files before AppDirs and
    // Resources, which look for them, and the window last. An ASSERT inside a called function only
    // leaves that function, hence the ASSERT_NO_FATAL_FAILURE around the display's start.
    void SetUp() override {
        // The pointer and key tests move the real pointer and press real keys.
        ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        // The program folder holds the build's icons and the test's UI files.
        dir_ = orvtest::make_temp_dir("program");
        // The icons can be a link to the build, but ui/ has to be a real folder, because a
        // test-only file is written into it and must not land in the build.
        ASSERT_EQ(symlink(ORVANTELLO_BUILD_DIR "/icons", (dir_ + "/icons").c_str()), 0);
        g_mkdir_with_parents((dir_ + "/ui").c_str(), 0755);
        orvtest::write_file(dir_ + "/ui/test-page.ui", "<ui><popup name=\"PagePopup\"/></ui>");
        orvtest::write_file(dir_ + "/ui/fullscreen.ui", orvtest::read_file(ORVANTELLO_BUILD_DIR "/ui/fullscreen.ui"));
        // No file "prog" is created. Only the path is passed on, to mark the folder that holds
        // icons/ and ui/.
        AppDirs::init((dir_ + "/prog").c_str());
        Resources::init();
        plugins::init();
        slideshow::init();
        window_.reset(TestAppWindow::create());
    }
    // Takes things down in the reverse order of SetUp: pages, window, slideshow, plugins. As the
    // pages go first, a case that made one current clears it from the window before it ends.
    void TearDown() override {
        pages_.clear();
        window_.reset();
        slideshow::terminate();
        plugins::terminate();
    }

    // The fixture takes ownership and the returned pointer stays valid until TearDown. Growing the
    // vector moves the unique_ptrs, not the pages they point to.
    template <class T, class... Args> T *make_page(Args &&...args) {
        T *page = Page::create<T>(std::forward<Args>(args)...);
        pages_.emplace_back(page);
        return page;
    }

    // Every other field is zero, including `window`. Cases that send the event through
    // gtk_widget_event set the window themselves; those that call the page's notify methods leave
    // it null.
    static GdkEventKey key_event(guint keyval, GdkEventType type = GDK_KEY_PRESS) {
        GdkEventKey event{};
        event.type = type;
        event.keyval = keyval;
        return event;
    }

    std::string dir_;
    std::unique_ptr<TestAppWindow> window_;
    std::vector<std::unique_ptr<Page>> pages_;
};

} // namespace

TEST_F(ShellPageTest, UndoAndRedoReadThePrefixAloneWithEmptyStacks) {
    ASSERT_TRUE(AppWindow::get_command_manager());
    // The undo history is limited to 20 steps; a change of that default has to be made here too.
    EXPECT_EQ(AppWindow::get_command_manager()->get_depth(), 20);
    for (const char *name : {"CommonUndo", "CommonRedo"}) {
        Glib::RefPtr<Gtk::Action> action = window_->get_common_action(name);
        ASSERT_TRUE(action) << name;
        EXPECT_FALSE(action->get_sensitive()) << name;
        EXPECT_EQ(action->property_tooltip().get_value(), "");
    }
    // With nothing to undo or redo the label is the bare verb, with no command name after it.
    EXPECT_EQ(window_->get_common_action("CommonUndo")->property_label().get_value(), "_Undo");
    EXPECT_EQ(window_->get_common_action("CommonRedo")->property_label().get_value(), "_Redo");
    // The capture has to exist before the lookup, or the warning would be missed. An unknown name
    // gives an empty reference and a warning, not a crash.
    orvtest::LogCapture log;
    EXPECT_FALSE(window_->get_common_action("NoSuchAction"));
    EXPECT_TRUE(log.contains("No common action found: NoSuchAction", G_LOG_LEVEL_WARNING));
}

TEST_F(ShellPageTest, SelectionBoundCommonActions) {
    // This page has no items, so all three selection actions are off.
    RecordingPage *plain = make_page<RecordingPage>();
    window_->set_current_page(plain);
    EXPECT_FALSE(window_->get_common_action("CommonSelectAll")->get_sensitive());
    EXPECT_FALSE(window_->get_common_action("CommonSelectNone")->get_sensitive());
    EXPECT_FALSE(window_->get_common_action("CommonJumpToFile")->get_sensitive());

    GridPage *grid = make_page<GridPage>();
    window_->set_current_page(grid);
    // On an empty grid Select All has nothing to act on and is off, while Select None is on
    // although nothing is selected.
    EXPECT_FALSE(window_->get_common_action("CommonSelectAll")->get_sensitive());
    EXPECT_TRUE(window_->get_common_action("CommonSelectNone")->get_sensitive());

    // A full grid: Select All on; Show in File Manager follows the selection.
    DataObjectList views;
    for (int i = 1; i <= 3; ++i)
        views.push_back(DataView::create(srctest::make_source(i)));
    grid->get_view()->add_many(views);
    EXPECT_TRUE(window_->get_common_action("CommonSelectAll")->get_sensitive());
    window_->get_common_action("CommonSelectAll")->activate();
    EXPECT_EQ(grid->get_view()->get_selected_count(), 3);
    // Three selected items are too many for Show in File Manager, which stays off.
    EXPECT_FALSE(window_->get_common_action("CommonJumpToFile")->get_sensitive());
    window_->get_common_action("CommonSelectNone")->activate();
    EXPECT_EQ(grid->get_view()->get_selected_count(), 0);
    // The real selection is empty at this point. The counts are passed in by hand, 1 selected of
    // 3, and the action turns on, so the method goes by its arguments and not by the view.
    window_->update_common_actions(grid, 1, 3);
    EXPECT_TRUE(window_->get_common_action("CommonJumpToFile")->get_sensitive());
    window_->clear_current_page();
}

TEST_F(ShellPageTest, BusyCursorBracketsNest) {
    window_->show();
    // A cursor can only be read from a GDK window, and there is none until the widget is realized.
    ASSERT_TRUE(orvtest::pump_until([&] { return window_->get_window() && window_->get_window()->is_viewable(); }));
    // GDK_X_CURSOR stands for "no cursor set", a value that none of the checks below expects.
    auto cursor_type = [&] {
        GdkCursor *cursor = gdk_window_get_cursor(window_->get_window()->gobj());
        return cursor != nullptr ? gdk_cursor_get_cursor_type(cursor) : GDK_X_CURSOR;
    };
    // Two busy calls take the counter to 2. The first normal call leaves 1 and the watch stays;
    // the second leaves 0 and the arrow returns.
    window_->set_busy_cursor();
    window_->set_busy_cursor();
    EXPECT_EQ(cursor_type(), GDK_WATCH);
    window_->set_normal_cursor();
    EXPECT_EQ(cursor_type(), GDK_WATCH);
    window_->set_normal_cursor();
    EXPECT_EQ(cursor_type(), GDK_LEFT_PTR);
    // One call too many: the counter stays at 0 instead of going to -1, which would make the next
    // busy call count up to 0 and show no watch.
    window_->set_normal_cursor();
    EXPECT_EQ(window_->get_busy_counter(), 0);
    EXPECT_EQ(cursor_type(), GDK_LEFT_PTR);
}

TEST_F(ShellPageTest, FocusedEntrySeesKeysFirst) {
    RecordingPage *page = make_page<RecordingPage>();
    window_->set_current_page(page);
    Gtk::Entry entry;
    window_->add(entry);
    window_->show_all();
    entry.grab_focus();
    ASSERT_EQ(window_->get_focus(), &entry);
    bool entry_takes_it = true;
    // The `false` connects the handler ahead of the entry's own, so its result decides whether the
    // key counts as taken. It captures the flag by reference, and the flag is flipped between the
    // two sends.
    entry.signal_key_press_event().connect([&](GdkEventKey *) { return entry_takes_it; }, false);

    GdkEventKey event = key_event(GDK_KEY_F5);
    event.window = window_->get_window()->gobj();
    // The event is delivered inside this call, with no main loop involved, so the count can be
    // checked on the next line.
    gtk_widget_event(GTK_WIDGET(window_->gobj()), reinterpret_cast<GdkEvent *>(&event));
    EXPECT_EQ(page->count("key"), 0);
    entry_takes_it = false;
    gtk_widget_event(GTK_WIDGET(window_->gobj()), reinterpret_cast<GdkEvent *>(&event));
    EXPECT_EQ(page->count("key"), 1);
    // The entry is a local of this case, so it is taken out of the window before it goes out of
    // scope.
    window_->remove();
    window_->clear_current_page();
}

TEST_F(ShellPageTest, SamePageSetTwice) {
    RecordingPage *page = make_page<RecordingPage>();
    window_->set_current_page(page);
    EXPECT_EQ(page->get_container(), window_.get());
    window_->set_current_page(page);
    // Setting the same page again is still reported as a switch, from the page to itself. Leaving
    // and entering must not end with the page's container cleared.
    ASSERT_EQ(window_->switches.size(), 2u);
    EXPECT_EQ(window_->switches[1], std::make_pair(static_cast<Page *>(page), static_cast<Page *>(page)));
    EXPECT_EQ(page->get_container(), window_.get());
    EXPECT_EQ(window_->get_current_page(), page);
    window_->clear_current_page();
    EXPECT_EQ(page->get_container(), nullptr);
}

TEST_F(ShellPageTest, FullScreenAndBack) {
    RecordingPage *page = make_page<RecordingPage>();
    window_->set_current_page(page);
    window_->add(*page);
    window_->show_all();
    window_->on_fullscreen();
    FullscreenWindow *fullscreen = AppWindow::get_fullscreen();
    ASSERT_NE(fullscreen, nullptr);
    EXPECT_EQ(fullscreen->get_current_page(), page);
    EXPECT_FALSE(window_->get_visible());
    // The page widget itself moves into the full-screen window; it is not a copy.
    EXPECT_EQ(page->get_parent(), fullscreen);
    // A second call presents the same window.
    window_->go_fullscreen(page);
    EXPECT_EQ(AppWindow::get_fullscreen(), fullscreen);

    // Only the first configure tells the page it became current.
    GdkEventConfigure configure{};
    configure.type = GDK_CONFIGURE;
    configure.width = 100;
    configure.height = 100;
    gtk_widget_event(GTK_WIDGET(fullscreen->gobj()), reinterpret_cast<GdkEvent *>(&configure));
    configure.width = 200;
    gtk_widget_event(GTK_WIDGET(fullscreen->gobj()), reinterpret_cast<GdkEvent *>(&configure));
    // The count covers the whole case so far, so making the page current in the main window did
    // not call the hook either.
    EXPECT_EQ(page->count("switched-to"), 1);

    // Escape ends full screen within the call: the static pointer is already null and the main
    // window visible when it returns.
    GdkEventKey escape = key_event(GDK_KEY_Escape);
    escape.window = fullscreen->get_window()->gobj();
    gtk_widget_event(GTK_WIDGET(fullscreen->gobj()), reinterpret_cast<GdkEvent *>(&escape));
    EXPECT_EQ(AppWindow::get_fullscreen(), nullptr);
    EXPECT_TRUE(window_->get_visible());
    EXPECT_EQ(page->count("switching-from"), 1);
    // Lets the main loop finish what closing left behind before a second full-screen window is
    // opened.
    orvtest::pump_pending();

    // A window-manager close of the full-screen window quits.
    window_->on_fullscreen();
    // Fetched again, because the earlier pointer belongs to the window that was closed.
    fullscreen = AppWindow::get_fullscreen();
    ASSERT_NE(fullscreen, nullptr);
    GdkEventAny close{};
    close.type = GDK_DELETE;
    close.window = fullscreen->get_window()->gobj();
    gtk_widget_event(GTK_WIDGET(fullscreen->gobj()), reinterpret_cast<GdkEvent *>(&close));
    EXPECT_EQ(AppWindow::get_fullscreen(), nullptr);
    // Still 0 after Escape, so this single count comes from the delete event: Escape goes back to
    // the main window, a close ends the program.
    EXPECT_EQ(window_->quit_count, 1);
    orvtest::pump_pending();
    // Ending full screen without one does nothing.
    window_->end_fullscreen();
    window_->remove();
    window_->clear_current_page();
}

TEST_F(ShellPageTest, ActionLookupOrderAndInjections) {
    RecordingPage *page = make_page<RecordingPage>();
    // The page's own action first.
    page->activate_action("CommonQuit");
    EXPECT_EQ(page->count("page-quit"), 1);
    // The page's handler ran in place of the application's quit, although both actions have the
    // same name.
    EXPECT_EQ(window_->quit_count, 0);
    // Inside the UI manager the common group, inserted last, is searched first.
    Glib::RefPtr<Gtk::Action> from_ui = page->get_ui_manager()->get_action("/PagePopup/PageThing");
    ASSERT_TRUE(from_ui);
    EXPECT_EQ(from_ui->get_name(), "PageThing");
    EXPECT_TRUE(page->get_ui_manager()->get_widget("/PagePopup/OtherThing"));
    bool found_quit_in_common_first = false;
    // The page's own group also holds a "CommonQuit", so only the first match counts. Without the
    // break the loop would run on and could overwrite the answer.
    for (const auto &group : page->get_ui_manager()->get_action_groups()) {
        if (group->get_action("CommonQuit")) {
            found_quit_in_common_first = group->get_name() == "AppWindowGlobalActionGroup";
            break;
        }
    }
    EXPECT_TRUE(found_quit_in_common_first);

    page->set_action_visible("PageThing", false);
    // Hiding an action also turns off its sensitivity, and showing it turns that back on.
    EXPECT_FALSE(page->get_action("PageThing")->get_sensitive());
    page->set_action_visible("PageThing", true);
    EXPECT_TRUE(page->get_action("PageThing")->get_sensitive());
    // An empty optional leaves that detail alone: the label is still "_Thing", and only the
    // sensitivity changes.
    page->set_action_details("PageThing", std::nullopt, std::nullopt, false);
    EXPECT_EQ(page->get_action("PageThing")->property_label().get_value(), "_Thing");
    EXPECT_FALSE(page->get_action("PageThing")->get_sensitive());

    orvtest::LogCapture log;
    EXPECT_FALSE(page->get_action("Nothing"));
    EXPECT_TRUE(log.contains("Page recording: Unable to locate action Nothing", G_LOG_LEVEL_WARNING));
}

TEST_F(ShellPageTest, ViewChangesCoalesceIntoOneUpdate) {
    RecordingPage *page = make_page<RecordingPage>();
    window_->add(*page);
    window_->show_all();
    // Realizing the page brings the first update, which the count of 1 below pins down.
    ASSERT_TRUE(orvtest::pump_until([&] { return page->get_realized(); }));
    const int initial = page->update_actions_count;
    EXPECT_EQ(initial, 1);
    for (int i = 1; i <= 10; ++i)
        page->get_view()->add_many({DataView::create(srctest::make_source(i))});
    // Ten separate additions were made without the main loop running. One pass now yields a single
    // update, so the count goes from 1 to 2 and not to 11.
    orvtest::pump_pending();
    EXPECT_EQ(page->update_actions_count, initial + 1);
    window_->remove();
}

TEST_F(ShellPageTest, DestroyedPageRunsNoHooks) {
    RecordingPage *page = make_page<RecordingPage>();
    uint64_t now = 1000;
    // With a clock of its own the case decides when the page's waiting time is over, whatever the
    // speed of the machine.
    page->set_time_source([&] { return now; });
    page->set_cursor_hide_time(10);
    GdkEventConfigure configure{};
    configure.type = GDK_CONFIGURE;
    configure.x = 5;
    configure.width = 50;
    configure.height = 50;
    // This and the next two calls leave work pending: an open configure burst, an action update
    // and the hiding of the cursor.
    page->notify_configure_event(&configure);
    page->get_view()->add_many({DataView::create(srctest::make_source(1))});
    page->start_cursor_hiding();
    // Destroying twice must be harmless, and the first call has to cancel the pending work.
    page->destroy_page();
    page->destroy_page();
    EXPECT_TRUE(page->is_destroyed());
    // Moves the clock well past the quiet spell, so a timer that outlived the page would report
    // its finish during the 120 ms that follow.
    now += 1000;
    orvtest::pump_for(std::chrono::milliseconds(120));
    EXPECT_EQ(page->count("move-finished"), 0);
    EXPECT_EQ(page->count("resize-finished"), 0);
    EXPECT_FALSE(page->is_cursor_hidden());
}

TEST_F(ShellPageTest, ModifierKeysFollowThePointerState) {
    RecordingPage *page = make_page<RecordingPage>();
    GdkEventKey ctrl = key_event(GDK_KEY_Control_L);
    // Pressed before the pointer state shows it: nothing.
    EXPECT_FALSE(page->notify_app_key_pressed(&ctrl));
    EXPECT_EQ(page->count("ctrl-pressed"), 0);
    // Now the pointer state agrees and the press is taken. The same event again returns false, as
    // Control is already known to be down, so key repeat calls the hook once.
    page->modifiers = Gdk::CONTROL_MASK;
    EXPECT_TRUE(page->notify_app_key_pressed(&ctrl));
    EXPECT_FALSE(page->notify_app_key_pressed(&ctrl));
    EXPECT_EQ(page->count("ctrl-pressed"), 1);
    EXPECT_TRUE(page->get_ctrl_pressed());
    // The release mirrors this: with the mask gone the first release is taken and the second
    // ignored.
    page->modifiers = Gdk::ModifierType(0);
    GdkEventKey release = key_event(GDK_KEY_Control_L, GDK_KEY_RELEASE);
    EXPECT_TRUE(page->notify_app_key_released(&release));
    EXPECT_FALSE(page->notify_app_key_released(&release));
    EXPECT_EQ(page->count("ctrl-released"), 1);
    // A key without a name is an ordinary key.
    GdkEventKey unnamed = key_event(0xffffff);
    page->notify_app_key_pressed(&unnamed);
    // The count of 1 also shows that none of the Control events before reached the ordinary key
    // hook.
    EXPECT_EQ(page->count("key"), 1);
}

TEST_F(ShellPageTest, ConfigureBurstsEndAfterAQuietSpell) {
    RecordingPage *page = make_page<RecordingPage>();
    uint64_t now = 10000;
    page->set_time_source([&] { return now; });
    GdkEventConfigure configure{};
    configure.type = GDK_CONFIGURE;
    configure.x = 10;
    configure.y = 10;
    configure.width = 300;
    configure.height = 200;
    // The first event starts a move and a resize (the stored rectangle is zero).
    page->notify_configure_event(&configure);
    EXPECT_EQ(page->calls, (std::vector<std::string>{"move-start", "resize-start"}));
    // A later event of the same burst starts nothing new, but the quiet spell is counted from the
    // last event.
    configure.x = 20;
    page->notify_configure_event(&configure);
    orvtest::pump_for(std::chrono::milliseconds(70));
    // The last event came at 10000. At 10399 the burst is still open, and one more step, to 10400,
    // closes it. The pumps give the page's timer real time to run, while the verdict depends on
    // `now` alone.
    now += 399;
    orvtest::pump_for(std::chrono::milliseconds(70));
    EXPECT_EQ(page->count("move-finished"), 0);
    now += 1;
    ASSERT_TRUE(orvtest::pump_until([&] { return page->count("move-finished") == 1; }));
    EXPECT_EQ(page->count("resize-finished"), 1);

    // A burst of pure moves reports only the move, with the page's allocation.
    page->calls.clear();
    // Only x changes, from 20 to 30 and then 40. Width and height equal the stored ones, so no
    // resize starts or finishes.
    configure.x = 30;
    page->notify_configure_event(&configure);
    configure.x = 40;
    page->notify_configure_event(&configure);
    now += 450;
    ASSERT_TRUE(orvtest::pump_until([&] { return page->count("move-finished") == 1; }));
    EXPECT_EQ(page->count("resize-finished"), 0);
    EXPECT_EQ(page->count("resize-start"), 0);
    EXPECT_EQ(page->finished_rect.get_width(), page->get_allocation().get_width());
}

TEST_F(ShellPageTest, CursorHidingAndDragSource) {
    RecordingPage *page = make_page<RecordingPage>();
    Gtk::Window holder;
    Gtk::DrawingArea area;
    holder.add(area);
    // The page listens on a widget outside itself, here in another window.
    page->set_event_source(area);
    holder.show_all();
    // A delay of 0 never hides.
    page->start_cursor_hiding();
    orvtest::pump_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(page->is_cursor_hidden());
    page->set_cursor_hide_time(20);
    // While suspended, three times the delay passes without hiding. Restoring starts the wait
    // again.
    page->suspend_cursor_hiding();
    orvtest::pump_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(page->is_cursor_hidden());
    page->restore_cursor_hiding();
    EXPECT_TRUE(orvtest::pump_until([&] { return page->is_cursor_hidden(); }));

    // Button 8 is not the page's: it propagates.
    GdkEventButton button{};
    button.type = GDK_BUTTON_PRESS;
    button.button = 8;
    button.window = area.get_window()->gobj();
    EXPECT_FALSE(area.event(reinterpret_cast<GdkEvent *>(&button)));

    int begins = 0;
    page->signal_page_drag_begin().connect([&](const Glib::RefPtr<Gdk::DragContext> &) { ++begins; });
    std::vector<Gtk::TargetEntry> targets = {Gtk::TargetEntry("text/plain")};
    // Enabled twice on purpose: the single drag-begin below must be reported once, so the second
    // call may not connect the handlers again.
    page->enable_drag_source(Gdk::ACTION_COPY, targets);
    page->enable_drag_source(Gdk::ACTION_COPY, targets);
    EXPECT_TRUE(page->is_dnd_enabled());
    // The signal is emitted by hand with a null context, so the callback must not use its
    // argument.
    g_signal_emit_by_name(area.gobj(), "drag-begin", nullptr);
    EXPECT_EQ(begins, 1);
    page->disable_drag_source();
    EXPECT_FALSE(page->is_dnd_enabled());
    // The event source is a local that goes away with this case, while the page lives until
    // TearDown, so the page is shut down first.
    page->destroy_page();
    holder.remove();
}

// The table fits a limit on the distance from the press point. With a press at 100, -32666 is
// 32766 away and stays, while -32667 is 32767 away and gains 65535, giving 32868. The same limit
// holds upwards: 32866 stays and 32867 becomes 98402. From a press at -1, -32700 is only 32699
// away and is left alone.
TEST(PageInput, WrappedPointerCoordinates) {
    struct Case {
        int value, press, expected;
    } cases[] = {
        {-32700, 100, 32835}, {30000, 100, 30000}, {-32666, 100, -32666}, {-32667, 100, 32868},
        {-32700, -1, -32700}, {32866, 100, 32866}, {32867, 100, 98402},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Page::correct_wrapped_coordinate(c.value, c.press), c.expected) << c.value << " " << c.press;
}

namespace {

// A page that reads the real pointer state of the main window.
class ModifierPage : public Page {
public:
    // Unlike RecordingPage it does not override get_modifiers(), so the base class's own reading
    // is what gets tested.
    ModifierPage() : Page("modifiers") {}
    int ctrl_pressed_calls = 0, ctrl_released_calls = 0;

protected:
    bool on_ctrl_pressed(GdkEventKey *) override {
        ++ctrl_pressed_calls;
        return true;
    }
    bool on_ctrl_released(GdkEventKey *) override {
        ++ctrl_released_calls;
        return true;
    }
};

} // namespace

TEST_F(ShellPageTest, ControlFromTheRealPointerState) {
    ModifierPage *page = make_page<ModifierPage>();
    window_->show();
    ASSERT_TRUE(orvtest::pump_until([&] { return window_->get_window() && window_->get_window()->is_viewable(); }));
    GdkEventKey ctrl = key_event(GDK_KEY_Control_L);
    // The event claims a Control press, but the key is not down on the display, so it is ignored.
    EXPECT_FALSE(page->notify_app_key_pressed(&ctrl));
    ASSERT_EQ(orvtest::run_command("xdotool keydown Control_L").status, 0);
    gdk_flush();
    // The key state may take a moment to reach the program, so the same event is offered until it
    // is taken. Refused tries do not call the hook, which is why the count is exactly 1.
    EXPECT_TRUE(orvtest::pump_until([&] { return page->notify_app_key_pressed(&ctrl); }));
    EXPECT_EQ(page->ctrl_pressed_calls, 1);
    // Also needed for cleanliness: the key would otherwise stay down on the display.
    ASSERT_EQ(orvtest::run_command("xdotool keyup Control_L").status, 0);
    GdkEventKey release = key_event(GDK_KEY_Control_L, GDK_KEY_RELEASE);
    EXPECT_TRUE(orvtest::pump_until([&] { return page->notify_app_key_released(&release); }));
    EXPECT_FALSE(page->notify_app_key_released(&release));
    EXPECT_EQ(page->ctrl_released_calls, 1);
}

// Two monitors side by side on a nested X server (Xephyr on the virtual display,
// with Xinerama and without RandR, so that GTK 2 sees both): the full-screen
// window opens on the monitor of the application window, not on the first.
TEST(FullscreenMonitor, OpensOnTheMonitorOfTheApplicationWindow) {
    // Forks a child, which would share an X connection other tests of the program opened.
    ORVTEST_RUN_ALONE();
    if (orvtest::run_command("command -v Xephyr").status != 0)
        GTEST_SKIP() << "Xephyr is not installed";
    // The server picks a free display number itself and writes it, as tests run
    // side by side.
    const std::string number_file = orvtest::make_temp_dir("xephyr") + "/display";
    // The server writes its number to descriptor 5, which the shell sends to the file. Its other
    // output goes to /dev/null, so that the background process does not hold the command's output
    // open, and `echo $!` leaves the process id as the only text to read.
    orvtest::ChildResult server =
        orvtest::run_command("Xephyr -displayfd 5 -ac +xinerama -extension RANDR -screen 1024x768 -origin 1024,0 "
                             "-screen 1024x768 5>" +
                             number_file + " >/dev/null 2>&1 & echo $!");
    const int server_pid = std::stoi(server.output);
    std::string number;
    // The newline marks the number as complete. Without that check, a file read halfway through
    // writing "12" could give display 1.
    ASSERT_TRUE(orvtest::pump_until([&] {
        number = orvtest::read_file(number_file);
        return !number.empty() && number.back() == '\n';
    })) << "Xephyr did not start";
    number.pop_back();
    const std::string display = ":" + number;
    bool up = false;
    // Asks until the server answers a client, with up to 100 tries and 50 ms between them, so
    // about 5 seconds of waiting.
    for (int i = 0; i < 100 && !up; ++i) {
        up = orvtest::run_command("DISPLAY=" + display + " xprop -root >/dev/null 2>&1").status == 0;
        if (!up)
            g_usleep(50000);
    }
    ASSERT_TRUE(up) << "Xephyr did not start";
    // Placing a full-screen window on a monitor is the window manager's work, and the nested
    // server starts without one.
    orvtest::ChildResult wm =
        orvtest::run_command("DISPLAY=" + display + " openbox --sm-disable >/dev/null 2>&1 & echo $!");
    const int wm_pid = std::stoi(wm.output);

    const std::string dir = orvtest::make_temp_dir("program");
    // The build's ui/ can be linked as a whole here, because ModifierPage asks for no test-only UI
    // file.
    ASSERT_EQ(symlink(ORVANTELLO_BUILD_DIR "/icons", (dir + "/icons").c_str()), 0);
    ASSERT_EQ(symlink(ORVANTELLO_BUILD_DIR "/ui", (dir + "/ui").c_str()), 0);
    // GTK connects to one display when it is initialised, so the nested one is used in a child
    // that sets DISPLAY first. Each failure has its own exit status from 2 to 5, which tells the
    // steps apart in the final check.
    orvtest::ChildResult child = orvtest::run_in_child([&] {
        g_setenv("DISPLAY", display.c_str(), TRUE);
        if (!gtk_init_check(nullptr, nullptr))
            return 2;
        // With a single monitor the case would prove nothing, so that counts as a failure of the
        // setup.
        if (gdk_screen_get_n_monitors(gdk_screen_get_default()) != 2)
            return 3;
        AppDirs::init((dir + "/prog").c_str());
        Resources::init();
        plugins::init();
        slideshow::init();
        std::unique_ptr<TestAppWindow> window(TestAppWindow::create());
        window->set_default_size(300, 200);
        // The second monitor covers x from 1024 to 2047, so a window 300 wide at 1300 lies wholly
        // on it.
        window->move(1300, 100);
        window->show();
        // Waits until the window manager has really put the window there, as the full-screen
        // window's place is to follow from it. The comma expression first fills x and then tests
        // it.
        orvtest::pump_until([&] {
            int x = 0, y = 0;
            return window->get_window() && window->get_window()->is_viewable() &&
                   (window->get_window()->get_root_origin(x, y), x >= 1024);
        });
        // Declared after the window and so destroyed before it, the same order as in the fixture's
        // TearDown.
        std::unique_ptr<ModifierPage> page(Page::create<ModifierPage>());
        window->set_current_page(page.get());
        window->on_fullscreen();
        FullscreenWindow *fullscreen = AppWindow::get_fullscreen();
        if (fullscreen == nullptr)
            return 4;
        // Starting at -1 means that a window which does not become viewable ends as status 5 and
        // does not pass by accident.
        int x = -1, y = -1;
        orvtest::pump_until([&] {
            if (!fullscreen->get_window() || !fullscreen->get_window()->is_viewable())
                return false;
            fullscreen->get_window()->get_root_origin(x, y);
            return x >= 1024;
        });
        fprintf(stderr, "fullscreen at %d,%d\n", x, y);
        window->end_fullscreen();
        orvtest::pump_pending();
        window->clear_current_page();
        return x >= 1024 ? 0 : 5;
    });
    // Both were started in the background and outlive the shells that launched them, so they are
    // ended here, before the result is checked.
    kill(wm_pid, SIGTERM);
    kill(server_pid, SIGTERM);
    EXPECT_EQ(child.status, 0) << child.output;
}
