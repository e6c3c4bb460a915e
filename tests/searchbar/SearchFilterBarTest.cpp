// The filter bar and its actions over real collection pages: which controls a
// filter's criteria show, the toggles' icons following the page's tracker, the
// rating actions and their accelerators, resetting, the search box bound to the
// text action, the stars, the content search with its request ids, the status
// texts and the style.
#include "support/TestPaths.h"
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/uimanager.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "Config.h"
#include "MediaPage.h"
#include "Resources.h"
#include "plugins/Plugins.h"
#include "searchbar/SearchBarTestSupport.h"
#include "support/DialogAnswer.h"
#include "support/TestSearchFilter.h"

using searchbartest::SearchBarTest;
using Criteria = SearchFilterCriteria;

namespace {

std::string stock_of(const Glib::RefPtr<Gtk::Action> &action) {
    return action->property_stock_id().get_value().get_string();
}

// Every signal of the actions, as "name value".
struct ActionLog {
    explicit ActionLog(SearchFilterActions &actions) {
        auto b = [](bool v) { return std::string(v ? "1" : "0"); };
        actions.signal_flagged_toggled().connect([this, b](bool v) { events.push_back("flagged " + b(v)); });
        actions.signal_photos_toggled().connect([this, b](bool v) { events.push_back("photos " + b(v)); });
        actions.signal_videos_toggled().connect([this, b](bool v) { events.push_back("videos " + b(v)); });
        actions.signal_raw_toggled().connect([this, b](bool v) { events.push_back("raw " + b(v)); });
        actions.signal_rating_changed().connect(
            [this](RatingFilter r) { events.push_back("rating " + std::to_string(static_cast<int>(r))); });
        actions.signal_text_changed().connect([this](const std::optional<std::string> &t) {
            events.push_back("text " + (t ? "\"" + *t + "\"" : std::string("null")));
        });
        actions.signal_criteria_changed().connect([this] { events.push_back("criteria"); });
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

void send_key(Gtk::Widget &widget, guint keyval) {
    GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
    event->key.keyval = keyval;
    event->key.send_event = TRUE;
    gtk_widget_event(GTK_WIDGET(widget.gobj()), event);
    gdk_event_free(event);
}

} // namespace

TEST_F(SearchBarTest, CriteriaChooseTheControlsAndTheRatingActions) {
    ASSERT_NO_FATAL_FAILURE(start_bar(false));
    struct Case {
        Criteria criteria;
        bool text, rating, flag, media, sepr_media_flag, sepr_flag_rating;
    } cases[] = {
        {Criteria::TEXT, true, false, false, false, false, false},
        {Criteria::RATING, false, true, false, false, false, false},
        {Criteria::FLAG | Criteria::RATING, false, true, true, false, false, true},
        {Criteria::MEDIA | Criteria::FLAG, false, false, true, true, true, false},
        {Criteria::ALL, true, true, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.criteria));
        bar_->set_view_filter(orvtest::TestSearchFilter::create(c.criteria));
        EXPECT_EQ(bar_->get_search_box().get_visible(), c.text);
        EXPECT_EQ(bar_->get_label_rating().get_visible(), c.rating);
        for (SearchFilterToolbarRatingStarToolButton *star : bar_->get_rating_star_buttons())
            EXPECT_EQ(star->get_visible(), c.rating);
        EXPECT_EQ(bar_->get_rating_button_all().get_visible(), c.rating);
        EXPECT_EQ(bar_->get_rating_button_rejected_only().get_visible(), c.rating);
        EXPECT_EQ(bar_->get_toolbtn_flag().get_visible(), c.flag);
        EXPECT_EQ(bar_->get_toolbtn_photos().get_visible(), c.media);
        EXPECT_EQ(bar_->get_toolbtn_videos().get_visible(), c.media);
        EXPECT_EQ(bar_->get_sepr_mediatype_flagged().get_visible(), c.sepr_media_flag);
        EXPECT_EQ(bar_->get_sepr_flagged_rating().get_visible(), c.sepr_flag_rating);
        EXPECT_EQ(actions_->get_action("CommonDisplayThreeOrHigher")->is_sensitive(), c.rating);
        EXPECT_EQ(actions_->get_action("CommonDisplayFiveOnly")->is_sensitive(), c.rating);
    }
    // The disabled filter hides every control.
    bar_->unset_view_filter();
    EXPECT_FALSE(bar_->get_search_box().get_visible());
    EXPECT_FALSE(bar_->get_label_rating().get_visible());
}

TEST_F(SearchBarTest, RatingAcceleratorsDoNothingWithoutTheRatingCriterion) {
    ASSERT_NO_FATAL_FAILURE(start_bar(false));
    // The window's UI manager gives the accelerators, as the library window's does.
    Glib::RefPtr<Gtk::UIManager> ui = Gtk::UIManager::create();
    ui->insert_action_group(actions_->get_action_group());
    Glib::RefPtr<Gtk::ActionGroup> menus = Gtk::ActionGroup::create("Menus");
    menus->add(Gtk::Action::create("ViewMenu", "_View"));
    ui->insert_action_group(menus);
    ui->add_ui_from_string("<ui><menubar name='Bar'><menu action='ViewMenu'>"
                           "<menuitem action='CommonDisplayThreeOrHigher'/></menu></menubar></ui>");
    ui->ensure_update();
    window_->add_accel_group(ui->get_accel_group());
    orvtest::pump_pending();
    auto press_ctrl_3 = [&] {
        gtk_accel_groups_activate(G_OBJECT(window_->gobj()), GDK_3, GDK_CONTROL_MASK);
        orvtest::pump_pending();
    };

    auto filter = orvtest::TestSearchFilter::create(Criteria::TEXT);
    bar_->set_view_filter(filter);
    press_ctrl_3();
    EXPECT_EQ(actions_->get_rating()->get_current_value(), 2);
    EXPECT_EQ(filter->get_rating_filter(), RatingFilter::UNRATED_OR_HIGHER);

    bar_->set_view_filter(orvtest::TestSearchFilter::create(Criteria::RATING));
    press_ctrl_3();
    EXPECT_EQ(actions_->get_rating()->get_current_value(), 5);
    // Three or higher lights three stars too.
    int lit = 0;
    for (SearchFilterToolbarRatingStarToolButton *star : bar_->get_rating_star_buttons())
        lit += star->get_highlighted() ? 1 : 0;
    EXPECT_EQ(lit, 3);
}

TEST_F(SearchBarTest, ToggleIconsFollowTheTracker) {
    ASSERT_NO_FATAL_FAILURE(start_bar(false));
    auto media = library(2, 0);
    pagetest::FixedSortPage &photos_page = page_of(media);
    actions_->monitor_page_contents(nullptr, &photos_page);
    EXPECT_EQ(stock_of(actions_->get_photos()), "filter-photos");
    EXPECT_EQ(stock_of(actions_->get_videos()), "filter-videos-disabled");
    EXPECT_EQ(stock_of(actions_->get_raw()), "filter-raw-disabled");
    EXPECT_EQ(stock_of(actions_->get_flagged()), "favorite-disabled");

    // The tracker's changes reach the icons: a flagged photo appears.
    std::dynamic_pointer_cast<LibraryPhoto>(media[0])->mark_flagged();
    orvtest::pump_pending();
    EXPECT_EQ(stock_of(actions_->get_flagged()), "favorite");

    // The greyed Videos toggle still toggles, and the filter hides the photos.
    auto filter = std::dynamic_pointer_cast<DefaultSearchViewFilter>(photos_page.get_search_view_filter());
    bar_->set_view_filter(filter);
    actions_->get_videos()->set_active(true);
    EXPECT_TRUE(filter->get_show_media_video());
    EXPECT_FALSE(filter->predicate(*photos_page.get_view()->get_view_for_source(media[1])));

    // A page that is not a grid greys out all four.
    actions_->monitor_page_contents(&photos_page, nullptr);
    for (const auto &action :
         {actions_->get_photos(), actions_->get_videos(), actions_->get_raw(), actions_->get_flagged()})
        EXPECT_EQ(stock_of(action).substr(stock_of(action).size() - 9), "-disabled") << stock_of(action);
    // Without the MEDIA criterion the media kinds read absent on any page.
    actions_->monitor_page_contents(nullptr, &photos_page);
    actions_->set_sensitive_for_search_criteria(Criteria::FLAG);
    EXPECT_EQ(stock_of(actions_->get_photos()), "filter-photos-disabled");
    EXPECT_EQ(stock_of(actions_->get_flagged()), "favorite");
}

TEST_F(SearchBarTest, ABarHiddenWhileItsItemsSlideLeavesTheMainLoopFree) {
    ASSERT_NO_FATAL_FAILURE(start_bar(false));
    bar_->set_view_filter(orvtest::TestSearchFilter::create(Criteria::ALL));
    orvtest::pump_pending();
    // Fewer controls: the next allocation starts sliding the others to their places,
    // and the bar is hidden right after it, as a switch to a page without a filter
    // does.
    bar_->set_view_filter(orvtest::TestSearchFilter::create(Criteria::TEXT));
    g_main_context_iteration(nullptr, FALSE);
    bar_->hide();
    // The import's completions run at this low priority.
    bool ran = false;
    Glib::signal_idle().connect_once([&] { ran = true; }, G_PRIORITY_LOW);
    EXPECT_TRUE(orvtest::pump_until([&] { return ran; }, std::chrono::seconds(10)));
}

TEST_F(SearchBarTest, ResetEmitsOnlyRealChanges) {
    ASSERT_NO_FATAL_FAILURE(start_bar(false));
    ActionLog log(*actions_);
    actions_->reset();
    EXPECT_TRUE(log.take().empty());

    actions_->get_flagged()->set_active(true);
    actions_->get_videos()->set_active(true);
    actions_->get_action("CommonDisplayThreeOnly")->activate();
    actions_->get_text()->set_text("sea");
    log.take();
    actions_->reset();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"flagged 0", "videos 0", "rating 2", "text null"}));
    actions_->reset();
    EXPECT_TRUE(log.take().empty());
}

