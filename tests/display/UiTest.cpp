/*
 * Checks the UI helper functions against live GTK objects: real idle sources, adjustments, action
 * groups, a combo box and a window manager. Most cases share the test process's display through
 * the fixture, which only makes sure that GTK is initialised. The window manager case uses no
 * fixture, because it has to start a private display before GTK is initialised.
 */
#include <gtest/gtest.h>
#include <gtkmm/action.h>
#include <gtkmm/actiongroup.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/combobox.h>
#include <gtkmm/uimanager.h>
#include <gtkmm/window.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "AppWindow.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"
#include "util/ui.h"

namespace {

class UiTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display"; }
};

// Returning TRUE keeps the source installed, so the loop always has work pending until the caller
// removes it by its id.
gboolean count_forever(gpointer data) {
    ++*static_cast<int *>(data);
    return TRUE;
}

// Re-arms itself until it has run five times.
gboolean count_to_five(gpointer data) {
    // The count is raised before the comparison: the fourth run returns TRUE, the fifth compares 5
    // < 5 and returns FALSE, upon which GLib drops the source.
    return ++*static_cast<int *>(data) < 5;
}

gboolean quit_main(gpointer) {
    gtk_main_quit();
    return FALSE;
}

} // namespace

TEST_F(UiTest, SpinEventLoop) {
    struct Result {
        // Each flag starts as the opposite of what is expected, so a callback that never ran
        // cannot pass for a success.
        bool unlimited = false, limited = false, zero = false, quit = true;
        int unlimited_runs = 0, limited_runs = 0, zero_runs = 0;
    } r;
    // gtk_main_iteration reports a quit only inside a running GTK main loop.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto &r = *static_cast<Result *>(data);
            g_idle_add(count_to_five, &r.unlimited_runs);
            // With -1 there is no limit on iterations; the call returns true once nothing is
            // pending, which is after the fifth run.
            r.unlimited = spin_event_loop(-1);

            guint forever = g_idle_add(count_forever, &r.limited_runs);
            // The source never runs dry, so only the limit can end this call, and the counter must
            // stand at exactly 3.
            r.limited = spin_event_loop(3);
            // Left installed, the source would go on counting during the later calls and spoil
            // limited_runs.
            g_source_remove(forever);

            forever = g_idle_add(count_forever, &r.zero_runs);
            r.zero = spin_event_loop(0);
            g_source_remove(forever);

            g_idle_add(quit_main, nullptr);
            // This step comes last because the quit request also ends the outer gtk_main() once
            // this callback returns.
            r.quit = spin_event_loop(-1);
            return FALSE;
        },
        &r);
    gtk_main();
    EXPECT_TRUE(r.unlimited);
    EXPECT_EQ(r.unlimited_runs, 5);
    EXPECT_TRUE(r.limited);
    EXPECT_EQ(r.limited_runs, 3);
    EXPECT_TRUE(r.zero);
    EXPECT_EQ(r.zero_runs, 0);
    EXPECT_FALSE(r.quit) << "an iteration that processed a quit request";
}

TEST_F(UiTest, AdjustmentRelationAndPage) {
    // The value is 100.7 and the page size 50.6, so the page spans 100.7 to 151.3. The lower bound
    // is truncated, which puts 100 in range. The upper bound comes from the full sum: truncating
    // both parts first would give 100 + 50 = 150 and put 151 above.
    Gtk::Adjustment adj(100.7, 0, 1000, 1, 10, 50.6);
    struct Case {
        int value;
        AdjustmentRelation expected;
    };
    for (const Case c : {Case{99, AdjustmentRelation::BELOW}, Case{100, AdjustmentRelation::IN_RANGE},
                         Case{151, AdjustmentRelation::IN_RANGE}, Case{152, AdjustmentRelation::ABOVE}})
        EXPECT_EQ(get_adjustment_relation(adj, c.value), c.expected) << c.value;
    EXPECT_STREQ(adjustment_relation::get_nick(AdjustmentRelation::IN_RANGE), "in-range");

    // Position and size are each truncated on their own: 10.9 becomes 10 and 200.5 becomes 200.
    // Rounding would give x = 11, and taking the width from the truncated right edge would give
    // 211 - 10 = 201.
    Gtk::Adjustment h(10.9, 0, 1000, 1, 10, 200.5), v(20.2, 0, 1000, 1, 10, 300.9);
    Gdk::Rectangle page = get_adjustment_page(h, v);
    EXPECT_EQ(page.get_x(), 10);
    EXPECT_EQ(page.get_y(), 20);
    EXPECT_EQ(page.get_width(), 200);
    EXPECT_EQ(page.get_height(), 300);
}

