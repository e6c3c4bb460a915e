// The library window's own actions and display toggles: their states after a
// fresh start, what the toggles store and the stored states taken at start; the
// information panes behind their toggles, refreshed once for a burst of changes
// and the extended window's own Close and Escape turning its toggle off, its other
// keys reaching the library window; the Search Bar toggle
// on a page that cannot be searched; Empty Trash following the trash and clearing
// the undo history whether or not the removal is confirmed; Preferences and New
// Search opening their dialogs; a page's menus showing the items of its visible
// actions only.
#include <gdk/gdkkeysyms.h>
#include <glibmm/keyfile.h>
#include <gtest/gtest.h>
#include <gtkmm/radioaction.h>
#include <gtkmm/toggleaction.h>
#include <gtkmm/uimanager.h>

#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "Event.h"
#include "LibraryMonitor.h"
#include "LibraryTestSupport.h"
#include "Photo.h"
#include "PreferencesDialog.h"
#include "Properties.h"
#include "SearchFilter.h"
#include "SearchFilterActions.h"
#include "SearchFilterToolbar.h"
#include "core/ViewCollection.h"
#include "db/PhotoTable.h"

namespace {

using librarytest::DialogResponder;
using librarytest::key_press;
using librarytest::LibraryTest;

Glib::RefPtr<Gtk::ToggleAction> toggle(LibraryWindow &window, const std::string &name) {
    return Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(window.get_common_action(name));
}

struct ToggleState {
    const char *name;
    bool active;
};

void expect_toggles(LibraryWindow &window, const std::vector<ToggleState> &states) {
    for (const ToggleState &state : states) {
        Glib::RefPtr<Gtk::ToggleAction> action = toggle(window, state.name);
        ASSERT_TRUE(action) << state.name;
        EXPECT_EQ(action->get_active(), state.active) << state.name;
    }
}

// Answers the first visible dialog that is not a message dialog with Cancel and
// keeps its title.
struct EditorCloser {
    std::string title;
    guint source = 0;
    EditorCloser() {
        source = g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
                auto *self = static_cast<EditorCloser *>(data);
                GList *windows = gtk_window_list_toplevels();
                for (GList *l = windows; l != nullptr; l = l->next) {
                    GtkWidget *widget = GTK_WIDGET(l->data);
                    if (GTK_IS_DIALOG(widget) && !GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget)) {
                        const char *title = gtk_window_get_title(GTK_WINDOW(widget));
                        self->title = title != nullptr ? title : "";
                        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
                        break;
                    }
                }
                g_list_free(windows);
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    ~EditorCloser() { g_source_remove(source); }
};

} // namespace

