#include "searches/SavedSearchDialog.h"

#include "AppWindow.h"
#include "Debug.h"
#include "Resources.h"
#include "db/DatabaseTable.h"
#include "searches/SavedSearch.h"

namespace {
constexpr const char LOG_PREFIX[] = "SavedSearchDialog";
}

std::shared_ptr<SavedSearchDialog> SavedSearchDialog::create() {
    return std::shared_ptr<SavedSearchDialog>(new SavedSearchDialog());
}

std::shared_ptr<SavedSearchDialog> SavedSearchDialog::create_edit_existing(const std::shared_ptr<SavedSearch> &search) {
    std::shared_ptr<SavedSearchDialog> dialog = create();
    dialog->search_ = search;
    return dialog;
}

void SavedSearchDialog::show() {
    LOG_MESSAGE("The saved-search dialog is not available in this version");
}

void SavedSearchDialog::confirm(const std::string &name, SearchOperator search_operator,
                                const std::shared_ptr<const SearchConditionList> &conditions) {
    SavedSearchTable *table = SavedSearchTable::get_instance();
    if (table->exists(name) && (search_ == nullptr || name != search_->get_name())) {
        AppWindow::error_message(Resources::rename_search_exists_message(name));
        return;
    }
    // The removal and the new search go to the catalogue together: a failure of
    // either ends the program before anything is committed.
    try {
        DatabaseTable::begin_transaction();
        if (search_)
            table->remove(search_);
        table->create(name, search_operator, conditions);
        DatabaseTable::commit_transaction();
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    // Commands that still hold the replaced search would rename or remove the
    // replacement by name: destroying it resets their manager.
    if (search_) {
        std::shared_ptr<SavedSearch> replaced = std::move(search_);
        replaced->destroy_orphan(false);
    }
}
