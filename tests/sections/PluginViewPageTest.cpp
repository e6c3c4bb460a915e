// The page of a views plug-in: the bar's controls it asks for, its entry's name
// and icon, its menus with the window's Find and Search Bar, the widget built on
// a host of the "views" settings domain, and a photo opened from the view
// leading back to the view's page.
#include <giomm/themedicon.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/menubar.h>
#include <gtkmm/toggleaction.h>
#include <gtkmm/viewport.h>

#include "Config.h"
#include "Photo.h"
#include "PhotoPage.h"
#include "SearchFilterActions.h"
#include "SearchFilterToolbar.h"
#include "sections/SectionsTestSupport.h"

namespace {

using sectiontest::FakeViews;
using sectiontest::SectionsTest;

Glib::RefPtr<Gtk::ToggleAction> toggle(LibraryWindow &window, const std::string &name) {
    return Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(window.get_common_action(name));
}

PluginViewPage *gallery_page(LibraryWindow &window) {
    auto found = window.get_plugin_view_branches().find(FakeViews::id("gallery"));
    if (found == window.get_plugin_view_branches().end())
        return nullptr;
    return dynamic_cast<PluginViewPage *>(sectiontest::root_page(found->second));
}

// The page's plug-in widget, the fake's button.
Gtk::Button *view_button(PluginViewPage &page) {
    auto *viewport = dynamic_cast<Gtk::Viewport *>(page.get_child());
    return viewport != nullptr ? dynamic_cast<Gtk::Button *>(viewport->get_child()) : nullptr;
}

} // namespace

TEST(PluginViewSearchFilterTest, CriteriaAreTheLowFourCapabilityBitsOnePlaceUp) {
    struct Case {
        int32_t capabilities;
        uint32_t criteria;
    } cases[] = {
        {0, 0},           // nothing
        {1, 2},           // text
        {9, 18},          // text and rating
        {15, 30},         // all four
        {16, 0},          // bits above the four are dropped
        {0x7fffffff, 30}, // ALL: never recursive
    };
    for (const Case &c : cases) {
        const auto criteria =
            PluginViewSearchFilter::criteria_for(static_cast<VespViewsSearchCapabilities>(c.capabilities));
        EXPECT_EQ(static_cast<uint32_t>(criteria), c.criteria) << c.capabilities;
        EXPECT_EQ(static_cast<uint32_t>(PluginViewSearchFilter::create(criteria)->get_criteria()), c.criteria);
    }
}