TEST_F(LibraryTest, DisplayTogglesStartFromTheDefaultsAndStoreEachClick) {
    stored(1300000000);
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        expect_toggles(window, {{"CommonDisplayBasicProperties", true},
                                {"CommonDisplayExtendedProperties", false},
                                {"CommonDisplaySearchbar", true},
                                {"CommonDisplaySidebar", true},
                                {"CommonDisplayBottomBar", true},
                                {"CommonDisplayOcrPanel", false}});
        EXPECT_EQ(window.get_events_sort(), 1);
        EXPECT_TRUE(window.get_properties_frame().get_visible());
        EXPECT_FALSE(window.get_extended_properties().get_visible());
        EXPECT_TRUE(window.get_left_column().get_visible());
        Gtk::Toolbar *bottom = window.get_page_layout(window.get_library_page())->get_toolbar();
        ASSERT_NE(bottom, nullptr);
        EXPECT_TRUE(bottom->get_visible());
        for (const char *name : {"CommonPreferences", "CommonFind", "CommonNewSearch", "CommonFilterPhotos",
                                 "CommonSortEvents", "CommonFileImport"})
            EXPECT_TRUE(window.get_common_action(name)) << name;
        EXPECT_TRUE(window.get_common_action("CommonFind")->is_sensitive());
        EXPECT_FALSE(window.get_common_action("CommonEmptyTrash")->is_sensitive());
        // The page's menus offer the window's own actions.
        Glib::RefPtr<Gtk::UIManager> menus = window.get_library_page()->get_ui_manager();
        for (const char *path :
             {"/MenuBar/FileMenu/FileImportPlaceholder/CommonFileImport", "/MenuBar/EditMenu/CommonFind",
              "/MenuBar/EditMenu/CommonEmptyTrash", "/MenuBar/EditMenu/CommonPreferences",
              "/MenuBar/ViewMenu/CommonJumpToEvent", "/MenuBar/ViewMenu/CommonDisplayBasicProperties",
              "/MenuBar/ViewMenu/CommonDisplayExtendedProperties", "/MenuBar/ViewMenu/CommonDisplaySearchbar",
              "/MenuBar/ViewMenu/CommonDisplaySidebar", "/MenuBar/ViewMenu/CommonDisplayBottomBar",
              "/MenuBar/ViewMenu/CommonDisplayOcrPanel"})
            EXPECT_NE(menus->get_widget(path), nullptr) << path;

        // Each click shows or hides its part at once and stores the choice.
        toggle(window, "CommonDisplayBasicProperties")->set_active(false);
        toggle(window, "CommonDisplaySidebar")->set_active(false);
        toggle(window, "CommonDisplayBottomBar")->set_active(false);
        toggle(window, "CommonDisplayOcrPanel")->set_active(true);
        toggle(window, "CommonDisplaySearchbar")->set_active(false);
        Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(window.get_common_action("CommonSortEventsAscending"))
            ->set_active(true);
        EXPECT_FALSE(window.get_left_column().get_visible());
        EXPECT_FALSE(window.get_properties_frame().get_visible());
        EXPECT_FALSE(bottom->get_visible());
        Config *config = Config::get_instance();
        EXPECT_FALSE(config->get_display_basic_properties());
        EXPECT_FALSE(config->get_show_sidebar());
        EXPECT_FALSE(config->get_show_bottom_bar());
        EXPECT_TRUE(config->get_display_ocr_panel());
        EXPECT_FALSE(config->get_display_search_bar());
        EXPECT_TRUE(config->get_events_sort_ascending());
    });
    // The settings file holds the choices the next start reads.
    Glib::KeyFile stored_file;
    ASSERT_TRUE(stored_file.load_from_file(SettingsStore::get_path()));
    for (const auto &[key, value] : std::vector<std::pair<const char *, bool>>{{"display_basic_properties", false},
                                                                               {"show_sidebar", false},
                                                                               {"show_bottom_bar", false},
                                                                               {"display_ocr_panel", true},
                                                                               {"search_bar_visible", false},
                                                                               {"events_sort_ascending", true}})
        EXPECT_EQ(stored_file.get_boolean("orvantello", std::string("/apps/orvantello/preferences/ui/") + key), value)
            << key;
}

TEST_F(LibraryTest, StoredDisplayStatesAreTakenAtStart) {
    stored(1300000000);
    Config *config = Config::get_instance();
    config->set_show_sidebar(false);
    config->set_show_bottom_bar(false);
    config->set_display_ocr_panel(true);
    config->set_display_search_bar(false);
    config->set_events_sort_ascending(true);
    config->set_display_basic_properties(false);
    config->set_display_extended_properties(true);
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        EXPECT_FALSE(window.get_properties_frame().get_visible());
        EXPECT_TRUE(window.get_extended_properties().get_visible());
        expect_toggles(window, {{"CommonDisplayBasicProperties", false},
                                {"CommonDisplayExtendedProperties", true},
                                {"CommonDisplaySearchbar", false},
                                {"CommonDisplaySidebar", false},
                                {"CommonDisplayBottomBar", false},
                                {"CommonDisplayOcrPanel", true}});
        EXPECT_EQ(window.get_events_sort(), 0);
        EXPECT_FALSE(window.get_left_column().get_visible());
        EXPECT_FALSE(window.get_page_layout(window.get_library_page())->get_toolbar()->get_visible());
        EXPECT_FALSE(window.get_search_toolbar().get_visible());
    });
}

