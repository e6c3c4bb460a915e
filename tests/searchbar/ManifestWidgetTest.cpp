// The plug-in list over the real registry and the plug-in suites' fixture
// modules (one configurable, one without an entry point): its rows, the check box
// that enables a pluggable and stores the flag, the buttons, and the About and
// Settings dialogs answered from timers.
#include "support/TestPaths.h"
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "Config.h"
#include "Resources.h"
#include "analysis/Analysis.h"
#include "plugins/ManifestWidget.h"
#include "plugins/PluginTestSupport.h"
#include "plugins/Plugins.h"
#include "slideshow/Slideshow.h"
#include "support/DialogAnswer.h"
#include "support/ScopedConnections.h"
#include "support/TestSupport.h"

using plugintest::effect_id;
using plugintest::install;

namespace {

// Each row as its text, indented two blanks per level, with "[x]" or "[ ]"
// before pluggable rows.
void describe(const PluginsManifestListView &view, const Gtk::TreeModel::Children &rows, int depth,
              std::vector<std::string> &out) {
    const auto &c = view.get_columns();
    for (const Gtk::TreeModel::Row &row : rows) {
        // Two blanks per level: a top row has depth 0 and starts at the margin, its children have
        // depth 1 and start with "  ".
        std::string line(static_cast<size_t>(depth) * 2, ' ');
        // Headings, the "No plugins installed" line and failed modules can't be enabled and so get
        // no mark.
        if (row[c.can_enable])
            line += row[c.enabled] ? "[x] " : "[ ] ";
        line += Glib::ustring(row[c.text]);
        out.push_back(line);
        // Children follow their parent at once, so an index into the result counts the rows from
        // top to bottom, as in a fully expanded tree.
        describe(view, row.children(), depth + 1, out);
    }
}

// A test installs its modules first, then calls start(), and from there on works through the view
// and the mediator's buttons. Modules copied in after start() would come too late for
// plugins::init().
class ManifestWidgetTest : public testing::Test {
protected:
    void TearDown() override {
        // The page leaves the window while both still exist; then the mediator goes, and the empty
        // window last.
        if (window_)
            window_->remove();
        mediator_.reset();
        window_.reset();
        // A start() that stopped early leaves the flag false, and then units that never came up
        // are not terminated. Slideshow ends before the plug-ins, the reverse of their start.
        if (started_) {
            slideshow::terminate();
            plugins::terminate();
        }
    }

    // The units over the modules installed before, and the page in a window.
    void start(bool private_display = false) {
        // This has to come before gtk_init_check(), which opens the display.
        if (private_display) {
            ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
        }
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        // A program folder whose resources are the build's.
        const std::string program_dir = orvtest::make_temp_dir("program");
        for (const char *folder : {"icons", "ui"})
            ASSERT_EQ(
                symlink((std::string(ORVANTELLO_BUILD_DIR "/") + folder).c_str(), (program_dir + "/" + folder).c_str()),
                0);
        // The path names a program inside the temporary folder; just the folder part matters, as
        // no such file is made. The links must stand and the path be set before Resources::init()
        // looks for its files.
        AppDirs::init((program_dir + "/prog").c_str());
        Resources::init();
        plugins::init();
        analysis::init();
        slideshow::init();
        // Set after the last init() call, as TearDown() takes it to mean that the units are up.
        started_ = true;
        mediator_ = PluginsManifestWidgetMediator::create();
        ASSERT_NE(mediator_->get_widget(), nullptr);
        window_ = std::make_unique<Gtk::Window>();
        window_->add(*mediator_->get_widget());
        window_->resize(500, 400);
        window_->show_all();
        // The bin window exists only once the view is realized, and press() puts it into its
        // events.
        ASSERT_TRUE(orvtest::pump_until([&] { return view().get_realized() && view().get_bin_window(); }));
        // The server's answers to the mapping, then the layout and the rows'
        // sizes, which the view works out at idle: the cells stand where the
        // presses go, however late the machine runs them.
        gdk_display_sync(gdk_display_get_default());
        orvtest::pump_pending();
    }

    // Valid only after start(), which creates the mediator.
    PluginsManifestListView &view() { return mediator_->get_list_view(); }