TEST_F(SearchBarTest, EntryAndTextActionKeepInStep) {
    ASSERT_NO_FATAL_FAILURE(start_bar(false));
    bar_->set_view_filter(orvtest::TestSearchFilter::create(Criteria::TEXT));
    TextActionEntry &entry = bar_->get_search_box().get_entry();
    std::shared_ptr<TextAction> text = actions_->get_text();
    std::vector<std::string> changes;
    text->signal_text_changed().connect(
        [&](const std::optional<std::string> &t) { changes.push_back(t ? "\"" + *t + "\"" : "null"); });

    // Each insertion and deletion is one change; replacing a selection two.
    Glib::RefPtr<Gtk::EntryBuffer> buffer = entry.get_buffer();
    buffer->insert_text(0, "ab");
    buffer->insert_text(2, "c");
    buffer->delete_text(0, 1);
    EXPECT_EQ(changes, (std::vector<std::string>{"\"ab\"", "\"abc\"", "\"bc\""}));
    changes.clear();
    entry.select_region(0, 2);
    entry.delete_selection();
    int position = 0;
    entry.insert_text("x", 1, position);
    EXPECT_EQ(changes, (std::vector<std::string>{"\"\"", "\"x\""}));

    // Emptying by typing gives "", not null; the same text again emits nothing.
    changes.clear();
    buffer->delete_text(0, -1);
    EXPECT_EQ(text->get_value(), std::optional<std::string>(""));
    text->set_text(std::string(""));
    EXPECT_EQ(changes, (std::vector<std::string>{"\"\""}));
    // Set from elsewhere, the entry follows without echoing back.
    changes.clear();
    text->set_text(std::string("harbour"));
    EXPECT_EQ(entry.get_text(), "harbour");
    EXPECT_EQ(changes, (std::vector<std::string>{"\"harbour\""}));

    // Escape and the clear icon both empty it to null.
    send_key(entry, GDK_Escape);
    EXPECT_EQ(text->get_value(), std::nullopt);
    EXPECT_EQ(entry.get_text(), "");
    text->set_text(std::string("dune"));
    g_signal_emit_by_name(entry.gobj(), "icon-release", GTK_ENTRY_ICON_SECONDARY, nullptr);
    EXPECT_EQ(text->get_value(), std::nullopt);
    EXPECT_EQ(entry.get_text(), "");
    // The find icon does nothing.
    text->set_text(std::string("dune"));
    g_signal_emit_by_name(entry.gobj(), "icon-release", GTK_ENTRY_ICON_PRIMARY, nullptr);
    EXPECT_EQ(text->get_value(), std::optional<std::string>("dune"));

    // Sensitivity and visibility follow the action.
    text->set_sensitive(false);
    EXPECT_FALSE(entry.is_sensitive());
    text->set_visible(false);
    EXPECT_FALSE(entry.get_visible());
}

