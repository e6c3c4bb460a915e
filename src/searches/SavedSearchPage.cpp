/*
 * Fills a page's grid by letting a saved search judge the sources of every registered media
 * collection, and adds the actions that work on that search. post_init() attaches one filter per
 * collection, and all of them ask the same search object that the page holds. The actions start
 * with placeholder texts, which update_actions() replaces by texts that contain the search's name.
 */
#include "searches/SavedSearchPage.h"

#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "Debug.h"
#include "Dialogs.h"
#include "MediaDataRepresentation.h"
#include "Resources.h"
#include "core/ViewCollection.h"
#include "library/LibraryWindow.h"
#include "searches/SavedSearch.h"
#include "searches/SavedSearchDialog.h"

namespace {
constexpr const char LOG_PREFIX[] = "SavedSearchPage";
}

SavedSearchManager::SavedSearchManager(SavedSearchPage &page, const std::shared_ptr<SavedSearch> &search)
    : CollectionViewManager(page), search_(search) {}

// A source that is not a MediaSource fails the check and stays out of the view; for the others the
// search's predicate alone decides.
bool SavedSearchManager::include_in_view(const std::shared_ptr<DataSource> &source) {
    auto media = std::dynamic_pointer_cast<MediaSource>(source);
    CHECK_OR_RETURN_VAL(media != nullptr, false);
    return search_->predicate(media);
}

SavedSearchPage::SavedSearchPage(const std::shared_ptr<SavedSearch> &search)
    : CollectionPage(search->get_name()), search_(search) {}

// Only the collections registered at this moment are monitored. Each gets a manager of its own,
// yet all share search_, so every collection is held to the same conditions.
void SavedSearchPage::post_init() {
    CollectionPage::post_init();
    // No prerequisite alteration: every alteration of a source tests it again.
    for (const auto &collection : MediaCollectionRegistry::get_instance()->get_all())
        get_view()->monitor_source_collection(collection, std::make_shared<SavedSearchManager>(*this, search_));
    init_page_context_menu("/SearchContextMenu");
}

void SavedSearchPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    CollectionPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("savedsearch.ui");
}

std::vector<ActionEntry> SavedSearchPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = CollectionPage::init_collect_action_entries();
    entries.push_back(ActionEntry{"RenameSearch", "", "translatable", "", "", [this] {
                                      // Renaming happens in place in the sidebar, which the library
                                      // window owns.
                                      if (LibraryWindow *window = LibraryWindow::get_app())
                                          window->rename_search_in_sidebar(search_);
                                  }});
    // The temporary shared pointer lives until the end of the full expression, which keeps the
    // dialog object alive during its modal run in show().
    entries.push_back(ActionEntry{"EditSearch", "", "translatable", "", "",
                                  [this] { SavedSearchDialog::create_edit_existing(search_)->show(); }});
    entries.push_back(ActionEntry{"DeleteSearch", "", "translatable", "", "", [this] { on_delete_search(); }});
    return entries;
}

// The name is read anew at each call, so the texts follow a rename at the next update. The three
// actions do not depend on the counts, which are only handed on to the base class.
void SavedSearchPage::update_actions(int selected_count, int count) {
    const std::string name = search_->get_name();
    set_action_details("RenameSearch", Resources::rename_search_menu(name), Resources::rename_search_tooltip(name),
                       true);
    set_action_details("EditSearch", Resources::edit_search_menu(name), Resources::edit_search_tooltip(name), true);
    set_action_details("DeleteSearch", Resources::delete_search_menu(name), Resources::delete_search_tooltip(name),
                       true);
    CollectionPage::update_actions(selected_count, count);
}

// Declining the confirmation leaves the search as it is; agreeing deletes it by a command run
// through the command manager, not directly.
void SavedSearchPage::on_delete_search() {
    if (dialogs::confirm_delete_saved_search(*search_))
        AppWindow::get_command_manager()->execute(DeleteSavedSearchCommand::create(search_));
}

void SavedSearchPage::get_config_photos_sort(bool &sort_order, int &sort_by) {
    Config::get_instance()->get_library_photos_sort(sort_order, sort_by);
}

void SavedSearchPage::set_config_photos_sort(bool sort_order, int sort_by) {
    Config::get_instance()->set_library_photos_sort(sort_order, sort_by);
}