TEST_F(LibraryTest, HidingTheSearchBarOnAPageThatCannotBeSearchedOnlyStoresTheChoice) {
    const auto row = stored(1300000000, EventID(), LibraryPhoto::FLAG_FLAGGED);
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        // A filter that keeps the photo in the grid the photo page walks.
        const std::shared_ptr<SearchFilterActions> &actions = window.get_search_actions();
        actions->get_flagged()->set_active(true);
        orvtest::pump_pending();
        ASSERT_EQ(window.get_library_page()->get_view()->get_count(), 1);
        window.switch_to_photo_page(window.get_library_page(), photo_of(row));
        orvtest::pump_pending();
        ASSERT_EQ(window.get_current_page(), window.get_photo_page());
        EXPECT_FALSE(window.get_common_action("CommonFind")->is_sensitive());
        EXPECT_FALSE(window.get_common_action("CommonDisplaySearchbar")->is_sensitive());

        toggle(window, "CommonDisplaySearchbar")->set_active(false);
        EXPECT_FALSE(window.is_search_bar_visible());
        EXPECT_FALSE(Config::get_instance()->get_display_search_bar());
        EXPECT_TRUE(actions->get_flagged()->get_active());

        // Back on a grid, Find shows the bar again and gives it the keyboard.
        window.switch_to_library_page();
        orvtest::pump_pending();
        EXPECT_TRUE(window.get_common_action("CommonFind")->is_sensitive());
        window.get_common_action("CommonFind")->activate();
        EXPECT_TRUE(toggle(window, "CommonDisplaySearchbar")->get_active());
        EXPECT_TRUE(window.get_search_toolbar().get_visible());
        EXPECT_TRUE(Config::get_instance()->get_display_search_bar());
    });
}

TEST_F(LibraryTest, EmptyTrashFollowsTheTrashAndClearsTheHistoryEvenWhenDeclined) {
    const auto kept = stored(1300000000);
    const auto trashed = stored(1300086400);
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        Glib::RefPtr<Gtk::Action> empty = window.get_common_action("CommonEmptyTrash");
        ASSERT_TRUE(empty);
        EXPECT_FALSE(empty->is_sensitive());
        photo_of(trashed)->trash();
        EXPECT_TRUE(empty->is_sensitive());
        photo_of(trashed)->untrash();
        EXPECT_FALSE(empty->is_sensitive());
        photo_of(trashed)->trash();
        ASSERT_TRUE(empty->is_sensitive());

        const std::shared_ptr<CommandManager> commands = AppWindow::get_command_manager();
        struct Case {
            const char *what;
            int answer;
            bool still_trashed;
        };
        for (const Case &c :
             std::vector<Case>{{"declined", Gtk::RESPONSE_CANCEL, true}, {"only removed", Gtk::RESPONSE_NO, false}}) {
            SCOPED_TRACE(c.what);
            commands->execute(EditTitleCommand::create(photo_of(kept), c.what));
            ASSERT_TRUE(commands->can_undo());
            {
                DialogResponder responder([&](const orvtest::SeenDialog &) { return c.answer; });
                empty->activate();
                ASSERT_EQ(responder.seen().size(), 1u);
                EXPECT_NE(responder.seen()[0].text.find("Empty Trash"), std::string::npos) << responder.seen()[0].text;
            }
            EXPECT_FALSE(commands->can_undo());
            EXPECT_EQ(library_photo_global->get_trashcan_count(), c.still_trashed ? 1 : 0);
            EXPECT_EQ(empty->is_sensitive(), c.still_trashed);
        }
        EXPECT_EQ(library_photo_global->get_count(), 1);
        EXPECT_NE(photo_of(kept), nullptr);
    });
}

