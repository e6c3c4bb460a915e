// Saved searches in the library window: the section at its place among the
// others, the window following a new, renamed or edited search to its page, and
// the page's rename action starting the in-place edit of the search's entry.
#include <gtest/gtest.h>
#include <gtkmm/action.h>

#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "LibraryTestSupport.h"
#include "library/FixedBranches.h"
#include "searches/SavedSearch.h"
#include "searches/SavedSearchDialog.h"
#include "searches/SavedSearchPage.h"
#include "searches/SearchesBranch.h"

namespace {

using librarytest::LibraryTest;
using Type = SearchConditionSearchType;

std::shared_ptr<const SearchConditionList> list_of(SearchConditionList conditions) {
    return std::make_shared<const SearchConditionList>(std::move(conditions));
}

// The search whose page the window shows, or null.
std::shared_ptr<SavedSearch> shown_search(LibraryWindow &window) {
    auto *page = dynamic_cast<SavedSearchPage *>(window.get_current_page());
    return page != nullptr ? page->get_saved_search() : nullptr;
}

// The entry of the sidebar row being edited in place, or null.
GtkWidget *editing_entry(SidebarTree &tree) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(tree.gobj()));
    GtkWidget *found = nullptr;
    for (GList *l = children; l != nullptr; l = l->next)
        if (GTK_IS_ENTRY(l->data))
            found = GTK_WIDGET(l->data);
    g_list_free(children);
    return found;
}

using SavedSearchWindowTest = LibraryTest;

TEST_F(SavedSearchWindowTest, TheWindowFollowsNewRenamedAndEditedSearchesToTheirPages) {
    with_window([&](LibraryWindow &window) {
        SavedSearchTable *table = SavedSearchTable::get_instance();
        const std::vector<std::string> without = {"library", "favorites", "events", "albums", "trash"};
        EXPECT_EQ(root_keys(window), without);
        ASSERT_NE(window.get_saved_search_branch(), nullptr);
        EXPECT_EQ(window.get_sidebar_branch_key(window.get_saved_search_branch()), "saved-search");

        // The first search shows the section, at its place, and its page.
        auto sea = table->create("Sea", SearchOperator::ANY,
                                 list_of({SearchConditionText::create(Type::TITLE, std::string("sea"),
                                                                      SearchConditionTextContext::CONTAINS)}));
        orvtest::pump_pending();
        EXPECT_EQ(root_keys(window),
                  (std::vector<std::string>{"library", "favorites", "saved-search", "events", "albums", "trash"}));
        EXPECT_EQ(shown_search(window), sea);
        auto entry = window.get_saved_search_branch()->get_entry_for_saved_search(sea);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(window.get_sidebar_tree().is_selected(entry));

        // Renamed: a new entry, and the window on its page.
        window.switch_to_library_page();
        window.get_command_manager()->execute(RenameSavedSearchCommand::create(sea, "Shore"));
        orvtest::pump_pending();
        EXPECT_EQ(shown_search(window), sea);
        auto renamed = window.get_saved_search_branch()->get_entry_for_saved_search(sea);
        EXPECT_NE(renamed, entry);
        EXPECT_TRUE(window.get_sidebar_tree().is_selected(renamed));

        // The page's rename action edits the entry in place.
        auto *page = dynamic_cast<SavedSearchPage *>(window.get_current_page());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(editing_entry(window.get_sidebar_tree()), nullptr);
        page->get_action("RenameSearch")->activate();
        GtkWidget *editing = editing_entry(window.get_sidebar_tree());
        ASSERT_NE(editing, nullptr);
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(editing)), "Shore");
        EXPECT_TRUE(window.get_sidebar_tree().is_selected(renamed));
        window.get_sidebar_tree().get_text_cell().stop_editing(true);

        // Edited, even unchanged: the replacement's page is shown.
        window.switch_to_library_page();
        SavedSearchDialog::create_edit_existing(sea)->confirm(
            "Shore", SearchOperator::ANY,
            list_of(
                {SearchConditionText::create(Type::TITLE, std::string("sea"), SearchConditionTextContext::CONTAINS)}));
        orvtest::pump_pending();
        std::shared_ptr<SavedSearch> replacement = shown_search(window);
        ASSERT_NE(replacement, nullptr);
        EXPECT_NE(replacement, sea);
        EXPECT_EQ(replacement->get_name(), "Shore");
        EXPECT_EQ(window.get_saved_search_branch()->get_entry_for_saved_search(sea), nullptr);

        // A search without an entry is neither shown nor renamed.
        orvtest::LogCapture log;
        window.rename_search_in_sidebar(sea);
        EXPECT_TRUE(log.contains("No search entry found for rename")) << log.dump();
        window.switch_to_saved_search(sea);
        EXPECT_EQ(shown_search(window), replacement);

        // Deleting the last search hides the section and leaves its page.
        window.get_command_manager()->execute(DeleteSavedSearchCommand::create(replacement));
        orvtest::pump_pending();
        EXPECT_EQ(root_keys(window), without);
        EXPECT_EQ(shown_search(window), nullptr);
    });
}

} // namespace