    std::vector<std::string> rows() {
        std::vector<std::string> out;
        describe(view(), view().get_store()->children(), 0, out);
        return out;
    }

    // The path of the row with this text.
    Gtk::TreeModel::Path path_of(const std::string &text) {
        Gtk::TreeModel::Path found;
        // Compares the stored text, without the indentation and the mark that rows() adds.
        // Returning true ends the walk, so the first match wins; without a match the path stays
        // empty.
        view().get_store()->foreach_iter([&](const Gtk::TreeModel::iterator &it) {
            if (Glib::ustring((*it)[view().get_columns().text]) == text) {
                found = view().get_store()->get_path(it);
                return true;
            }
            return false;
        });
        return found;
    }

    // The middle of the renderer's cell on the row, in bin-window coordinates.
    std::pair<int, int> point_on(const std::string &text, Gtk::CellRenderer &renderer) {
        Gtk::TreeViewColumn *column = view().get_column(0);
        Gdk::Rectangle area;
        // This is the area of the whole cell in the column, which the check box and the name
        // share; the renderer's own offset and width come from get_cell_position().
        view().get_cell_area(path_of(text), *column, area);
        int start = 0;
        int width = 0;
        EXPECT_TRUE(column->get_cell_position(renderer, start, width));
        // With an area starting at x 20, a renderer offset of 4 and a width of 16, the press lands
        // at 20 + 4 + 8 = 32.
        return {area.get_x() + start + width / 2, area.get_y() + area.get_height() / 2};
    }

    void press(std::pair<int, int> at, GdkEventType type = GDK_BUTTON_PRESS) {
        // The given press type is followed by its release, both handed straight to the widget
        // without passing through the display server.
        for (GdkEventType t : {type, GDK_BUTTON_RELEASE}) {
            GdkEvent *event = gdk_event_new(t);
            // gdk_event_free() drops a reference to the event's window, so the event needs one of
            // its own; without it the view's window would lose a reference with each event.
            event->button.window = GDK_WINDOW(g_object_ref(view().get_bin_window()->gobj()));
            event->button.x = at.first;
            event->button.y = at.second;
            event->button.button = 1;
            event->button.send_event = TRUE;
            event->button.time = GDK_CURRENT_TIME;
            gtk_widget_event(GTK_WIDGET(view().gobj()), event);
            gdk_event_free(event);
        }
        // Lets work that the handlers left for the main loop finish before the caller looks at the
        // result.
        orvtest::pump_pending();
    }

    // Takes the bare text of the row, as path_of() does.
    void select(const std::string &text) { view().get_selection()->select(path_of(text)); }

    std::shared_ptr<PluginsManifestWidgetMediator> mediator_;
    std::unique_ptr<Gtk::Window> window_;
    bool started_ = false;
};

} // namespace

TEST_F(ManifestWidgetTest, WithoutModulesEachPointSaysNoPluginsInstalled) {
    // A failed ASSERT inside start() returns from start() alone; the wrapper makes the test stop
    // as well.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Media Analysis (0)", "  No plugins installed",
                                                "Slideshow Transitions (0)", "  No plugins installed"}));
    // Nothing selectable has an id: both buttons stay off.
    select("Media Analysis (0)");
    EXPECT_FALSE(mediator_->get_about_button()->is_sensitive());
    EXPECT_FALSE(mediator_->get_settings_button()->is_sensitive());
}