TEST_F(LibraryTest, PreferencesAndNewSearchOpenTheirDialogs) {
    stored(1300000000);
    library_monitor_ = false; // the stored rows' files are not on disk: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        ASSERT_EQ(PreferencesDialog::get_instance(), nullptr);
        window.get_common_action("CommonPreferences")->activate();
        ASSERT_NE(PreferencesDialog::get_instance(), nullptr);

        EditorCloser closer;
        window.get_common_action("CommonNewSearch")->activate();
        EXPECT_EQ(closer.title, "Search");
    });
}

TEST_F(LibraryTest, InformationPanesRefreshOnceForABurstAndTheExtendedWindowsCloseTurnsItsToggleOff) {
    stored(1300000000);
    stored(1300086400);
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        BasicProperties &basic = window.get_basic_properties();
        ASSERT_TRUE(orvtest::pump_until([&] { return !basic.get_rows().empty(); }));
        EXPECT_EQ(basic.get_rows().at(0).label, "Items:");
        EXPECT_EQ(basic.get_rows().at(0).value_text, "2 Photos");
        orvtest::pump_pending();

        // A burst of 100 selection changes on the shown page gives one refresh, which
        // takes away the two labels of every row before adding them again.
        const int rows = static_cast<int>(basic.get_rows().size());
        int removed = 0;
        sigc::connection counting = basic.signal_remove().connect([&](Gtk::Widget *) { ++removed; });
        ViewCollection &view = *window.get_library_page()->get_view();
        for (int i = 0; i < 50; ++i) {
            view.select_all();
            view.unselect_all();
        }
        orvtest::pump_pending();
        counting.disconnect();
        EXPECT_EQ(removed, 2 * rows);
        EXPECT_GT(removed, 0);

        // The extended window follows its toggle; its own Close turns the toggle off
        // and stores that.
        toggle(window, "CommonDisplayExtendedProperties")->set_active(true);
        ExtendedPropertiesWindow &extended = window.get_extended_properties();
        EXPECT_TRUE(extended.get_visible());
        EXPECT_EQ(extended.get_properties().get_rows().size(), 14u);
        EXPECT_TRUE(Config::get_instance()->get_display_extended_properties());
        ASSERT_NE(extended.get_close_button(), nullptr);
        extended.get_close_button()->clicked();
        EXPECT_FALSE(extended.get_visible());
        EXPECT_FALSE(toggle(window, "CommonDisplayExtendedProperties")->get_active());
        EXPECT_FALSE(Config::get_instance()->get_display_extended_properties());

        // Escape in the window closes it the same way.
        toggle(window, "CommonDisplayExtendedProperties")->set_active(true);
        ASSERT_TRUE(extended.get_visible());
        EXPECT_TRUE(Config::get_instance()->get_display_extended_properties());
        GdkEventKey escape = key_press(extended, GDK_KEY_Escape, 0);
        EXPECT_TRUE(extended.event(reinterpret_cast<GdkEvent *>(&escape)));
        EXPECT_FALSE(extended.get_visible());
        EXPECT_FALSE(toggle(window, "CommonDisplayExtendedProperties")->get_active());
        EXPECT_FALSE(Config::get_instance()->get_display_extended_properties());

        // Other keys go to the library window, and its answer is the window's.
        toggle(window, "CommonDisplayExtendedProperties")->set_active(true);
        ASSERT_TRUE(extended.get_visible());
        std::vector<guint> forwarded;
        sigc::connection taking = window.signal_key_press_event().connect(
            [&](GdkEventKey *event) {
                forwarded.push_back(event->keyval);
                return true;
            },
            false);
        GdkEventKey letter = key_press(extended, GDK_KEY_a, 0);
        EXPECT_TRUE(extended.event(reinterpret_cast<GdkEvent *>(&letter)));
        taking.disconnect();
        EXPECT_EQ(forwarded, std::vector<guint>{GDK_KEY_a});
        EXPECT_TRUE(extended.get_visible());
        // So the library window's shortcuts work while the window has the focus:
        // Ctrl+Shift+I turns the basic pane off.
        ASSERT_TRUE(toggle(window, "CommonDisplayBasicProperties")->get_active());
        GdkEventKey shortcut = key_press(extended, GDK_KEY_I, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
        EXPECT_TRUE(extended.event(reinterpret_cast<GdkEvent *>(&shortcut)));
        EXPECT_FALSE(toggle(window, "CommonDisplayBasicProperties")->get_active());
        EXPECT_TRUE(extended.get_visible());
        extended.get_close_button()->clicked();
    });
    Glib::KeyFile stored_file;
    ASSERT_TRUE(stored_file.load_from_file(SettingsStore::get_path()));
    EXPECT_FALSE(stored_file.get_boolean("orvantello", "/apps/orvantello/preferences/ui/display_extended_properties"));
}

