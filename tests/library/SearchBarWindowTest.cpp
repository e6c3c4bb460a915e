// The search bar in the real library window over its Library page: shown with the
// stored setting and attached to the page's filter, narrowing the grid, Escape
// resetting the filters while it is shown, the Search Bar toggle (also through the
// bar's context menu) hiding it, storing the choice and clearing the search, and a
// filter that hides items showing it again.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/toggleaction.h>

#include "Config.h"
#include "LibraryMonitor.h"
#include "LibraryTestSupport.h"
#include "SearchFilterActions.h"
#include "SearchFilterToolbar.h"
#include "core/ViewCollection.h"

namespace {

using librarytest::LibraryTest;

bool press_escape(LibraryWindow &window) {
    GdkEventKey key{};
    key.type = GDK_KEY_PRESS;
    key.window = window.get_window()->gobj();
    key.keyval = GDK_Escape;
    gboolean handled = FALSE;
    g_signal_emit_by_name(window.gobj(), "key-press-event", &key, &handled);
    return handled;
}

Glib::RefPtr<Gtk::ToggleAction> search_bar_toggle(LibraryWindow &window) {
    return Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(window.get_common_action("CommonDisplaySearchbar"));
}

} // namespace

TEST_F(LibraryTest, TheSearchBarFiltersTheLibraryPageAndEscapeResetsIt) {
    stored(1300000000);
    stored(1300086400);
    with_window([&](LibraryWindow &window) {
        LibraryMonitorPool::terminate(); // stored rows without files: only the test marks media missing
        Page *library = window.get_library_page();
        SearchFilterToolbar &bar = window.get_search_toolbar();
        EXPECT_TRUE(window.is_search_bar_visible());
        EXPECT_TRUE(bar.get_visible());
        EXPECT_EQ(bar.get_view_filter(), dynamic_cast<CheckerboardPage *>(library)->get_search_view_filter());
        ASSERT_TRUE(search_bar_toggle(window));
        EXPECT_TRUE(search_bar_toggle(window)->get_active());
        EXPECT_TRUE(search_bar_toggle(window)->is_sensitive());
        EXPECT_EQ(library->get_view()->get_count(), 2);

        // The actions are the window's: typing a text no photo has empties the grid.
        const std::shared_ptr<SearchFilterActions> &actions = window.get_search_actions();
        actions->get_text()->set_text(std::string("no such words"));
        EXPECT_EQ(library->get_view()->get_count(), 0);
        actions->get_flagged()->set_active(true);

        // Escape with the bar shown resets every filter, and the grid comes back.
        EXPECT_TRUE(press_escape(window));
        EXPECT_EQ(actions->get_text()->get_value(), std::nullopt);
        EXPECT_FALSE(actions->get_flagged()->get_active());
        EXPECT_EQ(library->get_view()->get_count(), 2);
        EXPECT_EQ(bar.get_search_box().get_entry().get_text(), "");
    });
}

TEST_F(LibraryTest, TheSearchBarToggleHidesStoresAndClears) {
    stored(1300000000);
    with_window([&](LibraryWindow &window) {
        LibraryMonitorPool::terminate(); // stored rows without files: only the test marks media missing
        Page *library = window.get_library_page();
        SearchFilterToolbar &bar = window.get_search_toolbar();
        const std::shared_ptr<SearchFilterActions> &actions = window.get_search_actions();
        actions->get_text()->set_text(std::string("no such words"));
        ASSERT_EQ(library->get_view()->get_count(), 0);

        // The bar's context menu closes it through the window's toggle.
        bar.get_close_item().activate();
        EXPECT_FALSE(search_bar_toggle(window)->get_active());
        EXPECT_FALSE(bar.get_visible());
        EXPECT_FALSE(Config::get_instance()->get_display_search_bar());
        EXPECT_EQ(actions->get_text()->get_value(), std::nullopt);
        EXPECT_EQ(library->get_view()->get_count(), 1);

        // A filter that hides items turns the bar back on.
        actions->get_flagged()->set_active(true);
        EXPECT_EQ(library->get_view()->get_count(), 0);
        EXPECT_TRUE(search_bar_toggle(window)->get_active());
        EXPECT_TRUE(bar.get_visible());
        EXPECT_TRUE(Config::get_instance()->get_display_search_bar());
    });
}

TEST_F(LibraryTest, AStoredHiddenSearchBarStartsHidden) {
    stored(1300000000);
    Config::get_instance()->set_display_search_bar(false);
    with_window([&](LibraryWindow &window) {
        LibraryMonitorPool::terminate(); // stored rows without files: only the test marks media missing
        EXPECT_FALSE(window.is_search_bar_visible());
        EXPECT_FALSE(search_bar_toggle(window)->get_active());
        EXPECT_FALSE(window.get_search_toolbar().get_visible());
    });
}