TEST_F(ManifestWidgetTest, ListsPluggablesByNameAndTheFailedModules) {
    const std::string dir = plugintest::user_plugins_dir();
    // Installed in the order good, configurable, yet expected the other way round: the list sorts
    // by name. The third module is stored as broken.so, and the failed row shows that file name.
    install("good", dir, "good.so");
    install("configurable", dir, "configurable.so");
    install("no-entry", dir, "broken.so");
    ASSERT_NO_FATAL_FAILURE(start());
    const auto errors = plugins::get_load_errors();
    // Guards the errors[0] below. The message is taken from the unit, so the test doesn't depend
    // on its wording.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Media Analysis (0)", "  No plugins installed",
                                                "Slideshow Transitions (2)", "  [ ] configurable", "  [ ] good",
                                                "Failed plugins (1)", "  broken.so: " + errors[0]->get_message()}));
    // Nothing is selected at first, which gives an empty list and not an empty id.
    EXPECT_EQ(view().get_selected_ids(), std::vector<std::string>{});

    // Buttons by the kind of row selected.
    struct Case {
        std::string row;
        bool about, settings;
    } cases[] = {
        {"Slideshow Transitions (2)", false, false},
        {"good", true, false},
        {"configurable", true, true},
        {"Failed plugins (1)", false, false},
        {"  broken.so: " + errors[0]->get_message(), false, false},
    };
    for (const Case &c : cases) {
        // rfind() with position 0 only tests whether the text starts with two blanks. The
        // broken.so row does and loses them, since path_of() compares texts without indentation.
        select(c.row.substr(c.row.rfind("  ", 0) == 0 ? 2 : 0));
        // About needs a pluggable row; Settings also needs a pluggable that can be configured,
        // which "good" can't.
        EXPECT_EQ(mediator_->get_about_button()->is_sensitive(), c.about) << c.row;
        EXPECT_EQ(mediator_->get_settings_button()->is_sensitive(), c.settings) << c.row;
    }
    select("good");
    EXPECT_EQ(view().get_selected_ids(), std::vector<std::string>{effect_id("good.so")});
}

TEST_F(ManifestWidgetTest, TheCheckBoxTogglesAndStoresTheNameOnlySelects) {
    const std::string dir = plugintest::user_plugins_dir();
    install("good", dir, "good.so");
    install("configurable", dir, "configurable.so");
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string good = effect_id("good.so");
    // Counts only the switching on of "good", so other pluggables and later switching off leave it
    // alone.
    int announced = 0;
    orvtest::ScopedConnections watching; // the notifier outlives the test
    watching += PluginsNotifier::get_instance()->signal_pluggable_activation().connect(
        [&](const std::shared_ptr<VespPluggable> &p, bool enabled) {
            if (p->get_id() == good && enabled)
                ++announced;
        });

    // Another row is selected first, so the check below proves that a press on the check box moves
    // the selection too.
    select("configurable");
    press(point_on("good", view().get_check_renderer()));
    EXPECT_EQ(view().get_selected_ids(), std::vector<std::string>{good});
    bool enabled = false;
    ASSERT_TRUE(plugins::get_pluggable_enabled(good, enabled));
    EXPECT_TRUE(enabled);
    // The second argument is the answer when no flag is stored. Passing false here, and true where
    // the flag should be off, makes a missing entry fail the check.
    EXPECT_TRUE(Config::get_instance()->is_plugin_enabled(good, false));
    EXPECT_EQ(announced, 1);
    // Rows 0 and 1 are the analysis heading and its placeholder, 2 the transitions heading, 3
    // "configurable" and 4 "good".
    EXPECT_EQ(rows()[4], "  [x] good");

    // A click on the name selects its row and toggles nothing.
    const std::vector<Gtk::CellRenderer *> renderers = view().get_column(0)->get_cell_renderers();
    // The name's renderer is the last one in the column.
    Gtk::CellRenderer *text = renderers.back();
    press(point_on("configurable", *text));
    EXPECT_EQ(view().get_selected_ids(), std::vector<std::string>{effect_id("configurable.so")});
    EXPECT_EQ(rows()[3], "  [ ] configurable");

    // Every press counts, the double-click's extra one too: on and off again.
    press(point_on("configurable", view().get_check_renderer()));
    press(point_on("configurable", view().get_check_renderer()), GDK_2BUTTON_PRESS);
    EXPECT_EQ(rows()[3], "  [ ] configurable");
    EXPECT_FALSE(Config::get_instance()->is_plugin_enabled(effect_id("configurable.so"), true));

    // Activating the row toggles it as well; a row without an id does nothing.
    view().row_activated(path_of("good"), *view().get_column(0));
    // The first press had switched "good" on, so activating it switches it off.
    EXPECT_EQ(rows()[4], "  [ ] good");
    view().row_activated(path_of("Slideshow Transitions (2)"), *view().get_column(0));
    EXPECT_EQ(rows()[4], "  [ ] good");
}