namespace {

// The actions of the menu items under the menu shell whose visibility differs
// from their action's (menus themselves also hide while empty).
void collect_mismatched_items(GtkWidget *shell, std::vector<std::string> &out) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList *l = children; l != nullptr; l = l->next) {
        GtkWidget *item = GTK_WIDGET(l->data);
        if (!GTK_IS_MENU_ITEM(item))
            continue;
        if (GtkWidget *submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
            collect_mismatched_items(submenu, out);
            continue;
        }
        if (GtkAction *action = gtk_activatable_get_related_action(GTK_ACTIVATABLE(item)))
            if (bool(gtk_widget_get_visible(item)) != bool(gtk_action_is_visible(action)))
                out.push_back(gtk_action_get_name(action));
    }
    g_list_free(children);
}

} // namespace

TEST_F(LibraryTest, APagesMenusShowTheItemsOfItsVisibleActionsOnly) {
    const PhotoRow row = stored(1300000000);
    const EventID event = stored_event(row);
    PhotoTable::get_instance()->set_event(row.photo_id, event);
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        // A page made after the window's start, and the start page again.
        window.switch_to_event(event_global->fetch(event));
        Page *event_page = window.get_current_page();
        ASSERT_NE(event_page, window.get_library_page());
        window.switch_to_library_page();
        window.switch_to_page(event_page);
        for (Page *page : {event_page, window.get_library_page()}) {
            window.switch_to_page(page);
            orvtest::pump_pending();
            SCOPED_TRACE(page->get_page_name());
            Gtk::Widget *menubar = window.get_current_menubar();
            ASSERT_NE(menubar, nullptr);
            std::vector<std::string> mismatched;
            collect_mismatched_items(GTK_WIDGET(menubar->gobj()), mismatched);
            EXPECT_EQ(mismatched, std::vector<std::string>{});
            // Without a content search the rejection is not offered at all.
            Gtk::Widget *reject = page->get_ui_manager()->get_widget("/MenuBar/PhotosMenu/RejectContentMatch");
            ASSERT_NE(reject, nullptr);
            EXPECT_FALSE(reject->get_visible());
        }
        // With one it is, named after the search.
        Page *library = window.get_library_page();
        dynamic_cast<CheckerboardPage *>(library)->get_search_view_filter()->set_content_search_matches({}, "beach");
        library->get_view()->select_all(); // the selection's change applies the rules again
        orvtest::pump_pending();
        Gtk::Widget *reject = library->get_ui_manager()->get_widget("/MenuBar/PhotosMenu/RejectContentMatch");
        EXPECT_TRUE(reject->get_visible());
        EXPECT_EQ(library->get_action("RejectContentMatch")->property_label().get_value(),
                  "This Isn't a Match for \"beach\"");
    });
}