TEST_F(SearchBarTest, StarsLightForTheirValuesAndStayOnARepeatedClick) {
    ASSERT_NO_FATAL_FAILURE(start_bar(false));
    bar_->set_view_filter(orvtest::TestSearchFilter::create(Criteria::ALL));
    Glib::RefPtr<Gtk::RadioAction> rating = actions_->get_rating();
    auto lit = [&] {
        int n = 0;
        for (SearchFilterToolbarRatingStarToolButton *star : bar_->get_rating_star_buttons())
            n += star->get_highlighted() ? 1 : 0;
        return n;
    };
    for (int value = 1; value <= 14; ++value) {
        rating->set_current_value(value);
        int expected = 0;
        if (value >= 3 && value <= 7)
            expected = value - 2;
        else if (value >= 10)
            expected = value - 9;
        EXPECT_EQ(lit(), expected) << value;
    }

    // Clicking the third star makes "3 Stars Only" current; clicking it again keeps three lit.
    rating->set_current_value(2);
    SearchFilterToolbarRatingStarToolButton *third = bar_->get_rating_star_buttons()[2];
    third->get_button().clicked();
    EXPECT_EQ(rating->get_current_value(), 12);
    EXPECT_EQ(lit(), 3);
    third->get_button().clicked();
    EXPECT_EQ(rating->get_current_value(), 12);
    EXPECT_EQ(lit(), 3);
    EXPECT_TRUE(third->get_highlighted());
}