TEST_F(ManifestWidgetTest, ARealClickOnTheCheckBoxToggles) {
    // GDK keeps the display it opened first: the real click needs the private one.
    ORVTEST_RUN_ALONE();
    const std::string dir = plugintest::user_plugins_dir();
    install("good", dir, "good.so");
    // True asks for the private display, where the pointer can be moved.
    ASSERT_NO_FATAL_FAILURE(start(true));
    const auto [x, y] = point_on("good", view().get_check_renderer());
    int ox = 0;
    int oy = 0;
    // point_on() counts from the bin window's corner, but xdotool wants screen coordinates, so the
    // window's origin is added.
    view().get_bin_window()->get_origin(ox, oy);
    ASSERT_EQ(orvtest::run_command("xdotool mousemove --sync " + std::to_string(ox + x) + " " + std::to_string(oy + y) +
                                   " click 1")
                  .status,
              0);
    // This click comes through the display server at some later moment, unlike press(), so the
    // test has to wait for the row to change.
    EXPECT_TRUE(orvtest::pump_until([&] { return rows()[3] == "  [x] good"; })) << rows()[3];
    EXPECT_TRUE(Config::get_instance()->is_plugin_enabled(effect_id("good.so"), false));
}

TEST_F(ManifestWidgetTest, AboutAndSettingsDialogs) {
    const std::string dir = plugintest::user_plugins_dir();
    install("configurable", dir, "configurable.so");
    ASSERT_NO_FATAL_FAILURE(start());
    select("configurable");

    std::string program, version, comments;
    bool has_logo = false;
    // Registered before the click, because clicked() returns only after the dialog has been
    // answered. The texts are copied into strings while the dialog still exists.
    orvtest::answer_next_window(GTK_TYPE_ABOUT_DIALOG, GTK_RESPONSE_CANCEL, [&](GtkWidget *dialog) {
        GtkAboutDialog *about = GTK_ABOUT_DIALOG(dialog);
        program = gtk_about_dialog_get_program_name(about);
        version = gtk_about_dialog_get_version(about);
        comments = gtk_about_dialog_get_comments(about);
        has_logo = gtk_about_dialog_get_logo(about) != nullptr;
    });
    mediator_->get_about_button()->clicked();
    EXPECT_EQ(program, "configurable");
    EXPECT_EQ(version, "1.0");
    EXPECT_EQ(comments, "A transition for the plug-in tests");
    EXPECT_TRUE(has_logo);

    std::string title;
    std::string check_label;
    bool transient_none = false;
    orvtest::answer_next_window(GTK_TYPE_DIALOG, GTK_RESPONSE_CLOSE, [&](GtkWidget *dialog) {
        title = gtk_window_get_title(GTK_WINDOW(dialog));
        transient_none = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == nullptr;
        // The list is a new one and is freed below; the widgets in it still belong to the dialog.
        GList *children = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->vbox));
        for (GList *l = children; l != nullptr; l = l->next)
            if (GTK_IS_CHECK_BUTTON(l->data))
                check_label = gtk_button_get_label(GTK_BUTTON(l->data));
        g_list_free(children);
    });
    mediator_->get_settings_button()->clicked();
    EXPECT_EQ(title, "configurable Settings");
    EXPECT_EQ(check_label, "Flag");
    // No application window exists here.
    EXPECT_TRUE(transient_none);
}

TEST(ManifestAuthors, SplitAtCommasStrippedAndWithoutEmptyNames) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(PluginsManifestWidgetMediator::split_authors(std::nullopt), Names{});
    EXPECT_EQ(PluginsManifestWidgetMediator::split_authors(std::string("")), Names{});
    // Four commas make five pieces, three of them nothing but white space, so two names remain, in
    // their order.
    EXPECT_EQ(PluginsManifestWidgetMediator::split_authors(std::string(" Ada Lovelace , ,Alan Turing,\t, ")),
              (Names{"Ada Lovelace", "Alan Turing"}));
    EXPECT_EQ(PluginsManifestWidgetMediator::split_authors(std::string("Solo")), Names{"Solo"});
}
