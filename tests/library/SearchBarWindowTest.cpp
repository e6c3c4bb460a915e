// The search bar in the real library window over its Library page: shown with the
// stored setting and attached to the page's filter, narrowing the grid, Escape
// resetting the filters while it is shown, the Search Bar toggle (also through the
// bar's context menu) hiding it, storing the choice and clearing the search, and a
// filter that hides items showing it again, and the page's Ctrl+Shift rating keys
// choosing the bar's rating.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/radioaction.h>
#include <gtkmm/toggleaction.h>

#include "Config.h"
#include "LibraryMonitor.h"
#include "LibraryTestSupport.h"
#include "Rating.h"
#include "SearchFilterActions.h"
#include "SearchFilterToolbar.h"
#include "core/ViewCollection.h"
#include "db/PhotoTable.h"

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
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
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
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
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
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        EXPECT_FALSE(window.is_search_bar_visible());
        EXPECT_FALSE(search_bar_toggle(window)->get_active());
        EXPECT_FALSE(window.get_search_toolbar().get_visible());
    });
}

namespace {

// Holds or lets go of the real Control key, then tells the page as its window
// would.
void hold_ctrl(Page &page, bool hold) {
    ASSERT_NO_FATAL_FAILURE(librarytest::hold_key("Control_L", hold));
    GdkEventKey event{};
    event.type = hold ? GDK_KEY_PRESS : GDK_KEY_RELEASE;
    event.keyval = GDK_Control_L;
    if (hold)
        page.notify_app_key_pressed(&event);
    else
        page.notify_app_key_released(&event);
}

int lit_stars(SearchFilterToolbar &bar) {
    int lit = 0;
    for (SearchFilterToolbarRatingStarToolButton *star : bar.get_rating_star_buttons())
        lit += star->get_highlighted() ? 1 : 0;
    return lit;
}

} // namespace

TEST_F(LibraryTest, CtrlShiftRatingKeysFilterTheGridThroughTheBarsRatingControl) {
    for (Rating rating : {Rating::ONE, Rating::THREE, Rating::FIVE, Rating::UNRATED})
        PhotoTable::get_instance()->set_rating(stored(1300000000).photo_id, rating);
    library_monitor_ = false; // stored rows without files: only the test marks media missing
    with_window([&](LibraryWindow &window) {
        Page *library = window.get_library_page();
        SearchFilterToolbar &bar = window.get_search_toolbar();
        const std::shared_ptr<SearchFilterActions> &actions = window.get_search_actions();
        ASSERT_EQ(library->get_view()->get_count(), 4);

        // Ctrl+Shift+3 reaches the page as "numbersign" with Ctrl held.
        const struct {
            guint keyval;
            RatingFilter filter;
            int shown, stars;
        } cases[] = {
            {GDK_numbersign, RatingFilter::THREE_OR_HIGHER, 2, 3},
            {GDK_percent, RatingFilter::FIVE_OR_HIGHER, 1, 5},
            {GDK_exclam, RatingFilter::ONE_OR_HIGHER, 3, 1},
            {GDK_parenright, RatingFilter::UNRATED_OR_HIGHER, 4, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(gdk_keyval_name(c.keyval));
            ASSERT_NO_FATAL_FAILURE(hold_ctrl(*library, true));
            GdkEventKey key{};
            key.type = GDK_KEY_PRESS;
            key.keyval = c.keyval;
            key.state = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
            EXPECT_TRUE(library->notify_app_key_pressed(&key));
            ASSERT_NO_FATAL_FAILURE(hold_ctrl(*library, false));
            orvtest::pump_pending();
            EXPECT_EQ(library->get_view()->get_count(), c.shown);
            EXPECT_EQ(actions->get_rating()->get_current_value(), static_cast<int>(c.filter));
            EXPECT_EQ(lit_stars(bar), c.stars);

            // The bar's next update keeps the rating the key chose.
            actions->get_flagged()->set_active(true);
            actions->get_flagged()->set_active(false);
            EXPECT_EQ(library->get_view()->get_count(), c.shown);
        }
    });
}