TEST_F(SearchBarTest, ContentSearchStartsOnceAfterTypingStops) {
    ASSERT_NO_FATAL_FAILURE(start_bar(true));
    auto media = library(3, 0);
    pagetest::FixedSortPage &page = page_of(media);
    auto filter = std::dynamic_pointer_cast<DefaultSearchViewFilter>(page.get_search_view_filter());
    bar_->set_view_filter(filter);

    // Five changes with no main-loop turn between them.
    Glib::RefPtr<Gtk::EntryBuffer> buffer = bar_->get_search_box().get_entry().get_buffer();
    const std::string word = "boats";
    // The wait restarts inside the last change, so no earlier than this moment:
    // a moment taken after it could be late by however long the change took.
    std::chrono::steady_clock::time_point last_change;
    for (size_t i = 0; i < word.size(); ++i) {
        last_change = std::chrono::steady_clock::now();
        buffer->insert_text(static_cast<guint>(i), word.substr(i, 1));
    }
    EXPECT_TRUE(bar_->has_content_timeout());
    // Waiting: no photo has an embedding yet.
    EXPECT_EQ(bar_->get_content_status_label().get_label_text(), "Content search: 0 of 3 photos analysed");
    ASSERT_TRUE(orvtest::pump_until([&] { return !service_.requests.empty(); }));
    orvtest::pump_for(std::chrono::milliseconds(400));
    ASSERT_EQ(service_.requests.size(), 1u);
    EXPECT_EQ(service_.requests[0].query, "boats");
    EXPECT_GE(service_.requests[0].at - last_change, std::chrono::milliseconds(350));
    EXPECT_EQ(bar_->get_content_status_label().get_label_text(), "Searching photos...");
    EXPECT_TRUE(bar_->get_content_status_label().get_visible());

    // An answer for another text, and one with an older id, are dropped.
    const uint32_t id = service_.requests[0].id;
    service_.answer(id, "boat", {1});
    EXPECT_FALSE(bar_->get_content_results());
    service_.answer(id - 1, "boats", {1});
    EXPECT_FALSE(bar_->get_content_results());
    const int64_t first = std::dynamic_pointer_cast<LibraryPhoto>(media[0])->get_photo_id().id;
    int refreshes = 0;
    sigc::connection counting = filter->signal_refresh().connect([&] { ++refreshes; });
    service_.answer(id, "boats", {first});
    ASSERT_TRUE(bar_->get_content_results());
    EXPECT_EQ(*bar_->get_content_results(), std::vector<int64_t>{first});
    EXPECT_TRUE(filter->has_content_search_matches());
    EXPECT_EQ(filter->get_content_search_key(), std::optional<std::string>("boats"));
    EXPECT_EQ(refreshes, 1);
    counting.disconnect();
    // Every photo lacks an embedding: the label says how many are analysed.
    EXPECT_EQ(bar_->get_content_status_label().get_label_text(), "Content search: 0 of 3 photos analysed");

    // The answer carries over to another page while the text stays.
    pagetest::FixedSortPage &other = page_of(media);
    auto other_filter = std::dynamic_pointer_cast<DefaultSearchViewFilter>(other.get_search_view_filter());
    bar_->set_view_filter(other_filter);
    EXPECT_TRUE(other_filter->has_content_search_matches());
    EXPECT_EQ(other_filter->get_content_search_key(), std::optional<std::string>("boats"));

    // A failure with an older id is dropped; the newest one shows as unavailable.
    service_.fail(id - 1, "boats");
    EXPECT_TRUE(bar_->get_content_results());
    service_.fail(id, "boats");
    EXPECT_FALSE(bar_->get_content_results());
    EXPECT_FALSE(other_filter->has_content_search_matches());
    EXPECT_EQ(bar_->get_content_status_label().get_label_text(), "Content search unavailable");
    // The text filter keeps working.
    EXPECT_EQ(other_filter->get_search_filter(), std::optional<std::string>("boats"));
}