TEST_F(UiTest, HasOnlyKeyModifier) {
    using M = Gdk::ModifierType;
    struct Case {
        M state;
        M mask;
        bool expected;
    };
    // Lock, Mod2 and mouse button bits in the state are ignored, while Shift, Super and Mod1 count
    // as extra modifiers and make the answer false. A mask of 0 asks that no counted modifier is
    // held.
    const Case cases[] = {
        {Gdk::CONTROL_MASK | Gdk::LOCK_MASK, Gdk::CONTROL_MASK, true},
        {Gdk::CONTROL_MASK | Gdk::MOD2_MASK | Gdk::BUTTON1_MASK, Gdk::CONTROL_MASK, true},
        {Gdk::CONTROL_MASK | Gdk::SHIFT_MASK, Gdk::CONTROL_MASK, false},
        {Gdk::CONTROL_MASK | Gdk::SUPER_MASK, Gdk::CONTROL_MASK, false},
        {M(0), M(0), true},
        {Gdk::MOD1_MASK, M(0), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(has_only_key_modifier(c.state, c.mask), c.expected) << static_cast<int>(c.state);
}

TEST_F(UiTest, DirectionToTransitionDirection) {
    // The numbers themselves are pinned, so reordering the enumerators of the transition direction
    // would show up here.
    EXPECT_EQ(static_cast<int>(direction_to_transition_direction(Direction::FORWARD)), 0);
    EXPECT_EQ(static_cast<int>(direction_to_transition_direction(Direction::BACKWARD)), 1);
    EXPECT_STREQ(direction::get_nick(Direction::BACKWARD), "backward");
    EXPECT_STREQ(compass_point::get_nick(CompassPoint::WEST), "west");
    // 7 is no enumerator. The conversion aborts with a message instead of returning some
    // direction, and EXPECT_DEATH confines that to a child process.
    EXPECT_DEATH(direction_to_transition_direction(static_cast<Direction>(7)), "Unknown Direction 7");
}

TEST_F(UiTest, DummyUiStringMakesAcceleratorsWork) {
    auto common = Gtk::ActionGroup::create("Common");
    common->add(Gtk::Action::create("CommonQuit", "Quit"), Gtk::AccelKey("<Control>q"));
    auto other = Gtk::ActionGroup::create("Other");
    other->add(Gtk::Action::create("OtherZoom", "Zoom"), Gtk::AccelKey("plus"));
    std::string ui = build_dummy_ui_string({common, other});
    EXPECT_EQ(ui.rfind("<ui>", 0), 0u);
    EXPECT_EQ(ui.substr(ui.size() - 5), "</ui>");
    EXPECT_NE(ui.find("<accelerator name=\"CommonQuit\" action=\"CommonQuit\" />"), std::string::npos) << ui;
    EXPECT_LT(ui.find("CommonQuit"), ui.find("OtherZoom")) << "groups in array order";
    EXPECT_EQ(build_dummy_ui_string({}), "<ui></ui>");

    auto manager = Gtk::UIManager::create();
    manager->insert_action_group(common);
    manager->insert_action_group(other);
    manager->add_ui_from_string(ui); // throws on a malformed description
    // The lookup goes by the accelerator's name and finds an action only if its action attribute
    // matches one in an inserted group.
    EXPECT_TRUE(manager->get_action("/CommonQuit"));
}

TEST_F(UiTest, ComboBoxSetAsText) {
    Gtk::ComboBox combo;
    gtk_combo_box_set_as_text(combo);
    GtkTreeModel *model = gtk_combo_box_get_model(combo.gobj());
    ASSERT_TRUE(GTK_IS_LIST_STORE(model));
    // One string column and one text renderer are what the GTK text functions used below depend
    // on.
    ASSERT_EQ(gtk_tree_model_get_n_columns(model), 1);
    EXPECT_EQ(gtk_tree_model_get_column_type(model, 0), G_TYPE_STRING);
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo.gobj()));
    ASSERT_EQ(g_list_length(cells), 1u);
    EXPECT_TRUE(GTK_IS_CELL_RENDERER_TEXT(cells->data));
    // The list belongs to the caller but the renderers in it belong to the combo, so only the list
    // is freed.
    g_list_free(cells);
    // The texts live in column 0 and are what the combo shows.
    gtk_combo_box_append_text(combo.gobj(), "Beach");
    gtk_combo_box_append_text(combo.gobj(), "Mountains");
    combo.set_active(1);
    gchar *active = gtk_combo_box_get_active_text(combo.gobj());
    EXPECT_STREQ(active, "Mountains");
    g_free(active);
    Gtk::Window window;
    window.add(combo);
    window.show_all();
    orvtest::pump_pending();
    // The window is declared after the combo and is therefore destroyed first. Taking the combo
    // out beforehand keeps it from being destroyed as the window's child.
    window.remove();
}

// On a display of its own: a window manager on the display the other tests share
// would manage, move and focus their windows too.
TEST(UiWindowManager, WindowManagerOfTheMainWindowsScreen) {
    ORVTEST_RUN_ALONE();
    ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    {
        orvtest::LogCapture log;
        // No main window exists yet, so the answer is empty and a critical message is logged. The
        // block ends the log capture before the real window is created.
        EXPECT_EQ(get_window_manager(), "");
        EXPECT_TRUE(log.contains("window != nullptr", G_LOG_LEVEL_CRITICAL)) << log.dump();
    }
    std::unique_ptr<orvtest::TestAppWindow> window(orvtest::TestAppWindow::create());
    // The shell puts openbox in the background and prints its process id. Openbox's own output is
    // discarded, so the id is all that stoi gets to parse.
    auto wm = orvtest::run_command("openbox --sm-disable >/dev/null 2>&1 & echo $!");
    int pid = std::stoi(wm.output);
    // GDK asks the display again only every 15 seconds, so the first question is
    // put once the window manager has announced itself.
    bool announced = false;
    // Up to 100 tries with 0.1 second between them, so about 10 seconds of waiting at most,
    // besides the time xprop itself takes.
    for (int i = 0; i < 100 && !announced; i++) {
        announced =
            orvtest::run_command("xprop -root _NET_SUPPORTING_WM_CHECK").output.find("window id") != std::string::npos;
        if (!announced)
            g_usleep(100000);
    }
    std::string name = get_window_manager();
    // The kill comes before the assertion, because a failed ASSERT_TRUE returns at once and would
    // leave openbox running.
    orvtest::run_command("kill " + std::to_string(pid));
    ASSERT_TRUE(announced);
    EXPECT_EQ(name, "Openbox");
}