TEST_F(SectionsTest, AViewsPageOffersItsSearchBarAndMenusAndItsWidgetGetsAViewsHost) {
    with_nav_window([&](LibraryWindow &window) {
        auto found = window.get_plugin_view_branches().find(FakeViews::id("gallery"));
        ASSERT_NE(found, window.get_plugin_view_branches().end());
        const SidebarEntryPtr entry = found->second->get_root();
        EXPECT_EQ(entry->get_sidebar_name(), "Gallery");
        auto icon = Glib::RefPtr<Gio::ThemedIcon>::cast_dynamic(entry->get_sidebar_icon());
        ASSERT_TRUE(icon);
        const std::vector<Glib::ustring> names = icon->get_names();
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.front(), "folder");
        EXPECT_EQ(found->second->get_view_id(), FakeViews::id("gallery"));

        EXPECT_TRUE(views_->calls("gallery").empty()) << "the page is made on first use";
        PluginViewPage *page = gallery_page(window);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(views_->calls("gallery"), (std::vector<std::string>{"widget", "host views"}));
        EXPECT_EQ(page->get_page_name(), "Gallery");
        ASSERT_NE(view_button(*page), nullptr);
        Gtk::PolicyType horizontal, vertical;
        page->get_policy(horizontal, vertical);
        EXPECT_EQ(horizontal, Gtk::POLICY_AUTOMATIC);
        EXPECT_EQ(vertical, Gtk::POLICY_AUTOMATIC);
        EXPECT_EQ(page->get_shadow_type(), Gtk::SHADOW_NONE);
        // Search capabilities 9 (text, rating): criteria 18.
        EXPECT_EQ(static_cast<uint32_t>(page->get_search_view_filter()->get_criteria()), 18u);

        window.switch_to_page(page);
        ASSERT_EQ(window.get_current_page(), page);
        // Its menus hold the window's Find and Search Bar; the bar shows with the
        // page's filter, installed on the page's view.
        const std::string layout = page->get_ui_manager()->get_ui();
        for (const char *menu : {"FileMenu", "EditMenu", "ViewMenu", "HelpMenu"})
            EXPECT_NE(layout.find(std::string("name=\"") + menu + "\""), std::string::npos) << menu;
        EXPECT_TRUE(page->get_ui_manager()->get_widget("/MenuBar/EditMenu/CommonFind"));
        EXPECT_TRUE(page->get_ui_manager()->get_widget("/MenuBar/ViewMenu/CommonDisplaySearchbar"));
        EXPECT_TRUE(window.get_common_action("CommonDisplaySearchbar")->get_sensitive());
        EXPECT_FALSE(window.get_common_action("CommonFind")->get_sensitive()) << "Find is for grid pages";
        EXPECT_TRUE(window.should_show_search_bar());
        EXPECT_TRUE(window.get_search_toolbar().get_visible());
        EXPECT_EQ(window.get_search_toolbar().get_view_filter(), page->get_search_view_filter());

        // The Search Bar toggle hides the bar and clears the search on this page.
        const std::shared_ptr<SearchFilterActions> &actions = window.get_search_actions();
        actions->get_text()->set_text(std::string("tree"));
        EXPECT_EQ(page->get_search_view_filter()->get_search_filter(), std::optional<std::string>("tree"));
        toggle(window, "CommonDisplaySearchbar")->set_active(false);
        EXPECT_FALSE(window.get_search_toolbar().get_visible());
        EXPECT_FALSE(Config::get_instance()->get_display_search_bar());
        EXPECT_EQ(actions->get_text()->get_value(), std::nullopt);
        toggle(window, "CommonDisplaySearchbar")->set_active(true);
        EXPECT_TRUE(window.get_search_toolbar().get_visible());
        EXPECT_TRUE(Config::get_instance()->get_display_search_bar());

        // Find on the Library grid, then back on the view: the bar follows the page.
        window.switch_to_library_page();
        toggle(window, "CommonDisplaySearchbar")->set_active(false);
        window.get_common_action("CommonFind")->activate();
        EXPECT_TRUE(toggle(window, "CommonDisplaySearchbar")->get_active());
        window.switch_to_page(page);
        EXPECT_TRUE(window.get_search_toolbar().get_visible());
        EXPECT_EQ(window.get_search_toolbar().get_view_filter(), page->get_search_view_filter());
    });
}

TEST_F(SectionsTest, APhotoOpenedFromAViewLeadsBackToTheViewsPage) {
    const PhotoRow row = coloured(1300000000);
    views_->control("gallery", "[view]\nname=Gallery\nopen_photo=" + std::to_string(row.photo_id.id) + "\n");
    with_nav_window([&](LibraryWindow &window) {
        PluginViewPage *page = gallery_page(window);
        ASSERT_NE(page, nullptr);
        window.switch_to_page(page);
        Gtk::Button *button = view_button(*page);
        ASSERT_NE(button, nullptr);
        button->clicked();
        const std::string call = "open_photo " + std::to_string(row.photo_id.id);
        EXPECT_EQ(views_->calls("gallery"), (std::vector<std::string>{"widget", "host views", call, "opened"}));
        LibraryPhotoPage *photo_page = window.get_photo_page();
        ASSERT_NE(photo_page, nullptr);
        EXPECT_EQ(window.get_current_page(), photo_page);
        ASSERT_TRUE(photo_page->get_photo());
        EXPECT_EQ(photo_page->get_photo()->get_photo_id().id, row.photo_id.id);
        EXPECT_EQ(photo_page->get_return_override(), page);
        photo_page->return_to_collection();
        EXPECT_EQ(window.get_current_page(), page);

        // An id no photo has: nothing happens.
        views_->control("gallery", "[view]\nname=Gallery\nopen_photo=999999\n");
        button->clicked();
        EXPECT_EQ(window.get_current_page(), page);
    });
}