TEST_F(SearchBarTest, TextsThatNormaliseToNothingStartNoSearch) {
    ASSERT_NO_FATAL_FAILURE(start_bar(true));
    auto media = library(1, 0);
    pagetest::FixedSortPage &page = page_of(media);
    auto filter = std::dynamic_pointer_cast<DefaultSearchViewFilter>(page.get_search_view_filter());
    bar_->set_view_filter(filter);
    for (const char *text : {"a", "  b  ", " \t "}) {
        actions_->get_text()->set_text(std::string(text));
        EXPECT_FALSE(bar_->has_content_timeout()) << text;
        // The text filter still applies.
        EXPECT_EQ(filter->get_search_filter(), std::optional<std::string>(text));
    }
    orvtest::pump_for(std::chrono::milliseconds(450));
    EXPECT_TRUE(service_.requests.empty());
    // Each change reset the service's query state.
    EXPECT_EQ(service_.resets, 3);
}

TEST_F(SearchBarTest, WithoutLabelsTheContentControlsStayHidden) {
    ASSERT_NO_FATAL_FAILURE(start_bar(false));
    auto media = library(1, 0);
    pagetest::FixedSortPage &page = page_of(media);
    bar_->set_view_filter(page.get_search_view_filter());
    actions_->get_text()->set_text(std::string("harbour"));
    EXPECT_FALSE(bar_->has_content_timeout());
    EXPECT_FALSE(bar_->get_content_status_label().get_visible());
    EXPECT_FALSE(bar_->get_content_sensitivity_item().get_visible());
    // A filter that is not the default kind shows none either, with labels or not.
    bar_->set_view_filter(SearchFilterToolbarDisabledViewFilter::create());
    EXPECT_FALSE(bar_->get_content_sensitivity_item().get_visible());
}

// The window's show_all (at start, back from full screen) shows what the bar
// hides: the controls its filter lacks and the content-search state.
TEST_F(SearchBarTest, TheWindowsShowAllKeepsWhatTheBarHidHidden) {
    ASSERT_NO_FATAL_FAILURE(start_bar(false));
    auto media = library(1, 0);
    pagetest::FixedSortPage &page = page_of(media);
    bar_->set_view_filter(page.get_search_view_filter());
    actions_->get_text()->set_text(std::string("harbour"));
    window_->show_all();
    EXPECT_TRUE(bar_->get_search_box().get_visible());
    EXPECT_TRUE(bar_->get_label_rating().get_visible());
    EXPECT_FALSE(bar_->get_content_status_label().get_visible());
    EXPECT_FALSE(bar_->get_content_sensitivity_item().get_visible());

    bar_->set_view_filter(orvtest::TestSearchFilter::create(Criteria::TEXT));
    window_->show_all();
    EXPECT_TRUE(bar_->get_search_box().get_visible());
    EXPECT_FALSE(bar_->get_label_rating().get_visible());
    for (SearchFilterToolbarRatingStarToolButton *star : bar_->get_rating_star_buttons())
        EXPECT_FALSE(star->get_visible());
    EXPECT_FALSE(bar_->get_toolbtn_flag().get_visible());
    EXPECT_FALSE(bar_->get_toolbtn_photos().get_visible());
    EXPECT_FALSE(bar_->get_sepr_flagged_rating().get_visible());
    EXPECT_FALSE(bar_->get_content_sensitivity_item().get_visible());
}

TEST_F(SearchBarTest, DisablingTheLabelPluginReturnsToIdleAndRefilters) {
    ASSERT_NO_FATAL_FAILURE(start_bar(true));
    auto media = library(2, 0);
    pagetest::FixedSortPage &page = page_of(media);
    auto filter = std::dynamic_pointer_cast<DefaultSearchViewFilter>(page.get_search_view_filter());
    bar_->set_view_filter(filter);
    EXPECT_TRUE(bar_->get_content_sensitivity_item().get_visible());
    actions_->get_text()->set_text(std::string("red car"));
    ASSERT_TRUE(orvtest::pump_until([&] { return !service_.requests.empty(); }));
    service_.answer(service_.requests[0].id, "red car", {1});
    ASSERT_TRUE(filter->has_content_search_matches());

    // Typing on, then switching the plug-in off before the timeout fires.
    actions_->get_text()->set_text(std::string("red cars"));
    ASSERT_TRUE(bar_->has_content_timeout());
    const int resets = service_.resets;
    int refreshes = 0;
    filter->signal_refresh().connect([&] { ++refreshes; });
    plugins::set_pluggable_enabled(analysistest::FakeAnalysers::id("labels"), false);
    EXPECT_FALSE(bar_->has_content_timeout());
    EXPECT_EQ(service_.resets, resets + 1);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(filter->has_content_search_matches());
    EXPECT_FALSE(bar_->get_content_sensitivity_item().get_visible());
    EXPECT_FALSE(bar_->get_content_status_label().get_visible());
    orvtest::pump_for(std::chrono::milliseconds(450));
    EXPECT_EQ(service_.requests.size(), 1u);
}

TEST_F(SearchBarTest, SensitivityComboFollowsAndSetsTheService) {
    service_.sensitivity = ContentSearchSensitivity::BROAD;
    ASSERT_NO_FATAL_FAILURE(start_bar(true));
    auto media = library(1, 0);
    bar_->set_view_filter(page_of(media).get_search_view_filter());
    EXPECT_EQ(bar_->get_content_sensitivity_combo().get_active_row_number(), 2);
    bar_->get_content_sensitivity_combo().set_active(0);
    EXPECT_EQ(service_.sensitivity, ContentSearchSensitivity::STRICT);
}

TEST_F(SearchBarTest, ABackgroundColourChangeRestylesTheBarAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start_bar(false));
    Gdk::Color colour;
    colour.set_rgb(0x1000, 0x8000, 0x2000);
    Config::get_instance()->set_bg_color(colour);
    orvtest::pump_pending();
    const Gdk::Color bar_bg = bar_->get_style()->get_bg(Gtk::STATE_NORMAL);
    EXPECT_EQ(bar_bg.get_green(), 0x8000);
    EXPECT_EQ(bar_bg.get_red(), 0x1000);
    const Gdk::Color entry_base = bar_->get_search_box().get_entry().get_style()->get_base(Gtk::STATE_NORMAL);
    EXPECT_EQ(entry_base.get_green(), 0x8000);
    // A dark background takes light labels.
    const Gdk::Color label_fg = bar_->get_label_rating().get_label().get_style()->get_fg(Gtk::STATE_NORMAL);
    EXPECT_EQ(label_fg.get_red(), 0xFFFF);

    // The stored colour also reaches the style cascade once committed.
    ASSERT_TRUE(Config::get_instance()->commit_bg_color());
    orvtest::pump_pending();
    EXPECT_EQ(bar_->get_style()->get_bg(Gtk::STATE_NORMAL).get_green(), 0x8000);
}

TEST(SearchBarUiFile, WithoutItTheBarEndsTheProgramThroughThePanicDialog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    // The build's icons, but a UI folder without the bar's file.
    const std::string program_dir = orvtest::make_temp_dir("program");
    ASSERT_EQ(symlink(ORVANTELLO_BUILD_DIR "/icons", (program_dir + "/icons").c_str()), 0);
    ASSERT_EQ(g_mkdir_with_parents((program_dir + "/ui").c_str(), 0755), 0);
    AppDirs::init((program_dir + "/prog").c_str());
    Resources::init();
    EXPECT_EXIT(
        {
            orvtest::answer_next_dialog(GTK_RESPONSE_OK);
            SearchFilterToolbar bar(SearchFilterActions::create());
        },
        testing::ExitedWithCode(1), "Error loading UI file [^ ]*/program-[^/]*/ui/search_bar.ui: ");
}
